#pragma once

// What a reader of the logs looks for: the markers the kiosk's network failure texts have always
// carried ("SocketException", "TimeoutException", ...). The kiosk itself decides on a failure's
// kind, never on these; tests use them to check that the texts still read as they always did.

#include <QString>

#include <algorithm>
#include <initializer_list>

namespace kelvo::test {

// Any network failure (case-insensitive).
inline bool carriesNetworkMarker(const QString &text)
{
    static const std::initializer_list<const char *> markers = {
        "socketexception",        "clientexception",       "failed host lookup", "timeoutexception",
        "no_internet",            "connection closed",     "connection refused", "connection reset",
        "network is unreachable", "xmlhttprequest error",  "handshakeexception",
    };
    return std::any_of(markers.begin(), markers.end(),
                       [&text](const char *m) { return text.contains(QLatin1String(m), Qt::CaseInsensitive); });
}

// The configuration poll's narrower set (case-sensitive).
inline bool carriesPollMarker(const QString &text)
{
    for (const char *m : {"SocketException", "TimeoutException", "ClientException", "Failed host lookup"}) {
        if (text.contains(QLatin1String(m)))
            return true;
    }
    return false;
}

// The forced refresh's set (case-sensitive).
inline bool carriesForcedRefreshMarker(const QString &text)
{
    for (const char *m : {"SocketException", "TimeoutException", "ClientException"}) {
        if (text.contains(QLatin1String(m)))
            return true;
    }
    return false;
}

} // namespace kelvo::test
