/*
 * Builds on a general HTTP fake by setting the API root, so that routes can be written relative to
 * it, and a 404 for paths without a route. The constructor adds the update check; the control
 * panel routes join when answerControlPanelRoutes() is called, and paymentReports() reads the
 * report bodies back from the recorded requests.
 */
#include "fakes/fake_backend.h"

#include <QJsonDocument>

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

// ---- control panel: payment status reports and deactivation ----

void FakeBackend::answerControlPanelRoutes()
{
    on("POST", QStringLiteral("kiosk/update-payment-status"), [](const FakeRequest &request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // A field the body lacks is left out of the answer, as inserting an undefined value adds
        // no key.
        return FakeAnswer::ok(QJsonObject{{QStringLiteral("gateway"), body.value(QStringLiteral("gateway"))},
                                          {QStringLiteral("status"), body.value(QStringLiteral("status"))}});
    });
    on("POST", QStringLiteral("kiosk/deactivate"), FakeAnswer::ok(QJsonObject{
        {QStringLiteral("message"), QStringLiteral("Kiosk deactivated")}}));
}

QList<QJsonObject> FakeBackend::paymentReports() const
{
    QList<QJsonObject> bodies;
    // A body that is not a JSON object gives an empty object, so the list keeps one entry per
    // report.
    for (const FakeRequest &request : requests(QStringLiteral("kiosk/update-payment-status")))
        bodies.append(QJsonDocument::fromJson(request.body).object());
    return bodies;
}

// ---- end control panel ----

} // namespace kelvo
