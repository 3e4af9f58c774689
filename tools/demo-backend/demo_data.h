#pragma once

#include <QJsonObject>
#include <QString>

namespace kelvo::demo {

// The demo backend's content: JSON files of data/, embedded in the program. Every "{{site}}" in a
// file is replaced by the site address of the running demo backend, for the few places where the
// kiosk takes a URL as it is instead of resolving a relative path against its backend.
QJsonObject loadJson(const QString &name, const QString &siteAddress);

} // namespace kelvo::demo
