#pragma once

#include <QString>

#include <stdexcept>

namespace kelvo {

// A failure whose what() is the text fit to show to the user. Failures of the network keep the
// markers that offline handling looks for in the text ("SocketException", "TimeoutException",
// "HandshakeException"), the way the screens expect them; the screens remove a leading
// "TimeoutException: " before they show it.
class KioskError : public std::runtime_error
{
public:
    explicit KioskError(const QString &text)
        : std::runtime_error(text.toStdString())
    {
    }

    QString text() const { return QString::fromUtf8(what()); }
};

} // namespace kelvo
