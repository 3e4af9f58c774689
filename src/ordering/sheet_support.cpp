/*
 * Builds the price texts the ordering sheets show and turns their notices and questions into
 * presenter requests. Only the meal question suspends its caller until an answer comes; the
 * notices hand over their request and return. The maximum-quantity notice clears the snack bars
 * already up before it shows its own.
 */
#include "ordering/sheet_support.h"

#include "core/kiosk_config.h"
#include "core/money.h"
#include "core/presenter.h"

#include <QPointer>

namespace kelvo::sheets {

void attachToNextRequest(QObject *state, const std::function<void(int)> &attach)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(Presenter::instance(), &Presenter::opened, state, [attach, connection](int id) {
        // The handler drops its own connection before calling attach, so a request opened from
        // inside attach cannot reach it again. The handle is shared because the lambda is built
        // before connect has returned the value it must disconnect.
        QObject::disconnect(*connection);
        attach(id);
    });
}

QString gbp(double amount)
{
    return Money::format(amount, KioskConfig::currencySymbol());
}

QString gbpPlus(double amount)
{
    return QStringLiteral("+") + gbp(amount);
}

void showSelectionRequired(const QString &message)
{
    PresenterRequest request;
    request.kind = PresenterRequest::Kind::Sheet;
    request.view = kSelectionRequiredView;
    request.tag = kSelectionRequiredTag;
    request.title = kSelectionRequiredTitle;
    request.message = message;
    request.buttons = {QStringLiteral("OK")};
    request.properties = {{QStringLiteral("title"), kSelectionRequiredTitle}, {QStringLiteral("message"), message}};
    Presenter::instance()->open(request);
}

QCoro::Task<std::optional<bool>> askMealQuestion()
{
    PresenterRequest request;
    request.kind = PresenterRequest::Kind::Sheet;
    request.view = kMealQuestionView;
    request.tag = kMealQuestionTag;
    request.title = kMealQuestionText;
    request.buttons = {kWithoutMealButton, kMakeMealButton};
    request.properties = {{QStringLiteral("title"), kMealQuestionText},
                          {QStringLiteral("withoutMealText"), kWithoutMealButton},
                          {QStringLiteral("makeMealText"), kMakeMealButton}};
    const int answer = co_await Presenter::instance()->ask(request);
    if (answer == kMakeMealAnswer)
        co_return true;
    if (answer == kWithoutMealAnswer)
        co_return false;
    co_return std::nullopt;
}

void removeSnackBars()
{
    Presenter *presenter = Presenter::instance();
    for (int id : presenter->openIds()) {
        const PresenterRequest *r = presenter->request(id);
        // The lookup may give null, and the open ids also cover sheets and dialogs, which must
        // stay up.
        if (r && r->kind == PresenterRequest::Kind::SnackBar)
            presenter->close(id);
    }
}

void showMaximumReached(const QString &name)
{
    removeSnackBars();
    Presenter::instance()->showSnackBar(QStringLiteral("Maximum quantity reached for ") + name,
                                        kMaxQuantitySnackBarMs); // the standard dark snack bar
}

} // namespace kelvo::sheets
