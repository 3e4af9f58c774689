/*
 * Checks how KioskConfig turns a backend configuration into kiosk state: values read from JSON,
 * change signals, payment readiness, permissions, image URLs and the choice of backend address.
 * Fixtures pass from short JSON text through json() into KioskConfig::initialize(), and results
 * are read back by static getters or, in the big table, by field name. KioskConfig and
 * KioskStorage hold shared static state, so each test and each data row starts with a reset of
 * KioskConfig. The address tests reset again and prepare their sources before the first call of
 * siteAddress(), because the answer is kept from then on.
 */
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "support/log_capture.h"

#include <QJsonDocument>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace kelvo;

namespace {

// init() sets this address before each test, so the expected image URLs in the tables can be built
// from it. It equals the address expected when no source gives a usable one.
const QString kSite = QStringLiteral("http://127.0.0.1:8787");

// Fixtures are written with single quotes, so that they read well inside C++ strings.
QJsonObject json(const char *text)
{
    // Each single quote becomes a double quote, so a fixture value cannot hold an apostrophe. The
    // bytes otherwise reach fromJson() unchanged, and that reads UTF-8, which the currency rows
    // with £, € and ¥ depend on.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text).replace('\'', '"'), &error);
    // A JSON array or broken text ends the whole run here, because a bad fixture says nothing
    // about the code under test. An empty text fails too, so callers must not pass one; "{}" is
    // fine.
    if (!doc.isObject())
        qFatal("bad fixture JSON: %s (%s)", text, qPrintable(error.errorString()));
    return doc.object();
}

// Every value a configuration can set, by name, so that one table covers them all.
QVariant field(const QString &name)
{
    // These values are read through static getters and not through the property system. testMode
    // comes from KioskStorage, which lets a table row check what initialize() writes outside
    // KioskConfig. A name found here is taken before a property of the same name.
    static const QHash<QString, std::function<QVariant()>> plain = {
        {QStringLiteral("dojoApiKey"), [] { return QVariant(KioskConfig::dojoApiKey()); }},
        {QStringLiteral("dojoResellerId"), [] { return QVariant(KioskConfig::dojoResellerId()); }},
        {QStringLiteral("teyaClientId"), [] { return QVariant(KioskConfig::teyaClientId()); }},
        {QStringLiteral("teyaClientSecret"), [] { return QVariant(KioskConfig::teyaClientSecret()); }},
        {QStringLiteral("worldpayEnvironment"), [] { return QVariant(KioskConfig::worldpayEnvironment()); }},
        {QStringLiteral("worldpayPaypointRef"), [] { return QVariant(KioskConfig::worldpayPaypointRef()); }},
        {QStringLiteral("testMode"), [] { return QVariant(KioskStorage::testMode()); }},
    };
    if (plain.contains(name))
        return plain.value(name)();
    // Any other name is looked up as a Qt property of the singleton. A misspelt field name stops
    // the run instead of giving an invalid QVariant that could be mistaken for a wrong result.
    const QMetaObject *mo = KioskConfig::instance()->metaObject();
    const int index = mo->indexOfProperty(name.toLatin1().constData());
    if (index < 0)
        qFatal("no such configuration field: %s", qPrintable(name));
    return mo->property(index).read(KioskConfig::instance());
}

// Builds one expected entry of the orderTypes map. Both keys are present even for a disabled type
// without an image, so the map comparisons in the tests need the full shape.
QVariantMap orderType(bool enabled, const QString &image = {})
{
    return {{QStringLiteral("enabled"), enabled}, {QStringLiteral("image"), image}};
}

} // namespace

// Qt Test runs each private slot as a test and feeds a slot from the one with the same name plus
// _data. QCOMPARE and QVERIFY return from the slot on failure, so cleanup that must happen in any
// case has to stand before them.
class TestKioskConfig : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before every data row, so no row
    // sees the configuration of the row above it.
    void init()
    {
        // The reset comes first and the address second, since the reset also drops the site
        // address; the address tests use it for just that. With the address set here, the
        // environment and settings file of the machine do not affect the image URLs.
        KioskConfig::resetForTests();
        KioskConfig::setSiteAddress(kSite);
    }

    // One configuration (optionally after an earlier one) and the value it leaves in one field.
    void appliesKeys_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QVariant>("expected");

        // An empty 'before' means that no earlier configuration is applied, which differs from
        // "{}", a configuration that is applied and can clear values. Rows named "keeps" or
        // "clears" use 'before' to set a value that the second configuration must leave or remove.
        auto row = [](const char *name, const char *before, const char *config, const char *field,
                       const QVariant &expected) {
            QTest::newRow(name) << QByteArray(before) << QByteArray(config) << QString::fromLatin1(field) << expected;
        };

        // Where the kiosk's keys live.
        row("data.kiosk", "", "{'data':{'kiosk':{'name':'Nested'}}}", "kioskName", QStringLiteral("Nested"));
        // The kiosk's keys are found in data.kiosk, in data itself, in a top-level kiosk or in the
        // plain map. If data is not an object it is passed over, so {'data':'x','name':'Outer'}
        // gives "Outer".
        row("data flat", "", "{'data':{'name':'Flat'}}", "kioskName", QStringLiteral("Flat"));
        row("top-level kiosk", "", "{'kiosk':{'name':'Top'}}", "kioskName", QStringLiteral("Top"));
        row("plain map", "", "{'name':'Plain'}", "kioskName", QStringLiteral("Plain"));
        row("data not an object", "", "{'data':'x','name':'Outer'}", "kioskName", QStringLiteral("Outer"));
        row("name trimmed", "", "{'name':'  Spaced  '}", "kioskName", QStringLiteral("Spaced"));
        row("number as name", "", "{'name':42}", "kioskName", QStringLiteral("42"));
        // A missing name and one that is blank after trimming are treated alike: the earlier "Old"
        // stays. Other fields, such as the logo, are removed when absent, so the rule must be
        // looked up for each field.
        row("missing name keeps", "{'name':'Old'}", "{'data':{}}", "kioskName", QStringLiteral("Old"));
        row("empty name keeps", "{'name':'Old'}", "{'name':'  '}", "kioskName", QStringLiteral("Old"));
        // The branch inside data wins over one beside it, hence B1. The next row shows the outer
        // branch being used when data has none.
        row("branch from data", "", "{'data':{'branch':{'name':'B1'}},'branch':{'name':'B2'}}", "branchName",
            QStringLiteral("B1"));
        row("branch from map", "", "{'data':{},'branch':{'name':'B2'}}", "branchName", QStringLiteral("B2"));
        row("vendor name", "", "{'vendor':{'name':'V'}}", "vendorName", QStringLiteral("V"));

        // Brand colour.
        row("colour 6 digits", "", "{'brand_color':'#112233'}", "brandColor", QColor::fromRgba(0xFF112233));
        // Eight digits are read with the alpha first: 80112233 is alpha 0x80 and colour 112233.
        // Six digits get full alpha, as in 0xFF112233.
        row("colour 8 digits", "", "{'brand_color':'#80112233'}", "brandColor", QColor::fromRgba(0x80112233));
        row("colour without #", "", "{'brand_color':' aabbcc '}", "brandColor", QColor::fromRgba(0xFFAABBCC));
        // Every # is taken out, not just a leading one, before the digits are counted: "##a#bbcc1"
        // becomes "abbcc1", which has six digits and is valid.
        row("colour every # removed", "", "{'brand_color':'##a#bbcc1'}", "brandColor", QColor::fromRgba(0xFFABBCC1));
        // Three-digit shorthand is not expanded. The text is rejected and the colour stays at the
        // value a reset leaves, as it does in the next two rows.
        row("colour 3 digits", "", "{'brand_color':'#123'}", "brandColor", QColor::fromRgba(0xFFF97316));
        row("colour not hex", "", "{'brand_color':'#12345G'}", "brandColor", QColor::fromRgba(0xFFF97316));
        // "+12345" has the right length, and a number parser could accept the sign. The row makes
        // sure that the characters themselves must be hex digits.
        row("colour signed", "", "{'brand_color':'+12345'}", "brandColor", QColor::fromRgba(0xFFF97316));
        row("bad colour keeps previous", "{'brand_color':'#010203'}", "{'brand_color':'red'}", "brandColor",
            QColor::fromRgba(0xFF010203));

        // Currency symbol.
        row("currency_symbol", "", "{'currency_symbol':'£'}", "currencySymbol", QStringLiteral("£"));
        row("currency", "", "{'currency':'€'}", "currencySymbol", QStringLiteral("€"));
        // An empty currency_symbol counts as present, so the search stops there and the € under
        // 'currency' is not used. Being empty, it changes nothing either, and the earlier £
        // remains.
        row("empty symbol does not fall through", "{'currency':'£'}",
            "{'data':{'currency_symbol':'','currency':'€'}}", "currencySymbol", QStringLiteral("£"));
        row("top level when kiosk has none", "", "{'data':{'kiosk':{}},'currency':'$'}", "currencySymbol",
            QStringLiteral("$"));
        // The branch's symbol takes precedence over the kiosk's, so ¥ replaces £. An empty branch
        // symbol, in the next row, leaves the kiosk's one standing.
        row("branch overrides", "", "{'data':{'currency_symbol':'£','branch':{'currency_symbol':'¥'}}}",
            "currencySymbol", QStringLiteral("¥"));
        row("empty branch symbol keeps kiosk", "", "{'data':{'currency':'£','branch':{'currency_symbol':''}}}",
            "currencySymbol", QStringLiteral("£"));

        // Login options and greeting.
        row("guest_user yes", "", "{'login_type':{'guest_user':'yes'}}", "guestUserEnabled", true);
        // Once login_type is present, a flag missing from it becomes false; it does not keep its
        // earlier true.
        row("login_user absent", "{'login_type':{'login_user':true}}", "{'login_type':{'guest_user':1}}",
            "loginUserEnabled", false);
        row("flat guest flag", "", "{'guest_user_enabled':'TRUE'}", "guestUserEnabled", true);
        // The flat flags count only when there is no login_type at all. Even an empty login_type
        // object switches them off, so the 1 here has no effect.
        row("flat flag ignored with login_type", "", "{'login_type':{},'guest_user_enabled':1}",
            "guestUserEnabled", false);
        row("greeting", "", "{'login_type':{'guest_login_text':' Hi there '}}", "guestLoginText",
            QStringLiteral("Hi there"));
        row("empty greeting keeps", "", "{'login_type':{'guest_login_text':''}}", "guestLoginText",
            QStringLiteral("Hello Guest"));

        // Image URLs.
        row("logo relative", "", "{'logo':'uploads/logo.png'}", "logo", kSite + "/kiosk/uploads/logo.png");
        // All leading slashes go before the path is joined to the site address.
        // "//uploads/logo.png" is therefore a path on the backend and not a URL with another host.
        row("logo leading slashes", "", "{'logo':'//uploads/logo.png'}", "logo", kSite + "/kiosk/uploads/logo.png");
        row("logo absolute", "", "{'logo':' https://cdn.example/l.png '}", "logo",
            QStringLiteral("https://cdn.example/l.png"));
        row("logo capital scheme is a path", "", "{'logo':'HTTPS://cdn/l.png'}", "logo",
            kSite + "/kiosk/HTTPS://cdn/l.png");
        // An absent or blank logo removes the old one, so a logo deleted on the backend also
        // disappears from the kiosk.
        row("logo absent removes", "{'logo':'a.png'}", "{'name':'x'}", "logo", QString());
        row("logo blank removes", "{'logo':'a.png'}", "{'logo':'  '}", "logo", QString());
        row("bg_portrait", "", "{'bg_portrait':'p.png'}", "portraitBg", kSite + "/kiosk/p.png");
        // null counts as missing and lets background_image step in. An empty string, in the next
        // row, counts as given: it ends the search and leaves the portrait background empty.
        row("background_image fallback", "", "{'bg_portrait':null,'background_image':'b.png'}", "portraitBg",
            kSite + "/kiosk/b.png");
        row("empty bg_portrait does not fall through", "", "{'bg_portrait':'','background_image':'b.png'}",
            "portraitBg", QString());
        row("bg_landscape absent clears", "{'bg_landscape':'l.png'}", "{}", "landscapeBg", QString());

        // Screensavers.
        row("screensavers portrait only: portrait", "", "{'screensavers':{'portrait':'p.mp4'}}",
            "portraitScreensaver", kSite + "/kiosk/p.mp4");
        // A screensavers object sets both orientations. With portrait alone given, the landscape
        // video left by the earlier configuration is cleared.
        row("screensavers portrait only: landscape cleared", "{'screensaver_video':'v.mp4'}",
            "{'screensavers':{'portrait':'p.mp4'}}", "landscapeScreensaver", QString());
        row("screensaver_video both", "", "{'screensaver_video':'v.mp4'}", "landscapeScreensaver",
            kSite + "/kiosk/v.mp4");
        row("screensaver fallback", "", "{'screensaver':'s.mp4'}", "portraitScreensaver", kSite + "/kiosk/s.mp4");
        // An empty screensaver_video blocks the fallback to 'screensaver' but does not clear
        // anything, so v.mp4 survives and s.mp4 is ignored. An empty bg_portrait behaves
        // differently and gives an empty value.
        row("empty screensaver_video keeps", "{'screensaver_video':'v.mp4'}",
            "{'screensaver_video':'','screensaver':'s.mp4'}", "portraitScreensaver", kSite + "/kiosk/v.mp4");

        // Payment settings.
        row("payment methods: objects only", "", "{'payment_methods':[{'id':1},'x',3,{'id':2}]}",
            "paymentMethods", QVariantList{QVariantMap{{"id", 1}}, QVariantMap{{"id", 2}}});
        // A payment_methods value that is not a list leaves the earlier list in place. Inside a
        // list, entries that are not objects are dropped and the rest keep their order.
        row("payment methods not a list keeps", "{'payment_methods':[{'id':1}]}", "{'payment_methods':{}}",
            "paymentMethods", QVariantList{QVariantMap{{"id", 1}}});
        // This flag is read more strictly than the login flags: the number 1, the text "1" and
        // true switch it on, while the text "true" and the number 2 do not. The flat guest flag
        // above accepts "TRUE".
        row("test flag text true", "", "{'is_test_payment_enabled':'true'}", "isTestPaymentEnabled", false);
        row("test flag text 1", "", "{'is_test_payment_enabled':'1'}", "isTestPaymentEnabled", true);
        row("test flag number 1", "", "{'is_test_payment_enabled':1}", "isTestPaymentEnabled", true);
        row("test flag bool", "", "{'is_test_payment_enabled':true}", "isTestPaymentEnabled", true);
        row("test flag number 2", "", "{'is_test_payment_enabled':2}", "isTestPaymentEnabled", false);
        row("test flag absent clears", "{'is_test_payment_enabled':1}", "{}", "isTestPaymentEnabled", false);
        // The flag is also written to KioskStorage. The row after this one checks that a later 0
        // clears it there too, so the two do not drift apart.
        row("test flag sets storage test mode", "", "{'is_test_payment_enabled':1}", "testMode", true);
        row("storage test mode cleared", "{'is_test_payment_enabled':1}", "{'is_test_payment_enabled':0}",
            "testMode", false);
        row("test config object", "", "{'test_payment_config':{'dojo_api_key':'k'}}", "testPaymentConfig",
            QVariantMap{{"dojo_api_key", "k"}});
        // The test settings may arrive as JSON text inside the JSON. The triple backslashes leave
        // \" in the fixture, which the outer parse turns into plain quotes, so the inner text is
        // {"teya_client_id":"t"}.
        row("test config text", "", "{'test_payment_config':'{\\\"teya_client_id\\\":\\\"t\\\"}'}", "testPaymentConfig",
            QVariantMap{{"teya_client_id", "t"}});
        // Text that does not parse gives an empty map and does not keep the old one, so old test
        // keys do not stay in use behind a broken setting. A list is treated the same way.
        row("test config unparsable", "{'test_payment_config':{'a':1}}", "{'test_payment_config':'{oops'}",
            "testPaymentConfig", QVariantMap());
        row("test config list", "", "{'test_payment_config':[1]}", "testPaymentConfig", QVariantMap());

        // Integration and provider keys.
        row("printer ip", "", "{'integration':{'printer_ip':' 10.0.0.5 '}}", "printerIp", QStringLiteral("10.0.0.5"));
        row("printer port number", "", "{'integration':{'printer_port':9100}}", "printerPort", QStringLiteral("9100"));
        // Provider keys outlive a configuration that has no integration object, and an empty key,
        // in the next row, does not erase a stored one.
        row("integration absent keeps", "{'integration':{'dojo_api_key':'d1'}}", "{}", "dojoApiKey",
            QStringLiteral("d1"));
        row("empty integration key keeps", "{'integration':{'teya_client_id':'t1'}}",
            "{'integration':{'teya_client_id':''}}", "teyaClientId", QStringLiteral("t1"));
        // When a key stands both in integration and directly in the kiosk's map, the kiosk's own
        // value is used: "k", not "i".
        row("kiosk-level key wins", "", "{'integration':{'dojo_api_key':'i'},'dojo_api_key':'k'}", "dojoApiKey",
            QStringLiteral("k"));
        row("worldpay environment", "", "{'integration':{'worldpay_environment':'prod'}}", "worldpayEnvironment",
            QStringLiteral("prod"));
        // Outside integration this key is ignored, unlike dojo_api_key, so the field stays empty.
        row("worldpay only from integration", "", "{'worldpay_paypoint_ref':'k'}", "worldpayPaypointRef", QString());

        // Order types.
        row("order types only delivery", "", "{'order_types':{'delivery':{'enabled':'yes'}}}", "orderTypes",
            QVariantMap{{"dine_in", orderType(false)}, {"takeaway", orderType(false)}, {"delivery", orderType(true)}});
        // An order_types object decides all three entries: a type it leaves out is disabled,
        // including dine_in, which is enabled by default. Without the object, as in the next row,
        // the defaults stay.
        row("order type image", "", "{'order_types':{'takeaway':{'enabled':1,'image':'/t.png'}}}", "orderTypes",
            QVariantMap{{"dine_in", orderType(false)}, {"takeaway", orderType(true, kSite + "/kiosk/t.png")},
                        {"delivery", orderType(false)}});
        row("order types absent keeps default", "", "{}", "orderTypes",
            QVariantMap{{"dine_in", orderType(true)}, {"takeaway", orderType(true)}, {"delivery", orderType(false)}});

        // Branch details.
        row("timezone", "", "{'branch':{'timezone':'Europe/London'}}", "branchTimezone",
            QStringLiteral("Europe/London"));
        row("opening hours", "", "{'branch':{'shop_opening_hours':[{'day':'mon'},null]}}", "shopOpeningHours",
            QVariantList{QVariantMap{{"day", "mon"}}});
        row("branch not an object", "{'branch':{'name':'Kept'}}", "{'branch':'x'}", "branchName",
            QStringLiteral("Kept"));

        // Opening state.
        row("is_open 1", "{'branch':{'is_open':0}}", "{'branch':{'is_open':1}}", "kioskClosed", false);
        // The opening state is strict about types. The number 1 and true mean open, while 0, false
        // and even the texts "1" and "true" mean closed.
        row("is_open true", "{'branch':{'is_open':0}}", "{'branch':{'is_open':true}}", "kioskClosed", false);
        row("is_open 0", "", "{'branch':{'is_open':0}}", "kioskClosed", true);
        row("is_open false", "", "{'branch':{'is_open':false}}", "kioskClosed", true);
        row("is_open text 1", "", "{'branch':{'is_open':'1'}}", "kioskClosed", true);
        row("is_open text true", "", "{'branch':{'is_open':'true'}}", "kioskClosed", true);
        // An absent or null is_open leaves the state alone, so a kiosk that was closed stays
        // closed until a configuration says otherwise.
        row("is_open absent keeps", "{'branch':{'is_open':0}}", "{'branch':{}}", "kioskClosed", true);
        row("is_open null keeps", "{'branch':{'is_open':0}}", "{'branch':{'is_open':null}}", "kioskClosed", true);

        // Statuses.
        row("kiosk status absent", "{'status':0}", "{}", "kioskStatus", 1);
        // The text "0" counts as the number 0. Text that is no whole number gives 1, and so does
        // "0.0" below, although its value is zero.
        row("kiosk status text 0", "", "{'status':'0'}", "kioskInactive", true);
        row("kiosk status not a number", "", "{'status':'off'}", "kioskStatus", 1);
        row("kiosk status decimal text", "", "{'status':'0.0'}", "kioskStatus", 1);
        row("branch status 0", "", "{'branch':{'status':0}}", "kioskInactive", true);
        row("vendor status text 0", "", "{'vendor':{'status':' 0 '}}", "kioskInactive", true);
        // The branch status is remembered when the branch object lacks one, so the kiosk stays
        // inactive. The kiosk's own status differs: when absent it goes back to 1.
        row("branch without status keeps 0", "{'branch':{'status':0}}", "{'branch':{'name':'B'}}",
            "kioskInactive", true);
        row("branch status 1 clears", "{'branch':{'status':0}}", "{'branch':{'status':1}}", "kioskInactive",
            false);
        // Only 0 makes the kiosk inactive; other numbers, such as 2, do not, whether they stand at
        // kiosk, branch or vendor.
        row("status 2 is not inactive", "", "{'status':2,'branch':{'status':2},'vendor':{'status':2}}",
            "kioskInactive", false);
        // The number is too large for an integer type, so it falls back to 1 like any other
        // unusable text and does not wrap round to some other status.
        row("huge status", "", "{'status':'99999999999999999999'}", "kioskStatus", 1);
    }

    void appliesKeys()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, config);
        QFETCH(QString, fieldName);
        QFETCH(QVariant, expected);

        // The empty text has to be skipped, because json() would end the run on it. Both
        // configurations go through the same initialize() call, so the second meets the state the
        // first has left.
        if (!before.isEmpty())
            KioskConfig::initialize(json(before.constData()));
        KioskConfig::initialize(json(config.constData()));

        const QVariant actual = field(fieldName);
        // Colours are compared by their 8-bit channels with alpha, so the way a QColor stores them
        // inside does not matter. Texts are compared as strings, which makes a null and an empty
        // QString equal; the expected QString() of the "removes" rows relies on that.
        if (expected.typeId() == QMetaType::QColor)
            QCOMPARE(actual.value<QColor>().rgba(), expected.value<QColor>().rgba());
        else if (expected.typeId() == QMetaType::QString)
            QCOMPARE(actual.toString(), expected.toString());
        else
            QCOMPARE(actual, expected);
    }

    // An order type entry that is not an object used to stop the application half way, so a
    // closed or switched-off branch kept taking orders. It now counts as disabled and the rest
    // of the configuration still applies.
    void malformedOrderTypeStillAppliesStatuses()
    {
        // The spies are created after init(), so signals sent by the reset are not counted and the
        // totals below belong to this one application.
        QSignalSpy closed(KioskConfig::instance(), &KioskConfig::kioskClosedChanged);
        QSignalSpy inactive(KioskConfig::instance(), &KioskConfig::kioskInactiveChanged);
        KioskConfig::initialize(json("{'data':{ 'kiosk':{'name':'K','order_types':{'dine_in':'yes','takeaway':{'enabled':true},'delivery':[1]}}, 'branch':{'is_open':0,'status':0,'name':'Branch'}, 'vendor':{'status':1,'name':'Vendor'}}}"));

        // dine_in is false here although its default is true, so the text 'yes' in place of an
        // object was read as disabled and not skipped. The list under delivery gives the same
        // result.
        QCOMPARE(KioskConfig::orderTypes(),
                 (QVariantMap{{"dine_in", orderType(false)}, {"takeaway", orderType(true)}, {"delivery", orderType(false)}}));
        QVERIFY(KioskConfig::kioskClosed());
        QVERIFY(KioskConfig::kioskInactive());
        QCOMPARE(KioskConfig::branchName(), QStringLiteral("Branch"));
        QCOMPARE(KioskConfig::vendorName(), QStringLiteral("Vendor"));
        QCOMPARE(KioskConfig::configUpdated(), 1);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(inactive.count(), 1);
    }

    // Values of the wrong type never stop an application either.
    void wrongTypesEverywhereStillCount()
    {
        // Nearly every key gets a type it cannot use. The application must still run to its end,
        // which the count of 1 shows, and unusable values must leave a kiosk that is active and
        // has the default colour.
        KioskConfig::initialize(json("{'data':{'kiosk':{ 'brand_color':[1],'currency_symbol':{},'login_type':'x','logo':{},'screensavers':[], 'payment_methods':'x','integration':[],'order_types':'x','status':{}}, 'branch':[],'vendor':7}}"));
        QCOMPARE(KioskConfig::configUpdated(), 1);
        QCOMPARE(KioskConfig::kioskStatus(), 1);
        QVERIFY(!KioskConfig::kioskInactive());
        QCOMPARE(KioskConfig::brandColor().rgba(), KioskConfig::kDefaultBrandColor);
    }

    void rawConfigAndCount()
    {
        QVERIFY(!KioskConfig::hasRawConfig());
        const QJsonObject config = json("{'data':{'name':'K'}}");
        KioskConfig::initialize(config);
        KioskConfig::initialize(config);
        // The count goes up with every application, even when nothing has changed. It tells
        // listeners that a configuration came in, not that a value differs.
        QCOMPARE(KioskConfig::configUpdated(), 2);
        QVERIFY(KioskConfig::hasRawConfig());
        // The raw configuration is kept as received, with its data wrapper, in both the JSON and
        // the map form.
        QCOMPARE(KioskConfig::rawConfigJson(), config);
        QCOMPARE(KioskConfig::rawConfig().value("data").toMap().value("name").toString(), QStringLiteral("K"));
    }

    void initializeFromVariantMap()
    {
        // The QVariantMap overload must give the same result as the JSON one, including the nested
        // lookup and the integer status.
        KioskConfig::initialize(QVariantMap{{"data", QVariantMap{{"kiosk", QVariantMap{{"name", "V"}, {"status", 0}}}}}});
        QCOMPARE(KioskConfig::kioskName(), QStringLiteral("V"));
        QVERIFY(KioskConfig::kioskInactive());
    }

    // Reapplying the same configuration notifies only the count.
    void notifiersEmitOnlyOnChange()
    {
        const QJsonObject config = json("{'data':{'kiosk':{'brand_color':'#112233','logo':'l.png','name':'K', 'bg_portrait':'p.png','bg_landscape':'l.png','screensavers':{'portrait':'a','landscape':'b'}, 'login_type':{'guest_login_text':'Hi'},'integration':{'printer_ip':'1.2.3.4','printer_port':'9100'}, 'order_types':{'dine_in':{'enabled':1}},'status':1},'branch':{'is_open':0,'status':0}}}");
        KioskConfig *k = KioskConfig::instance();
        const QMetaObject *mo = k->metaObject();
        QList<QSharedPointer<QSignalSpy>> spies;
        QStringList names;
        // Starting at propertyOffset() skips the properties inherited from QObject, such as
        // objectName.
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            // The count's signal is left out because it must fire on both applications; it gets
            // its own spy below.
            if (!p.hasNotifySignal() || p.notifySignal().name() == "configUpdatedChanged")
                continue;
            // Several properties may share one notify signal. One spy per signal name is enough,
            // and the names list keeps the same order as the spies so that one index serves both.
            if (names.contains(QString::fromLatin1(p.notifySignal().name())))
                continue;
            names << QString::fromLatin1(p.notifySignal().name());
            // QSignalSpy is a QObject and cannot be copied, so the list holds shared pointers.
            spies << QSharedPointer<QSignalSpy>::create(k, p.notifySignal());
        }
        QSignalSpy count(k, &KioskConfig::configUpdatedChanged);

        // The spies add up over both applications. The totals after the first are saved in
        // 'first', and after the second they must be unchanged. For example, logoChanged stands at
        // 1 and must still be 1.
        KioskConfig::initialize(config);
        QMap<QString, int> first;
        for (int i = 0; i < spies.size(); ++i)
            first[names[i]] = int(spies[i]->count());
        KioskConfig::initialize(config);

        // Comparing name and count as a pair makes a failure show which signal fired again.
        for (int i = 0; i < spies.size(); ++i)
            QCOMPARE(qMakePair(names[i], int(spies[i]->count())), qMakePair(names[i], first[names[i]]));
        QCOMPARE(count.count(), 2);
        // The first application changed these.
        for (const char *changed : {"brandColorChanged", "logoChanged", "kioskNameChanged", "orderTypesChanged",
                                    "kioskClosedChanged", "kioskInactiveChanged", "printerIpChanged",
                                    "portraitScreensaverChanged", "guestLoginTextChanged"})
            QVERIFY2(first.value(QString::fromLatin1(changed)) == 1, changed);
        // These signals are not driven by a configuration, so applying one must not send them.
        QCOMPARE(first.value("internetOfflineChanged"), 0);
        QCOMPARE(first.value("sessionExpiredChanged"), 0);
    }

    // Every notified property: writing the value it has is silent, a new value notifies once.
    void settersEmitOnlyOnChange()
    {
        KioskConfig *k = KioskConfig::instance();
        const QMetaObject *mo = k->metaObject();
        int checked = 0;
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            if (!p.isWritable())
                continue;
            // A new value must differ from the present one or no signal is due. Flipping the bool
            // and adding 1 to the int ensures that, whatever the current value is.
            QVariant next;
            switch (p.typeId()) {
            case QMetaType::QColor: next = QColor(Qt::darkCyan); break;
            case QMetaType::QString: next = QStringLiteral("changed"); break;
            case QMetaType::Bool: next = !p.read(k).toBool(); break;
            case QMetaType::Int: next = p.read(k).toInt() + 1; break;
            case QMetaType::QVariantMap: next = QVariantMap{{"x", 1}}; break;
            // A writable property of a type not listed here fails the test by name, so a new type
            // needs its own case above.
            default: QFAIL(p.name());
            }
            QSignalSpy spy(k, p.notifySignal());
            QVERIFY(p.write(k, p.read(k)));
            QCOMPARE(spy.count(), 0);
            // The value is written twice: the first write must notify and the second must be
            // silent, which together give exactly 1.
            QVERIFY(p.write(k, next));
            QVERIFY(p.write(k, next));
            QVERIFY2(spy.count() == 1, p.name());
            QCOMPARE(p.read(k), next);
            ++checked;
        }
        // The number guards against a loop that quietly checks too little. It has to be raised or
        // lowered when writable properties are added or removed.
        QCOMPARE(checked, 18);
    }

    // The shell sees the store-closed change before the inactive change.
    void statusNotifiersFollowRowOrder()
    {
        // The three handlers write to one shared list, so their order can be seen; separate spies
        // would give counts but no order. The count has to come last, so that whoever listens to
        // it finds the statuses already updated.
        QStringList order;
        connect(KioskConfig::instance(), &KioskConfig::kioskClosedChanged, this, [&] { order << "closed"; });
        connect(KioskConfig::instance(), &KioskConfig::kioskInactiveChanged, this, [&] { order << "inactive"; });
        connect(KioskConfig::instance(), &KioskConfig::configUpdatedChanged, this, [&] { order << "count"; });
        KioskConfig::initialize(json("{'branch':{'is_open':0},'status':0}"));
        // The handlers capture the local list by reference, while the singleton and the test
        // object live on. They must be disconnected before QCOMPARE, which may return early, or a
        // later signal would write to a list that is gone.
        disconnect(KioskConfig::instance(), nullptr, this, nullptr);
        QCOMPARE(order, (QStringList{"closed", "inactive", "count"}));
    }

    void onlinePaymentMethods_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QStringList>("methods");

        QTest::newRow("none") << QByteArray("{}") << false << QStringList();
        QTest::newRow("methods list") << QByteArray("{'payment_methods':[{'name':'Online','methods':['dojo','teya']}]}")
                                      << true << QStringList{"dojo", "teya"};
        QTest::newRow("id 2 with method") << QByteArray("{'payment_methods':[{'id':2,'method':'worldpay'}]}") << true
                                          << QStringList{"worldpay"};
        // The id has to be the number 2; the text "2" is not accepted. The name must match
        // "Online" in exactly that spelling.
        QTest::newRow("id text 2 is not online") << QByteArray("{'payment_methods':[{'id':'2','method':'dojo'}]}")
                                                 << false << QStringList();
        QTest::newRow("name case matters") << QByteArray("{'payment_methods':[{'name':'online','method':'dojo'}]}")
                                           << false << QStringList();
        // The first online entry with a methods list decides, even if the list is empty, so teya
        // in the second entry is not reached. An empty single 'method', in the next row, lets the
        // search go on.
        QTest::newRow("empty list ends the search")
            << QByteArray("{'payment_methods':[{'name':'Online','methods':[]},{'name':'Online','method':'teya'}]}")
            << true << QStringList();
        QTest::newRow("empty method goes on")
            << QByteArray("{'payment_methods':[{'name':'Online','method':''},{'id':2,'method':'teya'}]}") << true
            << QStringList{"teya"};
        QTest::newRow("counter only") << QByteArray("{'payment_methods':[{'id':1,'name':'Counter'}]}") << false
                                      << QStringList();
        // In test mode the methods come from the test keys that are filled in, so the dojo in
        // payment_methods is ignored. Whether online payment is enabled still follows
        // payment_methods, which is why it is true here and false in the next row.
        QTest::newRow("test mode: worldpay code only")
            << QByteArray("{'is_test_payment_enabled':1,'test_payment_config':{'worldpay_activation_code':'A'}, 'payment_methods':[{'name':'Online','methods':['dojo']}]}")
            << true << QStringList{"worldpay"};
        // The order of the result is fixed as dojo, teya, worldpay, although the keys stand the
        // other way round in the text. For Worldpay the environment alone is enough, as the
        // activation code was above.
        QTest::newRow("test mode: all three in order")
            << QByteArray("{'is_test_payment_enabled':'1','test_payment_config': '{\\\"worldpay_environment\\\":\\\"test\\\",\\\"teya_client_id\\\":\\\"t\\\",\\\"dojo_api_key\\\":\\\"d\\\"}'}")
            << false << QStringList{"dojo", "teya", "worldpay"};
        // A key made of spaces counts as missing.
        QTest::newRow("test mode: blank keys") << QByteArray("{'is_test_payment_enabled':1,'test_payment_config':{'dojo_api_key':' '}}")
                                               << false << QStringList();
    }

    void onlinePaymentMethods()
    {
        QFETCH(QByteArray, config);
        QFETCH(bool, online);
        QFETCH(QStringList, methods);
        KioskConfig::initialize(json(config.constData()));
        QCOMPARE(KioskConfig::isOnlinePaymentEnabled(), online);
        QCOMPARE(KioskConfig::onlinePaymentMethods(), methods);
    }

    // The one card-payment readiness rule (start-up screen, control panel back rule, checkout).
    void cardPaymentReadiness_data()
    {
        // 'stored' may also hold the word named, which puts worldpay in the methods list of the
        // online entry. 'provider' and 'ready' are separate answers: a provider can be set up
        // while card payment is still not ready.
        QTest::addColumn<QString>("stored");  // dojo, teya, worldpay, worldpaykey (in the mode's keys)
        QTest::addColumn<QString>("keys");    // livekey, testkey
        QTest::addColumn<bool>("testMode");
        QTest::addColumn<bool>("cardOn");
        QTest::addColumn<bool>("withheld");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<bool>("ready");

        QTest::newRow("nothing") << "" << "livekey" << false << true << false << "" << false;
        QTest::newRow("Dojo terminal without key") << "dojo" << "" << false << true << false << "" << false;
        QTest::newRow("Dojo terminal with key") << "dojo" << "livekey" << false << true << false << "dojo" << true;
        // The live key does not count in test mode. A terminal that would be ready in live mode
        // has no provider here until a test key is set.
        QTest::newRow("test mode needs the test key") << "dojo" << "livekey" << true << true << false << "" << false;
        QTest::newRow("test mode with the test key") << "dojo" << "testkey" << true << true << false << "dojo" << true;
        QTest::newRow("Teya active") << "teya" << "" << false << true << false << "teya" << true;
        QTest::newRow("Worldpay without credential") << "worldpay" << "" << false << true << false << "" << false;
        // A licence key is not enough for Worldpay; the payment methods must name it too. Dojo and
        // Teya are accepted without being named.
        QTest::newRow("Worldpay with credential, not named") << "worldpay worldpaykey" << "" << false << true << false << "" << false;
        QTest::newRow("Worldpay with credential, named") << "worldpay worldpaykey named" << "" << false << true << false << "worldpay" << true;
        // The provider is still reported when card payment is off or withheld, and only readiness
        // turns false. Callers must not take a provider name as permission to charge.
        QTest::newRow("card payment off") << "teya" << "" << false << false << false << "teya" << false;
        QTest::newRow("withheld") << "teya" << "" << false << true << true << "teya" << false;
    }

    void cardPaymentReadiness()
    {
        QFETCH(QString, stored);
        QFETCH(QString, keys);
        QFETCH(bool, testMode);
        QFETCH(bool, cardOn);
        QFETCH(bool, withheld);
        QFETCH(QString, provider);
        QFETCH(bool, ready);

        // The session lives under this test's own home (PUBLIC is set per test).
        KioskStorage::resetForTests();
        // init() resets KioskConfig but not KioskStorage, so stored terminals and provider flags
        // of an earlier row have to be removed here.
        KioskStorage::clear();
        KioskStorage::save({{"data", QVariantMap{{"token", "t"}}}});
        QVariantMap online{{"id", 2}, {"name", "Online"}};
        if (stored.contains(QLatin1String("named")))
            online.insert(QStringLiteral("methods"), QVariantList{"worldpay"});
        // Without the online entry, card payment counts as off; this is how the cardOn column
        // takes effect.
        KioskConfig::setPaymentMethods(cardOn ? QVariantList{online} : QVariantList{});
        // This test does not go through initialize(), which would carry the flag over to
        // KioskStorage, so it sets the mode in both places. That happens before the provider
        // details are saved, because they belong to the keys of the current mode.
        KioskConfig::setIsTestPaymentEnabled(testMode);
        KioskStorage::setTestMode(testMode);
        if (keys.contains(QLatin1String("livekey")))
            KioskConfig::setDojoApiKey(QStringLiteral("sk_live"));
        // The spaces around the key are deliberate: a padded key must still count as filled in.
        if (keys.contains(QLatin1String("testkey")))
            KioskConfig::setTestPaymentConfig({{"dojo_api_key", " sk_test "}});
        // Splitting into words matters because "worldpaykey" contains "worldpay". A plain
        // substring search would activate Worldpay for the key alone.
        const QStringList parts = stored.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.contains(QStringLiteral("dojo")))
            KioskStorage::saveDojoTerminal({{"id", "tm_1"}});
        if (parts.contains(QStringLiteral("teya")))
            KioskStorage::saveTeyaActive(true);
        if (parts.contains(QStringLiteral("worldpay")))
            KioskStorage::saveWorldpayActive();
        if (parts.contains(QStringLiteral("worldpaykey")))
            KioskStorage::saveWorldpayLicenseKey(QStringLiteral("credential"));
        KioskConfig::setCardPaymentWithheld(withheld);

        QCOMPARE(KioskConfig::readyCardProvider(), provider);
        QCOMPARE(KioskConfig::isCardPaymentReady(), ready);
        KioskStorage::clear();
        KioskStorage::resetForTests();
    }

    void permissionsDefaultToAllGranted()
    {
        const QVariantMap all = KioskConfig::permissions();
        // Checking the size as well as the keys means that a permission added to the defaults
        // without being listed here fails the test.
        QCOMPARE(all.size(), 8);
        for (const char *key : {"printer_setup", "order_logs", "orders", "reports", "updates", "item_management",
                                "payment_integration", "deactivate_kiosk"})
            QCOMPARE(all.value(key), QVariant(true));
        // A configuration does not touch them; a staff login replaces them.
        KioskConfig::initialize(json("{'data':{'kiosk':{'admin_permissions':{'orders':false}}}}"));
        QCOMPARE(KioskConfig::permissions(), all);
        // The new map replaces the defaults and is not merged with them: after this call one entry
        // is left, not eight.
        KioskConfig::setPermissions({{"orders", false}});
        QCOMPARE(KioskConfig::permissions(), (QVariantMap{{"orders", false}}));
    }

    void imageUrlRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blank") << QStringLiteral("   ") << QString();
        QTest::newRow("http") << QStringLiteral("http://a/b.png") << QStringLiteral("http://a/b.png");
        QTest::newRow("https trimmed") << QStringLiteral(" https://a/b.png\n") << QStringLiteral("https://a/b.png");
        QTest::newRow("relative") << QStringLiteral("img/b.png") << kSite + "/kiosk/img/b.png";
        QTest::newRow("slashes") << QStringLiteral("///img/b.png") << kSite + "/kiosk/img/b.png";
        QTest::newRow("capital scheme") << QStringLiteral("Http://a/b.png") << kSite + "/kiosk/Http://a/b.png";
        QTest::newRow("other scheme") << QStringLiteral("ftp://a/b.png") << kSite + "/kiosk/ftp://a/b.png";
    }

    void imageUrlRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(KioskConfig::resolveImageUrl(text), expected);
    }

    // Command line, then environment, then the settings file, then the demo backend.
    void siteAddressPrecedence_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<QString>("iniUrl");
        QTest::addColumn<QString>("expected");

        // Just the program name, which means no option was given. An empty QByteArray and an empty
        // QString likewise mean that the environment variable and the settings file are absent.
        const QStringList none{QStringLiteral("kelvo-kiosk")};
        QTest::newRow("default") << none << QByteArray() << QString() << QStringLiteral("http://127.0.0.1:8787");
        QTest::newRow("ini") << none << QByteArray() << QStringLiteral("https://ini.example/") << QStringLiteral("https://ini.example");
        // All trailing slashes are removed, two in this case, because the API and image paths are
        // joined on with their own leading slash.
        QTest::newRow("environment over ini") << none << QByteArray("https://env.example:81//")
                                              << QStringLiteral("https://ini.example") << QStringLiteral("https://env.example:81");
        QTest::newRow("option over environment")
            << QStringList{"kelvo-kiosk", "--backend-url", "https://arg.example"} << QByteArray("https://env.example")
            << QStringLiteral("https://ini.example") << QStringLiteral("https://arg.example");
        QTest::newRow("option with =") << QStringList{"kelvo-kiosk", "--backend-url=https://eq.example/"} << QByteArray()
                                       << QString() << QStringLiteral("https://eq.example");
        QTest::newRow("unusable option falls through")
            << QStringList{"kelvo-kiosk", "--backend-url", "not a url"} << QByteArray("https://env.example") << QString()
            << QStringLiteral("https://env.example");
        QTest::newRow("unusable environment falls through")
            << none << QByteArray("file:///etc/passwd") << QStringLiteral("https://ini.example")
            << QStringLiteral("https://ini.example");
        // Plain http carries the token and PINs in the clear: only to this machine.
        QTest::newRow("http to a remote host is refused")
            << QStringList{"kelvo-kiosk", "--backend-url", "http://backend.example"} << QByteArray() << QString()
            << QStringLiteral("http://127.0.0.1:8787");
        // Names of rows with the word "refused" carry meaning: the test looks for it in the name
        // and then expects a refusal in the log. Keep the word when renaming such a row, and leave
        // it out of others.
        QTest::newRow("refused http falls through to the next source")
            << none << QByteArray("http://10.0.0.5:8080") << QStringLiteral("https://ini.example")
            << QStringLiteral("https://ini.example");
        QTest::newRow("http to a public address in the ini is refused")
            << none << QByteArray() << QStringLiteral("http://203.0.113.7") << QStringLiteral("http://127.0.0.1:8787");
        QTest::newRow("http to 127.x") << QStringList{"kelvo-kiosk", "--backend-url=http://127.0.0.2:81"} << QByteArray()
                                       << QString() << QStringLiteral("http://127.0.0.2:81");
        QTest::newRow("http to ::1") << QStringList{"kelvo-kiosk", "--backend-url=http://[::1]:81"} << QByteArray()
                                     << QString() << QStringLiteral("http://[::1]:81");
        QTest::newRow("http to localhost") << none << QByteArray("http://LocalHost:81") << QString()
                                           << QStringLiteral("http://LocalHost:81");
        QTest::newRow("http to a name that starts like loopback is refused")
            << none << QByteArray("http://127.0.0.1.example") << QString() << QStringLiteral("http://127.0.0.1:8787");
        // The host is what QUrl connects to, however the address dresses it up.
        QTest::newRow("http with loopback as user name is refused")
            << none << QByteArray("http://localhost@backend.example") << QString() << QStringLiteral("http://127.0.0.1:8787");
        QTest::newRow("http with an upper-case scheme is refused")
            << none << QByteArray("HTTP://backend.example") << QString() << QStringLiteral("http://127.0.0.1:8787");
        QTest::newRow("http to an IPv4-mapped public address is refused")
            << none << QByteArray("http://[::ffff:203.0.113.7]:81") << QString() << QStringLiteral("http://127.0.0.1:8787");
        QTest::newRow("http to the unspecified address is refused")
            << none << QByteArray("http://0.0.0.0:81") << QString() << QStringLiteral("http://127.0.0.1:8787");
        QTest::newRow("option without value") << QStringList{"kelvo-kiosk", "--backend-url"} << QByteArray() << QString()
                                              << QStringLiteral("http://127.0.0.1:8787");
    }

    void siteAddressPrecedence()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, environment);
        QFETCH(QString, iniUrl);
        QFETCH(QString, expected);

        // The temporary directory is removed with the object at the end of the row, so no settings
        // file is left for the next one.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString ini = dir.filePath(QStringLiteral("kelvo-kiosk.ini"));
        // Without an iniUrl the file is not created, so those rows also cover a missing settings
        // file.
        if (!iniUrl.isEmpty()) {
            QFile file(ini);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[backend]\nurl=" + iniUrl.toUtf8() + "\n");
        }
        // The variable is removed explicitly when a row does not use it, as the machine running
        // the tests might have it set.
        if (environment.isEmpty())
            qunsetenv(KioskConfig::kSiteAddressEnvironment);
        else
            qputenv(KioskConfig::kSiteAddressEnvironment, environment);

        // The reset drops the address that init() has set; otherwise that one would be returned
        // and none of the sources read. The settings file and arguments must be in place before
        // siteAddress() is called below.
        KioskConfig::resetForTests();
        KioskConfig::setSettingsFileForTests(ini);
        KioskConfig::setSiteAddressFromArguments(arguments);
        // The capture has to be running before the address is worked out, because the refusal is
        // logged during that call. Clearing it removes lines from earlier rows.
        test::LogCapture::install();
        test::LogCapture::clear();
        const QString address = KioskConfig::siteAddress();
        const QStringList log = test::LogCapture::lines();
        // The variable is removed before the first comparison, since a failing QCOMPARE returns at
        // once and would leave it set for the tests that follow.
        qunsetenv(KioskConfig::kSiteAddressEnvironment);

        QCOMPARE(address, expected);
        if (QByteArray(QTest::currentDataTag()).contains("refused"))
            QVERIFY(log.join(QLatin1Char('\n')).contains(QLatin1String("Refusing the backend address")));
        // A refused address is never printed.
        for (const QString &line : log)
            QVERIFY2(!line.contains(QLatin1String("backend.example")) && !line.contains(QLatin1String("10.0.0.5"))
                         && !line.contains(QLatin1String("203.0.113.7")),
                     qPrintable(line));
        // The API root and the image URLs must follow the address that was chosen, so one accepted
        // from any source reaches both.
        QCOMPARE(KioskConfig::apiRoot(), expected + QStringLiteral("/kiosk/api/web/v1/"));
        QCOMPARE(KioskConfig::resolveImageUrl(QStringLiteral("/a.png")), expected + QStringLiteral("/kiosk/a.png"));
    }

    // Read once: a changed environment does not move a running kiosk to another backend.
    void siteAddressIsReadOnce()
    {
        KioskConfig::resetForTests();
        // A path that does not exist keeps the settings file out of it, so the environment is the
        // only source here.
        KioskConfig::setSettingsFileForTests(QStringLiteral("/nonexistent/kelvo-kiosk.ini"));
        qputenv(KioskConfig::kSiteAddressEnvironment, "https://first.example");
        QCOMPARE(KioskConfig::siteAddress(), QStringLiteral("https://first.example"));
        qputenv(KioskConfig::kSiteAddressEnvironment, "https://second.example");
        QCOMPARE(KioskConfig::siteAddress(), QStringLiteral("https://first.example"));
        qunsetenv(KioskConfig::kSiteAddressEnvironment);
        // An address set directly still replaces the one already read. Its trailing slash is
        // dropped, which shows in the single slash before kiosk in the API root.
        KioskConfig::setSiteAddress(QStringLiteral("http://127.0.0.1:9999/"));
        QCOMPARE(KioskConfig::apiRoot(), QStringLiteral("http://127.0.0.1:9999/kiosk/api/web/v1/"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestKioskConfig)
#include "tst_kiosk_config.moc"
