/*
 * Holds the kiosk's configuration as one process-wide state and fills it from the backend's
 * configuration object. Applying a configuration stores the raw object, works out where the kiosk,
 * branch and vendor keys live, then runs a fixed series of steps, some of which read or overwrite
 * what earlier ones left. Values with change signals go through setters that emit from the single
 * instance when the value differs; plain fields change silently. The site address is looked up on
 * first use, then cached, and prefixes both API and image addresses. Card payment questions are
 * answered from this state together with the provider set-ups in KioskStorage. No lock guards the
 * state, so its users have to share one thread.
 */
#include "core/kiosk_config.h"

#include "core/kiosk_storage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QHostAddress>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvo {

namespace {

constexpr const char *kLog = "[KioskConfig]";

// Builds the map for one order type. The defaults and applyOrderTypes() both go through it, so
// readers find the same two keys whichever of them filled the map.
QVariantMap orderTypeEntry(bool enabled, const QString &image = {})
{
    return {{QStringLiteral("enabled"), enabled}, {QStringLiteral("image"), image}};
}

// What the kiosk offers until a configuration brings its own order types. applyOrderTypes()
// replaces the whole map, so these defaults are not merged into a configuration that names only
// some of the types.
QVariantMap defaultOrderTypes()
{
    return {{QStringLiteral("dine_in"), orderTypeEntry(true)},
            {QStringLiteral("takeaway"), orderTypeEntry(true)},
            {QStringLiteral("delivery"), orderTypeEntry(false)}};
}

// Present in the sense of "A, else B": a key whose value is null counts as absent.
bool isPresent(const QJsonObject &object, const QString &key)
{
    // A single lookup answers both questions, absent and null, without copying the value out of
    // the object.
    const auto it = object.constFind(key);
    return it != object.constEnd() && !it->isNull() && !it->isUndefined();
}

// The value of the first present key; a present but empty value does not fall through.
QJsonValue firstPresent(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    // The order of the keys is their precedence: for {"currency_symbol", "currency"} with a null
    // "currency_symbol", the value of "currency" is returned, while an empty "currency_symbol" is
    // returned as it is.
    for (const char *key : keys) {
        const QString k = QString::fromLatin1(key);
        if (isPresent(object, k))
            return object.value(k);
    }
    // Undefined, not null, marks that none of the keys was present; applyBrand() tests for it to
    // decide whether to look at the next level.
    return QJsonValue(QJsonValue::Undefined);
}

QString numberText(double value)
{
    // The finite test and the bound of 2^53 come before the cast, since converting an infinite or
    // out-of-range double to qint64 is undefined. Below the bound every whole double is exact, so
    // no digit is invented.
    if (std::isfinite(value) && std::floor(value) == value && std::fabs(value) < 9007199254740992.0)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Entries that are not objects are dropped without a word and the rest keep their order: [{"name":
// "Cash"}, null, 3] gives a list with one map. Later code can then read every entry as a map.
QVariantList objectEntries(const QJsonArray &array)
{
    QVariantList result;
    for (const QJsonValue &entry : array) {
        if (entry.isObject())
            result.append(entry.toObject().toVariantMap());
    }
    return result;
}

// Assigns a non-empty text; an empty one keeps what the field had.
void assignNonEmpty(QString &field, const QJsonValue &value)
{
    const QString text = KioskConfig::textOf(value);
    if (!text.isEmpty())
        field = text;
}

// Matches JSON numbers alone: the text "1" and the boolean true both fail, so callers that accept
// those forms test for them separately. Exact comparison is fine for the small whole numbers
// passed in.
bool isNumber(const QJsonValue &value, double number)
{
    return value.isDouble() && value.toDouble() == number;
}

} // namespace

// All data sits in one value type so that resetForTests() can restore every default by assigning a
// fresh State. The initialisers are what the kiosk runs with before its first configuration, so a
// new field needs one that makes sense on its own.
struct KioskConfig::State {
    // notified
    QColor brandColor = QColor::fromRgba(kDefaultBrandColor);
    QString logo;
    QString kioskName;
    QString guestLoginText = QString::fromLatin1(kDefaultGuestLoginText);
    QString portraitBg;
    QString landscapeBg;
    QString portraitScreensaver;
    QString landscapeScreensaver;
    QVariantMap orderTypes = defaultOrderTypes();
    // A counter, not a flag: initialize() raises it by one at its end, so the change signal fires
    // even when the new configuration equals the old one.
    int configUpdated = 0;
    bool sessionExpired = false;
    bool kioskInactive = false;
    bool kioskClosed = false;
    bool internetOffline = false;
    QString printerIp;
    QString printerPort;
    // Starts with everything granted. Applying a configuration does not touch it; setPermissions()
    // is what narrows it.
    QVariantMap permissions = KioskConfig::defaultPermissions();
    QString staffRole;
    // While set, onlinePaymentMethods() returns nothing and isCardPaymentReady() is false,
    // whatever the configuration offers. readyCardProvider() does not look at it, so staff screens
    // can still ask which provider is set up.
    bool cardPaymentWithheld = false;

    // plain
    QString currencySymbol;
    bool guestUserEnabled = false;
    bool loginUserEnabled = false;
    bool isTestPaymentEnabled = false;
    QVariantMap testPaymentConfig;
    QVariantList paymentMethods;
    QString dojoApiKey;
    QString dojoResellerId;
    QString dojoSoftwareHouseId;
    QString teyaClientId;
    QString teyaClientSecret;
    QString worldpayPaypointRef;
    QString worldpayPosId;
    QString worldpayPosReference;
    QString worldpayActivationCode;
    QString worldpayEnvironment;
    QString branchName;
    QString branchAddress;
    QString branchPhone;
    QString branchEmail;
    QString branchTimezone;
    QVariantList shopOpeningHours;
    QString vendorName;
    // The three statuses start at 1, in service. applyStatuses() treats 0 as switched off and
    // every other number as in service.
    int kioskStatus = 1;
    int branchStatus = 1;
    int vendorStatus = 1;
    // Stays empty until the first initialize(), which lets hasRawConfig() tell "no configuration
    // yet" from a configuration that was an empty object.
    std::optional<QJsonObject> rawConfig;

    // site address
    std::optional<QString> siteAddress;
    // Stored unread by setSiteAddressFromArguments(); the next address lookup searches them.
    QStringList arguments;
    QString settingsFile; // empty: the one next to the executable
};

KioskConfig::KioskConfig(QObject *parent)
    : QObject(parent)
{
}

// The object from which assignNotified() emits the change signals. The values themselves live in
// state(), so the static getters work without it.
KioskConfig *KioskConfig::instance()
{
    // Lives for the whole process and is never destroyed, so that nothing that outlives the
    // application object (QML engines, static helpers) can touch a dead instance.
    static KioskConfig *self = new KioskConfig;
    return self;
}

// Built on first use, so callers in other static initialisers find it complete. Its initialisers
// call defaultOrderTypes() and defaultPermissions(), which therefore must not call state()
// themselves: re-entering the initialisation of a local static is undefined.
KioskConfig::State &KioskConfig::state()
{
    static State s;
    return s;
}

// Assigns the state directly, so no change signal is emitted and listeners keep what they last
// saw. The cached site address, the arguments and the settings path go too. Storage's test mode is
// put back to match the default of isTestPaymentEnabled.
void KioskConfig::resetForTests()
{
    state() = State{};
    KioskStorage::setTestMode(false);
}

// ---- value rules ---------------------------------------------------------------------------

QString KioskConfig::textOf(const QJsonValue &value)
{
    // Gives each JSON kind one text form, so a printer port sent as 9100 or as " 9100 " ends up as
    // the same "9100". Null and absent values become empty text, which most apply steps read as
    // "not given".
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString().trimmed();
    case QJsonValue::Double:
        return numberText(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

// Any number except 0 is true, so 2 and -1 count as on. Texts are trimmed and compared without
// regard to case: " YES " is true, "on" is false. Objects and arrays turn into JSON text, which
// matches none of the three words.
bool KioskConfig::parseBool(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return false;
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0.0;
    default: {
        const QString text = textOf(value).toLower();
        return text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("yes");
    }
    }
}

// Reads six digits as RRGGBB or eight as AARRGGBB, alpha first: "#FF8800" gives 0xFFFF8800 and
// "80FF8800" the same orange with alpha 0x80. Any other text gives nothing, on which applyBrand()
// keeps the colour it had.
std::optional<QColor> KioskConfig::parseHexColor(const QString &text)
{
    QString hex = text;
    // Every "#" is removed, wherever it stands, and the trim follows, so "# FF8800" is read as
    // well. The length is judged on what remains.
    hex.remove(QLatin1Char('#'));
    hex = hex.trimmed();
    if (hex.size() != 6 && hex.size() != 8)
        return std::nullopt;
    // Checked digit by digit because toUInt() is more lenient: it takes a leading plus sign, so
    // the six characters "+F8800" would otherwise pass as a colour.
    for (QChar c : hex) {
        const char16_t u = c.unicode();
        const bool hexDigit = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!hexDigit)
            return std::nullopt;
    }
    bool ok = false;
    quint32 argb = hex.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    // Six digits leave the alpha bits at zero, which fromRgba() would take as fully transparent.
    // Setting them makes the colour opaque.
    if (hex.size() == 6)
        argb |= 0xFF000000u;
    return QColor::fromRgba(argb);
}

// A missing, null, blank or unreadable status counts as 1, so a gap in the backend's answer does
// not take the kiosk out of service. 0 and "0" both give 0; "1.5" is not a whole number and gives
// 1.
int KioskConfig::parseStatus(const QJsonValue &value)
{
    const QString text = textOf(value);
    bool ok = false;
    // Read as 64 bits and clamped afterwards: cutting 4294967296 down to 32 bits would leave 0,
    // which means switched off, whereas clamping gives 2147483647, which does not.
    const qint64 status = text.toLongLong(&ok, 10);
    if (!ok || text.isEmpty())
        return 1;
    // Clamping keeps 0 as 0 and 1 as 1, which is all the status rules distinguish.
    return int(std::clamp<qint64>(status, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// ---- site address --------------------------------------------------------------------------

namespace {

// Decides from the text alone, with no name lookup. QHostAddress parses numeric addresses and
// stays null for a host name, so "localhost" needs its own comparison; any other name counts as
// remote.
bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A usable site address: an https URL with a host (http only for a loopback host), without
// trailing slashes.
std::optional<QString> normalisedSiteAddress(const QString &raw, const char *source)
{
    QString address = raw.trimmed();
    // Slashes go before the test for emptiness, so a value made of nothing but blanks and slashes
    // counts as not given and causes no warning.
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    if (address.isEmpty())
        return std::nullopt;
    // Strict mode refuses malformed text where the default mode would try to repair it, so a
    // mistyped address is reported and the lookup moves on to the next source.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty()) {
        // The value itself is not logged: a mistyped address may carry credentials.
        qWarning().noquote() << kLog << "Ignoring the backend address from" << source
                             << "because it is not an http(s) address with a host";
        return std::nullopt;
    }
    if (scheme == QLatin1String("http") && !isLoopbackHost(url.host())) {
        // The bearer token and staff PINs travel with every request: in the clear only to this
        // machine (the demo backend and the tests).
        qWarning().noquote() << kLog << "Refusing the backend address from" << source
                             << "because plain http is only allowed for this machine (127.0.0.1, ::1, localhost);"
                             << "use https";
        return std::nullopt;
    }
    // Returns the trimmed text, not one rebuilt from the QUrl, so a port or path in it stays as it
    // was typed.
    return address;
}

// Takes the option and its value as two arguments or joined by "=". The first occurrence with a
// value decides, even if its address is refused; a later occurrence is then not tried. An option
// that ends the list without a value is passed over.
std::optional<QString> siteAddressFromArguments(const QStringList &arguments)
{
    const QString option = QString::fromLatin1(KioskConfig::kSiteAddressOption);
    const QString withValue = option + QLatin1Char('=');
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == option && i + 1 < arguments.size())
            return normalisedSiteAddress(arguments.at(i + 1), "the command line");
        if (arg.startsWith(withValue))
            return normalisedSiteAddress(arg.mid(withValue.size()), "the command line");
    }
    return std::nullopt;
}

} // namespace

// Tries the command line, the environment variable, the settings file and the built-in default, in
// that order. A source that is missing, empty or refused hands over to the next, so one bad
// setting does not leave the kiosk without an address.
QString KioskConfig::lookUpSiteAddress()
{
    if (auto fromArguments = siteAddressFromArguments(state().arguments))
        return *fromArguments;

    const QByteArray environment = qgetenv(kSiteAddressEnvironment);
    if (!environment.isEmpty()) {
        if (auto fromEnvironment = normalisedSiteAddress(QString::fromUtf8(environment), kSiteAddressEnvironment))
            return *fromEnvironment;
    }

    // The default file lies next to the executable, and that folder is known once the application
    // object exists. Before that the file is skipped, unless a test has named one.
    QString path = state().settingsFile;
    if (path.isEmpty() && QCoreApplication::instance())
        path = QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kSettingsFileName));
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        const QSettings settings(path, QSettings::IniFormat);
        const QString value = settings.value(QString::fromLatin1(kSettingsSiteAddressKey)).toString();
        if (auto fromFile = normalisedSiteAddress(value, kSettingsFileName))
            return *fromFile;
    }
    return QString::fromLatin1(kDefaultSiteAddress);
}

// The first call fixes the address for the rest of the run: a later change to the environment or
// the settings file is not noticed. Make that first call after the application object exists, or
// the cached result will lack the settings file.
QString KioskConfig::siteAddress()
{
    State &s = state();
    if (!s.siteAddress)
        s.siteAddress = lookUpSiteAddress();
    return *s.siteAddress;
}

// Fills the cache directly, so no lookup runs. The value holds until
// setSiteAddressFromArguments(), setSettingsFileForTests() or resetForTests() drops it.
void KioskConfig::setSiteAddress(const QString &address)
{
    QString a = address.trimmed();
    while (a.endsWith(QLatin1Char('/')))
        a.chop(1);
    state().siteAddress = a;
}

// Drops the cached address as well, including one given to setSiteAddress(), so the next
// siteAddress() looks through all sources again with the new arguments.
void KioskConfig::setSiteAddressFromArguments(const QStringList &arguments)
{
    state().arguments = arguments;
    state().siteAddress.reset();
}

// An empty path goes back to the file next to the executable.
void KioskConfig::setSettingsFileForTests(const QString &path)
{
    state().settingsFile = path;
    state().siteAddress.reset();
}

QString KioskConfig::apiRoot()
{
    return siteAddress() + QLatin1String(kApiPath);
}

// Full http or https addresses pass unchanged; anything else is taken as a path under the site's
// image folder. Leading slashes are dropped, so "/logos/a.png" and "logos/a.png" give the same
// address. Empty text stays empty, so "no image" does not turn into the address of the folder
// itself.
QString KioskConfig::resolveImageUrl(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (trimmed.startsWith(QLatin1String("http://")) || trimmed.startsWith(QLatin1String("https://")))
        return trimmed;
    qsizetype start = 0;
    while (start < trimmed.size() && trimmed.at(start) == QLatin1Char('/'))
        ++start;
    return siteAddress() + QLatin1String(kImagePath) + trimmed.mid(start);
}

// ---- notified values -----------------------------------------------------------------------

namespace {

// The shared body of the notifying setters; signal is a pointer to the member signal that belongs
// to the field. An equal value returns early, so applying the same configuration twice does not
// make screens reload images or restart a screensaver.
template <typename T, typename Signal>
void assignNotified(T &field, const T &value, Signal signal)
{
    if (field == value)
        return;
    // Stored before the signal goes out, so a slot that calls the getter already reads the new
    // value.
    field = value;
    emit(KioskConfig::instance()->*signal)(value);
}

} // namespace

// The getters return by value: a map or list a caller holds does not change under it when a later
// configuration is applied.
QColor KioskConfig::brandColor() { return state().brandColor; }
QString KioskConfig::logo() { return state().logo; }
QString KioskConfig::kioskName() { return state().kioskName; }
QString KioskConfig::guestLoginText() { return state().guestLoginText; }
QString KioskConfig::portraitBg() { return state().portraitBg; }
QString KioskConfig::landscapeBg() { return state().landscapeBg; }
QString KioskConfig::portraitScreensaver() { return state().portraitScreensaver; }
QString KioskConfig::landscapeScreensaver() { return state().landscapeScreensaver; }
QVariantMap KioskConfig::orderTypes() { return state().orderTypes; }
int KioskConfig::configUpdated() { return state().configUpdated; }
bool KioskConfig::sessionExpired() { return state().sessionExpired; }
bool KioskConfig::kioskInactive() { return state().kioskInactive; }
bool KioskConfig::kioskClosed() { return state().kioskClosed; }
bool KioskConfig::internetOffline() { return state().internetOffline; }
QString KioskConfig::printerIp() { return state().printerIp; }
QString KioskConfig::printerPort() { return state().printerPort; }
QVariantMap KioskConfig::permissions() { return state().permissions; }

void KioskConfig::setBrandColor(const QColor &v) { assignNotified(state().brandColor, v, &KioskConfig::brandColorChanged); }
void KioskConfig::setLogo(const QString &v) { assignNotified(state().logo, v, &KioskConfig::logoChanged); }
void KioskConfig::setKioskName(const QString &v) { assignNotified(state().kioskName, v, &KioskConfig::kioskNameChanged); }
void KioskConfig::setGuestLoginText(const QString &v) { assignNotified(state().guestLoginText, v, &KioskConfig::guestLoginTextChanged); }
void KioskConfig::setPortraitBg(const QString &v) { assignNotified(state().portraitBg, v, &KioskConfig::portraitBgChanged); }
void KioskConfig::setLandscapeBg(const QString &v) { assignNotified(state().landscapeBg, v, &KioskConfig::landscapeBgChanged); }
void KioskConfig::setPortraitScreensaver(const QString &v) { assignNotified(state().portraitScreensaver, v, &KioskConfig::portraitScreensaverChanged); }
void KioskConfig::setLandscapeScreensaver(const QString &v) { assignNotified(state().landscapeScreensaver, v, &KioskConfig::landscapeScreensaverChanged); }
void KioskConfig::setOrderTypes(const QVariantMap &v) { assignNotified(state().orderTypes, v, &KioskConfig::orderTypesChanged); }
void KioskConfig::setConfigUpdated(int v) { assignNotified(state().configUpdated, v, &KioskConfig::configUpdatedChanged); }
void KioskConfig::setSessionExpired(bool v) { assignNotified(state().sessionExpired, v, &KioskConfig::sessionExpiredChanged); }
void KioskConfig::setKioskInactive(bool v) { assignNotified(state().kioskInactive, v, &KioskConfig::kioskInactiveChanged); }
void KioskConfig::setKioskClosed(bool v) { assignNotified(state().kioskClosed, v, &KioskConfig::kioskClosedChanged); }
void KioskConfig::setInternetOffline(bool v) { assignNotified(state().internetOffline, v, &KioskConfig::internetOfflineChanged); }
void KioskConfig::setPrinterIp(const QString &v) { assignNotified(state().printerIp, v, &KioskConfig::printerIpChanged); }
void KioskConfig::setPrinterPort(const QString &v) { assignNotified(state().printerPort, v, &KioskConfig::printerPortChanged); }
void KioskConfig::setPermissions(const QVariantMap &v) { assignNotified(state().permissions, v, &KioskConfig::permissionsChanged); }
QString KioskConfig::staffRole() { return state().staffRole; }
void KioskConfig::setStaffRole(const QString &v) { assignNotified(state().staffRole, v, &KioskConfig::staffRoleChanged); }
bool KioskConfig::cardPaymentWithheld() { return state().cardPaymentWithheld; }
void KioskConfig::setCardPaymentWithheld(bool withheld) { state().cardPaymentWithheld = withheld; }

// Grants each listed permission. A permission missing from this list is absent from the map until
// setPermissions() supplies it.
QVariantMap KioskConfig::defaultPermissions()
{
    QVariantMap all;
    for (const char *key : {"printer_setup", "order_logs", "orders", "reports", "updates", "item_management",
                            "payment_integration", "deactivate_kiosk"})
        all.insert(QString::fromLatin1(key), true);
    return all;
}

// ---- plain fields --------------------------------------------------------------------------

QString KioskConfig::currencySymbol() { return state().currencySymbol; }
bool KioskConfig::guestUserEnabled() { return state().guestUserEnabled; }
bool KioskConfig::loginUserEnabled() { return state().loginUserEnabled; }
bool KioskConfig::isTestPaymentEnabled() { return state().isTestPaymentEnabled; }
QVariantMap KioskConfig::testPaymentConfig() { return state().testPaymentConfig; }
QVariantList KioskConfig::paymentMethods() { return state().paymentMethods; }
QString KioskConfig::dojoApiKey() { return state().dojoApiKey; }
QString KioskConfig::dojoResellerId() { return state().dojoResellerId; }
QString KioskConfig::dojoSoftwareHouseId() { return state().dojoSoftwareHouseId; }
QString KioskConfig::teyaClientId() { return state().teyaClientId; }
QString KioskConfig::teyaClientSecret() { return state().teyaClientSecret; }
QString KioskConfig::worldpayPaypointRef() { return state().worldpayPaypointRef; }
QString KioskConfig::worldpayPosId() { return state().worldpayPosId; }
QString KioskConfig::worldpayPosReference() { return state().worldpayPosReference; }
QString KioskConfig::worldpayActivationCode() { return state().worldpayActivationCode; }
QString KioskConfig::worldpayEnvironment() { return state().worldpayEnvironment; }
QString KioskConfig::branchName() { return state().branchName; }
QString KioskConfig::branchAddress() { return state().branchAddress; }
QString KioskConfig::branchPhone() { return state().branchPhone; }
QString KioskConfig::branchEmail() { return state().branchEmail; }
QString KioskConfig::branchTimezone() { return state().branchTimezone; }
QVariantList KioskConfig::shopOpeningHours() { return state().shopOpeningHours; }
QString KioskConfig::vendorName() { return state().vendorName; }
int KioskConfig::kioskStatus() { return state().kioskStatus; }
int KioskConfig::branchStatus() { return state().branchStatus; }
int KioskConfig::vendorStatus() { return state().vendorStatus; }
// The two raw getters below return an empty map or object both for no configuration and for an
// empty one; this tells the two apart.
bool KioskConfig::hasRawConfig() { return state().rawConfig.has_value(); }
QVariantMap KioskConfig::rawConfig() { return state().rawConfig ? state().rawConfig->toVariantMap() : QVariantMap(); }
QJsonObject KioskConfig::rawConfigJson() { return state().rawConfig.value_or(QJsonObject()); }

// The setters from here on emit nothing. A screen that shows one of these values has to read it
// again, for which configUpdatedChanged is the cue: it is emitted after all steps of a
// configuration are done.
void KioskConfig::setCurrencySymbol(const QString &v) { state().currencySymbol = v; }
void KioskConfig::setGuestUserEnabled(bool v) { state().guestUserEnabled = v; }
void KioskConfig::setLoginUserEnabled(bool v) { state().loginUserEnabled = v; }
void KioskConfig::setIsTestPaymentEnabled(bool v) { state().isTestPaymentEnabled = v; }
void KioskConfig::setTestPaymentConfig(const QVariantMap &v) { state().testPaymentConfig = v; }
void KioskConfig::setPaymentMethods(const QVariantList &v) { state().paymentMethods = v; }
void KioskConfig::setDojoApiKey(const QString &v) { state().dojoApiKey = v; }
void KioskConfig::setDojoResellerId(const QString &v) { state().dojoResellerId = v; }
void KioskConfig::setDojoSoftwareHouseId(const QString &v) { state().dojoSoftwareHouseId = v; }
void KioskConfig::setTeyaClientId(const QString &v) { state().teyaClientId = v; }
void KioskConfig::setTeyaClientSecret(const QString &v) { state().teyaClientSecret = v; }
void KioskConfig::setWorldpayPaypointRef(const QString &v) { state().worldpayPaypointRef = v; }
void KioskConfig::setWorldpayPosId(const QString &v) { state().worldpayPosId = v; }
void KioskConfig::setWorldpayPosReference(const QString &v) { state().worldpayPosReference = v; }
void KioskConfig::setWorldpayActivationCode(const QString &v) { state().worldpayActivationCode = v; }
void KioskConfig::setWorldpayEnvironment(const QString &v) { state().worldpayEnvironment = v; }
void KioskConfig::setBranchName(const QString &v) { state().branchName = v; }
void KioskConfig::setBranchAddress(const QString &v) { state().branchAddress = v; }
void KioskConfig::setBranchPhone(const QString &v) { state().branchPhone = v; }
void KioskConfig::setBranchEmail(const QString &v) { state().branchEmail = v; }
void KioskConfig::setBranchTimezone(const QString &v) { state().branchTimezone = v; }
void KioskConfig::setShopOpeningHours(const QVariantList &v) { state().shopOpeningHours = v; }
void KioskConfig::setVendorName(const QString &v) { state().vendorName = v; }
void KioskConfig::setKioskStatus(int v) { state().kioskStatus = v; }
void KioskConfig::setBranchStatus(int v) { state().branchStatus = v; }
void KioskConfig::setVendorStatus(int v) { state().vendorStatus = v; }

// ---- derived -------------------------------------------------------------------------------

namespace {

// An entry counts as online by the exact name "Online" or by the numeric id 2; either is enough.
// The name is case-sensitive here, and an id sent as the text "2" does not match.
bool isOnlineMethod(const QVariantMap &entry)
{
    const QVariant name = entry.value(QStringLiteral("name"));
    if (name.typeId() == QMetaType::QString && name.toString() == QLatin1String("Online"))
        return true;
    // Going through QJsonValue makes an int, a qint64 and a double compare alike; a map made from
    // JSON or set from code can hold any of them.
    const QJsonValue id = QJsonValue::fromVariant(entry.value(QStringLiteral("id")));
    return isNumber(id, 2);
}

// "Converted to text" without trimming, for the provider names of a payment method.
QString rawText(const QVariant &value)
{
    const QJsonValue json = QJsonValue::fromVariant(value);
    if (json.isString())
        return json.toString();
    if (json.isDouble())
        return numberText(json.toDouble());
    // A null in a "methods" list keeps its place as the text "null". Because that text is not
    // empty, the branch for a single "method" checks the value itself for null as well.
    if (json.isNull() || json.isUndefined())
        return QStringLiteral("null");
    return KioskConfig::textOf(json);
}

} // namespace

// Looks at the configured payment methods alone; test payments and the withheld flag play no part
// in the answer.
bool KioskConfig::isOnlinePaymentEnabled()
{
    for (const QVariant &entry : state().paymentMethods) {
        if (isOnlineMethod(entry.toMap()))
            return true;
    }
    return false;
}

QStringList KioskConfig::onlinePaymentMethods()
{
    if (state().cardPaymentWithheld)
        return {};
    return offeredPaymentProviders();
}

// With test payments on, the names follow from which test settings are filled in, in the order
// dojo, teya, worldpay, and the configured methods are not consulted. Otherwise the first online
// entry that names its providers decides: "methods" of ["dojo", "teya"] gives both, and a later
// online entry adds nothing.
QStringList KioskConfig::offeredPaymentProviders()
{
    const State &s = state();
    if (s.isTestPaymentEnabled) {
        const QJsonObject test = QJsonObject::fromVariantMap(s.testPaymentConfig);
        QStringList providers;
        if (!textOf(test.value(QStringLiteral("dojo_api_key"))).isEmpty())
            providers << QStringLiteral("dojo");
        if (!textOf(test.value(QStringLiteral("teya_client_id"))).isEmpty())
            providers << QStringLiteral("teya");
        if (!textOf(test.value(QStringLiteral("worldpay_environment"))).isEmpty()
            || !textOf(test.value(QStringLiteral("worldpay_activation_code"))).isEmpty())
            providers << QStringLiteral("worldpay");
        return providers;
    }

    for (const QVariant &item : s.paymentMethods) {
        const QVariantMap entry = item.toMap();
        if (!isOnlineMethod(entry))
            continue;
        const QVariant methods = entry.value(QStringLiteral("methods"));
        // Lists converted from JSON arrive as QVariantList, while code may set a QStringList
        // through setPaymentMethods(); toList() reads both.
        if (methods.typeId() == QMetaType::QVariantList || methods.typeId() == QMetaType::QStringList) {
            QStringList providers;
            for (const QVariant &m : methods.toList())
                providers << rawText(m);
            return providers; // an empty list ends the search as well
        }
        // Without a list, a single provider may be named. A null or empty one lets the loop go on
        // to the next online entry.
        if (entry.contains(QStringLiteral("method"))) {
            const QString method = rawText(entry.value(QStringLiteral("method")));
            if (!entry.value(QStringLiteral("method")).isNull() && !method.isEmpty())
                return {method};
        }
    }
    return {};
}

// Returns the first provider found set up on this kiosk, trying dojo, teya and worldpay in turn,
// or empty text. With both dojo and teya set up, dojo is used.
QString KioskConfig::readyCardProvider()
{
    const State &s = state();
    // KioskStorage reads the "_test" twins while test payments are on, so the stored set-up and
    // the key it is paired with come from the same side.
    const QString dojoKey = s.isTestPaymentEnabled
        ? textOf(QJsonValue::fromVariant(s.testPaymentConfig.value(QStringLiteral("dojo_api_key"))))
        : s.dojoApiKey.trimmed();
    // Both halves are needed: a stored terminal without an API key does not count, and the search
    // moves on to teya.
    if (KioskStorage::loadDojoTerminal() && !dojoKey.isEmpty())
        return QStringLiteral("dojo");
    if (KioskStorage::loadTeyaActive())
        return QStringLiteral("teya");
    // Worldpay alone must also be named by the configuration (withheld or not: staff may set it up).
    if (KioskStorage::loadWorldpayActive() && KioskStorage::loadWorldpayLicenseKey()
        && offeredPaymentProviders().contains(QStringLiteral("worldpay")))
        return QStringLiteral("worldpay");
    return {};
}

// Two separate questions must both be answered yes: does the configuration allow online payment,
// and is a provider set up on this kiosk. Neither implies the other.
bool KioskConfig::isCardPaymentReady()
{
    if (cardPaymentWithheld())
        return false;
    // Either sign is enough. The second matters with test payments on, where providers can be
    // offered although no online payment method is configured.
    bool enabled = isOnlinePaymentEnabled() || !onlinePaymentMethods().isEmpty();
    for (const QVariant &entry : state().paymentMethods) {
        if (enabled)
            break;
        // A third, looser sign for names such as "online" or "ONLINE", which isOnlineMethod() does
        // not match. The loop stops as soon as one sign is found.
        enabled = entry.toMap().value(QStringLiteral("name")).toString().toUpper() == QLatin1String("ONLINE");
    }
    return enabled && !readyCardProvider().isEmpty();
}

// ---- applying a configuration --------------------------------------------------------------

void KioskConfig::initialize(const QVariantMap &config)
{
    // Converted first, so a map from code or QML is judged by the same JSON type rules as the
    // backend's answer.
    initialize(QJsonObject::fromVariantMap(config));
}

// Where the keys live: the configuration under "data" (session or activation answer), the
// kiosk's own keys possibly nested under "kiosk", branch and vendor beside them.
struct KioskConfig::ConfigSources
{
    QJsonObject map;
    QJsonObject kiosk;
    QJsonObject branch;
    QJsonObject vendor;
    bool hasBranch = false;
    bool hasVendor = false;

    // Finds the levels for all apply steps at once. For {"data": {"kiosk": {...}, "branch":
    // {...}}} the kiosk keys come from the inner object and the branch from beside it; for a flat
    // {"name": ...} the kiosk level is the whole map.
    explicit ConfigSources(const QJsonObject &whole)
        : map(whole)
    {
        const QJsonValue dataValue = map.value(QStringLiteral("data"));
        const bool hasData = dataValue.isObject();
        const QJsonObject data = dataValue.toObject();
        kiosk = hasData ? data : map;
        // Applies with or without "data", so a "kiosk" object at the top level is unwrapped too.
        if (kiosk.value(QStringLiteral("kiosk")).isObject())
            kiosk = kiosk.value(QStringLiteral("kiosk")).toObject();
        // A branch inside "data" wins over one at the top level; a null there counts as absent and
        // falls back to the top level. The vendor follows the same rule.
        const QJsonValue branchValue = hasData && isPresent(data, QStringLiteral("branch"))
            ? data.value(QStringLiteral("branch"))
            : map.value(QStringLiteral("branch"));
        const QJsonValue vendorValue = hasData && isPresent(data, QStringLiteral("vendor"))
            ? data.value(QStringLiteral("vendor"))
            : map.value(QStringLiteral("vendor"));
        // The flags tell a missing branch or vendor from an empty object, which toObject() would
        // make look the same.
        hasBranch = branchValue.isObject();
        hasVendor = vendorValue.isObject();
        branch = branchValue.toObject();
        vendor = vendorValue.toObject();
    }

    // A key of the kiosk's own.
    QJsonValue at(const char *key) const { return kiosk.value(QString::fromLatin1(key)); }
};

void KioskConfig::initialize(const QJsonObject &map)
{
    // Stored before the steps run, because their setters emit signals on the way and a slot may
    // ask for the raw configuration.
    state().rawConfig = map;
    const ConfigSources sources(map);
    // applyBrand() has to run before applyBranch(), whose currency overrides the kiosk's, and
    // applyBranch() before applyStatuses(), which reads the branch status it stored.
    applyBrand(sources);
    applyLogin(sources);
    applyAppearance(sources);
    applyPaymentSettings(sources);
    applyIntegration(sources);
    applyOrderTypes(sources);
    applyBranch(sources);
    applyStatuses(sources);
    // Tells the screens that rebuild on every configuration.
    setConfigUpdated(state().configUpdated + 1);
}

// Brand colour and currency.
void KioskConfig::applyBrand(const ConfigSources &sources)
{
    if (auto color = parseHexColor(textOf(sources.at("brand_color"))))
        setBrandColor(*color);

    // The currency symbol: the kiosk level, else the top level of the map (the branch's wins
    // later).
    QJsonValue symbol = firstPresent(sources.kiosk, {"currency_symbol", "currency"});
    // The top level is asked when neither key is present at the kiosk level. An empty text there
    // ends the search, and assignNonEmpty() then leaves the stored symbol alone.
    if (symbol.isUndefined())
        symbol = firstPresent(sources.map, {"currency_symbol", "currency"});
    assignNonEmpty(state().currencySymbol, symbol);
}

// Logo, name, backgrounds and screensavers.
void KioskConfig::applyAppearance(const ConfigSources &sources)
{
    const QJsonObject &kiosk = sources.kiosk;
    // A configuration without a logo clears the old one, since the resolved address is empty; the
    // backgrounds below behave the same. The name is different: when missing, it keeps its last
    // value.
    setLogo(resolveImageUrl(textOf(sources.at("logo"))));
    const QString name = textOf(sources.at("name"));
    if (!name.isEmpty())
        setKioskName(name);

    setPortraitBg(resolveImageUrl(textOf(firstPresent(kiosk, {"bg_portrait", "background_image"}))));
    setLandscapeBg(resolveImageUrl(textOf(sources.at("bg_landscape"))));

    // One screensaver per orientation, or one for both.
    if (sources.at("screensavers").isObject()) {
        // In this form both orientations are set each time, so a missing one is cleared. The
        // single form in the else branch changes nothing when it is empty.
        const QJsonObject screensavers = sources.at("screensavers").toObject();
        setPortraitScreensaver(resolveImageUrl(textOf(screensavers.value(QStringLiteral("portrait")))));
        setLandscapeScreensaver(resolveImageUrl(textOf(screensavers.value(QStringLiteral("landscape")))));
    } else {
        const QString url = resolveImageUrl(textOf(firstPresent(kiosk, {"screensaver_video", "screensaver"})));
        if (!url.isEmpty()) {
            setPortraitScreensaver(url);
            setLandscapeScreensaver(url);
        }
    }
}

// Login options and the guests' greeting.
void KioskConfig::applyLogin(const ConfigSources &sources)
{
    State &s = state();
    // When the object is there, the flags come from it alone: one missing inside it is off, even
    // if the flat key beside it says on. The greeting is read in this form only and otherwise
    // keeps its last text.
    if (sources.at("login_type").isObject()) {
        const QJsonObject loginType = sources.at("login_type").toObject();
        s.guestUserEnabled = parseBool(loginType.value(QStringLiteral("guest_user")));
        s.loginUserEnabled = parseBool(loginType.value(QStringLiteral("login_user")));
        const QString greeting = textOf(loginType.value(QStringLiteral("guest_login_text")));
        if (!greeting.isEmpty())
            setGuestLoginText(greeting);
    } else {
        s.guestUserEnabled = parseBool(sources.at("guest_user_enabled"));
        s.loginUserEnabled = parseBool(sources.at("login_user_enabled"));
    }
}

// Payment methods, test payments and the test providers' settings.
void KioskConfig::applyPaymentSettings(const ConfigSources &sources)
{
    State &s = state();
    // Without an array the methods of the last configuration stay; an empty array clears them.
    if (sources.at("payment_methods").isArray())
        s.paymentMethods = objectEntries(sources.at("payment_methods").toArray());

    // Only 1, true or "1" switch test payments on.
    const QJsonValue flag = sources.at("is_test_payment_enabled");
    // Stricter than parseBool(): the text "true" or the number 2 leaves test payments off. So does
    // a missing key, since the flag is set anew by every configuration.
    s.isTestPaymentEnabled = isNumber(flag, 1) || (flag.isBool() && flag.toBool())
        || (flag.isString() && flag.toString() == QLatin1String("1"));
    // Storage has to switch together with the flag, because readyCardProvider() pairs the stored
    // set-up with the API key that this same flag selects.
    KioskStorage::setTestMode(s.isTestPaymentEnabled);

    // An object, or a text holding one.
    const QJsonValue config = sources.at("test_payment_config");
    QJsonObject object;
    if (config.isObject()) {
        object = config.toObject();
    } else if (config.isString()) {
        const QJsonDocument doc = QJsonDocument::fromJson(config.toString().toUtf8());
        if (doc.isObject())
            object = doc.object();
    }
    // Replaced every time. Missing or unreadable settings give an empty map, so with test payments
    // on no provider is offered.
    s.testPaymentConfig = object.toVariantMap();
}

// The printer and the providers' settings under "integration"; provider keys at the kiosk level
// win over them.
void KioskConfig::applyIntegration(const ConfigSources &sources)
{
    State &s = state();
    if (sources.at("integration").isObject()) {
        const QJsonObject integration = sources.at("integration").toObject();
        auto in = [&integration](const char *key) { return integration.value(QString::fromLatin1(key)); };
        // An empty address or port keeps the stored one, so a configuration that leaves the
        // printer out does not disconnect it.
        const QString ip = textOf(in("printer_ip"));
        if (!ip.isEmpty())
            setPrinterIp(ip);
        const QString port = textOf(in("printer_port"));
        if (!port.isEmpty())
            setPrinterPort(port);
        assignNonEmpty(s.dojoApiKey, in("dojo_api_key"));
        assignNonEmpty(s.dojoResellerId, in("dojo_reseller_id"));
        assignNonEmpty(s.dojoSoftwareHouseId, in("dojo_software_house_id"));
        assignNonEmpty(s.teyaClientId, in("teya_client_id"));
        assignNonEmpty(s.teyaClientSecret, in("teya_client_secret"));
        assignNonEmpty(s.worldpayPaypointRef, in("worldpay_paypoint_ref"));
        assignNonEmpty(s.worldpayPosId, in("worldpay_pos_id"));
        assignNonEmpty(s.worldpayPosReference, in("worldpay_pos_reference"));
        assignNonEmpty(s.worldpayActivationCode, in("worldpay_activation_code"));
        assignNonEmpty(s.worldpayEnvironment, in("worldpay_environment"));
    }
    // Runs after the block above so that a non-empty key here replaces the one from "integration";
    // an empty one leaves it. The worldpay settings are read from "integration" alone.
    assignNonEmpty(s.dojoApiKey, sources.at("dojo_api_key"));
    assignNonEmpty(s.dojoResellerId, sources.at("dojo_reseller_id"));
    assignNonEmpty(s.dojoSoftwareHouseId, sources.at("dojo_software_house_id"));
    assignNonEmpty(s.teyaClientId, sources.at("teya_client_id"));
    assignNonEmpty(s.teyaClientSecret, sources.at("teya_client_secret"));
}

// An entry that is there but not an object is taken as switched off: giving up here would leave
// the statuses and opening state after it unapplied, so a closed or deactivated branch would go
// on taking orders.
void KioskConfig::applyOrderTypes(const ConfigSources &sources)
{
    // Without an "order_types" object the current types stay, be they the defaults or those of an
    // earlier configuration.
    if (!sources.at("order_types").isObject())
        return;
    const QJsonObject types = sources.at("order_types").toObject();
    QVariantMap result;
    for (const char *key : {"dine_in", "takeaway", "delivery"}) {
        const QJsonValue entry = types.value(QString::fromLatin1(key));
        if (entry.isObject()) {
            const QJsonObject e = entry.toObject();
            result.insert(QString::fromLatin1(key),
                          orderTypeEntry(parseBool(e.value(QStringLiteral("enabled"))),
                                         resolveImageUrl(textOf(e.value(QStringLiteral("image"))))));
        } else {
            if (!entry.isNull() && !entry.isUndefined())
                qWarning().noquote() << kLog << "Order type" << key << "is not an object; taken as disabled";
            // A type left out is switched off, so the new map holds all three keys: {"dine_in":
            // {"enabled": 1}} alone turns takeaway and delivery off.
            result.insert(QString::fromLatin1(key), orderTypeEntry(false));
        }
    }
    setOrderTypes(result);
}

// The branch's contact details, currency, time zone, opening hours, opening state and status.
void KioskConfig::applyBranch(const ConfigSources &sources)
{
    // Without a branch object, its details, the closed flag and the branch status all keep what an
    // earlier configuration set.
    if (!sources.hasBranch)
        return;
    State &s = state();
    const QJsonObject &branch = sources.branch;
    auto b = [&branch](const char *key) { return branch.value(QString::fromLatin1(key)); };
    assignNonEmpty(s.branchName, b("name"));
    assignNonEmpty(s.branchAddress, b("address"));
    assignNonEmpty(s.branchPhone, b("phone"));
    assignNonEmpty(s.branchEmail, b("email"));
    // Overwrites the symbol applyBrand() stored: with "£" at the kiosk level and "€" on the
    // branch, the result is "€".
    assignNonEmpty(s.currencySymbol, firstPresent(branch, {"currency_symbol", "currency"}));
    assignNonEmpty(s.branchTimezone, b("timezone"));
    if (b("shop_opening_hours").isArray())
        s.shopOpeningHours = objectEntries(b("shop_opening_hours").toArray());
    // A missing or null value leaves the closed flag as it is. Once a value is present, true and
    // the number 1 mean open and anything else closes the kiosk.
    if (isPresent(branch, QStringLiteral("is_open"))) {
        const QJsonValue open = b("is_open");
        setKioskClosed(!((open.isBool() && open.toBool()) || isNumber(open, 1)));
    }
    // Tests for the key itself, not for a non-null value: a null status resets the branch to 1
    // through parseStatus(), while a missing key keeps the last status.
    if (branch.contains(QStringLiteral("status")))
        s.branchStatus = parseStatus(b("status"));
}

// The vendor's name and status and the kiosk's own (1 when it brings none): any switched-off
// level takes the kiosk out of service.
void KioskConfig::applyStatuses(const ConfigSources &sources)
{
    State &s = state();
    if (sources.hasVendor) {
        assignNonEmpty(s.vendorName, sources.vendor.value(QStringLiteral("name")));
        if (sources.vendor.contains(QStringLiteral("status")))
            s.vendorStatus = parseStatus(sources.vendor.value(QStringLiteral("status")));
    }
    // Set by every configuration, unlike the branch and vendor statuses, which last until a new
    // value arrives. A kiosk status of 0 is therefore lifted by the next configuration that leaves
    // it out.
    s.kioskStatus = parseStatus(sources.at("status"));
    // One 0 among the three is enough: branch 1, vendor 0 and kiosk 1 make the kiosk inactive.
    // Since it is worked out afresh each time, the flag also clears once all three are back in
    // service.
    setKioskInactive(s.branchStatus == 0 || s.vendorStatus == 0 || s.kioskStatus == 0);
}

// Matches the two lower-case words exactly; empty text or any other spelling, "Production"
// included, does not count as production.
bool KioskConfig::isWorldpayProduction(const QString &environment)
{
    return environment == QLatin1String("prod") || environment == QLatin1String("production");
}

} // namespace kelvo
