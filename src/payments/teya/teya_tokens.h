#pragma once

#include <QJsonObject>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace kelvo {

// The stored Teya access token of this kiosk ("teya_auth", "_test" twins in test mode) and its
// renewal for a payment.
class TeyaTokens
{
public:
    TeyaTokens() = delete;

    static constexpr const char *kDeviceType = "device";
    static constexpr const char *kClientCredentialsType = "client_credentials";
    // A token that runs out within this time is renewed before a payment starts, so that it does
    // not expire while the customer is at the terminal (a payment may poll for minutes).
    static constexpr qint64 kRenewAheadMs = 5 * 60 * 1000;

    // Stores a token answer ("access_token", "expires_in", "refresh_token") with how it was
    // granted. An answer without a refresh token keeps keepRefreshToken.
    static void store(const QJsonObject &answer, const QString &tokenType,
                      const std::optional<QString> &keepRefreshToken = std::nullopt);

    // A token fit for a payment: the stored one while it lasts; else a renewed one, by its refresh
    // token, or, for a token granted to the client itself ("client_credentials"), by asking again
    // with the same client; the renewed token is stored. Every request uses the client that
    // issued the stored token (TeyaService::configuredClient).
    // Throws TeyaReAuthRequiredException when no usable token can be had, and the network error
    // when Teya could not be reached (the kiosk is then offline, not unconfigured).
    static QCoro::Task<QString> resolveAccessToken();

    // "expires_in" of an answer as whole seconds; none when absent or not a number.
    static std::optional<qint64> lifetimeOf(const QJsonObject &answer);
};

} // namespace kelvo
