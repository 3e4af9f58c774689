#include "fakes/fake_backend.h"

namespace kelvo {

FakeBackend::FakeBackend(QObject *parent)
    : FakeHttpServer(parent)
{
    setRoot(QString::fromLatin1(kApiRoot));
    setFallback(FakeAnswer::failure(QStringLiteral("Not found"), 404));

    // ---- Updates: the update check answers "no update" unless a test scripts it ----------------
    on("GET", QStringLiteral("control-panel/check-updates"),
       FakeAnswer::ok(QJsonObject{{QStringLiteral("has_update"), false}}));
    // ---- end of updates ------------------------------------------------------------------------
}

QJsonObject FakeBackend::envelope(const QJsonValue &data)
{
    return QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}};
}

} // namespace kelvo
