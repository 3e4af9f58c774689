#pragma once

// Small bottom sheets that several features ask for through the Presenter: the yes/no question
// (ConfirmSheet.qml) and the warning that a print failed (PrinterWarningSheet.qml). Both share one
// look: a white panel with rounded top corners, a drag handle and centred content, shown at the
// full width of the screen; a tap on the dimmed area or a drag down closes them.

#include "core/presenter.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace kelvo {

// A yes/no question: "No" (near-black) answers 0, "Yes" answers 1; closed in any other way it
// gives no answer, which callers treat as "No".
class ConfirmSheet
{
public:
    ConfirmSheet() = delete;

    // Customer: the cart's question, "Yes" in the brand colour. Staff: a staff question that
    // changes or removes something, "Yes" in red, fixed sizes. Deactivation: the staff look sized
    // from the screen, for the question that ends the kiosk's enrolment.
    enum class Look { Customer, Staff, Deactivation };

    static inline const QString kView = QStringLiteral("ConfirmSheet");
    static inline const QString kTag = QStringLiteral("confirm-sheet");
    static constexpr int kNo = 0;
    static constexpr int kYes = 1;

    static PresenterRequest request(const QString &title, const QString &message, Look look = Look::Customer);
    // The Presenter's answer as the question's result: true for "Yes", false for "No", nothing
    // when the sheet was closed otherwise.
    static std::optional<bool> resultOf(int answer);
    // Opens the sheet; onAnswer runs once with the result. Returns the presenter request id.
    static int show(const QString &title, const QString &message,
                    std::function<void(std::optional<bool>)> onAnswer = {}, Look look = Look::Customer);
    static QCoro::Task<std::optional<bool>> ask(const QString &title, const QString &message,
                                                Look look = Look::Customer);
};

// That a print failed, in a sheet without buttons that closes itself after kAutoCloseMs, unless
// another route lies above it by then (it then stays until the customer closes it).
//
// Two callers choose the heading differently: the order success screen names it
// (forOrderSuccess), the print error display takes it from the style (forPrintError). The caller
// says which style; the sheet never guesses it from the message.
struct PrinterWarning
{
    // Error: red icon and heading (nothing could be printed); Warning: orange icon, black heading.
    enum class Style { Error, Warning };

    static inline const QString kView = QStringLiteral("PrinterWarningSheet");
    static inline const QString kTag = QStringLiteral("printer-warning");
    static inline const QString kPrintErrorHeading = QStringLiteral("Print Error");
    static inline const QString kPrinterWarningHeading = QStringLiteral("Printer Warning");
    static constexpr int kAutoCloseMs = 3000;

    QString heading;
    QString message;         // as shown: the leading failure lines removed (shownMessage)
    bool errorStyle = false; // red icon and heading; otherwise orange icon and black heading

    static PrinterWarning forOrderSuccess(const QString &title, const QString &message, Style style);
    // "Print Error" in the error style, "Printer Warning" in the warning style.
    static PrinterWarning forPrintError(const QString &message, Style style);
    // The message without its first "❌ PRINT FAILED\n\n" and then its first
    // "❌ Receipt printing failed\n\n".
    static QString shownMessage(const QString &message);

    PresenterRequest request() const;
    // Opens the sheet and arms its self-close. Returns the presenter request id.
    int show() const;
    // What the self-close does: closes the sheet when it is still open and its route is the top
    // one (or it has no route, without a navigator).
    static void autoClose(int requestId);
};

} // namespace kelvo
