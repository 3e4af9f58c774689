#include "fakes/fake_backend.h"

namespace kelvo {

FakeBackend::FakeBackend(QObject *parent)
    : FakeHttpServer(parent)
{
    setRoot(QString::fromLatin1(kApiRoot));
    setFallback(FakeAnswer::failure(QStringLiteral("Not found"), 404));
}

QJsonObject FakeBackend::envelope(const QJsonValue &data)
{
    return QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}};
}

} // namespace kelvo
