/*
 * Keeps the Teya access token in kiosk storage and renews it when a payment needs one.
 * resolveAccessToken loads the stored entry, returns its token while enough time is left, and
 * otherwise asks TeyaService for a new one. The answer passes through store, which uses lifetimeOf
 * for the expiry, so the next call finds the renewed token. There is no state in memory;
 * successive calls are linked through KioskStorage alone.
 */
#include "payments/teya/teya_tokens.h"

#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/network_errors.h"
#include "payments/teya/teya_service.h"

#include <QDateTime>
#include <QDebug>

#include <cmath>

namespace kelvo {

namespace {

constexpr const char *kLog = "[Teya]";

QString textOf(const QVariantMap &map, const char *key)
{
    return KioskConfig::textOf(QJsonValue::fromVariant(map.value(QLatin1String(key))));
}

} // namespace

// Accepts a number or a numeric text: 3600 and " 3600 " both give 3600, and 3599.9 is cut to 3599.
// A text such as "3600.5" gives none. The finite check matters because converting an infinite
// value or NaN to an integer is undefined.
std::optional<qint64> TeyaTokens::lifetimeOf(const QJsonObject &answer)
{
    const QJsonValue v = answer.value(QLatin1String("expires_in"));
    if (v.isDouble() && std::isfinite(v.toDouble()))
        return qint64(v.toDouble());
    if (v.isString()) {
        bool ok = false;
        const qint64 seconds = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return seconds;
    }
    return std::nullopt;
}

void TeyaTokens::store(const QJsonObject &answer, const QString &tokenType,
                       const std::optional<QString> &keepRefreshToken)
{
    std::optional<QString> refresh;
    const QString fresh = KioskConfig::textOf(answer.value(QLatin1String("refresh_token")));
    if (!fresh.isEmpty())
        refresh = fresh;
    else if (keepRefreshToken && !keepRefreshToken->isEmpty())
        refresh = keepRefreshToken; // the identity service may keep the old one valid
    KioskStorage::saveTeyaAuth(KioskConfig::textOf(answer.value(QLatin1String("access_token"))), lifetimeOf(answer),
                               refresh, tokenType);
}

QCoro::Task<QString> TeyaTokens::resolveAccessToken()
{
    const std::optional<QVariantMap> auth = KioskStorage::loadTeyaAuth();
    if (!auth)
        throw TeyaReAuthRequiredException();
    const QString token = textOf(*auth, "access_token");
    if (token.isEmpty())
        throw TeyaReAuthRequiredException();
    // A missing or unreadable expiry becomes 0 and so counts as expired, which leads to a renewal.
    const qint64 expiresAt = auth->value(QStringLiteral("expires_at")).toLongLong();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // With now at 1,000,000 ms the limit is 1,300,000. An expiry of 1,400,000 returns the token at
    // once; 1,200,000 tries a renewal but can still fall back to the old token; 900,000 has no
    // fallback.
    if (expiresAt > now + kRenewAheadMs)
        co_return token;

    const QString tokenType = textOf(*auth, "token_type");
    const QString refreshToken = textOf(*auth, "refresh_token");
    const TeyaClient client = TeyaService::configuredClient();
    const bool byClient = tokenType == QLatin1String(kClientCredentialsType);
    // A token of another type without a refresh token cannot be renewed and goes straight to the
    // fallback.
    if (byClient || !refreshToken.isEmpty()) {
        try {
            if (byClient) {
                const QJsonObject answer = co_await TeyaService::getAccessTokenResponse(client);
                store(answer, QString::fromLatin1(kClientCredentialsType));
                qInfo().noquote() << kLog << "Access token renewed (client credentials)";
                co_return KioskConfig::textOf(answer.value(QLatin1String("access_token")));
            }
            const QJsonObject answer = co_await TeyaService::refreshAccessToken(client, refreshToken);
            // The old refresh token is passed along so that an answer without a new one does not
            // erase it. An entry stored without a type is saved as a device token from here on.
            store(answer, tokenType.isEmpty() ? QString::fromLatin1(kDeviceType) : tokenType, refreshToken);
            qInfo().noquote() << kLog << "Access token renewed (refresh token)";
            co_return KioskConfig::textOf(answer.value(QLatin1String("access_token")));
        } catch (const KioskError &e) {
            qWarning().noquote() << kLog << "Renewing the access token failed:" << e.text();
            // Passed on only if the old token is of no more use; while it still lasts, the network
            // error is just logged and the fallback below returns it.
            if (e.isNetworkError() && expiresAt <= now)
                throw;
        } catch (const std::exception &e) {
            qWarning().noquote() << kLog << "Renewing the access token failed:" << QString::fromUtf8(e.what());
        }
    }
    // Not renewed: a token that still lasts a little is better than none.
    if (expiresAt > now)
        co_return token;
    throw TeyaReAuthRequiredException();
}

} // namespace kelvo
