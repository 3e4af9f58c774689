// What the start-up screen tests share: a clean process-wide state before every case, and the
// backend's answers in the shapes the kiosk receives them.
#pragma once

#include "support/process_state.h"
#include "core/app_state.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "fakes/fake_backend.h"
#include "core/config_poller.h"
#include "core/crash_report_service.h"
#include "core/device_id.h"
#include "core/inactivity_service.h"
#include "core/kiosk_api.h"
#include "core/menu/menu_cache_service.h"
#include "entry/activation_screen_state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

namespace kelvo::test {

// Every duration of the start runs at a tenth: 2.8 s of splash become 280 ms, the 5 s
// configuration limit 500 ms, the 15 s activation limit 1.5 s.
inline constexpr double kTimeFactor = 0.1;

// Everything the start touches, as at the start of the process. Leaves the session file and the
// pending crash file deleted, and the payment records and admin PIN hash with them.
inline void resetStartupState()
{
    resetProcessState();
    KioskStorage::clear();
    KioskStorage::clearPendingCrash();
    KioskStorage::removeKeptFilesForTests();
}

struct Statuses
{
    int kiosk = 1;
    int branch = 1;
    int vendor = 1;
};

// The "data" of a configuration answer (and of an enrolment, with a token).
inline QJsonObject configData(Statuses statuses = {}, bool isOpen = true, bool cardPayment = false)
{
    QJsonArray methods{QJsonObject{{"id", 1}, {"name", "COD"}}};
    if (cardPayment)
        methods.append(QJsonObject{{"id", 2}, {"name", "Online"}, {"methods", QJsonArray{"dojo"}}});
    return QJsonObject{
        {"kiosk", QJsonObject{{"id", 7}, {"name", "Front Kiosk"}, {"status", statuses.kiosk},
                              {"payment_methods", methods}, {"admin_pin", "4321"}, {"staff_pin", " 1111 "},
                              {"staff_permissions", QJsonObject{{"orders", true}}}}},
        {"branch", QJsonObject{{"name", "High Street"}, {"status", statuses.branch}, {"is_open", isOpen},
                               {"timezone", "Europe/London"}}},
        {"vendor", QJsonObject{{"name", "Kelvo Pizza"}, {"status", statuses.vendor}}},
    };
}

inline QJsonObject withToken(QJsonObject data, const QString &token)
{
    data.insert("token", token);
    return data;
}

// A stored session of an enrolled kiosk.
inline QVariantMap enrolledSession(const QString &token, const QJsonObject &data = configData(),
                                   const QString &deviceId = QStringLiteral("KIOSK-aaaa-bbbb-cccc-dddd"))
{
    QVariantMap session;
    session.insert("success", true);
    session.insert("data", withToken(data, token).toVariantMap());
    session.insert("activation_code", "CODE-1");
    if (!deviceId.isEmpty())
        session.insert("device_id", deviceId);
    return session;
}

inline FakeAnswer rawJson(const QJsonObject &object, int status)
{
    return FakeAnswer::jsonText(QJsonDocument(object).toJson(QJsonDocument::Compact), status);
}

// The token a stored session holds.
inline QString storedToken()
{
    const auto session = KioskStorage::load();
    if (!session)
        return {};
    return session->value("data").toMap().value("token").toString();
}

} // namespace kelvo::test
