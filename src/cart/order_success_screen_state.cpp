/*
 * Holds the state of the screen that confirms an order: its texts, the countdown back to home and
 * the printer warnings. The constructor starts the timer and queues showPrinterWarnings for the
 * next pass of the event loop. When the countdown reaches 0, a further delay leads to complete,
 * which ends the order session and closes the route. Timers and dialog callbacks can fire after
 * the screen has gone, so they check isMounted first, and the ones that may outlive the object
 * hold a QPointer to it.
 */
#include "cart/order_success_screen_state.h"

#include "components/sheet_requests.h"
#include "core/detached_task.h"
#include "core/kiosk_config.h"
#include "core/money.h"
#include "core/order_session.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "shell/staff_door.h"

#include <QPointer>

namespace kelvo {

OrderSuccessScreenState::OrderSuccessScreenState(QString orderNumber, double total, QString paymentLabel,
                                                 std::optional<QString> customerPrinterError,
                                                 std::optional<QString> kitchenPrinterError, QObject *parent)
    : QObject(parent)
    , m_orderNumber(std::move(orderNumber))
    , m_total(total)
    , m_paymentLabel(std::move(paymentLabel))
    , m_customerPrinterError(std::move(customerPrinterError))
    , m_kitchenPrinterError(std::move(kitchenPrinterError))
{
    // logo() reads the configuration at each call, so passing the signal on is enough for a view
    // to fetch the new one.
    connect(KioskConfig::instance(), &KioskConfig::logoChanged, this, &OrderSuccessScreenState::logoChanged);
    m_timer.setInterval(TimeScale::scaled(kTickMs));
    connect(&m_timer, &QTimer::timeout, this, &OrderSuccessScreenState::tick);
    // The first tick comes one full interval later, so the starting value is shown that long. The
    // route must be on the navigator by then, because a tick that finds the screen unmounted stops
    // the timer for good.
    m_timer.start();
    // After the screen is on the navigator and drawn.
    QTimer::singleShot(0, this, [this] { showPrinterWarnings(); });
}

Route OrderSuccessScreenState::makeRoute(const QString &orderNumber, double total, const QString &paymentLabel,
                                         const std::optional<QString> &customerPrinterError,
                                         const std::optional<QString> &kitchenPrinterError)
{
    // It slides in over the payment dialog or cart; the home screen below shows through once it
    // slides away at the end.
    return Route::page(kRouteName, kView,
                       new OrderSuccessScreenState(orderNumber, total, paymentLabel, customerPrinterError,
                                                   kitchenPrinterError),
                       RouteTransition::slideFromRight(kEnterMs, QEasingCurve::OutQuad));
}

QString OrderSuccessScreenState::paymentHeader() const
{
    // Looks for the word in the label, whatever its case: "Pay at Counter" matches, and all other
    // labels, even an empty one, read as card. Rewording the counter label without that word would
    // change this header.
    return m_paymentLabel.toLower().contains(QLatin1String("counter")) ? QStringLiteral("PLEASE PAY AT THE COUNTER")
                                                                        : QStringLiteral("PAYMENT BY CARD");
}

QString OrderSuccessScreenState::currencySymbol() const
{
    return KioskConfig::currencySymbol();
}

QString OrderSuccessScreenState::amountText() const
{
    return KioskConfig::currencySymbol() + Money::toFixed2(m_total);
}

QString OrderSuccessScreenState::countdownText() const
{
    // Plural also at one second.
    return QStringLiteral("Returning to home in %1 seconds...").arg(m_countdown);
}

QString OrderSuccessScreenState::logo() const
{
    return KioskConfig::resolveImageUrl(KioskConfig::logo());
}

bool OrderSuccessScreenState::isMounted() const
{
    // A route id of 0 stands for an object that has no route on the navigator.
    return Navigator::routeIdOf(this) != 0;
}

void OrderSuccessScreenState::tick()
{
    if (!isMounted()) {
        m_timer.stop();
        return;
    }
    --m_countdown;
    emit countdownChanged();
    if (m_countdown <= 0) {
        // Stopped before the delay below; otherwise further ticks would take the countdown below 0
        // and each would schedule another close.
        m_timer.stop();
        // The slide has finished by then.
        QPointer<OrderSuccessScreenState> self(this);
        QTimer::singleShot(TimeScale::scaled(kSlideMs), this, [self] {
            // Tested again after the wait, as the screen may have been closed or deleted in the
            // meantime.
            if (self && self->isMounted())
                self->complete();
        });
    }
}

void OrderSuccessScreenState::complete()
{
    // Makes repeated calls harmless, so that the session isn't ended a second time, when a new one
    // may have begun.
    if (m_completed)
        return;
    m_completed = true;
    m_timer.stop();
    // The session ends even if the screen is no longer mounted; only the closing needs a route.
    OrderSession::end();
    if (Navigator *nav = Navigator::instance(); nav && isMounted())
        nav->close(Navigator::routeIdOf(this));
}

void OrderSuccessScreenState::showControlPanelPin()
{
    StaffDoor::openFor(this);
}

void OrderSuccessScreenState::showPrinterWarnings()
{
    if (!isMounted())
        return;
    QPointer<OrderSuccessScreenState> self(this);
    // Passed on to the presenter's callback, which can run after this object is gone, hence the
    // QPointer instead of this. It does nothing without a kitchen error, so both paths below can
    // call it untested.
    auto kitchen = [self] {
        if (self && self->isMounted() && self->m_kitchenPrinterError)
            PrinterWarning::forOrderSuccess(kKitchenWarningTitle, kWarningMessage, PrinterWarning::Style::Error).show();
    };
    if (!m_customerPrinterError) {
        kitchen();
        return;
    }
    // The kitchen's warning only once the receipt's has closed, however it closed.
    Presenter *presenter = Presenter::instance();
    const int id = presenter->open(
        PrinterWarning::forOrderSuccess(kReceiptWarningTitle, kWarningMessage, PrinterWarning::Style::Error).request(),
        [kitchen](int) { kitchen(); });
    // The presenter is the timer's context, not this screen, so the warning still closes by itself
    // when the screen has gone before it.
    QTimer::singleShot(TimeScale::scaled(PrinterWarning::kAutoCloseMs), presenter,
                       [id] { PrinterWarning::autoClose(id); });
}

} // namespace kelvo
