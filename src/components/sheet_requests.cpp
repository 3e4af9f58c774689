/*
 * Builds the Presenter requests for two bottom sheets and turns what comes back into something
 * callers can use. For the question, show() delivers the result through a callback and ask()
 * through a coroutine; both build the same request and translate the answer with resultOf(). The
 * warning is first filled by one of two factories, then shown, which also arms a timer that later
 * calls autoClose() with the request id. The timer keeps just that id, so the state of the sheet
 * is looked up again when it fires.
 */
#include "components/sheet_requests.h"

#include "core/navigator.h"
#include "core/time_scale.h"

#include <QCoroSignal>
#include <QTimer>

#include <memory>

namespace kelvo {

namespace {
// Customer leaves the switch and shares the final return, so a value outside the enum also comes
// out as "customer".
QString lookName(ConfirmSheet::Look look)
{
    switch (look) {
    case ConfirmSheet::Look::Staff: return QStringLiteral("staff");
    case ConfirmSheet::Look::Deactivation: return QStringLiteral("deactivation");
    case ConfirmSheet::Look::Customer: break;
    }
    return QStringLiteral("customer");
}
} // namespace

PresenterRequest ConfirmSheet::request(const QString &title, const QString &message, Look look)
{
    PresenterRequest r;
    r.kind = PresenterRequest::Kind::Sheet;
    r.view = kView;
    r.tag = kTag;
    r.title = title;
    r.message = message;
    r.buttons = {QStringLiteral("No"), QStringLiteral("Yes")};
    r.dismissible = true;
    // A custom view receives only its properties.
    r.properties = {{QStringLiteral("title"), title}, {QStringLiteral("message"), message},
        {QStringLiteral("look"), lookName(look)}};
    return r;
}

// Keeps "No" apart from a sheet closed without a choice: 1 gives true, 0 gives false, and other
// numbers give an empty optional.
std::optional<bool> ConfirmSheet::resultOf(int answer)
{
    if (answer == kYes)
        return true;
    if (answer == kNo)
        return false;
    return std::nullopt;
}

int ConfirmSheet::show(const QString &title, const QString &message,
                       std::function<void(std::optional<bool>)> onAnswer, Look look)
{
    return Presenter::instance()->open(request(title, message, look), [onAnswer = std::move(onAnswer)](int answer) {
        // The callback may be left out, and calling an empty std::function throws.
        if (onAnswer)
            onAnswer(resultOf(answer));
    });
}

QCoro::Task<std::optional<bool>> ConfirmSheet::ask(const QString &title, const QString &message, Look look)
{
    const int answer = co_await Presenter::instance()->ask(request(title, message, look));
    co_return resultOf(answer);
}

PrinterWarning PrinterWarning::forOrderSuccess(const QString &title, const QString &message, Style style)
{
    PrinterWarning w;
    w.heading = title;
    w.errorStyle = style == Style::Error;
    w.message = shownMessage(message);
    return w;
}

PrinterWarning PrinterWarning::forPrintError(const QString &message, Style style)
{
    PrinterWarning w;
    w.errorStyle = style == Style::Error;
    // Reads errorStyle, so it has to follow the assignment above.
    w.heading = w.errorStyle ? kPrintErrorHeading : kPrinterWarningHeading;
    w.message = shownMessage(message);
    return w;
}

// Each prefix is looked for anywhere in the text and cut once, the second in what the first left
// over.
QString PrinterWarning::shownMessage(const QString &message)
{
    QString shown = message;
    for (const QString &prefix : {QStringLiteral("\u274C PRINT FAILED\n\n"),
                                  QStringLiteral("\u274C Receipt printing failed\n\n")}) {
        const qsizetype at = shown.indexOf(prefix);
        if (at >= 0)
            shown.remove(at, prefix.size());
    }
    return shown;
}

PresenterRequest PrinterWarning::request() const
{
    PresenterRequest r;
    r.kind = PresenterRequest::Kind::Sheet;
    r.view = kView;
    r.tag = kTag;
    r.title = heading;
    r.message = message;
    r.dismissible = true;
    r.properties = {{QStringLiteral("heading"), heading},
                    {QStringLiteral("message"), message},
                    {QStringLiteral("errorStyle"), errorStyle}};
    return r;
}

int PrinterWarning::show() const
{
    Presenter *presenter = Presenter::instance();
    const int id = presenter->open(request());
    // Tied to the presenter: a reset presenter takes the timer with it.
    QTimer::singleShot(TimeScale::scaled(kAutoCloseMs), presenter, [id] { autoClose(id); });
    return id;
}

void PrinterWarning::autoClose(int requestId)
{
    Presenter *presenter = Presenter::instance();
    if (!presenter->isOpen(requestId))
        return; // closed by the customer already
    const int routeId = presenter->routeIdOf(requestId);
    Navigator *nav = Navigator::instance();
    // Without a route id or a navigator there is no stacking to check, and the sheet is closed
    // straight away.
    if (routeId && nav) {
        const Route *top = nav->top();
        if (!top || top->id != routeId)
            return; // something lies above it: it stays until closed by hand
    }
    presenter->close(requestId);
}

} // namespace kelvo
