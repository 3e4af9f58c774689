/*
 * Drives the card payment dialog from the first start to the result handed to the cart.
 * beginStart() launches a WorldpaySale, onStatus() turns its texts into steps, and onSaleEnded()
 * maps its end to success, failure, cancellation or handleDenial(), which renews the credential
 * and starts again once. m_sale and m_refreshingNow mark what is running and so decide whether a
 * start, a retry or an immediate close is allowed. Captures and unknown outcomes reach the cart
 * through callbacks that do not depend on the dialog, so its coroutines check after a pause
 * whether it still exists and is shown.
 */
#include "payments/worldpay/worldpay_payment_dialog_state.h"

#include "core/detached_task.h"
#include "core/kiosk_storage.h"
#include "core/navigator.h"
#include "payments/card_payment_dialogs.h"
#include "core/network_errors.h"
#include "core/time_scale.h"
#include "payments/worldpay/worldpay_service.h"
#include "payments/worldpay/worldpay_setup.h"

#include <QDebug>
#include <QJsonDocument>

#include <QCoroTimer>

#include <algorithm>

namespace kelvo {

namespace {

// Takes qreal for all three, so the integer bounds below convert; std::clamp itself needs a single
// type.
qreal clampTo(qreal value, qreal lo, qreal hi)
{
    return std::clamp(value, lo, hi);
}

// The dialog can be deleted while this waits, so callers check a QPointer before they touch a
// member again.
QCoro::Task<> pause(int ms)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(TimeScale::scaled(ms)));
}

} // namespace

// Sizes are shares of the width held within limits. At w = 500 the circle is 110, the step text 25
// and the terminal 140 wide; at w = 300 the circle's 66 is raised to 80 and the terminal's 84 to
// 100.
WorldpayDialogLayout WorldpayDialogLayout::forWidth(qreal w)
{
    WorldpayDialogLayout l;
    l.circle = clampTo(0.22 * w, 80, 130);
    l.stepTextSize = clampTo(0.05 * w, 18, 26);
    l.notificationTextSize = clampTo(0.055 * w, 20, 30);
    l.dot = clampTo(0.018 * w, 7, 12);
    l.pinDot = clampTo(0.04 * w, 14, 22);
    l.terminalWidth = clampTo(0.28 * w, 100, 148);
    l.cardWidth = clampTo(0.26 * w, 90, 136);
    l.chevron = clampTo(0.09 * w, 32, 48);
    l.amountTextSize = clampTo(0.045 * w, 18, 26);
    // Heights follow from the limited widths and not from w, which keeps the proportions at the
    // limits: 140 gives a terminal 203 high, and a card 130 wide is 81.9 high.
    l.terminal = WorldpayTerminalShape::forSize(l.terminalWidth, 1.45 * l.terminalWidth);
    l.card = WorldpayCardShape::forSize(l.cardWidth, 0.63 * l.cardWidth);
    return l;
}

// Copies the settings once, so a change made while the dialog is up does not alter its retries.
// The credential is passed in by the caller.
WorldpayPaymentDialogState::Inputs WorldpayPaymentDialogState::Inputs::fromSettings(const QString &posCredential)
{
    const WorldpaySettings settings = WorldpaySettings::current();
    Inputs inputs;
    inputs.paypointRef = settings.paypointRef;
    inputs.posId = settings.posId;
    inputs.posReference = settings.posReference;
    inputs.posCredential = posCredential;
    inputs.isProduction = settings.isProduction;
    return inputs;
}

QString WorldpayPaymentDialogState::declinedText(const QString &outcome)
{
    return QStringLiteral("Payment declined (outcome: %1).\nPlease try again or use a different card.").arg(outcome);
}

QString WorldpayPaymentDialogState::accessDeniedText(const QString &paypointRef)
{
    return QStringLiteral("Worldpay terminal \"%1\" rejected the session (Access Denied).\n\nPlease check that your "
                          "Terminal ID (Paypoint Reference) is correct in Settings, and ensure the terminal is "
                          "assigned to this POS in the Worldpay portal.")
        .arg(paypointRef);
}

WorldpayPaymentDialogState::WorldpayPaymentDialogState(const Inputs &inputs, const CardAmount &amount,
                                                       WorldpaySale::CaptureCallback onPaymentSuccess,
                                                       WorldpaySale::UnknownOutcomeCallback onOutcomeUnknown,
                                                       QObject *parent)
    : PaymentDialogState(amount, kRouteName, parent)
    , m_inputs(inputs)
    , m_onPaymentSuccess(std::move(onPaymentSuccess))
    , m_onOutcomeUnknown(std::move(onOutcomeUnknown))
{
}

WorldpayPaymentDialogState::~WorldpayPaymentDialogState()
{
    // Called here while this class's members still exist; during the base destructor a virtual
    // call would no longer reach the overrides of this class.
    handleRemoved();
}

void WorldpayPaymentDialogState::log(const QString &line) const
{
    // Adds no separator, so callers begin the line with "." or " → " themselves.
    qInfo().noquote() << QStringLiteral("[Worldpay] _WorldpayPaymentDialogState") + line;
}

QString WorldpayPaymentDialogState::offlineText() const
{
    return QStringLiteral("No Internet – Please wait, do not cancel…");
}

QString WorldpayPaymentDialogState::viewKind() const
{
    // Comes before the step, because a renewal runs in Step::Connecting and would otherwise look
    // like an ordinary connection.
    if (m_refreshingNow)
        return QStringLiteral("refreshing");
    switch (step()) {
    case Step::Connecting: return QStringLiteral("connecting");
    // One step serves two views: the plain wait until the terminal has sent a text of its own, and
    // that text afterwards.
    case Step::Waiting: return m_statusText.isEmpty() ? QStringLiteral("waiting") : QStringLiteral("notification");
    case Step::Presenting: return QStringLiteral("presenting");
    case Step::Processing: return QStringLiteral("processing");
    case Step::Success: return QStringLiteral("success");
    case Step::Failed: return QStringLiteral("failed");
    }
    return {};
}

QString WorldpayPaymentDialogState::stepText() const
{
    // Keeps the order of viewKind(), so the text and the view agree during a renewal.
    if (m_refreshingNow)
        return QStringLiteral("Refreshing terminal token...");
    switch (step()) {
    case Step::Connecting: return QStringLiteral("Connecting to terminal...");
    case Step::Waiting: return QStringLiteral("Sending payment to terminal...");
    case Step::Presenting: return QStringLiteral("Present Your Card");
    case Step::Processing: return QStringLiteral("Processing payment...");
    case Step::Success: return QStringLiteral("Payment Approved!");
    case Step::Failed: return QString::fromLatin1(kFailedTitle);
    }
    return {};
}

QString WorldpayPaymentDialogState::notificationIcon() const
{
    const QString text = m_statusText.toLower();
    // The PIN test comes first, so "Enter PIN and wait" shows the PIN icon although it also
    // contains "wait".
    if (text.contains(QLatin1String("pin")))
        return QStringLiteral("pin");
    if (text.contains(QLatin1String("chip")) || text.contains(QLatin1String("wait")))
        return QStringLiteral("card");
    return QStringLiteral("payment");
}

QString WorldpayPaymentDialogState::failedText() const
{
    return hasErrorMessage() ? errorMessage() : kDefaultErrorText;
}

// A retry is refused while a sale still runs, while a cancelled dialog is about to close, when
// settings must be corrected first, and after an unknown outcome, where a second sale could charge
// the customer twice.
bool WorldpayPaymentDialogState::canTryAgain() const
{
    return step() == Step::Failed && !m_settingsMode && !m_closingCancelled && !m_outcomeUnknown && !m_sale;
}

bool WorldpayPaymentDialogState::showWorldpayCancel() const
{
    // The comparison needs the Step enumeration to list the running steps before Success and
    // Failed after it.
    return !isDone() && step() < Step::Success && !m_settlingResult;
}

void WorldpayPaymentDialogState::startPayment()
{
    // One start in flight: a return online while a sale or a renewal runs starts nothing.
    if (m_sale || m_refreshingNow || isDone())
        return;
    // A renewed key takes precedence, because the credential the dialog was opened with is spent
    // once it has been renewed.
    beginStart(m_refreshedKey.value_or(m_inputs.posCredential));
}

void WorldpayPaymentDialogState::beginStart(const QString &credential)
{
    log(QStringLiteral("._startPayment → begin"));
    // Remembered so that handleDenial() renews the very credential this sale used.
    m_startCredential = credential;
    forceStep(Step::Connecting);

    WorldpaySaleRequest request;
    request.amountMinor = amount().minor;
    request.currencyCode = amount().currencyCode;
    request.credential = credential;
    request.paypointRef = m_inputs.paypointRef;
    request.posId = m_inputs.posId;
    request.isProduction = m_inputs.isProduction;
    request.journal = m_journal;

    // Both run on without the dialog: a capture must reach the cart, and its renewal the storage,
    // whatever became of the screen.
    auto onCapture = [cart = m_onPaymentSuccess, credential, inputs = m_inputs](CardCapture capture) -> QCoro::Task<> {
        // Started first and not awaited, so the cart need not wait for the renewal and an error in
        // the cart cannot prevent it.
        runDetached(renewWorldpayCredentialAfterCapture(credential, inputs.paypointRef, inputs.posId, inputs.isProduction),
                    "Worldpay background token refresh");
        if (cart)
            co_await cart(capture);
    };
    // The signals are connected after this returns, so one emitted inside the call would be
    // missed.
    WorldpaySale *sale = WorldpayService::initiatePayment(request, onCapture, m_onOutcomeUnknown);
    m_sale = sale;
    connect(sale, &WorldpaySale::statusUpdate, this, &WorldpayPaymentDialogState::onStatus);
    connect(sale, &WorldpaySale::receiptReceived, this, [this](const QString &type, const QString &text) {
        // Other receipt types are ignored; a later customer receipt replaces an earlier one.
        if (type == QLatin1String("customer"))
            m_customerReceipt = text;
    });
    // The task is not awaited. QCoro starts it at once and lets it finish by itself, which is why
    // onSaleEnded() watches its own object with a QPointer.
    connect(sale, &WorldpaySale::ended, this, [this, sale] { onSaleEnded(sale); });
    emit changed();
}

void WorldpayPaymentDialogState::onStatus(const QString &text)
{
    log(QStringLiteral(" → onStatusUpdate: ") + text);
    if (isDone() || !isShown())
        return;
    // "waiting" is a signal word and not a text for the customer, so it changes the step without
    // being stored as the status text.
    if (text == QLatin1String("waiting")) {
        setStep(Step::Waiting);
        return;
    }
    // Texts that still arrive after a cancel must not replace the processing view.
    if (isCancelling())
        return;
    const QString lower = text.toLower();
    // Stored before the step changes, so a view refreshed by that change reads the new text
    // already. "Please INSERT card" leads to Presenting, "Enter PIN" to Waiting with a
    // notification.
    m_statusText = text;
    if (lower.contains(QLatin1String("tap")) || lower.contains(QLatin1String("insert"))
        || lower.contains(QLatin1String("swipe")) || lower.contains(QLatin1String("present"))) {
        setStep(Step::Presenting);
    } else {
        ++m_notificationSerial; // the view fades the new text in from transparent
        setStep(Step::Waiting);
    }
    emit changed();
}

QCoro::Task<> WorldpayPaymentDialogState::onSaleEnded(WorldpaySale *sale)
{
    // Everything needed is read from the sale before the first pause, and nothing after the switch
    // begins touches it, so its lifetime does not matter to the waits below.
    QPointer<WorldpayPaymentDialogState> self(this);
    const WorldpaySale::End end = sale->end();
    const QString outcome = sale->outcome();
    const QString gatewayRef = sale->gatewayReference();
    const CallFailure failure = sale->failure();
    const bool accessDenied = sale->accessDenied();
    const bool abortRequested = sale->abortRequested();
    const QJsonObject result = sale->result();
    // A late end of an earlier sale must not clear the pointer to a newer one, which would open
    // the way to a second sale beside it.
    if (sale == m_sale)
        m_sale = nullptr;

    switch (end) {
    case WorldpaySale::End::Result: {
        log(QStringLiteral(" → response received: ") + QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact)));
        log(QStringLiteral(" → outcome=") + outcome + QStringLiteral(" gatewayRef=") + gatewayRef);
        // Leaving here loses no payment: the capture travels through the sale's callback and not
        // through this view.
        if (!isShown() || isDone())
            co_return;
        // The outcome is known from here on: a cancel tapped in the pause before it shows can no
        // longer change it, and must not report a paid sale as cancelled.
        m_settlingResult = true;
        forceStep(Step::Processing);
        co_await pause(kProcessingPauseMs);
        // The pointer is tested first, since isShown() may not be called on a deleted dialog; the
        // same order holds after the later pause.
        if (!self || !isShown())
            co_return;
        if (WorldpaySale::isCancelledOutcome(outcome)) {
            // No "Try Again" in the moment before the dialog closes: the close would abort it.
            m_closingCancelled = true;
            finishWithFailure(kCancelledText, false);
            co_await pause(kCancelledCloseMs);
            if (self && isShown())
                closeCancelled();
        } else if (WorldpaySale::isCapturedOutcome(outcome)) {
            // The capture is with the cart already (WorldpaySale); this view is for display.
            finishWithSuccess();
        } else {
            // An outcome that is neither cancelled nor captured counts as declined, and its word
            // is shown in the message.
            finishWithFailure(declinedText(outcome));
        }
        co_return;
    }
    case WorldpaySale::End::Unknown:
        log(QStringLiteral(" → error: the outcome of the sale is unknown"));
        // Set before the failure is shown and even when the dialog is hidden: canTryAgain() then
        // refuses another sale, and completeResult() passes the doubt on to the cart.
        m_outcomeUnknown = true;
        if (isShown())
            finishWithFailure(kOutcomeUnknownText);
        emit changed();
        co_return;
    case WorldpaySale::End::Failed:
        break;
    case WorldpaySale::End::None:
        co_return;
    }

    log(QStringLiteral(" → error: ") + failure.text);
    // Checked before the denial, so a customer who has cancelled does not set off a renewal and a
    // new sale.
    if (abortRequested || isCancelling()) {
        if (isShown())
            closeCancelled();
        co_return;
    }
    if (!isShown())
        co_return;
    if (accessDenied) {
        co_await handleDenial();
        co_return;
    }
    m_settingsMode = false;
    // The sale request never went out (a failure after it ends in a result or an unknown outcome):
    // the customer may simply try again.
    finishWithFailure(failure.isNetworkError() ? kNotReachedText : NetworkErrors::plainText(failure.text));
}

// Allows one renewal per attempt. A first denial with a valid stored key renews it and starts
// again; a second denial sends staff to the settings. With a missing, empty or expired stored key
// nothing is renewed and the stored configuration is cleared.
QCoro::Task<> WorldpayPaymentDialogState::handleDenial()
{
    QPointer<WorldpayPaymentDialogState> self(this);
    const std::optional<QString> stored = KioskStorage::loadWorldpayLicenseKey();
    if (!stored || stored->isEmpty() || WorldpayService::isJwtExpired(*stored)) {
        KioskStorage::clearWorldpayConfig();
        log(QStringLiteral(" → license key cleared (JWT expired)"));
        failWithSettings(kExpiredText);
        co_return;
    }
    // Still true from the first denial, because the automatic restart does not reset it; without
    // this test a terminal that keeps refusing would cause renewals without end.
    if (m_isRefreshing) {
        log(QStringLiteral(" → access denied after retry — terminal \"%1\" unavailable.").arg(m_inputs.paypointRef));
        failWithSettings(accessDeniedText(m_inputs.paypointRef));
        co_return;
    }
    log(QStringLiteral(" → access denied, JWT valid — auto-refreshing token and retrying..."));
    // The two flags differ: m_isRefreshing records that this attempt has used its renewal, while
    // m_refreshingNow holds during the call and blocks startPayment().
    m_isRefreshing = true;
    m_refreshingNow = true;
    forceStep(Step::Connecting);
    emit changed();
    QString newKey;
    QString failure;
    try {
        newKey = co_await WorldpayService::refreshToken(m_startCredential, m_inputs.paypointRef, m_inputs.posId,
                                                        m_inputs.isProduction);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        log(QStringLiteral(" → token refresh also failed: ") + failure);
        if (!self)
            co_return;
        m_refreshingNow = false;
        // onCancelRequested() leaves the dialog open during a renewal, so closing it falls to this
        // coroutine, here and after a successful renewal.
        if (isCancelling()) {
            // The customer cancelled while the credential was renewed: nothing runs any more.
            if (isShown())
                closeCancelled();
            co_return;
        }
        failWithSettings(accessDeniedText(m_inputs.paypointRef));
        co_return;
    }
    log(QStringLiteral(" → token refreshed, retrying payment"));
    // Stored whatever became of the dialog: the old credential is spent.
    if (KioskStorage::loadWorldpayActive())
        KioskStorage::saveWorldpayLicenseKey(newKey);
    if (!self)
        co_return;
    // Kept for later starts from this dialog, including "Try Again", which would otherwise use the
    // old credential.
    m_refreshedKey = newKey;
    m_refreshingNow = false;
    // A renewal that finishes after a cancel, or without a visible dialog, must not start a sale
    // that nobody is waiting for.
    if (!isShown() || isCancelling()) {
        if (isCancelling() && isShown())
            closeCancelled();
        emit changed();
        co_return;
    }
    beginStart(newKey);
}

void WorldpayPaymentDialogState::failWithSettings(const QString &text)
{
    // Cleared even when the dialog is hidden, so the renewal does not appear to be still running.
    m_refreshingNow = false;
    if (!isShown())
        return;
    // Set before the failure shows; it enables goToSettings() and disables tryAgain().
    m_settingsMode = true;
    finishWithFailure(text);
    emit changed();
}

// A cancellation is returned as an error with a fixed text, in the same form as other failures.
void WorldpayPaymentDialogState::closeCancelled()
{
    PaymentResult r;
    r.hasError = true;
    r.error = kCancelledText;
    closeWith(r);
}

void WorldpayPaymentDialogState::tryAgain()
{
    if (!canTryAgain())
        return;
    m_settingsMode = false;
    // Gives the new attempt its own automatic renewal. m_refreshedKey is deliberately not among
    // the values reset here.
    m_isRefreshing = false;
    m_refreshingNow = false;
    m_outcomeUnknown = false;
    m_settlingResult = false;
    resetForRetry();
    beginStart(m_refreshedKey.value_or(m_inputs.posCredential));
}

void WorldpayPaymentDialogState::cancelFailed()
{
    if (step() != Step::Failed)
        return;
    PaymentResult r;
    r.hasError = true;
    // Without a message the result carries an empty text; the default wording of failedText() is
    // for the view.
    r.error = hasErrorMessage() ? errorMessage() : QString();
    closeWith(r);
}

void WorldpayPaymentDialogState::goToSettings()
{
    if (step() != Step::Failed || !m_settingsMode)
        return;
    PaymentResult r;
    r.hasError = true;
    r.error = hasErrorMessage() ? errorMessage() : QString();
    // opensControlPanel in cardProvider() reads this entry, and it must stay a real bool to be
    // accepted there.
    r.extras.insert(kControlPanelKey, true);
    closeWith(r);
}

void WorldpayPaymentDialogState::completeResult(PaymentResult &result) const
{
    // Present even without a receipt (a null value), as the cart has always read it.
    result.extras.insert(kCustomerReceiptKey,
                         m_customerReceipt ? QVariant(*m_customerReceipt) : QVariant::fromValue(nullptr));
    // Raises the mark and does not lower it, so a value already set in the result is left alone.
    if (m_outcomeUnknown)
        result.outcomeUnknown = true;
}

// A running sale is asked to abort and its end then closes the dialog or shows the outcome. A
// running renewal is left to handleDenial(). With neither, the dialog closes at once.
void WorldpayPaymentDialogState::onCancelRequested()
{
    if (m_settlingResult)
        return; // the sale has its result; the outcome view follows
    // The processing view stands while the gateway answers the abort; the sale's end decides.
    forceStep(Step::Processing);
    if (m_sale) {
        m_sale->abort();
        return;
    }
    if (!m_refreshingNow)
        closeCancelled(); // nothing runs that could take money
}

void WorldpayPaymentDialogState::onRemoved()
{
    // The abort is a request: if the card was captured all the same, the sale's callback still
    // reaches the cart without the dialog.
    if (m_sale && !m_sale->hasEnded())
        m_sale->abort();
}

// The strings are taken by value because this coroutine runs on after its caller has returned, and
// references could then point to nothing.
QCoro::Task<> renewWorldpayCredentialAfterCapture(QString credential, QString paypointRef, QString posId,
                                                  bool isProduction)
{
    QString newKey;
    try {
        // On failure the stored key is left as it was and nothing is reported.
        newKey = co_await WorldpayService::refreshToken(credential, paypointRef, posId, isProduction);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Worldpay] Background token refresh failed: ") + QString::fromUtf8(e.what());
        co_return;
    }
    // Staff removed Worldpay (or the kiosk was deactivated) meanwhile: nothing to bring back.
    if (!KioskStorage::loadWorldpayActive()) {
        qInfo().noquote() << QStringLiteral("[Worldpay] Background token refresh ended after Worldpay was removed; dropped");
        co_return;
    }
    // Stored before the report is awaited, so the new key is kept however that call turns out.
    KioskStorage::saveWorldpayLicenseKey(newKey);
    // Lower case here, as the payment dialog has always reported it.
    const QString gateway = QString::fromLatin1("worldpay");
    const QString status = QString::fromLatin1("connected");
    co_await WorldpayService::reportConnected(gateway, status, newKey);
    qInfo().noquote() << QStringLiteral("[Worldpay] Background token refresh succeeded after payment.");
}

// The functions set here capture nothing, so the descriptor can outlive any dialog.
CardProviderDescriptor WorldpayPaymentDialogState::cardProvider()
{
    CardProviderDescriptor d;
    d.provider = CardProvider::Worldpay;
    d.name = QStringLiteral("Worldpay");
    d.dialogRoute = kRouteName;
    d.captureReceipt = [](const CardCapture &capture) -> std::optional<QString> {
        // An empty receipt becomes "none", so the cart does not treat a blank text as a receipt.
        if (capture.customerReceipt.isEmpty())
            return std::nullopt;
        return capture.customerReceipt;
    };
    d.failureReceipt = [](const QVariantMap &extras) -> std::optional<QString> {
        // A missing entry means no answer about a receipt; the null value that completeResult()
        // inserts gives an empty string instead.
        if (!extras.contains(kCustomerReceiptKey))
            return std::nullopt;
        return extras.value(kCustomerReceiptKey).toString();
    };
    d.opensControlPanel = [](const QVariantMap &extras) {
        const QVariant v = extras.value(kControlPanelKey);
        // The type is tested as well, so a text such as "true", which QVariant would convert, does
        // not open the control panel.
        return v.typeId() == QMetaType::Bool && v.toBool();
    };
    d.preparer = CardProviderDescriptor::presentAtOnce([](const CardPaymentStart &start) -> int {
        const QString credential = KioskStorage::loadWorldpayLicenseKey().value_or(QString());
        Navigator *nav = Navigator::instance();
        // Returns 0 without creating a dialog when there is no stored credential or no navigator
        // to show it.
        if (credential.isEmpty() || !nav)
            return 0;
        const Inputs inputs = Inputs::fromSettings(credential);
        qInfo().noquote() << QStringLiteral("[Worldpay] _processWorldpayPayment \u2192 starting. paypointRef=%1, amount=%2 %3, "
                                            "production=%4")
                                 .arg(inputs.paypointRef)
                                 .arg(start.amount.minor)
                                 .arg(start.amount.currencyCode,
                                      inputs.isProduction ? QStringLiteral("true") : QStringLiteral("false"));
        auto *state = new WorldpayPaymentDialogState(inputs, start.amount, start.onCapture, start.onOutcomeUnknown);
        // Handed over before present(), so the ticket is in place before the dialog can start a
        // sale.
        state->setJournalTicket(start.journal);
        return state->present(nav);
    });
    return d;
}

} // namespace kelvo
