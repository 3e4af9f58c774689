/*
 * Runs the provider-independent part of a card payment dialog and translates its outcome to and
 * from a route result map. present() pushes the route and then starts the payment; the subclass
 * reports back through setStep(), setStatusText() and the two finish methods, and closeWith() ends
 * the route with a map. Three flags steer what is still accepted: m_isCancelling blocks ordinary
 * step and text changes, m_isDone lets the first outcome win, and m_removed marks the route as
 * gone. Two timers run beside this, one for the failure countdown and one for the offline popup,
 * and handleRemoved() stops both.
 */
#include "payments/payment_dialog_state.h"

#include "core/network_errors.h"
#include "shell/error_handler.h"
#include "core/kiosk_config.h"
#include "core/time_scale.h"

#include <algorithm>

namespace kelvo {

namespace {

// std::clamp requires lo to be no greater than hi; the callers below pass constant bounds that
// satisfy this.
qreal clampTo(qreal value, qreal lo, qreal hi)
{
    return std::clamp(value, lo, hi);
}

} // namespace

// ---- result map ------------------------------------------------------------------------------

PaymentResult PaymentResult::withNetworkError()
{
    PaymentResult r;
    r.networkError = true;
    return r;
}

PaymentResult PaymentResult::withTryAgain()
{
    PaymentResult r;
    r.tryAgain = true;
    return r;
}

PaymentResult PaymentResult::withAutoHome()
{
    PaymentResult r;
    r.autoHome = true;
    return r;
}

namespace {

// toMap() and fromVariant() share these keys, so a map written by one is understood by the other.
const QString kSuccessKey = QStringLiteral("success");
const QString kNetworkErrorKey = QStringLiteral("network_error");
const QString kAutoHomeKey = QStringLiteral("autoHome");
const QString kTryAgainKey = QStringLiteral("tryAgain");
const QString kErrorKey = QStringLiteral("error");
const QString kOutcomeUnknownKey = QStringLiteral("outcomeUnknown");

} // namespace

QVariantMap PaymentResult::toMap() const
{
    // The extras go in first, so a fixed key written below replaces an extra of the same name;
    // "success" in particular can't be overridden by a provider.
    QVariantMap map = extras;
    map.insert(kSuccessKey, success);
    if (networkError)
        map.insert(kNetworkErrorKey, true);
    if (autoHome)
        map.insert(kAutoHomeKey, true);
    if (tryAgain)
        map.insert(kTryAgainKey, true);
    // A null string becomes a null value, while an empty but non-null string stays a text. Readers
    // can thus tell "error without a value" from "no error key".
    if (hasError)
        map.insert(kErrorKey, error.isNull() ? QVariant::fromValue(nullptr) : QVariant(error));
    if (outcomeUnknown)
        map.insert(kOutcomeUnknownKey, true);
    return map;
}

// Takes the known keys out of a copy of the map one by one; whatever is left over becomes the
// extras, so an unknown key survives the round trip.
PaymentResult PaymentResult::fromVariant(const QVariant &value)
{
    PaymentResult r;
    if (value.typeId() != QMetaType::QVariantMap)
        return r;
    QVariantMap map = value.toMap();
    const auto flag = [&map](const QString &key) {
        const QVariant v = map.take(key);
        // Only a real bool counts. A text "true" or a number 1 reads as false, so a malformed
        // result can't pass for a success.
        return v.typeId() == QMetaType::Bool && v.toBool();
    };
    r.success = flag(kSuccessKey);
    r.networkError = flag(kNetworkErrorKey);
    r.autoHome = flag(kAutoHomeKey);
    r.tryAgain = flag(kTryAgainKey);
    r.outcomeUnknown = flag(kOutcomeUnknownKey);
    // Must be asked before the take() below, which removes the key.
    r.hasError = map.contains(kErrorKey);
    r.error = map.take(kErrorKey).toString();
    r.extras = map;
    return r;
}

// ---- layout ----------------------------------------------------------------------------------

PaymentDialogLayout PaymentDialogLayout::forSize(qreal width, qreal height)
{
    // At a width of 500 the icon gets 190, the title 32.5, the body text 16 and the margin 30. At
    // 1080 the icon would be 410.4 and is held at 220. The two 6% values differ in their lower
    // bound: at a width of 300 both compute 18, but the cancel inset is raised to 20.
    PaymentDialogLayout l;
    l.iconSize = clampTo(width * 0.38, 140, 220);
    l.titleSize = clampTo(width * 0.065, 24, 38);
    l.logoHeight = clampTo(height * 0.05, 28, 46);
    l.bodySize = clampTo(width * 0.032, 14, 20);
    l.margin = clampTo(width * 0.06, 16, 48);
    l.cancelInset = clampTo(width * 0.06, 20, 48);
    return l;
}

// ---- the frame -------------------------------------------------------------------------------

PaymentDialogState::PaymentDialogState(const CardAmount &amount, const QString &routeName, QObject *parent)
    : QObject(parent)
    , m_amount(amount)
    , m_routeName(routeName)
{
    // The intervals are only set here. The popup timer starts with the payment in start(), the
    // countdown with a failure.
    m_autoHomeTimer.setInterval(TimeScale::scaled(kAutoHomeTickMs));
    connect(&m_autoHomeTimer, &QTimer::timeout, this, &PaymentDialogState::onAutoHomeTick);
    m_offlinePopupTimer.setInterval(TimeScale::scaled(kOfflinePopupTickMs));
    connect(&m_offlinePopupTimer, &QTimer::timeout, this, &PaymentDialogState::onOfflinePopupTick);
    connect(KioskConfig::instance(), &KioskConfig::brandColorChanged, this, &PaymentDialogState::changed);
    connect(KioskConfig::instance(), &KioskConfig::logoChanged, this, &PaymentDialogState::changed);
}

PaymentDialogState::~PaymentDialogState() = default;

int PaymentDialogState::present(Navigator *navigator)
{
    Q_ASSERT(navigator && !m_started);
    m_navigator = navigator;
    Route route;
    route.kind = Route::Kind::Page;
    route.name = m_routeName;
    route.view = viewName();
    route.state = this;
    route.transition = RouteTransition::slideFromBottom(kEnterMs, QEasingCurve::OutCubic);
    connect(navigator, &Navigator::popped, this, &PaymentDialogState::onRouteGone);
    connect(navigator, &Navigator::removed, this, &PaymentDialogState::onRouteGone);
    // A navigator that is destroyed takes its routes along, so this counts as a removal too and
    // the payment is still released.
    connect(navigator, &QObject::destroyed, this, [this] { handleRemoved(); });
    // The push must come before start(): isShown() looks for this id on the stack, and setStep()
    // and setStatusText() ignore their calls until it is there.
    m_routeId = navigator->push(route);
    start();
    return m_routeId;
}

void PaymentDialogState::start()
{
    // Set before startPayment(), so that a cancel or a removal arriving during that call already
    // reaches the subclass hooks.
    m_started = true;
    m_offlinePopupTimer.start();
    connect(KioskConfig::instance(), &KioskConfig::internetOfflineChanged, this,
            &PaymentDialogState::onInternetStatusChanged);
    startPayment();
}

bool PaymentDialogState::isShown() const
{
    return !m_removed && m_navigator && m_navigator->contains(m_routeId);
}

void PaymentDialogState::onRouteGone(int routeId)
{
    if (routeId == m_routeId)
        handleRemoved();
}

void PaymentDialogState::handleRemoved()
{
    if (m_removed)
        return;
    // Set before the hook runs, so a second removal signal, or one raised from within onRemoved(),
    // returns at the check above. From here on isShown() is false.
    m_removed = true;
    disconnect(KioskConfig::instance(), &KioskConfig::internetOfflineChanged, this,
               &PaymentDialogState::onInternetStatusChanged);
    m_autoHomeTimer.stop();
    m_offlinePopupTimer.stop();
    // A dialog that never started has no payment to release, so the hook is skipped.
    if (m_started)
        onRemoved();
}

QString PaymentDialogState::defaultTitle(Step step)
{
    switch (step) {
    case Step::Connecting: return QStringLiteral("Connecting...");
    case Step::Waiting: return QStringLiteral("Sending Payment...");
    case Step::Presenting: return QStringLiteral("Place Your Card");
    case Step::Processing: return QStringLiteral("Processing...");
    case Step::Success: return QStringLiteral("Payment Successful!");
    case Step::Failed: return QString::fromLatin1(kFailedTitle);
    }
    return {};
}

QString PaymentDialogState::title() const
{
    if (m_step == Step::Failed)
        return QString::fromLatin1(kFailedTitle);
    // A terminal message wins over the default title in each step but the failed one: after
    // setStatusText("Enter PIN"), Processing shows "Enter PIN" rather than "Processing...".
    return m_statusText.value_or(defaultTitle(m_step));
}

QString PaymentDialogState::cancelButtonText() const
{
    return m_isCancelling ? QStringLiteral("Cancelling...") : QStringLiteral("Cancel Payment");
}

QString PaymentDialogState::countdownText() const
{
    // Always "seconds", also for 1.
    return QStringLiteral("Returning to cart in %1 seconds").arg(m_autoHomeSeconds);
}

bool PaymentDialogState::offline() const
{
    return KioskConfig::internetOffline();
}

QString PaymentDialogState::offlineText() const
{
    return QStringLiteral("No Internet – Payment paused, retrying…");
}

QString PaymentDialogState::presentingHint() const
{
    // The hint belongs to the default title; once a terminal message has replaced that title, the
    // hint is dropped.
    return m_statusText ? QString() : QString::fromLatin1(kPresentingHint);
}

QColor PaymentDialogState::brandColor() const
{
    return KioskConfig::brandColor();
}

QString PaymentDialogState::logo() const
{
    return KioskConfig::logo();
}

PaymentDialogLayout PaymentDialogState::layoutFor(qreal width, qreal height) const
{
    return PaymentDialogLayout::forSize(width, height);
}

void PaymentDialogState::cancelPayment()
{
    // The comparison relies on the order of the Step enum, where Success and Failed come last. A
    // new step placed after Success would no longer be cancellable.
    if (m_isCancelling || m_isDone || m_step >= Step::Success || !m_started)
        return;
    // Set before the hook, so that steps and texts the provider still reports during the cancel
    // are ignored. The finish methods don't look at this flag and can therefore still end the
    // payment.
    m_isCancelling = true;
    emit changed();
    onCancelRequested();
}

void PaymentDialogState::closeDialog()
{
    m_autoHomeTimer.stop();
    closeWith(PaymentResult::closed());
}

void PaymentDialogState::showControlPanelPin()
{
    // The staff door, the same one the offline overlay's logo spot opens.
    ErrorHandler::instance()->longPressLogoSpot();
}

void PaymentDialogState::setStep(Step step)
{
    if (!isShown() || m_isDone || m_isCancelling || m_step == step)
        return;
    m_step = step;
    emit changed();
}

void PaymentDialogState::forceStep(Step step)
{
    if (!isShown() || m_isDone || m_step == step)
        return;
    m_step = step;
    emit changed();
}

// Clears the outcome of the last attempt but doesn't start a new one; startPayment() is left to
// the caller. Without clearing m_isDone the next attempt could report neither steps nor an
// outcome.
void PaymentDialogState::resetForRetry()
{
    m_autoHomeTimer.stop();
    m_autoHomeSeconds = kAutoHomeSeconds;
    m_isDone = false;
    m_isCancelling = false;
    m_errorMessage.reset();
    m_step = Step::Connecting;
    emit changed();
}

void PaymentDialogState::setStatusText(const QString &text)
{
    // An unset text differs from every string, so the first call takes effect even with an empty
    // text and from then on replaces the default titles.
    if (!isShown() || m_isDone || m_isCancelling || m_statusText == text)
        return;
    m_statusText = text;
    emit changed();
}

void PaymentDialogState::finishWithSuccess()
{
    if (m_isDone)
        return;
    // The outcome is recorded even when the route is gone, so a later finishWithFailure() can't
    // overturn it; just the visible step depends on the dialog being shown. The route itself stays
    // open until closeWith() is called.
    m_isDone = true;
    if (isShown())
        m_step = Step::Success;
    emit changed();
}

void PaymentDialogState::finishWithFailure(const QString &message, bool withCountdown)
{
    if (m_isDone)
        return;
    m_isDone = true;
    if (isShown()) {
        m_step = Step::Failed;
        m_errorMessage = message;
        // Without the countdown the failed view stays until something else closes it or a retry
        // resets it.
        if (withCountdown)
            startAutoHomeTimer();
    }
    emit changed();
}

void PaymentDialogState::closeWith(const PaymentResult &result)
{
    if (!isShown())
        return;
    m_autoHomeTimer.stop();
    // A copy, because completeResult() adds the provider's entries to it and the caller's result
    // is const.
    PaymentResult completed = result;
    completeResult(completed);
    // Stored before the close, so the map is already readable for anything that reacts to the
    // route's removal.
    m_closedWith = completed.toMap();
    m_navigator->close(m_routeId, *m_closedWith);
}

void PaymentDialogState::startAutoHomeTimer()
{
    m_autoHomeTimer.stop();
    // A restart begins at the full 60 again, whatever was left of an earlier countdown.
    m_autoHomeSeconds = kAutoHomeSeconds;
    m_autoHomeTimer.start();
    emit changed();
}

void PaymentDialogState::onAutoHomeTick()
{
    if (!isShown()) {
        m_autoHomeTimer.stop();
        return;
    }
    // The countdown stands still while the kiosk is offline.
    if (KioskConfig::internetOffline())
        return;
    // Starting from 60, the 60th tick that arrives online brings the count to 0 and closes the
    // dialog. Ticks during an outage don't count, so ten of them delay the close by ten ticks.
    --m_autoHomeSeconds;
    emit changed();
    if (m_autoHomeSeconds <= 0) {
        m_autoHomeTimer.stop();
        closeWith(PaymentResult::withAutoHome());
    }
}

void PaymentDialogState::onOfflinePopupTick()
{
    // Not over the staff PIN dialog or the control panel opened from the dialog.
    if (KioskConfig::internetOffline() && isShown() && m_navigator->top() && m_navigator->top()->id == m_routeId)
        ErrorHandler::showOfflinePopup();
}

void PaymentDialogState::onInternetStatusChanged(bool offline)
{
    emit changed(); // the offline strip
    // Back online, the payment is started again only if it is still connecting and the provider
    // has given it no id. With an id, a second start could create a second payment. startPayment()
    // can therefore run more than once per dialog, and subclasses must allow for that.
    if (!offline && isShown() && !m_isDone && m_step == Step::Connecting && !hasProviderPaymentId())
        startPayment();
}

} // namespace kelvo
