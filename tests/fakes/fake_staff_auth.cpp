/*
 * Checks a staff login in order: the bearer token first, then the PIN of the requested role,
 * before the role and its permissions are sent back.
 */
#include "fakes/fake_staff_auth.h"

namespace kelvo {

FakeAnswer staffAuthAnswer(const FakeStaffAccounts &accounts, const FakeRequest &request)
{
    if (accounts.token.isEmpty() || request.bearerToken() != accounts.token)
        return FakeAnswer::failure(QStringLiteral("Unauthenticated."), 401);
    const QJsonObject body = request.jsonObject();
    const QString role = body.value(QStringLiteral("role")).toString();
    const QString pin = body.value(QStringLiteral("pin")).toString();
    const bool admin = role == QLatin1String("admin");
    const bool staff = role == QLatin1String("staff");
    const QString expected = admin ? accounts.adminPin : staff ? accounts.staffPin : QString();
    // An unknown role leaves expected empty, as does a role with no PIN set, so an empty PIN in
    // the request can't match an empty account PIN.
    if (expected.isEmpty() || pin != expected)
        return FakeAnswer::failure(QStringLiteral("Invalid PIN. Please try again."), 401);
    QJsonObject data{{QStringLiteral("role"), role}};
    const QJsonValue permissions = admin ? accounts.adminPermissions : accounts.staffPermissions;
    if (!permissions.isUndefined())
        data.insert(QStringLiteral("permissions"), permissions);
    return FakeAnswer::ok(data);
}

void installStaffAuth(FakeBackend &backend, const FakeStaffAccounts &accounts)
{
    // The handler holds its own copy of accounts, so changes the caller makes afterwards don't
    // reach this route.
    backend.on("POST", QString::fromLatin1(kFakeStaffAuthPath),
               [accounts](const FakeRequest &request) { return staffAuthAnswer(accounts, request); });
}

} // namespace kelvo
