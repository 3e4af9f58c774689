// The control panel's Integrations section: which card provider this kiosk uses, one at a time.
// Part of ControlPanelScreenState (control_panel_screen_state.h).

#include "staff/control_panel_screen_state.h"

#include "components/sheet_requests.h"
#include "core/detached_task.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/navigator.h"
#include "core/payment_status_report.h"
#include "core/presenter.h"
#include "payments/dojo/dojo_terminal_page_state.h"
#include "payments/worldpay/worldpay_service.h"
#include "staff/staff_permissions.h"

#include <QDebug>
#include <QHash>
#include <QJsonValue>

namespace kelvo {

namespace {

constexpr QRgb kRedSnack = 0xFFDC2626;
const QString kDash = QStringLiteral("—");

// The static inside the function is built on first use and starts empty, which now() takes to mean
// the system clock.
std::function<QDateTime()> &clock()
{
    static std::function<QDateTime()> c;
    return c;
}

QDateTime now()
{
    return clock() ? clock()() : QDateTime::currentDateTime();
}

// Stored values take the detour through QJsonValue so that they are turned into text by the same
// rule as configuration values.
QString text(const QVariant &value)
{
    return KioskConfig::textOf(QJsonValue::fromVariant(value));
}

QString orDash(const QString &value)
{
    return value.isEmpty() ? kDash : value;
}

QVariantMap detail(const QString &label, const QString &value)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

QString testSetting(const char *key)
{
    return text(KioskConfig::testPaymentConfig().value(QLatin1String(key)));
}

// Goes through the presenter and not the panel, so a message can still appear after the panel has
// been closed.
void snack(const QString &message, int ms)
{
    Presenter::instance()->showSnackBar(message, ms, QColor::fromRgba(kRedSnack));
}

// The gateway of the pending report as the row that made it ("None" came from Worldpay's row).
QString providerOfGateway(const QString &gateway)
{
    // The result is compared with a row's provider key, so the "Dojo" that chooseDojoTerminal
    // reports is looked up as "dojo".
    const QString lower = gateway.toLower();
    return lower == QLatin1String("none") ? ControlPanelScreenState::kWorldpay : lower;
}

} // namespace

// ---- values of the stored maps -----------------------------------------------------------------

QString ControlPanelScreenState::dojoTid(const QVariantMap &terminal)
{
    // The tid under "properties" is preferred, and any non-null value there ends the search. The
    // top-level tid is read only when "properties" is no map or holds no tid.
    const QVariant properties = terminal.value(QStringLiteral("properties"));
    if (properties.typeId() == QMetaType::QVariantMap) {
        const QVariant tid = properties.toMap().value(QStringLiteral("tid"));
        if (tid.isValid() && !tid.isNull())
            return text(tid);
    }
    return text(terminal.value(QStringLiteral("tid")));
}

QString ControlPanelScreenState::dojoTerminalId(const QVariantMap &terminal)
{
    // "terminalId" is preferred and "id" is the fallback; when both are missing the result is
    // empty and the row shows a dash.
    const QString id = text(terminal.value(QStringLiteral("terminalId")));
    return id.isEmpty() ? text(terminal.value(QStringLiteral("id"))) : id;
}

QString ControlPanelScreenState::dojoReportedTerminalId(const QVariantMap &terminal)
{
    // The backend is told the tid if there is one, otherwise the first non-empty id in the order
    // of the list. A terminal with only an "id" of 42 is reported as "42"; one with none of these
    // gives an empty string.
    const QString tid = dojoTid(terminal);
    if (!tid.isEmpty())
        return tid;
    for (const char *key : {"terminalId", "terminal_id", "id"}) {
        const QString value = text(terminal.value(QLatin1String(key)));
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QString ControlPanelScreenState::teyaReportedTerminalId(const QVariantMap &terminal)
{
    // The order differs from the one in integrationRows(): the report prefers "tid", while the row
    // shows "terminal_id" or "id".
    for (const char *key : {"tid", "terminal_id", "id"}) {
        const QString value = text(terminal.value(QLatin1String(key)));
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QString ControlPanelScreenState::licenseKeyPreview(const QString &credential)
{
    // At most half of the credential is shown, so a short one is not revealed whole: with 8
    // characters no more than 4 appear, however large the limit is. An empty credential gives just
    // the ellipsis.
    const qsizetype shown = std::min<qsizetype>(kLicenseKeyShownChars, credential.size() / 2);
    return credential.left(shown) + QStringLiteral("…");
}

QVariantMap ControlPanelScreenState::tokenLine(const QDateTime &expiry, const QDateTime &at)
{
    // The stamp is local time and 16 characters long, such as "2030-05-01 14:30". The expired line
    // uses all of it, the valid line only the first 10 characters, which are the date.
    const QString stamp = expiry.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // The moment of expiry itself still counts as valid, with 0 days left.
    if (at > expiry)
        return {{QStringLiteral("text"), QStringLiteral("Token expired ") + stamp.left(16)},
                {QStringLiteral("expired"), true}};
    // Integer division by the milliseconds of a day drops the part day: 36 hours left gives "1
    // more day", 12 hours left gives "0 more days".
    const qint64 days = at.msecsTo(expiry) / 86'400'000;
    return {{QStringLiteral("text"), QStringLiteral("Token valid for %1 more day%2 (expires %3)")
                                          .arg(days)
                                          .arg(days == 1 ? QString() : QStringLiteral("s"))
                                          .arg(stamp.left(10))},
            {QStringLiteral("expired"), false}};
}

void ControlPanelScreenState::setClockForTests(std::function<QDateTime()> c)
{
    clock() = std::move(c);
}

// ---- credentials ---------------------------------------------------------------------------------

DojoCredentials ControlPanelScreenState::dojoCredentials(bool remember)
{
    // Test mode returns at once, so its keys are not mixed with the real ones and nothing is
    // written to the configuration, whatever remember says.
    if (KioskConfig::isTestPaymentEnabled())
        return {testSetting("dojo_api_key"), testSetting("dojo_reseller_id"), testSetting("dojo_software_house_id")};

    DojoCredentials c{KioskConfig::dojoApiKey().trimmed(), KioskConfig::dojoResellerId(),
                      KioskConfig::dojoSoftwareHouseId()};
    if (!c.apiKey.isEmpty())
        return c;
    // A configuration applied before the key was added: the stored session may already hold it.
    const std::optional<QVariantMap> session = KioskStorage::load();
    // The session nests its maps as data, kiosk, integration. toMap() on anything else yields an
    // empty map, so this chain can run through even without a session; the type tests below then
    // return what the configuration had.
    const QVariant data = session ? session->value(QStringLiteral("data")) : QVariant();
    const QVariant kioskValue = data.toMap().value(QStringLiteral("kiosk"));
    if (data.typeId() != QMetaType::QVariantMap || kioskValue.typeId() != QMetaType::QVariantMap)
        return c;
    const QVariantMap kiosk = kioskValue.toMap();
    const QVariant integrationValue = kiosk.value(QStringLiteral("integration"));
    if (integrationValue.typeId() == QMetaType::QVariantMap) {
        const QVariantMap integration = integrationValue.toMap();
        c.apiKey = text(integration.value(QStringLiteral("dojo_api_key")));
        // contains() separates a missing id from an empty one: an id present in the session
        // replaces the configured one even when empty, while a missing id leaves the configured
        // one in place.
        if (integration.contains(QStringLiteral("dojo_reseller_id")))
            c.resellerId = text(integration.value(QStringLiteral("dojo_reseller_id")));
        if (integration.contains(QStringLiteral("dojo_software_house_id")))
            c.softwareHouseId = text(integration.value(QStringLiteral("dojo_software_house_id")));
    }
    // The key may also lie directly on the kiosk map; that place is read only when the integration
    // map gave none.
    if (c.apiKey.isEmpty())
        c.apiKey = text(kiosk.value(QStringLiteral("dojo_api_key")));
    // Once the key is in the configuration, later calls return before they reach the session.
    // Empty ids are not written, so they cannot wipe a configured value. With remember false the
    // lookup leaves no trace.
    if (remember && !c.apiKey.isEmpty()) {
        KioskConfig::setDojoApiKey(c.apiKey);
        if (!c.resellerId.isEmpty())
            KioskConfig::setDojoResellerId(c.resellerId);
        if (!c.softwareHouseId.isEmpty())
            KioskConfig::setDojoSoftwareHouseId(c.softwareHouseId);
    }
    return c;
}

std::pair<QString, QString> ControlPanelScreenState::teyaCredentials()
{
    // The pair is client id first, secret second, in test mode as well. Unlike the Dojo key, these
    // have no fallback to the stored session.
    if (KioskConfig::isTestPaymentEnabled())
        return {testSetting("teya_client_id"), testSetting("teya_client_secret")};
    return {KioskConfig::teyaClientId().trimmed(), KioskConfig::teyaClientSecret().trimmed()};
}

bool ControlPanelScreenState::canSetUpPayment() const
{
    // One usable provider is enough. Dojo's key is looked up with remember false, because a
    // question about what to show should not change the configuration.
    for (const QString &provider : KioskConfig::offeredPaymentProviders()) {
        if (provider == kDojo && !dojoCredentials(false).apiKey.isEmpty())
            return true;
        if (provider == kTeya && !teyaCredentials().first.isEmpty())
            return true;
        // Worldpay's registration asks staff for what it needs itself.
        if (provider == kWorldpay)
            return true;
    }
    return false;
}

// ---- the rows ------------------------------------------------------------------------------------

bool ControlPanelScreenState::showTestModeBanner() const
{
    return KioskConfig::isTestPaymentEnabled();
}

QVariantList ControlPanelScreenState::integrationRows() const
{
    const QStringList offered = KioskConfig::offeredPaymentProviders();
    // A pending report is one the backend has not yet accepted; it marks the row of the provider
    // it was about, which need not be the one now set up.
    const std::optional<PaymentStatusReport::Report> pending = PaymentStatusReport::pending();
    const QString pendingProvider = pending ? providerOfGateway(pending->gateway) : QString();
    QVariantList rows;
    // Starts each row as not set up, with grey tone and empty texts, so the view finds these keys
    // in every row. "status" is not among them: both branches of each provider below have to set
    // it.
    auto baseRow = [&](const QString &provider, const QString &title, const QString &icon) {
        return QVariantMap{{QStringLiteral("provider"), provider},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("icon"), icon},
                           {QStringLiteral("setUp"), false},
                           {QStringLiteral("expired"), false},
                           {QStringLiteral("statusTone"), QStringLiteral("grey")},
                           {QStringLiteral("pill"), QString()},
                           {QStringLiteral("details"), QVariantList()},
                           {QStringLiteral("licenseLine"), QString()},
                           {QStringLiteral("tokenLine"), QVariantMap()},
                           {QStringLiteral("worldpayButtons"), false},
                           {QStringLiteral("notReported"), pendingProvider == provider}};
    };

    if (offered.contains(kDojo)) {
        QVariantMap row = baseRow(kDojo, QStringLiteral("Dojo"), QStringLiteral("credit_card"));
        // Dojo has no separate active flag; having a terminal is what makes it set up.
        if (m_dojoTerminal) {
            const QString tid = dojoTid(*m_dojoTerminal);
            row[QStringLiteral("setUp")] = true;
            // A terminal without a tid reads "TID: Configured" in the status line, while the
            // details below show a dash for it.
            row[QStringLiteral("status")] = QStringLiteral("TID: ") + (tid.isEmpty() ? QStringLiteral("Configured") : tid);
            row[QStringLiteral("statusTone")] = QStringLiteral("green");
            row[QStringLiteral("pill")] = QStringLiteral("Active");
            row[QStringLiteral("details")] = QVariantList{
                detail(QStringLiteral("Terminal ID: "), orDash(dojoTerminalId(*m_dojoTerminal))),
                detail(QStringLiteral("TID: "), orDash(tid))};
        } else {
            row[QStringLiteral("status")] = QStringLiteral("Tap to select a Dojo terminal");
        }
        rows.append(row);
    }
    if (offered.contains(kTeya)) {
        QVariantMap row = baseRow(kTeya, QStringLiteral("Teya"), QStringLiteral("contactless"));
        // Both are needed: a remembered terminal without the active flag still shows the row as
        // not set up.
        if (m_teyaActive && m_teyaTerminal) {
            QString id = text(m_teyaTerminal->value(QStringLiteral("terminal_id")));
            if (id.isEmpty())
                id = text(m_teyaTerminal->value(QStringLiteral("id")));
            const QString store = text(m_teyaTerminal->value(QStringLiteral("store_id")));
            row[QStringLiteral("setUp")] = true;
            row[QStringLiteral("status")] = QStringLiteral("Terminal: ") + (id.isEmpty() ? QStringLiteral("Configured") : id);
            row[QStringLiteral("statusTone")] = QStringLiteral("green");
            row[QStringLiteral("pill")] = QStringLiteral("Active");
            QVariantList details{detail(QStringLiteral("Terminal ID: "), orDash(id))};
            // An unknown store is left out, whereas a missing terminal id keeps its line with a
            // dash.
            if (!store.isEmpty())
                details.append(detail(QStringLiteral("Store ID: "), store));
            row[QStringLiteral("details")] = details;
        } else {
            row[QStringLiteral("status")] = QStringLiteral("Tap to select a Teya terminal");
        }
        rows.append(row);
    }
    if (offered.contains(kWorldpay)) {
        QVariantMap row = baseRow(kWorldpay, QStringLiteral("Worldpay"), QStringLiteral("card"));
        if (m_worldpayActive) {
            // Three states: valid, invalid and not yet known. Only a known invalid session counts
            // as expired; an unknown one is shown as ready.
            const bool expired = m_worldpaySessionValid.has_value() && !*m_worldpaySessionValid;
            row[QStringLiteral("setUp")] = true;
            row[QStringLiteral("expired")] = expired;
            row[QStringLiteral("status")] = expired ? QStringLiteral("Session expired — re-register needed")
                                                    : QStringLiteral("Registered & ready");
            row[QStringLiteral("statusTone")] = expired ? QStringLiteral("red") : QStringLiteral("green");
            row[QStringLiteral("pill")] = expired ? QStringLiteral("Expired") : QStringLiteral("Active");
            QVariantList details;
            if (!KioskConfig::worldpayPosId().isEmpty())
                details.append(detail(QStringLiteral("POS ID: "), KioskConfig::worldpayPosId()));
            if (!KioskConfig::worldpayPaypointRef().isEmpty())
                details.append(detail(QStringLiteral("Terminal Ref: "), KioskConfig::worldpayPaypointRef()));
            row[QStringLiteral("details")] = details;
            const QString key = m_worldpayLicenseKey.value_or(QString());
            // Without a key both lines keep their empty defaults. A key whose expiry cannot be
            // read still gets its preview, but no token line.
            if (!key.isEmpty()) {
                row[QStringLiteral("licenseLine")] = licenseKeyPreview(key);
                if (const std::optional<QDateTime> expiry = WorldpayService::jwtExpiryDate(key))
                    row[QStringLiteral("tokenLine")] = tokenLine(*expiry, now());
            }
            // The buttons appear for an expired session too, since refreshing or disconnecting is
            // then what staff need.
            row[QStringLiteral("worldpayButtons")] = true;
        } else {
            row[QStringLiteral("status")] = QStringLiteral("Tap to register with Worldpay");
        }
        rows.append(row);
    }
    return rows;
}

// ---- taps ------------------------------------------------------------------------------------------

namespace {
// The section is drawn only for staff who may set up payment, but the view is not the gate: its
// actions asked for in any other way are refused the same.
bool maySetUpPayment()
{
    return StaffPermissions::isGranted(KioskConfig::permissions(), StaffPermissions::kPaymentIntegration);
}
} // namespace

void ControlPanelScreenState::openIntegration(const QString &provider)
{
    // One set-up at a time: a second tap while a sheet or page is on its way does nothing.
    if (m_opening || !maySetUpPayment())
        return;
    // Dojo and Teya can be opened again to choose another terminal. A tap on an active Worldpay
    // row does nothing, because that row has its own buttons for refresh and disconnect.
    if (provider == kDojo)
        runDetached(openDojoTerminalPage(), "control panel: Dojo terminal page");
    else if (provider == kTeya)
        runDetached(openTeyaSetup(), "control panel: Teya setup");
    else if (provider == kWorldpay && !m_worldpayActive)
        run(PanelAction::WorldpaySetup);
}

void ControlPanelScreenState::refreshWorldpayToken()
{
    // The permission is tested here as well as in openIntegration(), because the row's buttons
    // call this method directly.
    if (!maySetUpPayment())
        return;
    run(PanelAction::WorldpayRefresh);
}

void ControlPanelScreenState::disconnectWorldpay()
{
    if (!maySetUpPayment())
        return;
    runDetached(runDisconnectWorldpay(), "control panel: Worldpay disconnect");
}

// The texts are taken by value: a coroutine keeps its parameters in its own frame, whereas a
// reference could dangle once it waits for the answer.
QCoro::Task<bool> ControlPanelScreenState::confirmReplacingProvider(QString title, QString message)
{
    const std::optional<bool> answer = co_await ConfirmSheet::ask(title, message, ConfirmSheet::Look::Staff);
    // A sheet that ends without an answer counts as no, so the provider in use stays.
    co_return answer.value_or(false);
}

QCoro::Task<bool> ControlPanelScreenState::reportPaymentStatus(QString gateway, QString status, QString terminalId)
{
    // With no report object there is nothing to send through, and the result is the same as a
    // refused report: staff see the snack and the caller gets false. The callers here go on either
    // way, as the local change has already been stored.
    bool accepted = false;
    if (PaymentStatusReport *statusReport = PaymentStatusReport::current())
        accepted = co_await statusReport->send(gateway, status, terminalId);
    if (!accepted)
        snack(kNotReportedText, kIntegrationSnackMs);
    co_return accepted;
}

QCoro::Task<> ControlPanelScreenState::openDojoTerminalPage()
{
    QPointer<ControlPanelScreenState> self(this);
    // Keeps openIntegration() from starting a second set-up while the question is on screen. Each
    // way out that leaves the panel alive has to clear it again, or the rows would stop answering
    // taps.
    m_opening = true;
    // Only another provider needs the question; changing from one Dojo terminal to another
    // replaces nothing else.
    if (m_teyaActive || m_worldpayActive) {
        const bool yes = co_await confirmReplacingProvider(QStringLiteral("Configure Dojo?"), kReplaceMessage);
        if (!self)
            co_return;
        if (!yes) {
            m_opening = false;
            co_return;
        }
    }
    // Nothing below waits, so no second tap can come in between here and the push of the page.
    m_opening = false;
    const DojoCredentials credentials = dojoCredentials();
    if (credentials.apiKey.isEmpty()) {
        snack(kNoDojoKeyText, kIntegrationSnackMs);
        co_return;
    }
    Navigator *nav = Navigator::instance();
    // Without a navigator, or with the panel not on a route, there is nowhere to push the page, so
    // none is created.
    if (!nav || !routeId())
        co_return;
    // Stays empty when no Dojo terminal is set up; otherwise the page is given the terminal now in
    // use.
    std::optional<QJsonObject> current;
    if (m_dojoTerminal)
        current = QJsonObject::fromVariantMap(*m_dojoTerminal);
    // The callback holds the panel weakly, since it runs at some later time when the panel may be
    // gone; chooseDojoTerminal does its storing without it.
    auto *page = new DojoTerminalPageState(credentials, current, [self](QJsonObject terminal) -> QCoro::Task<> {
        co_await chooseDojoTerminal(self, terminal);
    });
    Route route = Route::page(QString(), kDojoTerminalPageView, page);
    route.properties.insert(QStringLiteral("brandColor"), brandColor());
    nav->push(route);
}

// Works in two halves. Storage and configuration change before the first wait, so the choice holds
// even if the report fails or the panel closes; the panel's own members follow after the report,
// and only if it still exists.
QCoro::Task<> ControlPanelScreenState::chooseDojoTerminal(QPointer<ControlPanelScreenState> panel, QJsonObject terminal)
{
    const QVariantMap map = terminal.toVariantMap();
    KioskStorage::saveDojoTerminal(map);
    // The other two providers are cleared together with the save, because the kiosk uses one
    // provider at a time and a restart would otherwise find several.
    KioskStorage::clearTeyaConfig();
    KioskStorage::clearWorldpayConfig();
    // Card payment held back for want of a terminal comes back once one is ready.
    if (!KioskConfig::readyCardProvider().isEmpty())
        KioskConfig::setCardPaymentWithheld(false);
    co_await reportPaymentStatus(QStringLiteral("Dojo"), QStringLiteral("Connected"), dojoReportedTerminalId(map));
    if (!panel)
        co_return;
    // The members mirror what was stored above. The row of each provider is drawn from them, so
    // the others are reset before the signal makes the view read integrationRows() again.
    panel->m_dojoTerminal = map;
    panel->m_teyaActive = false;
    panel->m_teyaTerminal.reset();
    panel->m_worldpayActive = false;
    panel->m_worldpayLicenseKey.reset();
    panel->m_worldpaySessionValid.reset();
    emit panel->integrationsChanged();
}

QCoro::Task<> ControlPanelScreenState::openTeyaSetup()
{
    QPointer<ControlPanelScreenState> self(this);
    const auto [clientId, secret] = teyaCredentials();
    Q_UNUSED(secret);
    // Tested before the question, so staff are not asked to replace a working provider when Teya's
    // set-up could not start anyway.
    if (clientId.isEmpty()) {
        snack(kNoTeyaClientText, kIntegrationSnackMs);
        co_return;
    }
    if (m_dojoTerminal || m_worldpayActive) {
        m_opening = true;
        const bool yes = co_await confirmReplacingProvider(QStringLiteral("Configure Teya?"), kReplaceMessage);
        if (!self)
            co_return;
        // Cleared for yes and no alike, before the answer is looked at.
        m_opening = false;
        if (!yes)
            co_return;
    }
    // The Teya setup page reads teyaCredentials(), teyaTerminal() and brandColor() from the panel
    // and hands the chosen terminal to chooseTeyaTerminal.
    run(PanelAction::TeyaSetup);
}

QCoro::Task<> ControlPanelScreenState::chooseTeyaTerminal(QPointer<ControlPanelScreenState> panel, QVariantMap terminal)
{
    // Teya is stored as two things, the terminal and the active flag, and its row needs both. As
    // with Dojo, all storing comes before the wait, so closing the panel during the report loses
    // nothing.
    KioskStorage::saveTeyaTerminal(terminal);
    KioskStorage::clearDojoTerminal();
    KioskStorage::saveTeyaActive(true);
    KioskStorage::clearWorldpayConfig();
    KioskConfig::setCardPaymentWithheld(false);
    co_await reportPaymentStatus(QStringLiteral("Teya"), QStringLiteral("Connected"), teyaReportedTerminalId(terminal));
    if (!panel)
        co_return;
    // Until this point the rows still show the previous provider, as the panel's members change
    // only after the report has been answered.
    panel->m_teyaActive = true;
    panel->m_dojoTerminal.reset();
    panel->m_teyaTerminal = terminal;
    panel->m_worldpayActive = false;
    panel->m_worldpayLicenseKey.reset();
    panel->m_worldpaySessionValid.reset();
    emit panel->integrationsChanged();
}

QCoro::Task<> ControlPanelScreenState::runDisconnectWorldpay()
{
    QPointer<ControlPanelScreenState> self(this);
    KioskStorage::clearWorldpayConfig();
    // "None" is the gateway name for no provider. If the report stays pending, providerOfGateway()
    // turns it back into Worldpay, so the mark appears on the row that was disconnected. There is
    // no terminal to name, hence the empty id.
    co_await reportPaymentStatus(QStringLiteral("None"), QStringLiteral("Disconnected"), QString());
    // Storage is already cleared at this point, so a panel closed during the report has only its
    // display left to update, and that no longer matters.
    if (!self)
        co_return;
    m_worldpayActive = false;
    m_worldpayLicenseKey.reset();
    emit integrationsChanged();
}

} // namespace kelvo
