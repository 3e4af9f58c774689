#pragma once

// The road to the printer attached to the kiosk PC itself (USB or LAN, installed in the
// operating system): the Windows spooler in RAW mode, or CUPS on Linux (platform layer).
//
// The operating system's calls block, and a printer or spooler that hangs would freeze the
// screen. So each call runs on a thread of its own, the only work that leaves the UI thread, and
// the UI thread waits for it asynchronously, at most kCallTimeoutMs; a call that takes longer is
// reported as a print failure (the thread finishes or stays blocked on its own; nothing waits for
// it). Failures are thrown as BuiltinPrinterError with a text fit to show and what went wrong.

#include "core/kiosk_error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace kelvo {

// A failure of the kiosk's own printer, with what went wrong, which callers decide on.
class BuiltinPrinterError : public KioskError
{
public:
    enum class Cause {
        NoPrinter,      // no printer is installed
        PrinterMissing, // the configured printer is not among the installed ones
        NoAnswer,       // the operating system's printing did not answer in time
        Failed,         // the operating system's printing refused the job or the listing
    };
    BuiltinPrinterError(const QString &text, Cause cause)
        : KioskError(text)
        , m_cause(cause)
    {
    }
    Cause cause() const { return m_cause; }

private:
    Cause m_cause;
};

class BuiltinPrinterService
{
public:
    BuiltinPrinterService() = delete;

    // Longest wait for one call to the operating system's printing (time-scaled in tests).
    static constexpr int kCallTimeoutMs = 20000;

    static const QString kNoPrinterText;

    // Sends the document as one raw job. printerName names the printer (compared trimmed and
    // without regard to case with the installed printers); empty: the default printer.
    static QCoro::Task<> printBytes(QByteArray bytes, QString printerName = {});

    // The names of the installed printers; empty when there are none.
    static QCoro::Task<QStringList> listPrintersRaw();

    // Completes when printing can be tried: a printer is installed and, when a name is given,
    // that one. Otherwise throws with the text to show. It does not contact the printer itself.
    static QCoro::Task<> verifyPrinterConnection(QString printerName = {});

    // The installed printer that a stored name means: equal once both are trimmed and
    // lower-cased. None when no installed printer matches.
    static std::optional<QString> matchPrinterName(const QStringList &installed, const QString &name);
};

} // namespace kelvo
