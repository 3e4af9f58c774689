/*
 * Asks the loyalty question in a presenter sheet and acts on the answer. Opening the sheet yields
 * a request id, which is stored in the state and later used to check and close that sheet. "No"
 * runs a detached coroutine that registers a guest and, on success, closes the sheet and pushes
 * the next screen; a failure comes back as a value, not an exception, and leaves the sheet up.
 */
#include "entry/loyalty_modal.h"
#include "core/detached_task.h"

#include "core/navigator.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/presenter.h"
#include "core/kiosk_api.h"
#include "shell/error_handler.h"

#include <QJsonArray>

#include <exception>

namespace kelvo {

QCoro::Task<> registerGuest()
{
    const QString text = KioskConfig::guestLoginText();
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("name"), text);
    body.insert(QStringLiteral("login_text_option"), text);
    const QJsonObject data = co_await KioskApi::post(QString::fromLatin1(kGuestRegisterPath), body);

    const QString guestRef = KioskConfig::textOf(data.value(QStringLiteral("guest_ref")));
    // An answer without a reference leaves an earlier stored one in place, unlike the coupons,
    // which are overwritten either way.
    if (!guestRef.isEmpty())
        KioskStorage::saveGuestRef(guestRef);
    const QJsonValue coupons = data.value(QStringLiteral("coupons"));
    KioskStorage::saveCoupons(coupons.isArray() ? coupons.toArray().toVariantList() : QVariantList{});
}

QCoro::Task<std::optional<CallFailure>> registerGuestReportingFailure()
{
    // Callers get these two exception types as a value and need no try block of their own;
    // anything else thrown still passes through.
    try {
        co_await registerGuest();
    } catch (const KioskError &e) {
        co_return CallFailure::of(e);
    } catch (const std::exception &e) {
        co_return CallFailure{QString::fromUtf8(e.what())};
    }
    co_return std::nullopt;
}

LoyaltyModalState::LoyaltyModalState(QObject *parent)
    : QObject(parent)
{
}

bool LoyaltyModalState::isOpen() const
{
    // The id is 0 until showLoyaltyModal sets it, so a state without a request counts as closed.
    return m_requestId > 0 && Presenter::instance()->isOpen(m_requestId);
}

void LoyaltyModalState::setRegistering(bool on)
{
    if (m_isRegistering == on)
        return;
    m_isRegistering = on;
    emit isRegisteringChanged();
}

void LoyaltyModalState::yes()
{
    // Nothing is sent or stored: the customer is back on the home screen.
    if (isOpen())
        Presenter::instance()->close(m_requestId, 1);
}

void LoyaltyModalState::no()
{
    // A second tap during the request would register another guest.
    if (m_isRegistering)
        return;
    runDetached(onNoTapped(), "loyalty question: No");
}

QCoro::Task<> LoyaltyModalState::onNoTapped()
{
    setRegistering(true);
    QPointer<LoyaltyModalState> self(this);
    const std::optional<CallFailure> error = co_await registerGuestReportingFailure();
    // The customer may have dismissed the sheet during the request, which also deletes this
    // object. The guest stays registered, but no screen is pushed.
    if (!self || !self->isOpen())
        co_return;
    if (error) {
        // Reset only on failure: after a success the flag stays set, so further taps on "No" do
        // nothing while the sheet goes away.
        setRegistering(false);
        // The sheet stays open: the customer can answer again or close it.
        ErrorHandler::handleError(this, *error);
        co_return;
    }
    // Closed first, so that the get started screen lies directly above the home screen.
    Presenter::instance()->close(m_requestId, 0);
    if (Navigator *nav = Navigator::instance())
        nav->push(makeScreenRoute(Screen::GetStarted, kGetStartedFadeMs));
}

int showLoyaltyModal(QObject *context)
{
    if (!context)
        return 0;
    auto *state = new LoyaltyModalState;
    PresenterRequest request;
    request.kind = PresenterRequest::Kind::Sheet;
    request.view = LoyaltyModalState::kView;
    request.state = state;
    request.tag = LoyaltyModalState::kTag;
    request.title = LoyaltyModalState::kQuestion;
    request.buttons = {QStringLiteral("No"), QStringLiteral("Yes")};
    request.dismissible = true;
    QPointer<LoyaltyModalState> guard(state);
    // Deletion is deferred because close() is called from this object's own methods, which must be
    // able to finish first.
    const int id = Presenter::instance()->open(request, [guard](int) {
        if (guard)
            guard->deleteLater();
    });
    if (guard)
        guard->setRequestId(id);
    return id;
}

} // namespace kelvo
