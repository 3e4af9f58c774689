/*
 * Backs the staff control panel: it decides which cards and sections staff may use, carries out
 * what they tap, and rules on whether going back may leave the screen. The constructor subscribes
 * to configuration, payment journal and status report changes, loads the stored payment setup,
 * then starts a detached configuration refresh. What the view reads is mostly computed on demand
 * from KioskConfig and a few cached fields, so a change reaches it only when the matching signal
 * is emitted. Taps enter through activate(), which checks the key against the cards on offer
 * before run() picks a handler. Dialog answers and the refresh can arrive after the panel is gone,
 * so both hold it through a QPointer.
 */
#include "staff/control_panel_screen_state.h"
#include "back_office/item_management_state.h"
#include "back_office/order_list_state.h"
#include "back_office/reports_state.h"
#include "core/detached_task.h"

#include "core/navigator.h"
#include "staff/kitchen_printer_sheet_state.h"
#include "staff/staff_permissions.h"
#include "staff/system_actions.h"
#include "core/app_state.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/presenter.h"
#include "payments/payment_journal.h"
#include "core/config_poller.h"
#include "core/payment_status_report.h"
#include "payments/worldpay/worldpay_service.h"
#include "shell/error_handler.h"

#include <QHash>
#include <QPointer>

namespace kelvo {

namespace {

struct Card {
    QString key;
    QString label;
    QString icon;
};

// Returns a reference to one static slot so that the test setter can assign into it. It starts
// empty, which refreshConfig() reads as "use the real refresh".
ControlPanelScreenState::ConfigRefresher &configRefresher()
{
    static ControlPanelScreenState::ConfigRefresher refresher;
    return refresher;
}

// The actions whose default is a placeholder page while the kiosk has none of its own.
QString placeholderTitle(PanelAction action)
{
    switch (action) {
    case PanelAction::OrderLogs:
    case PanelAction::Orders:
    case PanelAction::Reports:
    case PanelAction::ItemManagement:
    case PanelAction::Integrations:
        return panelActionLabel(action);
    default:
        // A null string tells run() that the action has no placeholder page, and staff get the
        // snack bar instead.
        return {};
    }
}

QVariantMap cell(const Card &card)
{
    return {{QStringLiteral("key"), card.key}, {QStringLiteral("label"), card.label},
        {QStringLiteral("icon"), card.icon}, {QStringLiteral("empty"), false}};
}

QVariantMap emptyCell()
{
    // Carries nothing but the flag, so a reader must test "empty" before it asks for a key, label
    // or icon.
    return {{QStringLiteral("empty"), true}};
}

} // namespace

ControlPanelScreenState::ControlPanelScreenState(QObject *parent)
    : QObject(parent)
{
    // The panel has its own offline form: the overlay stays away while it exists.
    ErrorHandler::setBypassingOffline(true);

    KioskConfig *config = KioskConfig::instance();
    connect(config, &KioskConfig::brandColorChanged, this, &ControlPanelScreenState::brandColorChanged);
    // cardRows, showIntegrations and showDeactivate all depend on offline() but notify through
    // cardsChanged, so offlineChanged alone would leave the old cards on screen.
    connect(config, &KioskConfig::internetOfflineChanged, this, [this] {
        emit offlineChanged();
        emit cardsChanged();
    });
    // A new configuration can change the names and also whether online payment is enabled, which
    // showIntegrations reads; hence both signals.
    connect(config, &KioskConfig::configUpdatedChanged, this, [this] {
        emit configChanged();
        emit cardsChanged();
    });
    connect(config, &KioskConfig::kioskNameChanged, this, &ControlPanelScreenState::configChanged);
    connect(config, &KioskConfig::permissionsChanged, this, &ControlPanelScreenState::cardsChanged);

    connect(config, &KioskConfig::configUpdatedChanged, this, &ControlPanelScreenState::integrationsChanged);
    // There may be no status report, so the pointer is tested here and again before the resend.
    PaymentStatusReport *statusReport = PaymentStatusReport::current();
    if (statusReport)
        connect(statusReport, &PaymentStatusReport::pendingChanged, this, &ControlPanelScreenState::integrationsChanged);

    loadSavedState();
    // Parented to the panel, so the polling ends with it. The timer reads the records once a
    // second, and liveChanged below brings a live payment's change in without waiting for the next
    // tick.
    m_paymentsTimer = new QTimer(this);
    m_paymentsTimer->setInterval(kPaymentsRefreshMs);
    connect(m_paymentsTimer, &QTimer::timeout, this, &ControlPanelScreenState::refreshPayments);
    m_paymentsTimer->start();
    connect(PaymentJournal::instance(), &PaymentJournal::liveChanged, this, &ControlPanelScreenState::refreshPayments);
    // mayResolvePayments notifies through paymentsChanged, so a change of permissions has to raise
    // that signal as well as cardsChanged.
    connect(config, &KioskConfig::permissionsChanged, this, &ControlPanelScreenState::paymentsChanged);
    refreshPayments();
    // Detached because a constructor cannot wait: the panel first shows the configuration already
    // held, and refreshConfig() signals again when the new one is in.
    runDetached(refreshConfig(), "control panel: refresh");
    // A payment change the backend has not heard of yet goes again now.
    if (statusReport)
        runDetached(statusReport->resendPending(), "control panel: payment status resend");
}

ControlPanelScreenState::~ControlPanelScreenState()
{
    ErrorHandler::setBypassingOffline(false);
}

Route ControlPanelScreenState::makeRoute(int fadeMs, bool requirePaymentSetup, const std::optional<QVariantMap> &kioskData)
{
    // The constructor starts its refresh before the two setters below run, so nothing started
    // there may rely on the setup mode or the kiosk data.
    auto *state = new ControlPanelScreenState;
    state->setRequirePaymentSetup(requirePaymentSetup);
    state->setKioskData(kioskData);
    return Route::page(kRouteName, kView, state, fadeMs);
}

void ControlPanelScreenState::setConfigRefresherForTests(ConfigRefresher refresher)
{
    // Applies to refreshes started afterwards; one already running keeps the copy it took at its
    // start.
    configRefresher() = std::move(refresher);
}

void ControlPanelScreenState::setRequirePaymentSetup(bool on)
{
    if (m_requirePaymentSetup == on)
        return;
    m_requirePaymentSetup = on;
    emit modeChanged();
}

bool ControlPanelScreenState::offline() const
{
    return KioskConfig::internetOffline();
}

QColor ControlPanelScreenState::brandColor() const
{
    return KioskConfig::brandColor();
}

QString ControlPanelScreenState::kioskLabel() const
{
    const QString name = KioskConfig::kioskName();
    return name.isEmpty() ? QStringLiteral("Kiosk Control Panel") : name;
}

QString ControlPanelScreenState::appVersion() const
{
    return AppState::appVersion();
}

QString ControlPanelScreenState::vendorName() const
{
    return KioskConfig::vendorName();
}

QString ControlPanelScreenState::branchName() const
{
    return KioskConfig::branchName();
}

void ControlPanelScreenState::setScreenWidth(double width)
{
    // The comparison is relative, so rounding noise in the view's width does not rebuild the rows,
    // while a step from 540 to 540.5 does.
    if (qFuzzyCompare(m_screenWidth, width))
        return;
    m_screenWidth = width;
    emit cardsChanged();
}

int ControlPanelScreenState::columns() const
{
    // The limit itself counts as wide: 599 gives two columns, 600 gives four.
    return m_screenWidth >= kWideScreenWidth ? 4 : 2;
}

QStringList ControlPanelScreenState::permittedCards() const
{
    const QVariantMap permissions = KioskConfig::permissions();
    QStringList keys;
    // This list, not the order of the permissions map, fixes the order of the cards in the grid.
    for (const QString &key : {StaffPermissions::kPrinterSetup, StaffPermissions::kOrderLogs, StaffPermissions::kReports,
             StaffPermissions::kUpdates, StaffPermissions::kItemManagement, StaffPermissions::kOrders}) {
        if (StaffPermissions::isGranted(permissions, key))
            keys.append(key);
    }
    return keys;
}

QVariantList ControlPanelScreenState::cardRows() const
{
    const int n = columns();
    // Only the Item Management label uses this: it is broken over two lines in the four-column
    // grid.
    const bool wide = m_screenWidth >= kWideScreenWidth;
    QList<Card> cards;
    if (offline()) {
        // No permission is consulted offline: staff can always reach the network settings. Ending
        // the kiosk app leaves the machine open, so that is for an admin only.
        cards = {{kWifiCard, QStringLiteral("Wi-Fi Settings"), QStringLiteral("wifi")}};
        if (KioskConfig::isAdminSignedIn())
            cards.append({kExitCard, QStringLiteral("Exit Kiosk"), QStringLiteral("exit")});
    } else {
        // Each key permittedCards() can return needs a branch here. A key without one would be
        // accepted by activate() yet have no card to tap.
        for (const QString &key : permittedCards()) {
            if (key == StaffPermissions::kPrinterSetup)
                cards.append({key, QStringLiteral("Setup Kitchen\nPrinter"), QStringLiteral("printer")});
            else if (key == StaffPermissions::kOrderLogs)
                cards.append({key, QStringLiteral("Order Logs"), QStringLiteral("receipt")});
            else if (key == StaffPermissions::kReports)
                cards.append({key, QStringLiteral("Reports"), QStringLiteral("flag")});
            else if (key == StaffPermissions::kUpdates)
                cards.append({key, QStringLiteral("Check for\nupdates"), QStringLiteral("sync")});
            else if (key == StaffPermissions::kItemManagement)
                cards.append({key, wide ? QStringLiteral("Item\nManagement") : QStringLiteral("Item Management"),
                    QStringLiteral("inventory")});
            else if (key == StaffPermissions::kOrders)
                cards.append({key, QStringLiteral("Orders"), QStringLiteral("shopping_bag")});
        }
    }
    // Cuts the list into rows of n and pads the last one. Five cards in four columns give one full
    // row, then one card and three empty cells; no cards give no rows at all.
    QVariantList rows;
    for (int i = 0; i < cards.size(); i += n) {
        QVariantList row;
        for (int j = i; j < i + n; ++j)
            row.append(j < cards.size() ? cell(cards[j]) : emptyCell());
        // The explicit QVariant keeps the row nested. Appending the bare list would pick the
        // overload that adds its elements one by one and flatten the grid.
        rows.append(QVariant(row));
    }
    return rows;
}

bool ControlPanelScreenState::showIntegrations() const
{
    return !offline() && KioskConfig::isOnlinePaymentEnabled()
        && StaffPermissions::isGranted(KioskConfig::permissions(), StaffPermissions::kPaymentIntegration);
}

bool ControlPanelScreenState::showDeactivate() const
{
    return !offline() && StaffPermissions::isGranted(KioskConfig::permissions(), StaffPermissions::kDeactivateKiosk);
}

void ControlPanelScreenState::setPrinterEnabled(bool on)
{
    if (m_printerEnabled == on)
        return;
    m_printerEnabled = on;
    emit printerEnabledChanged();
}

void ControlPanelScreenState::setDeactivating(bool on)
{
    if (m_isDeactivating == on)
        return;
    m_isDeactivating = on;
    emit isDeactivatingChanged();
}

void ControlPanelScreenState::loadSavedState()
{
    // With no stored "enabled" value this reads as false, so the printer switch starts off.
    setPrinterEnabled(KioskStorage::loadPrinterSettings().value(QStringLiteral("enabled")).toBool());
    m_dojoTerminal = KioskStorage::loadDojoTerminal();
    m_teyaActive = KioskStorage::loadTeyaActive();
    m_teyaTerminal = KioskStorage::loadTeyaTerminal();
    m_worldpayActive = KioskStorage::loadWorldpayActive();
    m_worldpayLicenseKey = KioskStorage::loadWorldpayLicenseKey();
    // Three states: no value while Worldpay is inactive or has no key, otherwise true or false for
    // the stored credential. The reset keeps an earlier verdict from outliving the setup it was
    // made for.
    m_worldpaySessionValid.reset();
    if (m_worldpayActive && m_worldpayLicenseKey) {
        // A credential that cannot be read counts as expired; one without an expiry as valid.
        m_worldpaySessionValid = WorldpayService::decodeJwtPayload(*m_worldpayLicenseKey).has_value()
            && !WorldpayService::isJwtExpired(*m_worldpayLicenseKey);
    }
    // The payment fields above are assigned directly rather than through their setters, so one
    // signal covers them all.
    emit integrationsChanged();
}

void ControlPanelScreenState::setDojoTerminal(const std::optional<QVariantMap> &terminal)
{
    // Like the payment setters below, this changes only the panel's copy and signals even for an
    // equal value. Nothing is stored, so the next loadSavedState() puts the stored value back.
    m_dojoTerminal = terminal;
    emit integrationsChanged();
}

void ControlPanelScreenState::setTeyaTerminal(const std::optional<QVariantMap> &terminal)
{
    m_teyaTerminal = terminal;
    emit integrationsChanged();
}

void ControlPanelScreenState::setTeyaActive(bool on)
{
    m_teyaActive = on;
    emit integrationsChanged();
}

void ControlPanelScreenState::setWorldpayActive(bool on)
{
    m_worldpayActive = on;
    emit integrationsChanged();
}

void ControlPanelScreenState::setWorldpayLicenseKey(const std::optional<QString> &key)
{
    // The session verdict is not worked out again here. A caller that changes the key must also
    // call setWorldpaySessionValid() or loadSavedState(), or the old verdict stays beside the new
    // key.
    m_worldpayLicenseKey = key;
    emit integrationsChanged();
}

void ControlPanelScreenState::setWorldpaySessionValid(std::optional<bool> valid)
{
    m_worldpaySessionValid = valid;
    emit integrationsChanged();
}

bool ControlPanelScreenState::hasAnyPaymentConfigured() const
{
    // The three providers are measured differently: Dojo by a saved terminal, Teya by its flag
    // alone, Worldpay by its flag and a key that is not empty. An expired Worldpay session still
    // counts as configured, because m_worldpaySessionValid is not consulted.
    return m_dojoTerminal.has_value() || m_teyaActive
        || (m_worldpayActive && m_worldpayLicenseKey && !m_worldpayLicenseKey->isEmpty());
}

int ControlPanelScreenState::routeId() const
{
    return Navigator::routeIdOf(this);
}

void ControlPanelScreenState::handleBack()
{
    Navigator *nav = Navigator::instance();
    // The same rule as the start-up screen's and checkout's (KioskConfig::readyCardProvider).
    const bool ready = !KioskConfig::readyCardProvider().isEmpty();
    // Lifted before the modes part, so either way out of the panel ends the withholding once a
    // provider is ready.
    if (ready)
        KioskConfig::setCardPaymentWithheld(false);
    const bool mayConfigure =
        StaffPermissions::isGranted(KioskConfig::permissions(), StaffPermissions::kPaymentIntegration);
    if (m_requirePaymentSetup) {
        // Whoever may not, or cannot, set up payment here (no provider on offer, or none with its
        // credentials) is not held: the kiosk goes to its customers without card payment, and
        // staff are told.
        if (ready || !mayConfigure || !canSetUpPayment()) {
            // With no provider ready, permission granted but nothing that can be set up, this sets
            // the flag, Home opens and the notice follows. With a provider ready the flag is
            // cleared and there is no notice.
            KioskConfig::setCardPaymentWithheld(!ready);
            // The panel is closed by id because Home already lies above it by then. Pushing first
            // also means the navigator is not emptied between the two steps.
            const int me = routeId();
            if (nav) {
                nav->push(makeScreenRoute(Screen::Home, kHomeFadeMs,
                    {{QStringLiteral("config"), m_kioskData.value_or(QVariantMap())}}));
                // Replaces only the panel's route; this object goes with it.
                if (me)
                    nav->close(me);
            }
            // Closing the route may have destroyed this object, so from here on only a local
            // variable and a static method are used.
            if (!ready)
                showCardPaymentWithheldNotice();
            return;
        }
    } else {
        // Staff who may not see the Integrations section are never held on the panel for it;
        // checkout offers no card payment until a provider is ready anyway.
        const bool leave = !mayConfigure || !KioskConfig::isOnlinePaymentEnabled() || ready;
        // Asked only when staff would otherwise be held: payment is enabled, they may configure it
        // and no provider is ready. If setup is impossible all the same, they are let go and card
        // payment is withheld.
        const bool cannotSetUp = !leave && !canSetUpPayment();
        if (leave || cannotSetUp) {
            if (cannotSetUp)
                KioskConfig::setCardPaymentWithheld(true);
            // The panel is never the last route left: after activation and from the staff door it
            // lies over a customer screen.
            const int me = routeId();
            // An id of 0 means the panel is not on the navigator. The depth test keeps it in place
            // if it is the only route.
            if (nav && me && nav->depth() > 1)
                nav->close(me);
            // The same rule as above: no member is touched after the close.
            if (cannotSetUp)
                showCardPaymentWithheldNotice();
            return;
        }
    }
    // Reached only when staff may set up payment, a provider can be set up here and none is ready.
    // No route is closed, so the panel stays under the sheet.
    PresenterRequest sheet;
    sheet.kind = PresenterRequest::Kind::Sheet;
    sheet.view = QStringLiteral("PaymentRequiredSheet");
    sheet.title = kPaymentRequiredTitle;
    sheet.message = kPaymentRequiredText;
    sheet.buttons = {QStringLiteral("Got it")};
    sheet.tag = kPaymentRequiredTag;
    // Copies the title and message into the named view's properties, so both must be assigned
    // before this line.
    sheet.properties = {{QStringLiteral("title"), sheet.title}, {QStringLiteral("message"), sheet.message},
        {QStringLiteral("accent"), brandColor()}};
    Presenter::instance()->open(sheet);
}

void ControlPanelScreenState::activate(const QString &key)
{
    // The view offers only the cards staff may use, but the view is not the gate: a card asked
    // for by key runs only while it is on offer (its permission granted, or the offline pair).
    if (!offeredCards().contains(key))
        return;
    // A key can be on offer and still map to no action; staff are then told so rather than left
    // with a dead tap.
    if (const std::optional<PanelAction> action = panelActionForKey(key))
        run(*action);
    else
        showSnack(key + QStringLiteral(" is not available on this kiosk yet."));
}

QStringList ControlPanelScreenState::offeredCards() const
{
    if (!offline())
        return permittedCards();
    // Exit asks for an admin itself, with its own notice for anyone else.
    return {kWifiCard, kExitCard};
}

void ControlPanelScreenState::run(PanelAction action)
{
    // The panel's own three actions are settled first, so a registration made by the app cannot
    // replace them.
    switch (action) {
    case PanelAction::WifiSettings:
        if (const SystemActions *system = SystemActions::current())
            system->openSettings(QStringLiteral("network-wifi"));
        return;
    case PanelAction::ExitKiosk:
        confirmExit();
        return;
    case PanelAction::DeactivateKiosk:
        confirmDeactivate();
        return;
    default:
        break;
    }
    // Looked up before the defaults, so a registered action takes the place of the printer sheet,
    // back office page or placeholder that would otherwise open.
    if (const ControlPanelActions *registered = ControlPanelActions::installed()) {
        if (const ControlPanelActionDescriptor *descriptor = registered->find(action)) {
            descriptor->run(this);
            return;
        }
    }
    if (action == PanelAction::PrinterSetup) {
        KitchenPrinterSheetState::open(this);
        return;
    }
    if (openBackOfficePage(action))
        return;
    // Left for actions that nothing above has handled. Integrations without a registration gets a
    // placeholder page; an action with no title ends in the snack bar.
    const QString title = placeholderTitle(action);
    if (!title.isEmpty())
        openPlaceholderPage(title);
    else
        showSnack(panelActionLabel(action) + QStringLiteral(" is not available on this kiosk yet."));
}

void ControlPanelScreenState::confirmExit()
{
    // Offline, the exit key is on offer to everybody, so the admin check has to be made here.
    if (!KioskConfig::isAdminSignedIn()) {
        showSnack(kExitNeedsAdminText);
        return;
    }
    // Ending the kiosk mid-payment would leave money taken with no order.
    if (PaymentJournal::refuseWhileLive(kExitAction))
        return;
    PresenterRequest dialog;
    dialog.kind = PresenterRequest::Kind::Dialog;
    dialog.title = kExitConfirmTitle;
    dialog.message = kExitConfirmText;
    dialog.icon = QStringLiteral("info");
    // The order matters: the answer is compared with kExitConfirmButton, which is 1, the
    // zero-based position of "Exit".
    dialog.buttons = {QStringLiteral("Cancel"), QStringLiteral("Exit")};
    dialog.tag = kExitConfirmTag;
    QPointer<ControlPanelScreenState> self(this);
    Presenter::instance()->open(dialog, [self](int answer) {
        // Only while the panel is still shown to the admin who asked.
        if (answer != kExitConfirmButton || !self || !self->routeId() || !KioskConfig::isAdminSignedIn())
            return;
        // Asked a second time because a payment may have started while the dialog was open.
        if (PaymentJournal::refuseWhileLive(kExitAction))
            return;
        if (const SystemActions *system = SystemActions::current())
            system->exitKiosk(0);
    });
}

void ControlPanelScreenState::setPrinterSwitch(bool on)
{
    // The direction comes from m_printerEnabled, not from the argument, so a switch in the view
    // that is out of step with the panel cannot reverse the action.
    Q_UNUSED(on);
    // On: switched off at once. Off: kitchen printing goes on only by a successful Connect in
    // the setup sheet.
    if (m_printerEnabled)
        KitchenPrinterSheetState::switchOff(this);
    else
        run(PanelAction::PrinterSetup);
}

void ControlPanelScreenState::showCardPaymentWithheldNotice()
{
    // Uses no panel state, which lets handleBack() call it after the panel's route has been
    // closed.
    PresenterRequest notice;
    notice.kind = PresenterRequest::Kind::Sheet;
    notice.title = kCardPaymentWithheldTitle;
    notice.message = kCardPaymentWithheldText;
    notice.icon = QStringLiteral("info");
    notice.buttons = {QStringLiteral("OK")};
    notice.tag = kCardPaymentWithheldTag;
    Presenter::instance()->open(notice);
}

void ControlPanelScreenState::showSnack(const QString &message)
{
    Presenter::instance()->showSnackBar(message, kSnackMs, QColor::fromRgba(kSnackColor), QStringLiteral("staffNotice"));
}

bool ControlPanelScreenState::openBackOfficePage(PanelAction action)
{
    Navigator *nav = Navigator::instance();
    // True means the action belongs to a back office page, even if there was no navigator to push
    // it on. run() then stops instead of going on to a placeholder or snack bar.
    switch (action) {
    case PanelAction::Orders:
    case PanelAction::OrderLogs:
        // Both cards share one page; the first argument is true for Orders and false for Order
        // Logs.
        if (nav)
            nav->push(OrderListState::makeRoute(action == PanelAction::Orders, brandColor()));
        return true;
    case PanelAction::Reports:
        if (nav)
            nav->push(ReportsState::makeRoute(brandColor()));
        return true;
    case PanelAction::ItemManagement:
        if (nav)
            nav->push(ItemManagementState::makeRoute(brandColor()));
        return true;
    default:
        return false;
    }
}

void ControlPanelScreenState::openPlaceholderPage(const QString &title)
{
    Navigator *nav = Navigator::instance();
    if (!nav)
        return;
    // This page has no state object, so all it gets are the properties below. The accent is the
    // brand colour at the time of opening and does not follow later changes.
    Route page = Route::page(QString(), QStringLiteral("ControlPanelPlaceholderPage"), nullptr);
    page.properties.insert(QStringLiteral("title"), title);
    page.properties.insert(QStringLiteral("accentColor"), brandColor());
    nav->push(page);
}

QCoro::Task<void> ControlPanelScreenState::refreshConfig()
{
    // A copy, because the coroutine may be suspended inside the function it calls. If the shared
    // slot were replaced meanwhile, a reference to it would leave that function's captures
    // destroyed.
    const ConfigRefresher refresher = configRefresher();
    // The panel can be closed while the refresh is under way, so after the wait it is reached only
    // through this pointer.
    QPointer<ControlPanelScreenState> self(this);
    if (refresher)
        co_await refresher();
    else
        co_await ConfigPoller::forceRefresh();
    // Signals whether or not anything changed, so the view reads the names and cards again after
    // each completed refresh.
    if (self) {
        emit self->configChanged();
        emit self->cardsChanged();
    }
}

} // namespace kelvo
