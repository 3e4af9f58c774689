/*
 * Checks a typed printer address and port over the network and, when Connect succeeds, writes them
 * to storage, to the running configuration and to the panel behind the sheet. open() creates the
 * state and ties its life to a presenter request, whose close callback marks it closed and
 * schedules its deletion. The three buttons share one coroutine, runButton, which holds the object
 * weakly because the sheet can go away during the network step. Banner, active field, switch and
 * busy flags reach the view through the single signal changed(), so a method that alters them for
 * an open sheet has to emit it.
 */
#include "staff/kitchen_printer_sheet_state.h"

#include "core/detached_task.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/presenter.h"
#include "printing/network_printer_check.h"
#include "staff/control_panel_screen_state.h"
#include "staff/staff_permissions.h"

#include <QDebug>

namespace kelvo {

namespace {

// An absent or null entry gives an empty string, so callers need only isEmpty() to decide on the
// default port.
QString storedText(const QVariantMap &settings, const char *key)
{
    const QVariant v = settings.value(QString::fromLatin1(key));
    if (!v.isValid() || v.isNull())
        return {};
    return v.toString();
}

// The permissions are read again on each call, so a change of staff rights counts from the next
// attempt to open the sheet or switch printing off.
bool mayConfigure()
{
    return StaffPermissions::isGranted(KioskConfig::permissions(), StaffPermissions::kPrinterSetup);
}

} // namespace

int KitchenPrinterSheetState::open(ControlPanelScreenState *panel)
{
    if (!mayConfigure()) {
        if (panel)
            panel->showSnack(kNotPermittedText);
        return 0;
    }
    // The state gets no QObject parent here; the close callback below is what deletes it.
    auto *state = new KitchenPrinterSheetState(panel);
    QPointer<KitchenPrinterSheetState> guard(state);
    PresenterRequest request;
    request.kind = PresenterRequest::Kind::Sheet;
    request.view = kView;
    request.tag = kTag;
    request.title = QStringLiteral("Kitchen Printer Setup");
    request.state = state;
    request.dismissible = true;
    // The guard makes the callback harmless if the object is already gone. deleteLater() waits for
    // the event loop, so a close that starts in the object's own close() does not destroy it while
    // that method is still running.
    const int id = Presenter::instance()->open(request, [guard](int) {
        if (guard) {
            guard->markClosed();
            guard->deleteLater();
        }
    });
    // The id is known only once the presenter has returned it; until then m_requestId is 0 and
    // close() does nothing.
    if (guard)
        guard->m_requestId = id;
    return id;
}

void KitchenPrinterSheetState::switchOff(ControlPanelScreenState *panel)
{
    // Turning the kitchen's tickets off is as much a printer setting as turning them on.
    if (!mayConfigure()) {
        if (panel)
            panel->showSnack(kNotPermittedText);
        return;
    }
    if (panel)
        panel->setPrinterEnabled(false);
    // The three settings are saved together, so the stored address and port are read first and
    // handed back; otherwise switching off would lose them.
    const QVariantMap stored = KioskStorage::loadPrinterSettings();
    const QString port = storedText(stored, "port");
    KioskStorage::savePrinterSettings(false, storedText(stored, "ip"),
                                      port.isEmpty() ? NetworkPrinterCheck::kDefaultPortText : port);
}

KitchenPrinterSheetState::KitchenPrinterSheetState(ControlPanelScreenState *panel, QObject *parent)
    : QObject(parent)
    , m_panel(panel)
{
    const QVariantMap stored = KioskStorage::loadPrinterSettings();
    m_ip.setText(storedText(stored, "ip"));
    const QString port = storedText(stored, "port");
    m_port.setText(port.isEmpty() ? NetworkPrinterCheck::kDefaultPortText : port);
    const QVariant enabled = stored.value(QStringLiteral("enabled"));
    // A stored switch wins even when it is false. The panel's switch counts only when none was
    // stored, and without a panel the sheet starts off.
    if (enabled.isValid() && !enabled.isNull())
        m_sheetEnabled = enabled.toBool();
    else
        m_sheetEnabled = panel && panel->printerEnabled();
}

QColor KitchenPrinterSheetState::brandColor() const
{
    return KioskConfig::brandColor();
}

void KitchenPrinterSheetState::setSheetEnabled(bool on)
{
    m_statusMessage.clear();
    m_sheetEnabled = on;
    // keyboardShown() is already false while the switch is off; forgetting the field keeps the
    // keyboard from coming back when the switch goes on again.
    if (!on)
        m_activeField.clear();
    emit changed();
}

void KitchenPrinterSheetState::focusField(const QString &field)
{
    if (!m_sheetEnabled || (field != kIpField && field != kPortField))
        return;
    m_statusMessage.clear();
    m_activeField = field;
    emit changed();
}

void KitchenPrinterSheetState::dismissKeyboard()
{
    // With no field active there is no signal, so runButton can call this unconditionally.
    if (m_activeField.isEmpty())
        return;
    m_activeField.clear();
    emit changed();
}

void KitchenPrinterSheetState::showMessage(const QString &text, bool isError)
{
    m_statusMessage = text;
    m_statusIsError = isError;
    emit changed();
}

void KitchenPrinterSheetState::clearMessage()
{
    if (m_statusMessage.isEmpty())
        return;
    m_statusMessage.clear();
    emit changed();
}

void KitchenPrinterSheetState::setBusy(Button button, bool on)
{
    switch (button) {
    case Button::Connect:
        m_isConnecting = on;
        break;
    case Button::Status:
        m_isCheckingStatus = on;
        break;
    case Button::TestPage:
        m_isPrintingTest = on;
        break;
    }
    emit changed();
}

void KitchenPrinterSheetState::markClosed()
{
    // Deletion comes later than closing, so a coroutine may still find the object alive; this flag
    // is how runButton tells that the sheet is gone.
    m_open = false;
    m_activeField.clear();
}

void KitchenPrinterSheetState::close()
{
    if (m_open && m_requestId)
        Presenter::instance()->close(m_requestId);
}

void KitchenPrinterSheetState::connectPrinter()
{
    // Each button tests only its own flag: a second Connect is ignored while the first waits, but
    // a status check may run beside it.
    if (!m_isConnecting)
        runDetached(runConnect(), "kitchen printer: connect");
}

void KitchenPrinterSheetState::checkStatus()
{
    if (!m_isCheckingStatus)
        runDetached(runCheckStatus(), "kitchen printer: status");
}

void KitchenPrinterSheetState::printTestPage()
{
    if (!m_isPrintingTest)
        runDetached(runTestPage(), "kitchen printer: test page");
}

QCoro::Task<void> KitchenPrinterSheetState::runConnect()
{
    co_await runButton(Button::Connect);
}

QCoro::Task<void> KitchenPrinterSheetState::runCheckStatus()
{
    co_await runButton(Button::Status);
}

QCoro::Task<void> KitchenPrinterSheetState::runTestPage()
{
    co_await runButton(Button::TestPage);
}

QCoro::Task<void> KitchenPrinterSheetState::runButton(Button button)
{
    QPointer<KitchenPrinterSheetState> self(this);
    dismissKeyboard();
    const QString typedIp = m_ip.text().trimmed();
    const QString portText = m_port.text().trimmed();
    // Validation comes before the busy flag is set, so this early return has no flag to take back.
    if (const std::optional<QString> invalid = NetworkPrinterCheck::validate(typedIp, portText)) {
        showMessage(*invalid, true);
        co_return;
    }
    // Checked, shown and stored as the plain decimal address: a group typed as "010" means ten
    // here, while other readers of the stored text would take it as octal and print elsewhere.
    const std::optional<QHostAddress> address = NetworkPrinterCheck::addressOf(typedIp);
    const QString ip = address ? address->toString() : typedIp;
    const quint16 port = NetworkPrinterCheck::portOf(portText);
    // Cleared without a signal of its own, because setBusy() emits changed() for both.
    m_statusMessage.clear();
    setBusy(button, true);

    // The error is kept as a value so that the test for a closed sheet comes first for success and
    // failure alike.
    std::optional<PrinterConnectionError> failure;
    try {
        if (button == Button::TestPage)
            co_await NetworkPrinterCheck::sendTestPage(ip, port);
        else
            co_await NetworkPrinterCheck::probe(ip, port);
    } catch (const std::exception &e) {
        failure = NetworkPrinterCheck::errorOf(e);
    }
    // A sheet closed meanwhile hears nothing more and stores nothing.
    if (!self || !self->m_open)
        co_return;

    if (failure) {
        qWarning().noquote() << "[KitchenPrinter] Setup check failed:" << failure->message;
        self->setBusy(button, false);
        self->showMessage(NetworkPrinterCheck::diagnose(*failure, ip, port), true);
        co_return;
    }

    switch (button) {
    case Button::Connect: {
        const QString savedPort = portText.isEmpty() ? NetworkPrinterCheck::kDefaultPortText : portText;
        // The switch is read after the probe, so a change made during the wait counts. Address and
        // port are the ones that were probed, even if the fields have been edited since.
        const bool enabled = self->m_sheetEnabled;
        KioskStorage::savePrinterSettings(enabled, ip, savedPort);
        KioskConfig::setPrinterIp(ip);
        KioskConfig::setPrinterPort(savedPort);
        if (self->m_panel)
            self->m_panel->setPrinterEnabled(enabled);
        self->setBusy(button, false);
        self->showMessage(kConnectedText, false);
        break;
    }
    case Button::Status:
        self->setBusy(button, false);
        self->showMessage(QStringLiteral("Printer is online at ") + ip + QLatin1Char(':') + QString::number(port)
                              + QLatin1Char('.'),
                          false);
        break;
    case Button::TestPage:
        self->setBusy(button, false);
        self->showMessage(kTestPageSentText, false);
        break;
    }
}

} // namespace kelvo
