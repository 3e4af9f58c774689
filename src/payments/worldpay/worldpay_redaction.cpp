#include "payments/worldpay/worldpay_redaction.h"

#include <QRegularExpression>

#include <algorithm>

namespace kelvo {

namespace {

constexpr auto kMask = "***";

// Shorter secrets are not replaced wherever they occur, so that masking does not garble
// ordinary words and numbers; the patterns below still hide them where they are labelled.
constexpr qsizetype kMinLiteralSecretLength = 4;

const QString kSecretKeys = QStringLiteral(
    "pointOfSaleActivationCode|pointOfSaleLicenseKey|x-wp-authorization|authorization|"
    "activationCode|licenseKey|access_token|refresh_token");

} // namespace

QString redactWorldpaySecrets(const QString &text, const QStringList &knownSecrets)
{
    QString out = text;

    // Literal secrets first, longest first, so that one secret inside another is fully hidden.
    QStringList secrets;
    for (const QString &s : knownSecrets) {
        const QString t = s.trimmed();
        if (t.size() >= kMinLiteralSecretLength)
            secrets << t;
        // A credential may be stored with its "Bearer " prefix; hide the bare token too.
        static const QRegularExpression bearerPrefix(QStringLiteral("^bearer\\s+"),
                                                     QRegularExpression::CaseInsensitiveOption);
        QString bare = t;
        bare.remove(bearerPrefix);
        if (bare != t && bare.size() >= kMinLiteralSecretLength)
            secrets << bare;
    }
    std::sort(secrets.begin(), secrets.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &s : secrets)
        out.replace(s, QLatin1String(kMask));

    // "key": "value" in JSON, and \"key\": \"value\" in JSON carried inside a JSON string.
    static const QRegularExpression quoted(
        QStringLiteral("(\"(?:%1)\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*\"").arg(kSecretKeys),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(quoted, QStringLiteral("\\1\"%1\"").arg(QLatin1String(kMask)));
    static const QRegularExpression escapedQuoted(
        QStringLiteral("(\\\\\"(?:%1)\\\\\"\\s*:\\s*)\\\\\".*?\\\\\"").arg(kSecretKeys),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(escapedQuoted, QStringLiteral("\\1\\\"%1\\\"").arg(QLatin1String(kMask)));

    // key: value, key=value (header lines, logged header maps, query strings), with an optional
    // "Bearer " before the value.
    static const QRegularExpression labelled(
        QStringLiteral("(\\b(?:%1)\\b\\s*[:=]\\s*)(?!\\\\?\")(?:bearer\\s+)?[^\\s,;}&\"]+").arg(kSecretKeys),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(labelled, QStringLiteral("\\1%1").arg(QLatin1String(kMask)));

    static const QRegularExpression bearer(QStringLiteral("\\b(bearer\\s+)(?!\\*\\*\\*)[A-Za-z0-9\\-._~+/]+=*"),
                                           QRegularExpression::CaseInsensitiveOption);
    out.replace(bearer, QStringLiteral("\\1%1").arg(QLatin1String(kMask)));

    // Anything shaped like a JWT (a Base64URL JSON header starts with "eyJ").
    static const QRegularExpression jwt(QStringLiteral("\\beyJ[A-Za-z0-9_-]*\\.[A-Za-z0-9_-]+(?:\\.[A-Za-z0-9_-]*)?"));
    out.replace(jwt, QLatin1String(kMask));

    return out;
}

} // namespace kelvo
