#include "demo_data.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

namespace kelvo::demo {

QJsonObject loadJson(const QString &name, const QString &siteAddress)
{
    QFile file(QStringLiteral(":/demo/data/%1.json").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("Demo data file %s is missing", qPrintable(file.fileName()));
    QByteArray text = file.readAll();
    text.replace("{{site}}", siteAddress.toUtf8());
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    // The files are part of the program: a broken one is a build mistake, not a runtime case.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("Demo data file %s is not a JSON object: %s", qPrintable(file.fileName()),
               qPrintable(error.errorString()));
    return doc.object();
}

} // namespace kelvo::demo
