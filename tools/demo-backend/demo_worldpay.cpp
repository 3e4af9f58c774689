/*
 * Scripts the fake gateway so that it behaves like a card terminal which approves sales. The
 * constructor installs one reply chooser, which looks at the destination of each frame the kiosk
 * sends and returns a list of replies with their delays. Registration and refresh answer with a
 * freshly made credential, a payment gets the sequence built by sale(), and an abort gets a single
 * cancelled result. The chooser captures nothing and keeps no state between frames, so each answer
 * depends only on the frame at hand.
 */
#include "demo_worldpay.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace kelvo::demo {

namespace {

using Reply = FakeWorldpayGateway::Reply;

QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The URL alphabet without padding is the form that the parts of a JWT take.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

Reply to(const char *destination, const QJsonObject &body, int delayMs)
{
    return Reply::messageTo(QString::fromLatin1(destination), json(body), delayMs);
}

// Only "succeeded" is renamed, to "approved"; another outcome such as "cancelled" appears
// unchanged in both fields.
Reply result(const QString &outcome, const QString &reference, int delayMs)
{
    return to("/client/v1/payment/result",
              {{"payments", QJsonArray{QJsonObject{{"outcome", outcome},
                                                   {"result", outcome == QLatin1String("succeeded") ? "approved" : outcome},
                                                   {"gatewayTransactionReference", reference}}}}},
              delayMs);
}

QList<Reply> sale(const QJsonObject &request)
{
    const QJsonObject value = request.value(QLatin1String("instruction")).toObject().value(QLatin1String("value")).toObject();
    // The amount counts minor units, and a missing one reads as 0.
    const qint64 amount = qint64(value.value(QLatin1String("amount")).toDouble());
    const QString reference = QStringLiteral("DEMO-WP-") + request.value(QLatin1String("merchantTransactionReference")).toString();
    // The remainder is padded to two digits, so 1205 prints as 12.05 and not 12.5. The reference
    // is filled in last because it holds text from the request, where a percent sign could
    // otherwise be taken for a later placeholder.
    const QString receipt = QStringLiteral("WORLDPAY DEMO TERMINAL\nCARD PAYMENT\nAMOUNT %1.%2\nAPPROVED\nREF %3\n")
                                .arg(amount / 100)
                                .arg(amount % 100, 2, 10, QLatin1Char('0'))
                                .arg(reference);
    // The receipt stands before the result and the completion closes the list. The receipt content
    // travels as base64 of its UTF-8 text.
    return {to("/client/v1/payment/notification", {{"notificationText", "PRESENT CARD"}}, 600),
            to("/client/v1/payment/notification", {{"notificationText", "Enter PIN"}}, 2500),
            to("/client/v1/payment/notification", {{"notificationText", "Please wait"}}, 2500),
            to("/client/v1/payment/receipt",
               {{"type", "customer"}, {"content", QString::fromLatin1(receipt.toUtf8().toBase64())}}, 1500),
            result(QStringLiteral("succeeded"), reference, 200),
            to("/client/v1/payment/complete", {}, 500)};
}

} // namespace

DemoWorldpay::DemoWorldpay()
    : m_gateway(tlsDir())
{
    m_gateway.setReplyChooser([](const FakeWorldpayGateway::Frame &send) -> std::optional<QList<Reply>> {
        const QString destination = send.header(QStringLiteral("destination"));
        // A body that is not a JSON object becomes an empty object, so a registration without a
        // readable code fails the comparison below.
        const QJsonObject body = QJsonDocument::fromJson(send.body.toUtf8()).object();
        if (destination == QLatin1String("/v1/pos/registration")) {
            if (body.value(QLatin1String("pointOfSaleActivationCode")).toString()
                != QLatin1String(kDemoWorldpayActivationCode))
                return QList<Reply>{Reply::error(QStringLiteral("Invalid or already used activation code"))};
            return QList<Reply>{Reply::message(json({{"pointOfSaleLicenseKey", issueCredential()}}))};
        }
        if (destination == QLatin1String("/v1/pos/registration/refresh"))
            return QList<Reply>{Reply::message(json({{"pointOfSaleLicenseKey", issueCredential()}}))};
        if (destination == QLatin1String("/v1/payment"))
            return sale(body);
        if (destination == QLatin1String("/v1/payment/abort"))
            return QList<Reply>{result(QStringLiteral("cancelled"), QString(), 300)};
        // No reply is chosen here for the remaining destinations.
        return std::nullopt;
    });
}

// Prefers a tls folder beside the executable, but only if it holds server.pem; otherwise the
// folder compiled in is used. The choice is made anew at each call and needs the application
// object to find the executable, so calls before and after its creation can give different
// folders.
QString DemoWorldpay::tlsDir()
{
    if (QCoreApplication::instance()) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tls"));
        if (QFileInfo::exists(QDir(beside).filePath(QStringLiteral("server.pem"))))
            return beside;
    }
    return QStringLiteral(KELVO_DEMO_TLS_DIR);
}

QString DemoWorldpay::caFile()
{
    return QDir(tlsDir()).filePath(QStringLiteral("demo-ca.pem"));
}

// Builds header, payload and an empty signature, hence the trailing dot. The expiry is 86400
// seconds ahead, so one issued at 1700000000 ends at 1700086400, and the random jti keeps two
// credentials from the same second apart.
QString DemoWorldpay::issueCredential()
{
    const QJsonObject payload{{"exp", double(QDateTime::currentSecsSinceEpoch() + 86400)},
                              {"jti", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                              {"iss", "kelvo-demo-worldpay"}};
    return base64Url(R"({"alg":"none","typ":"JWT"})") + QLatin1Char('.')
        + base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact)) + QLatin1Char('.');
}

} // namespace kelvo::demo
