/*
 * Obtains a Teya access token and opens the store list with it. authenticate() tries the client
 * credentials first; a refusal of that grant leads on to startDeviceAuth(), which fills the device
 * fields, starts the countdown and schedules the first poll. From then on schedulePoll() and
 * pollOnce() alternate until a token, a failure, expiry or Cancel ends the step. The coroutines
 * hold a guarded pointer to the page and the generation they began with, and check both after a
 * wait, because the page may have been destroyed or the attempt replaced meanwhile.
 */
#include "payments/teya/teya_setup_page_state.h"

#include "core/kiosk_config.h"
#include "core/kiosk_error.h"
#include "core/navigator.h"
#include "core/time_scale.h"
#include "payments/teya/teya_store_list_page_state.h"
#include "payments/teya/teya_tokens.h"

#include <QDebug>
#include <QImage>
#include <QPointer>

#include <cmath>

namespace kelvo {

namespace {

constexpr const char *kLog = "[Teya]";

// A whole number of seconds from a JSON value: none when absent or null; throws when it is
// present but not a number.
std::optional<int> secondsOf(const QJsonObject &answer, const char *key)
{
    const QJsonValue v = answer.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        throw TeyaError(QString::fromLatin1(TeyaSetupPageState::kInvalidAnswerText));
    // The clamp keeps the cast to int within range, and the cast cuts fractions: 4.9 becomes 4,
    // and 1e9 becomes 1000000.
    return int(std::clamp(v.toDouble(), -1e6, 1e6));
}

} // namespace

TeyaSetupPageState::TeyaSetupPageState(std::shared_ptr<TeyaSetupFlow> flow, QObject *parent)
    : QObject(parent)
    , m_flow(std::move(flow))
{
    m_countdownTimer.setInterval(TimeScale::scaled(kCountdownTickMs));
    connect(&m_countdownTimer, &QTimer::timeout, this, &TeyaSetupPageState::onCountdownTick);
    // Single shot, so no further poll is due until schedulePoll() asks for one.
    m_pollTimer.setSingleShot(true);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { pollOnce(m_generation); });
}

TeyaSetupPageState::~TeyaSetupPageState()
{
    stopTimers();
}

void TeyaSetupPageState::start()
{
    authenticate();
}

QColor TeyaSetupPageState::brandColor() const
{
    return KioskConfig::brandColor();
}

bool TeyaSetupPageState::isShown() const
{
    // The QPointer reads as null once the navigator is destroyed, so the page counts as not shown
    // then, just as it does after its route has gone.
    return m_flow->navigator && m_flow->navigator->routeOf(this) != nullptr;
}

QString TeyaSetupPageState::formatCountdown(int seconds)
{
    seconds = std::max(seconds, 0);
    // Both parts are padded to two digits: 65 gives "01:05".
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString TeyaSetupPageState::countdownText() const
{
    // The upper bound is itself held at zero or more, since std::clamp needs its low bound not
    // above its high one and an answer may carry a negative lifetime. With a lifetime of 300 and
    // 75 seconds elapsed the text is "03:45".
    return formatCountdown(std::clamp(m_expiresIn - m_elapsedSeconds, 0, std::max(m_expiresIn, 0)));
}

QString TeyaSetupPageState::qrImageSourceOf(const QString &qrCode)
{
    QString base64 = qrCode.trimmed();
    if (base64.startsWith(QLatin1String("data:"))) {
        const qsizetype comma = base64.indexOf(QLatin1Char(','));
        // A "data:" prefix without a comma has no payload, so it ends as no image.
        base64 = comma < 0 ? QString() : base64.mid(comma + 1);
    }
    if (base64.isEmpty())
        return {};
    // Strict decoding: a character outside Base64 gives no image instead of damaged bytes. QImage
    // then has to recognise the bytes as a picture.
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return {};
    const QImage image = QImage::fromData(decoded.decoded);
    if (image.isNull())
        return {};
    // Handed to the image view as a data URL of the decoded bytes, whatever format they were.
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(decoded.decoded.toBase64());
}

void TeyaSetupPageState::stopTimers()
{
    m_countdownTimer.stop();
    m_pollTimer.stop();
}

void TeyaSetupPageState::closePage()
{
    stopTimers();
    if (!m_flow->navigator)
        return;
    if (const Route *route = m_flow->navigator->routeOf(this))
        m_flow->navigator->close(route->id);
}

void TeyaSetupPageState::cancel()
{
    ++m_generation; // a poll still on its way changes nothing
    closePage();
}

void TeyaSetupPageState::authenticate()
{
    runAuthenticate();
}

QCoro::Task<> TeyaSetupPageState::runAuthenticate()
{
    QPointer<TeyaSetupPageState> self(this);
    // Counting up before the wait makes the answers of an earlier authentication, device start or
    // poll stale.
    const int generation = ++m_generation;
    stopTimers();
    m_isLoading = true;
    m_errorMessage.clear();
    m_step = QString::fromLatin1(kAuthStep);
    emit changed();
    // C++ allows no co_await inside a catch handler, so the refusal is only noted there and the
    // device step is started after it.
    bool refused = false;
    try {
        const QJsonObject answer = co_await TeyaService::getAccessTokenResponse(m_flow->client);
        if (!self || generation != m_generation || !isShown())
            co_return;
        m_accessToken = KioskConfig::textOf(answer.value(QLatin1String("access_token")));
        // Stored too, so that a terminal chosen with it can take payments; it is renewed by
        // asking again with the same client.
        TeyaTokens::store(answer, QString::fromLatin1(TeyaTokens::kClientCredentialsType));
        openStoreList(); // the page stays "connecting" underneath
        co_return;
    } catch (const TeyaUnauthorizedClientException &) {
        refused = true;
    } catch (const std::exception &e) {
        if (!self || generation != m_generation || !isShown())
            co_return;
        m_errorMessage = teyaDisplayText(e);
        m_isLoading = false;
        emit changed();
        co_return;
    }
    // The device step inherits this generation, so a Retry during either wait replaces the whole
    // chain.
    if (refused && self && generation == m_generation)
        co_await startDeviceAuth(generation);
}

QCoro::Task<> TeyaSetupPageState::startDeviceAuth(int generation)
{
    QPointer<TeyaSetupPageState> self(this);
    if (!isShown())
        co_return;
    m_isLoading = true;
    m_errorMessage.clear();
    emit changed();
    try {
        const QJsonObject answer = co_await TeyaService::initiateDeviceAuth(m_flow->client);
        if (!self || generation != m_generation || !isShown())
            co_return;
        const auto text = [&answer](const char *key) { return KioskConfig::textOf(answer.value(QLatin1String(key))); };
        QString verification;
        // The first link that is not empty wins, with the "complete" form tried before the plain
        // one of the same name.
        for (const char *key : {"verification_url_complete", "verification_url", "verification_uri_complete",
                                "verification_uri"}) {
            verification = text(key);
            if (!verification.isEmpty())
                break;
        }
        // Both are read before any device field is written, since secondsOf() can throw: an answer
        // that is refused leaves the earlier fields as they were.
        const std::optional<int> interval = secondsOf(answer, "interval");
        const std::optional<int> expiresIn = secondsOf(answer, "expires_in");
        if (text("device_code").isEmpty() || verification.isEmpty())
            throw TeyaError(QString::fromLatin1(kInvalidAnswerText));
        m_deviceCode = text("device_code");
        m_qrImageSource = qrImageSourceOf(text("qr_code"));
        m_verificationUrl = verification;
        m_userCode = text("user_code");
        // RFC 8628: an interval that is missing or not positive is 5 s.
        m_interval = interval && *interval > 0 ? *interval : kDefaultIntervalSeconds;
        // Only a missing lifetime gets the default. Zero or a negative one is kept, and the first
        // countdown tick then closes the page.
        m_expiresIn = expiresIn.value_or(kDefaultExpiresInSeconds);
        m_elapsedSeconds = 0;
        m_step = QString::fromLatin1(kDeviceStep);
        m_isLoading = false;
        emit changed();
        m_countdownTimer.start();
        schedulePoll();
    } catch (const std::exception &e) {
        if (!self || generation != m_generation || !isShown())
            co_return;
        const QString text = teyaDisplayText(e);
        qWarning().noquote() << kLog << "Device authorisation did not start:" << text;
        // The backend answers 404 when it offers no device authorisation for this client.
        const auto *failure = dynamic_cast<const KioskError *>(&e);
        m_errorMessage = failure && failure->kind() == FailureKind::Server && failure->httpStatus() == 404
                             ? QString::fromLatin1(kNotConfiguredText)
                             : text;
        m_isLoading = false;
        emit changed();
    }
}

void TeyaSetupPageState::schedulePoll()
{
    m_pollTimer.start(TimeScale::scaled(m_interval * 1000));
}

QCoro::Task<> TeyaSetupPageState::pollOnce(int generation)
{
    QPointer<TeyaSetupPageState> self(this);
    // One poll at a time: the next is scheduled when this one has its answer.
    if (!isShown() || m_deviceCode.isEmpty() || m_pollInFlight || generation != m_generation)
        co_return;
    m_pollInFlight = true;
    TeyaDevicePoll result;
    QString failure;
    QString code;
    bool failed = false;
    try {
        result = co_await TeyaService::pollDeviceToken(m_flow->client, m_deviceCode);
    } catch (const std::exception &e) {
        failure = teyaDisplayText(e);
        if (const auto *teya = dynamic_cast<const TeyaError *>(&e))
            code = teya->oauthCode();
        // The failure is carried out of the handler so that it passes the same staleness checks as
        // a good answer.
        failed = true;
    }
    if (!self)
        co_return;
    m_pollInFlight = false;
    // Answers for a device step that was left (Cancel, expiry, Retry) change nothing.
    if (generation != m_generation || m_step != QLatin1String(kDeviceStep) || !m_countdownTimer.isActive())
        co_return;
    if (failed) {
        stopTimers();
        if (!isShown())
            co_return;
        // The device code is spent: the page closes (known by the code; a description may say anything).
        if (code == QLatin1String("expired_token") || code == QLatin1String("bad_device_code")) {
            closePage();
            co_return;
        }
        // Any other failure ends the polling and goes back to the first step with the error shown;
        // authenticate() then starts from the beginning.
        m_step = QString::fromLatin1(kAuthStep);
        m_errorMessage = failure;
        m_isLoading = false;
        emit changed();
        co_return;
    }
    switch (result.kind) {
    case TeyaDevicePoll::Kind::SlowDown:
        // The longer interval stays for the rest of the step: 5 s becomes 10 s, and 15 s after a
        // second slow_down. The poll is then scheduled as for a pending answer.
        m_interval += kSlowDownSeconds;
        qInfo().noquote() << kLog << "Device token poll: slow_down; polling every" << m_interval << "s";
        [[fallthrough]];
    case TeyaDevicePoll::Kind::Pending:
        schedulePoll();
        co_return;
    case TeyaDevicePoll::Kind::Token:
        break;
    }
    // Stopped before the store list opens; otherwise the countdown would run out underneath it and
    // close this page.
    stopTimers();
    if (!isShown())
        co_return;
    m_accessToken = KioskConfig::textOf(result.token.value(QLatin1String("access_token")));
    TeyaTokens::store(result.token, QString::fromLatin1(TeyaTokens::kDeviceType));
    qInfo().noquote() << kLog << "Device authorised; token stored";
    openStoreList(); // the page stays on its device step, the countdown frozen
}

void TeyaSetupPageState::onCountdownTick()
{
    if (!isShown()) {
        stopTimers();
        return;
    }
    ++m_elapsedSeconds;
    emit changed();
    if (m_elapsedSeconds >= m_expiresIn) {
        // With a lifetime of 300 the 300th tick ends the step. Counting up here makes a poll still
        // in flight stale, so even a token it brings is not stored.
        ++m_generation;
        closePage();
    }
}

void TeyaSetupPageState::openStoreList()
{
    // An answer without an access token opens no list.
    if (m_accessToken.isEmpty() || !isShown())
        return;
    auto *list = new TeyaStoreListPageState(m_flow, m_accessToken);
    m_flow->navigator->push(Route::page(QString(), QString::fromLatin1(TeyaStoreListPageState::kView), list));
}

} // namespace kelvo
