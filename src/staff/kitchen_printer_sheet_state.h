#pragma once

#include "components/text_controller.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

namespace kelvo {

class ControlPanelScreenState;

// The kitchen printer setup sheet of the control panel (view KitchenPrinterSheet.qml): the
// printer's IP address and port typed on the on-screen keyboard, the sheet's own switch, and the
// three buttons Connect, "Check Printer Status" and "Print Test Page", with a banner for their
// outcome. Only Connect stores anything (the settings under "printer", with the sheet's switch),
// and only when it succeeds while the sheet is still open. Each opening starts from the stored
// settings; closing drops what Connect did not store.
class KitchenPrinterSheetState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by the control panel")
    Q_PROPERTY(kelvo::TextController *ipField READ ipField CONSTANT)
    Q_PROPERTY(kelvo::TextController *portField READ portField CONSTANT)
    Q_PROPERTY(bool sheetEnabled READ sheetEnabled WRITE setSheetEnabled NOTIFY changed)
    Q_PROPERTY(QString activeField READ activeField NOTIFY changed)
    Q_PROPERTY(bool keyboardShown READ keyboardShown NOTIFY changed)
    Q_PROPERTY(bool isConnecting READ isConnecting NOTIFY changed)
    Q_PROPERTY(bool isCheckingStatus READ isCheckingStatus NOTIFY changed)
    Q_PROPERTY(bool isPrintingTest READ isPrintingTest NOTIFY changed)
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY changed)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY changed)
    Q_PROPERTY(bool statusIsError READ statusIsError NOTIFY changed)
    Q_PROPERTY(QColor brandColor READ brandColor CONSTANT)

public:
    static inline const QString kView = QStringLiteral("KitchenPrinterSheet");
    static inline const QString kTag = QStringLiteral("kitchen-printer-setup");
    static inline const QString kIpField = QStringLiteral("ip");
    static inline const QString kPortField = QStringLiteral("port");
    static inline const QString kConnectedText = QStringLiteral("Printer connected and settings saved.");
    static inline const QString kTestPageSentText = QStringLiteral("Test page sent to printer.");
    static inline const QString kNotPermittedText =
        QStringLiteral("You do not have permission to set up the kitchen printer.");

    // Opens the sheet over the panel from the stored settings, when the staff member may set up
    // the printer ("printer_setup" granted; a missing permission is denied). Returns the
    // presenter request id, or 0 when nothing was opened.
    static int open(ControlPanelScreenState *panel);
    // The card's switch while on: kitchen printing off at once and stored as off, with the stored
    // address and port kept ("9100" when none).
    static void switchOff(ControlPanelScreenState *panel);

    explicit KitchenPrinterSheetState(ControlPanelScreenState *panel, QObject *parent = nullptr);

    TextController *ipField() { return &m_ip; }
    TextController *portField() { return &m_port; }
    bool sheetEnabled() const { return m_sheetEnabled; }
    // The sheet's switch: removes the banner; off also hides the keyboard. Saves nothing.
    void setSheetEnabled(bool on);
    QString activeField() const { return m_activeField; }
    bool keyboardShown() const { return m_sheetEnabled && !m_activeField.isEmpty(); }
    bool isConnecting() const { return m_isConnecting; }
    bool isCheckingStatus() const { return m_isCheckingStatus; }
    bool isPrintingTest() const { return m_isPrintingTest; }
    bool hasStatus() const { return !m_statusMessage.isEmpty(); }
    QString statusMessage() const { return m_statusMessage; }
    bool statusIsError() const { return m_statusIsError; }
    QColor brandColor() const;

    // A tap on a field (kIpField or kPortField): the banner goes and the keyboard edits it.
    Q_INVOKABLE void focusField(const QString &field);
    // The keyboard's return key, and every button first.
    Q_INVOKABLE void dismissKeyboard();
    Q_INVOKABLE void connectPrinter();
    Q_INVOKABLE void checkStatus();
    Q_INVOKABLE void printTestPage();
    // The close button (a tap outside closes it as well).
    Q_INVOKABLE void close();

    // The presenter request of the open sheet; whether it is still open.
    int requestId() const { return m_requestId; }
    bool isOpen() const { return m_open; }

    // The flows, awaitable for tests (the buttons start them without waiting).
    QCoro::Task<void> runConnect();
    QCoro::Task<void> runCheckStatus();
    QCoro::Task<void> runTestPage();

signals:
    void changed();

private:
    enum class Button { Connect, Status, TestPage };
    // The frame every button runs in: keyboard away, values trimmed and validated, busy flag on
    // and banner off, the network step, then (while the sheet is open) the finish or the
    // diagnosis.
    QCoro::Task<void> runButton(Button button);
    void setBusy(Button button, bool on);
    void showMessage(const QString &text, bool isError);
    void clearMessage();
    void markClosed();

    QPointer<ControlPanelScreenState> m_panel;
    TextController m_ip;
    TextController m_port;
    bool m_sheetEnabled = false;
    QString m_activeField;
    bool m_isConnecting = false;
    bool m_isCheckingStatus = false;
    bool m_isPrintingTest = false;
    QString m_statusMessage;
    bool m_statusIsError = false;
    int m_requestId = 0;
    bool m_open = true;
};

} // namespace kelvo
