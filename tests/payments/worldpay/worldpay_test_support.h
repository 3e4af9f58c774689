// What the Worldpay sale and dialog tests share: scripted gateway answers and a JWT maker.
#pragma once

#include "fakes/fake_worldpay_gateway.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace kelvo::test {

using WpReply = FakeWorldpayGateway::Reply;

// The macro must expand to a string literal, because the compiler joins it with "/tls".
inline const QString kWpTlsDir = QStringLiteral(KELVO_TEST_DATA_DIR "/tls");
inline const QString kSaleDestination = QStringLiteral("/v1/payment");
inline const QString kAbortDestination = QStringLiteral("/v1/payment/abort");
inline const QString kRefreshDestination = QStringLiteral("/v1/pos/registration/refresh");
inline const QString kRegistrationDestination = QStringLiteral("/v1/pos/registration");

inline QString wpJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Builds a result with a single payment. The result text follows from the outcome: "succeeded"
// gives "approved", while any other word, such as "declined", gives "not approved".
inline QString wpResultBody(const QString &outcome, const QString &gatewayRef = QStringLiteral("GW-REF-1"))
{
    return wpJson({{"payments", QJsonArray{QJsonObject{{"outcome", outcome},
                                                       {"result", outcome == QLatin1String("succeeded") ? "approved" : "not approved"},
                                                       {"gatewayTransactionReference", gatewayRef}}}}});
}

inline WpReply wpResult(const QString &outcome, int delayMs = 0, const QString &gatewayRef = QStringLiteral("GW-REF-1"))
{
    return WpReply::messageTo(QStringLiteral("/client/v1/payment/result"), wpResultBody(outcome, gatewayRef), delayMs);
}

inline WpReply wpNotification(const QString &text, int delayMs = 0)
{
    return WpReply::messageTo(QStringLiteral("/client/v1/payment/notification"), wpJson({{"notificationText", text}}),
                              delayMs);
}

inline WpReply wpReceipt(const QString &type, const QString &text, int delayMs = 0)
{
    // The content travels as Base64 of the UTF-8 bytes, so characters beyond ASCII survive: "£" is
    // the bytes C2 A3 and becomes "wqM=".
    return WpReply::messageTo(QStringLiteral("/client/v1/payment/receipt"),
                              wpJson({{"type", type}, {"content", QString::fromLatin1(text.toUtf8().toBase64())}}),
                              delayMs);
}

inline WpReply wpComplete(int delayMs = 0)
{
    return WpReply::messageTo(QStringLiteral("/client/v1/payment/complete"), QStringLiteral("{}"), delayMs);
}

// JWT segments use the URL alphabet without padding: the single byte "a" gives "YQ", not "YQ==".
inline QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A POS credential as the gateway issues it: a JWT expiring expOffsetSeconds from now.
inline QString wpCredential(qint64 expOffsetSeconds, const QString &id)
{
    // A negative offset makes a credential that has already expired; 3600 makes one valid for an
    // hour. The double holds the seconds exactly, as they are far below 2^53.
    const QJsonObject payload{{"exp", double(QDateTime::currentSecsSinceEpoch() + expOffsetSeconds)}, {"jti", id}};
    // The last segment is fixed text and not computed from the other two, so the result suits code
    // that reads the claims without verifying a signature.
    return base64Url(R"({"alg":"RS256","typ":"JWT"})") + QLatin1Char('.')
        + base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact)) + QStringLiteral(".c2lnbmF0dXJl");
}

} // namespace kelvo::test
