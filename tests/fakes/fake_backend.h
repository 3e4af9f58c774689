#pragma once

#include "fakes/fake_http_server.h"

namespace kelvo {

// The kiosk's backend as a fake: a FakeHttpServer whose paths are relative to the API root
// "/kiosk/api/web/v1/" ("kiosk/config") and whose unknown routes answer 404 with the envelope
// {"success": false, "message": "Not found"}. Static files of the site ("/kiosk/images/x.png")
// keep their full path.
//
//     FakeBackend backend;
//     backend.start();
//     backend.on("GET", "kiosk/config", FakeAnswer::ok(config));
//     backend.on("PUT", "kiosk/update-order-log/*", FakeAnswer::ok());
//     ... point the kiosk at backend.siteAddress() ...
//     QVERIFY(backend.waitForRequests("kiosk/config"));
//     QCOMPARE(backend.lastRequest("kiosk/config").bearerToken(), token);
class FakeBackend : public FakeHttpServer
{
    Q_OBJECT

public:
    static constexpr const char *kApiRoot = "/kiosk/api/web/v1/";
    // Where relative image paths of the configuration and the menu live on the site.
    static constexpr const char *kStaticRoot = "/kiosk/";

    explicit FakeBackend(QObject *parent = nullptr);

    // The API root URL ("http://127.0.0.1:PORT/kiosk/api/web/v1/").
    QUrl apiRoot() const { return rootUrl(); }

    // {"success": true, "data": data} as an object, for handlers that build answers.
    static QJsonObject envelope(const QJsonValue &data);

    // ---- control panel: payment status reports and deactivation ----
    // Answers "kiosk/update-payment-status" (accepting every report and echoing its gateway and
    // status) and "kiosk/deactivate" (agreeing) as the backend does; their bodies are recorded
    // like every request (paymentReports()). Tests script failures with on() afterwards.
    void answerControlPanelRoutes();
    // The bodies of the payment status reports received so far, oldest first.
    QList<QJsonObject> paymentReports() const;
    // ---- end control panel ----
};

} // namespace kelvo
