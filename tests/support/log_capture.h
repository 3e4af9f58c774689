// Records every log line of a test program (and still prints it), so that tests can look for the
// lines a service must write and check that no secret ever reaches the log.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kelvo::test {

class LogCapture
{
public:
    static void install()
    {
        static bool installed = false;
        if (installed)
            return;
        installed = true;
        previous() = qInstallMessageHandler(&LogCapture::handle);
    }
    static QStringList &lines()
    {
        static QStringList all;
        return all;
    }
    static void clear() { lines().clear(); }
    static QStringList linesStartingWith(const QString &prefix)
    {
        QStringList found;
        for (const QString &line : lines()) {
            if (line.startsWith(prefix))
                found << line;
        }
        return found;
    }
    // The first line that contains any of the texts, or an empty text when none does.
    static QString lineContainingAny(const QStringList &texts)
    {
        for (const QString &line : lines()) {
            for (const QString &t : texts) {
                if (!t.isEmpty() && line.contains(t))
                    return line;
            }
        }
        return {};
    }

private:
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        lines().append(message);
        if (previous())
            previous()(type, context, message);
    }
};

} // namespace kelvo::test
