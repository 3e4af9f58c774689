#pragma once

#include "fakes/fake_backend.h"

namespace kelvo {

// The backend's staff login, "control-panel/auth", as a fake: POST {"pin", "role"} with the
// kiosk's bearer token. A matching PIN for the role answers {"role", "permissions"} (no
// "permissions" when the account's value is undefined); a wrong PIN or role answers 401 with
// "Invalid PIN. Please try again."; a missing or unknown token answers 401 "Unauthenticated.".
struct FakeStaffAccounts
{
    QString token;
    QString adminPin;
    QString staffPin;
    QJsonValue adminPermissions = QJsonValue::Undefined;
    QJsonValue staffPermissions = QJsonValue::Undefined;
};

inline constexpr const char *kFakeStaffAuthPath = "control-panel/auth";

void installStaffAuth(FakeBackend &backend, const FakeStaffAccounts &accounts);

// The answer the fake gives one request (also usable inside other handlers).
FakeAnswer staffAuthAnswer(const FakeStaffAccounts &accounts, const FakeRequest &request);

} // namespace kelvo
