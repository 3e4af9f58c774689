#include "demo_routes.h"

#include "demo_back_office.h"
#include "demo_data.h"
#include "demo_order_logs.h"
#include "fakes/fake_order_logs.h"
#include "fakes/fake_staff_auth.h"

#include <QJsonArray>

#include <QRandomGenerator>

namespace kelvo::demo {

namespace {

const QString kUnauthenticated = QStringLiteral("Unauthenticated.");

FakeAnswer unauthenticated()
{
    return FakeAnswer::failure(kUnauthenticated, 401);
}

QString textField(const FakeRequest &request, const QString &key)
{
    return request.jsonObject().value(key).toString().trimmed();
}

// The enrolment answer's "data": a fresh token and the configuration beside it.
QJsonObject enrolment(DemoState &state)
{
    QJsonObject data = state.configuration();
    data.insert(QStringLiteral("token"), state.issueToken());
    return data;
}

} // namespace

QString DemoState::issueToken()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    const QString token = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex());
    tokens.insert(token);
    return token;
}

bool DemoState::isAuthorised(const FakeRequest &request) const
{
    const QString token = request.bearerToken().trimmed();
    return !token.isEmpty() && tokens.contains(token);
}

QJsonObject DemoState::configuration() const
{
    return loadJson(QStringLiteral("config"), siteAddress);
}

// POST {"activation_code", "device_id"}: the demo code enrols any device.
FakeAnswer kioskActivate(DemoState &state, const FakeRequest &request)
{
    if (textField(request, QStringLiteral("device_id")).isEmpty())
        return FakeAnswer::failure(QStringLiteral("A device id is required."), 422);
    if (textField(request, QStringLiteral("activation_code")) != state.activationCode)
        return FakeAnswer::failure(QStringLiteral("This activation code is not valid."), 422);
    return FakeAnswer::ok(enrolment(state));
}

// POST {"device_id"}: re-login after a rejected token. The demo accepts every device id, so a
// kiosk keeps its enrolment when the demo backend restarts and forgets its tokens.
FakeAnswer kioskAutoLogin(DemoState &state, const FakeRequest &request)
{
    if (textField(request, QStringLiteral("device_id")).isEmpty())
        return FakeAnswer::failure(QStringLiteral("Kiosk not found."), 404);
    return FakeAnswer::ok(enrolment(state));
}

// GET with the bearer token: the configuration.
FakeAnswer kioskConfig(DemoState &state, const FakeRequest &request)
{
    if (!state.isAuthorised(request))
        return unauthenticated();
    return FakeAnswer::ok(state.configuration());
}

const DemoMenu &DemoState::menu() const
{
    if (!m_menu) {
        auto menu = std::make_shared<DemoMenu>(loadJson(QStringLiteral("menu"), siteAddress));
        followBackOffice(*menu, *this); // back office block
        m_menu = menu;
    }
    return *m_menu;
}

// POST a problem report; the demo prints it.
FakeAnswer kioskReportError(DemoState &state, const FakeRequest &request)
{
    if (!state.isAuthorised(request))
        return unauthenticated();
    const QJsonObject report = request.jsonObject();
    qInfo().noquote() << "[demo] report" << report.value(QStringLiteral("error_type")).toString()
                      << "on" << report.value(QStringLiteral("current_screen")).toString() << ":"
                      << report.value(QStringLiteral("error_message")).toString();
    return FakeAnswer::ok(QJsonObject{{QStringLiteral("message"), QStringLiteral("Report received")}});
}

// POST {"app_version", "platform"}.
FakeAnswer kioskUpdateVersion(DemoState &state, const FakeRequest &request)
{
    if (!state.isAuthorised(request))
        return unauthenticated();
    return FakeAnswer::ok(QJsonObject{
        {QStringLiteral("app_version"), request.jsonObject().value(QStringLiteral("app_version"))}});
}

// POST {"pin", "role"}: the staff login. The PINs and the permissions are those of the demo
// configuration's kiosk record, so that a kiosk that learnt them from the configuration can also
// log in offline with the same PIN.
FakeAnswer controlPanelAuth(DemoState &state, const FakeRequest &request)
{
    if (!state.isAuthorised(request))
        return unauthenticated();
    const QJsonObject kiosk = state.configuration().value(QStringLiteral("kiosk")).toObject();
    FakeStaffAccounts accounts;
    accounts.token = request.bearerToken();
    accounts.adminPin = kiosk.value(QStringLiteral("admin_pin")).toString();
    accounts.staffPin = kiosk.value(QStringLiteral("staff_pin")).toString();
    accounts.adminPermissions = kiosk.value(QStringLiteral("admin_permissions"));
    accounts.staffPermissions = kiosk.value(QStringLiteral("staff_permissions"));
    return staffAuthAnswer(accounts, request);
}

// POST {"gateway", "status", "terminal_id"}: a payment provider's state, as the kiosk reports it.
FakeAnswer kioskUpdatePaymentStatus(DemoState &state, const FakeRequest &request)
{
    if (!state.isAuthorised(request))
        return unauthenticated();
    const QJsonObject body = request.jsonObject();
    return FakeAnswer::ok(QJsonObject{{QStringLiteral("gateway"), body.value(QStringLiteral("gateway"))},
                                      {QStringLiteral("status"), body.value(QStringLiteral("status"))}});
}

// ---- control panel: deactivation ----

// POST {} or {"activation_code"}: the kiosk leaves the demo. Its token stops working; activating
// again with the demo code enrols it anew.
FakeAnswer kioskDeactivate(DemoState &state, const FakeRequest &request)
{
    if (!state.isAuthorised(request))
        return unauthenticated();
    state.tokens.remove(request.bearerToken().trimmed());
    qInfo().noquote() << "[demo] kiosk deactivated";
    return FakeAnswer::ok(QJsonObject{{QStringLiteral("message"), QStringLiteral("Kiosk deactivated")}});
}

// ---- end control panel ----

namespace {

// "order_type" of a menu request: 1, 2 or 3; nothing for anything else.
std::optional<int> orderTypeOf(const FakeRequest &request)
{
    bool ok = false;
    const int orderType = request.query.queryItemValue(QStringLiteral("order_type")).toInt(&ok);
    if (!ok || !DemoMenu::isKnownOrderType(orderType))
        return std::nullopt;
    return orderType;
}

int intQuery(const FakeRequest &request, const QString &key, int fallback)
{
    bool ok = false;
    const int value = request.query.queryItemValue(key).toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

// GET ?order_type&per_page[&page][&category_id]: one page of a category, the first category of
// the order type without "category_id".
FakeAnswer menuCategoryItems(DemoState &state, const FakeRequest &request)
{
    if (!state.isAuthorised(request))
        return unauthenticated();
    const std::optional<int> orderType = orderTypeOf(request);
    if (!orderType)
        return FakeAnswer::failure(QStringLiteral("The order type is not valid."), 422);
    std::optional<QString> categoryId;
    if (request.query.hasQueryItem(QStringLiteral("category_id")))
        categoryId = request.query.queryItemValue(QStringLiteral("category_id"));
    const std::optional<QJsonObject> page =
        state.menu().categoryPage(*orderType, categoryId, intQuery(request, QStringLiteral("page"), 1),
                                  intQuery(request, QStringLiteral("per_page"), DemoMenu::kDefaultPerPage));
    if (!page)
        return FakeAnswer::failure(QStringLiteral("Category not found."), 404);
    return FakeAnswer::ok(*page);
}

// GET ?q&order_type: products and combos whose name or description holds the text.
FakeAnswer menuSearch(DemoState &state, const FakeRequest &request)
{
    if (!state.isAuthorised(request))
        return unauthenticated();
    const std::optional<int> orderType = orderTypeOf(request);
    if (!orderType)
        return FakeAnswer::failure(QStringLiteral("The order type is not valid."), 422);
    return FakeAnswer::ok(state.menu().search(*orderType, request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded)));
}

// POST {"name", "login_text_option"}: a new guest with a reference and the coupons on offer to
// guests.
FakeAnswer guestRegister(DemoState &state, const FakeRequest &request)
{
    if (!state.isAuthorised(request))
        return unauthenticated();
    const QString guestRef = QStringLiteral("GUEST-%1").arg(++state.guests, 5, 10, QLatin1Char('0'));
    const QJsonArray coupons{DemoState::coupons().constFirst().record};
    return FakeAnswer::ok(QJsonObject{{QStringLiteral("guest_ref"), guestRef},
                                      {QStringLiteral("name"), textField(request, QStringLiteral("name"))},
                                      {QStringLiteral("coupons"), coupons}});
}

QList<FakeCoupon> DemoState::coupons()
{
    auto coupon = [](const char *code, const char *type, const char *price, bool takeaway, bool dineIn,
                     bool delivery) {
        return QJsonObject{{QStringLiteral("coupon_code"), QString::fromLatin1(code)},
                           {QStringLiteral("coupon_type"), QString::fromLatin1(type)},
                           {QStringLiteral("coupon_price"), QString::fromLatin1(price)},
                           {QStringLiteral("allow_takeaway"), takeaway ? 1 : 0},
                           {QStringLiteral("allow_dine_in"), dineIn ? 1 : 0},
                           {QStringLiteral("allow_delivery"), delivery ? 1 : 0}};
    };
    QJsonObject pizza = coupon("PIZZA20", "percent", "20", true, true, true);
    pizza.insert(QStringLiteral("category_ids"), QJsonArray{11});
    QJsonObject food = coupon("FOOD3", "fixed", "3.00", true, false, true);
    food.insert(QStringLiteral("category_ids"), QJsonArray{});
    food.insert(QStringLiteral("exclude_category_ids"), QJsonArray{14});
    return {
        {coupon("WELCOME10", "percent", "10", true, true, false), {}},
        {coupon("SAVE5", "fixed", "5.00", true, true, true), {}},
        {pizza, {}},
        {food, {}},
        {coupon("SUMMER25", "percent", "25", true, true, true), QStringLiteral("This coupon has expired.")},
    };
}

// POST {"code"}: the demo coupons.
FakeAnswer menuVerifyCoupon(DemoState &state, const FakeRequest &request)
{
    if (!state.isAuthorised(request))
        return unauthenticated();
    return verifyCouponAnswer(DemoState::coupons(), request);
}

// POST {"item_ids"}?order_type: every product of the menu that is offered for the order type and
// not sold out.
FakeAnswer menuCheckAvailability(DemoState &state, const FakeRequest &request)
{
    if (!state.isAuthorised(request))
        return unauthenticated();
    const DemoMenu &menu = state.menu();
    return availabilityAnswer([&menu](qint64 id, int orderType) { return menu.isAvailable(id, orderType); },
                              request);
}

// ---- orders -------------------------------------------------------------------------------------

FakeOrderBook &DemoState::orderBook()
{
    if (!m_orders) {
        m_orders = std::make_shared<FakeOrderBook>();
        m_orders->setFirstNumber(101);
        QObject::connect(m_orders.get(), &FakeOrderBook::orderPlaced, [](const QString &number) {
            qInfo().noquote() << "[demo] order" << number << "placed";
        });
    }
    return *m_orders;
}

// POST the pending order log: {"log_id"}.
FakeAnswer kioskCreateOrderLog(DemoState &state, const FakeRequest &request)
{
    if (!state.isAuthorised(request))
        return unauthenticated();
    return state.orderBook().createOrderLog(request);
}

// PUT one event of an order log.
FakeAnswer kioskUpdateOrderLog(DemoState &state, const FakeRequest &request)
{
    if (!state.isAuthorised(request))
        return unauthenticated();
    return state.orderBook().updateOrderLog(request);
}

// POST an order: numbered from 101; the same "Idempotency-Key" gets the first answer again. An
// order above kOrderLimit is refused and not stored.
FakeAnswer kioskPlaceOrder(DemoState &state, const FakeRequest &request)
{
    if (!state.isAuthorised(request))
        return unauthenticated();
    if (request.jsonObject().value(QStringLiteral("total")).toDouble() > kOrderLimit)
        return FakeAnswer::failure(QString::fromUtf8(kOrderLimitText), 422);
    return state.orderBook().placeOrder(request);
}

void installRoutes(FakeBackend &backend, DemoState &state)
{
    struct Entry
    {
        const char *method;
        const char *path;
        FakeAnswer (*answer)(DemoState &, const FakeRequest &);
    };
    static constexpr Entry kRoutes[] = {
        {"POST", "kiosk/activate", kioskActivate},
        {"POST", "kiosk/auto-login", kioskAutoLogin},
        {"GET", "kiosk/config", kioskConfig},
        {"POST", "kiosk/report-error", kioskReportError},
        {"POST", "kiosk/update-version", kioskUpdateVersion},
        {"POST", "kiosk/update-payment-status", kioskUpdatePaymentStatus},
        {"POST", "kiosk/deactivate", kioskDeactivate}, // control panel
        {"GET", "menu/category-items", menuCategoryItems},
        {"GET", "menu/search", menuSearch},
        {"POST", "control-panel/auth", controlPanelAuth},
        {"POST", "guest/register", guestRegister},
        {"POST", "menu/verify-coupon", menuVerifyCoupon},
        {"POST", "menu/check-availability", menuCheckAvailability},
        // orders
        {"POST", "kiosk/create-order-log", kioskCreateOrderLog},
        {"PUT", "kiosk/update-order-log/*", kioskUpdateOrderLog},
        {"POST", "kiosk/place-order", kioskPlaceOrder},
    };
    for (const Entry &e : kRoutes) {
        backend.on(e.method, QString::fromLatin1(e.path),
                   [&state, fn = e.answer](const FakeRequest &request) { return fn(state, request); });
    }

    // ---- Staff prints ---------------------------------------------------------------------------
    // The day's order logs that the printed daily report lists (demo_order_logs.cpp).
    backend.on("GET", QString::fromLatin1(kFakeOrderLogsPath), [&state](const FakeRequest &request) {
        if (!state.isAuthorised(request))
            return unauthenticated();
        return orderLogsAnswer(demoOrderLogs(QDate::currentDate()), request);
    });
    // ---- end of staff prints ----------------------------------------------------------------------
}

} // namespace kelvo::demo
