#include "entry/activation_screen_state.h"
#include "core/detached_task.h"

#include "core/navigator.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/log_masking.h"
#include "entry/screen_support.h"
#include "core/config_poller.h"
#include "core/device_id.h"
#include "core/kiosk_api.h"
#include "core/menu/menu_cache_service.h"
#include "entry/staff_hooks.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkRequest>
#include <QPointer>

namespace kelvo {

namespace {

// Log lines name outcomes only: never the code, the token or the backend's text.
const QString kLog = QStringLiteral("[Activation] ");

ActivationScreenState::SettingsOpener &settingsOpener()
{
    static ActivationScreenState::SettingsOpener opener;
    return opener;
}

bool isNumber(const QJsonValue &value, int number)
{
    return value.isDouble() && value.toDouble() == number;
}

// The backend's own words for a refusal: the first of "message", "error" and "msg" that is
// present and not null (an empty text counts).
std::optional<QString> refusalText(const QJsonObject &answer)
{
    for (const char *key : {"message", "error", "msg"}) {
        const QJsonValue v = answer.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            continue;
        return v.isString() ? v.toString() : KioskConfig::textOf(v);
    }
    return std::nullopt;
}

} // namespace

ActivationScreenState::Verdict ActivationScreenState::judgeAnswer(bool answered, int httpStatus, const QByteArray &body)
{
    Verdict verdict;
    verdict.errorText = kConnectionFailedText;
    if (!answered)
        return verdict;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return verdict; // an error page, a proxy's HTML: not the backend speaking
    const QJsonObject answer = doc.object();

    if (httpStatus == 403) {
        const QJsonValue errors = answer.value(QStringLiteral("errors"));
        const QJsonValue inactive = errors.toObject().value(QStringLiteral("kiosk_inactive"));
        if (errors.isObject() && inactive.isBool() && inactive.toBool()) {
            verdict.kind = Verdict::Kind::Inactive;
            verdict.errorText.clear();
            return verdict;
        }
    }

    const QJsonValue success = answer.value(QStringLiteral("success"));
    const QJsonValue status = answer.value(QStringLiteral("status"));
    const bool marked = (success.isBool() && success.toBool())
                        || (status.isString() && status.toString() == QLatin1String("success"))
                        || isNumber(status, 200) || isNumber(answer.value(QStringLiteral("error_type")), 200);
    const QJsonValue data = answer.value(QStringLiteral("data"));
    const QString token = data.isObject() ? KioskConfig::textOf(data.toObject().value(QStringLiteral("token"))) : QString();
    if (httpStatus == 200 && marked && !token.isEmpty()) {
        verdict.kind = Verdict::Kind::Accepted;
        verdict.answer = answer;
        verdict.token = token;
        verdict.errorText.clear();
        return verdict;
    }

    verdict.kind = Verdict::Kind::Rejected;
    verdict.errorText = refusalText(answer).value_or(kInvalidCodeText);
    return verdict;
}

ActivationScreenState::ActivationScreenState(QObject *parent)
    : QObject(parent)
    , m_code(new TextController(this))
{
    // Whatever was cached belongs to the enrolment that is being replaced.
    MenuCacheService::instance()->clearAll();
}

ActivationScreenState::~ActivationScreenState() = default;

Route ActivationScreenState::makeRoute(int fadeMs)
{
    return Route::page(kRouteName, kView, new ActivationScreenState, fadeMs);
}

void ActivationScreenState::setCodeFieldFocused(bool focused)
{
    if (m_codeFieldFocused == focused)
        return;
    m_codeFieldFocused = focused;
    emit codeFieldFocusedChanged();
}

void ActivationScreenState::setError(const QString &text)
{
    if (m_hasError && m_activationError == text)
        return;
    m_hasError = true;
    m_activationError = text;
    emit activationErrorChanged();
}

void ActivationScreenState::setActivating(bool on)
{
    if (m_isActivating == on)
        return;
    m_isActivating = on;
    emit isActivatingChanged();
}

void ActivationScreenState::activate()
{
    runDetached(runActivation(), "activation");
}

QCoro::Task<> ActivationScreenState::runActivation()
{
    if (m_isActivating)
        co_return;
    const QString code = m_code->text().trimmed();
    if (code.isEmpty()) {
        setError(kEmptyCodeText);
        co_return;
    }
    // One change: the spinner appears as the old error goes.
    m_isActivating = true;
    const bool hadError = m_hasError;
    m_hasError = false;
    m_activationError.clear();
    emit isActivatingChanged();
    if (hadError)
        emit activationErrorChanged();

    const QPointer<ActivationScreenState> self(this);
    QString errorText;
    try {
        const QString deviceId = (co_await DeviceId::get()).trimmed();
        if (deviceId.isEmpty()) {
            errorText = kNoDeviceIdText;
        } else {
            QNetworkRequest request(KioskApi::url(QString::fromLatin1(kActivatePath)));
            request.setRawHeader("Content-Type", "application/json");
            request.setRawHeader("Accept", "application/json");
            QJsonObject body;
            body.insert(QStringLiteral("activation_code"), code);
            body.insert(QStringLiteral("device_id"), deviceId);
            // An enrolment must not be sent twice behind our back.
            const KioskApiReply reply = co_await KioskApi::sendOnce(
                request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), kRequestTimeoutMs, false);
            const Verdict verdict = judgeAnswer(reply.answered, reply.status, reply.body);

            switch (verdict.kind) {
            case Verdict::Kind::Inactive:
                qInfo().noquote() << kLog + QStringLiteral("The backend reports this kiosk inactive");
                KioskConfig::setKioskInactive(true);
                // Setting the flag normally makes the shell open Out of Order already.
                if (self && isOnNavigator(self)) {
                    if (Navigator *nav = Navigator::instance())
                        nav->replaceAll(makeScreenRoute(Screen::OutOfOrder, kOutOfOrderFadeMs));
                }
                break;
            case Verdict::Kind::Rejected:
                qInfo().noquote() << kLog + QStringLiteral("Activation refused (HTTP %1)").arg(reply.status);
                errorText = verdict.errorText;
                break;
            case Verdict::Kind::ConnectionFailed:
                qInfo().noquote() << kLog + (reply.answered ? QStringLiteral("Unreadable answer (HTTP %1)").arg(reply.status)
                                                            : QStringLiteral("No answer"));
                errorText = verdict.errorText;
                break;
            case Verdict::Kind::Accepted: {
                qInfo().noquote() << kLog + QStringLiteral("Kiosk activated");
                MenuCacheService::instance()->clearAll();
                // The answer becomes the whole session: nothing of the previous one survives.
                QVariantMap session = verdict.answer.toVariantMap();
                session.insert(QStringLiteral("activation_code"), code);
                session.insert(QStringLiteral("device_id"), deviceId);
                KioskStorage::save(session);
                KioskConfig::initialize(verdict.answer);
                // The poll and the pre-load belong to the new session, not to this screen: applying
                // the configuration may already have made the shell open Store Closed or Out of
                // Order in place of this screen, and only the poll can take the kiosk back from them.
                ConfigPoller::startBackgroundRefresh(verdict.token);
                MenuCacheService::instance()->start();
                if (!self || !isOnNavigator(self))
                    break;
                Navigator *nav = Navigator::instance();
                if (!nav)
                    break;
                if (KioskConfig::kioskInactive()) {
                    nav->replaceAll(makeScreenRoute(Screen::OutOfOrder, kOutOfOrderFadeMs));
                    break;
                }
                // Home reads the configuration just applied (KioskConfig::rawConfig). The control
                // panel opens over it without a PIN, with the permissions in force; whoever held
                // the activation code enrolled the kiosk, which is an admin's work.
                KioskConfig::setStaffRole(QStringLiteral("admin"));
                nav->replaceAll(makeScreenRoute(Screen::Home, kHomeFadeMs));
                nav->push(makeScreenRoute(Screen::ControlPanel, kControlPanelFadeMs));
                break;
            }
            }
        }
    } catch (...) {
        // Everything: whatever failed, the activation did not happen and the screen says so.
        qWarning().noquote() << kLog + QStringLiteral("Activation failed: ") + maskSecrets(currentExceptionText());
        errorText = kConnectionFailedText;
    }

    if (!self)
        co_return;
    if (!errorText.isEmpty())
        self->setError(errorText);
    self->setActivating(false);
    emit self->activationFinished();
}

bool ActivationScreenState::hasBeenActivated()
{
    // A deactivation deletes the session, not the admin PIN's hash: the settings stay behind the
    // PIN of whoever ran this kiosk.
    if (KioskStorage::hasAdminPinHash())
        return true;
    const std::optional<QVariantMap> session = KioskStorage::load();
    if (!session)
        return false;
    for (const char *key : {"activation_code", "data", "admin_pin", "staff_pin"}) {
        if (session->contains(QLatin1String(key)))
            return true;
    }
    return false;
}

bool ActivationScreenState::adminPinCanBeChecked()
{
    if (KioskStorage::hasAdminPinHash())
        return true;
    if (const std::optional<QString> pin = KioskStorage::loadAdminPin(); pin && !pin->isEmpty())
        return true;
    // With a bearer token the backend checks the PIN.
    return KioskApi::token().has_value();
}

void ActivationScreenState::openSettings()
{
    runOpenSettings(); // runs on its own
}

QCoro::Task<> ActivationScreenState::runOpenSettings()
{
    if (m_askingForSettings)
        co_return;
    const QPointer<ActivationScreenState> self(this);
    // A sheet whose PIN nothing can check would keep staff from the settings for good (an
    // enrolment that never got as far as an admin PIN): then they open as before any session.
    if (hasBeenActivated() && adminPinCanBeChecked()) {
        // The settings lead out of the kiosk: once there has been a session, only an admin.
        m_askingForSettings = true;
        const QString trimmedName = KioskConfig::kioskName().trimmed();
        const QString name = trimmedName.isEmpty() ? QStringLiteral("Kiosk") : trimmedName;
        const bool accepted = co_await EntryStaffHooks::askPinFor(name, true);
        if (!self)
            co_return;
        m_askingForSettings = false;
        if (!accepted || !isOnNavigator(this)) {
            emit settingsRequestFinished();
            co_return;
        }
    }
    const platform::Status status = settingsOpener() ? settingsOpener()() : platform::openSettings(QString());
    if (!status)
        qWarning().noquote() << kSettingsFailedLog + status.error;
    emit settingsRequestFinished();
}

void ActivationScreenState::setSettingsOpenerForTests(SettingsOpener opener)
{
    settingsOpener() = std::move(opener);
}

} // namespace kelvo
