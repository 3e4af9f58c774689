#pragma once

#include <QColor>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace kelvo {

// The kiosk's global configuration. Its values come from the backend's configuration map (stored
// in the session file and applied by initialize()), never from local files; the only local
// setting is the backend's site address.
//
// The API is static. One QObject instance (instance()) carries the change signals, so that QML
// can bind to it as a singleton and the app shell can listen to the status flags. Every setter
// of a notified value emits only when the value really changes. The plain fields have no signal
// of their own: they change only while a configuration is applied, so their properties are
// re-read on configUpdatedChanged.
class KioskConfig : public QObject
{
    Q_OBJECT

    // Notified values.
    Q_PROPERTY(QColor brandColor READ brandColor WRITE setBrandColor NOTIFY brandColorChanged)
    Q_PROPERTY(QString logo READ logo WRITE setLogo NOTIFY logoChanged)
    Q_PROPERTY(QString kioskName READ kioskName WRITE setKioskName NOTIFY kioskNameChanged)
    Q_PROPERTY(QString guestLoginText READ guestLoginText WRITE setGuestLoginText NOTIFY guestLoginTextChanged)
    Q_PROPERTY(QString portraitBg READ portraitBg WRITE setPortraitBg NOTIFY portraitBgChanged)
    Q_PROPERTY(QString landscapeBg READ landscapeBg WRITE setLandscapeBg NOTIFY landscapeBgChanged)
    Q_PROPERTY(QString portraitScreensaver READ portraitScreensaver WRITE setPortraitScreensaver NOTIFY portraitScreensaverChanged)
    Q_PROPERTY(QString landscapeScreensaver READ landscapeScreensaver WRITE setLandscapeScreensaver NOTIFY landscapeScreensaverChanged)
    Q_PROPERTY(QVariantMap orderTypes READ orderTypes WRITE setOrderTypes NOTIFY orderTypesChanged)
    Q_PROPERTY(int configUpdated READ configUpdated WRITE setConfigUpdated NOTIFY configUpdatedChanged)
    Q_PROPERTY(bool sessionExpired READ sessionExpired WRITE setSessionExpired NOTIFY sessionExpiredChanged)
    Q_PROPERTY(bool kioskInactive READ kioskInactive WRITE setKioskInactive NOTIFY kioskInactiveChanged)
    Q_PROPERTY(bool kioskClosed READ kioskClosed WRITE setKioskClosed NOTIFY kioskClosedChanged)
    Q_PROPERTY(bool internetOffline READ internetOffline WRITE setInternetOffline NOTIFY internetOfflineChanged)
    Q_PROPERTY(QString printerIp READ printerIp WRITE setPrinterIp NOTIFY printerIpChanged)
    Q_PROPERTY(QString printerPort READ printerPort WRITE setPrinterPort NOTIFY printerPortChanged)
    Q_PROPERTY(QVariantMap permissions READ permissions WRITE setPermissions NOTIFY permissionsChanged)
    // The role of the staff member signed in to the control panel: "admin", "staff", or "" when
    // nobody is. Set with the permissions by a login (the activation counts as an admin's).
    Q_PROPERTY(QString staffRole READ staffRole WRITE setStaffRole NOTIFY staffRoleChanged)

    // Plain fields, refreshed with every applied configuration.
    Q_PROPERTY(QString currencySymbol READ currencySymbol NOTIFY configUpdatedChanged)
    Q_PROPERTY(bool guestUserEnabled READ guestUserEnabled NOTIFY configUpdatedChanged)
    Q_PROPERTY(bool loginUserEnabled READ loginUserEnabled NOTIFY configUpdatedChanged)
    Q_PROPERTY(bool isTestPaymentEnabled READ isTestPaymentEnabled NOTIFY configUpdatedChanged)
    Q_PROPERTY(QVariantMap testPaymentConfig READ testPaymentConfig NOTIFY configUpdatedChanged)
    Q_PROPERTY(QVariantList paymentMethods READ paymentMethods NOTIFY configUpdatedChanged)
    Q_PROPERTY(QString branchName READ branchName NOTIFY configUpdatedChanged)
    Q_PROPERTY(QString branchAddress READ branchAddress NOTIFY configUpdatedChanged)
    Q_PROPERTY(QString branchPhone READ branchPhone NOTIFY configUpdatedChanged)
    Q_PROPERTY(QString branchEmail READ branchEmail NOTIFY configUpdatedChanged)
    Q_PROPERTY(QString branchTimezone READ branchTimezone NOTIFY configUpdatedChanged)
    Q_PROPERTY(QVariantList shopOpeningHours READ shopOpeningHours NOTIFY configUpdatedChanged)
    Q_PROPERTY(QString vendorName READ vendorName NOTIFY configUpdatedChanged)
    Q_PROPERTY(int kioskStatus READ kioskStatus NOTIFY configUpdatedChanged)
    Q_PROPERTY(int branchStatus READ branchStatus NOTIFY configUpdatedChanged)
    Q_PROPERTY(int vendorStatus READ vendorStatus NOTIFY configUpdatedChanged)
    Q_PROPERTY(QVariantMap rawConfig READ rawConfig NOTIFY configUpdatedChanged)
    Q_PROPERTY(bool isOnlinePaymentEnabled READ isOnlinePaymentEnabled NOTIFY configUpdatedChanged)
    Q_PROPERTY(QStringList onlinePaymentMethods READ onlinePaymentMethods NOTIFY configUpdatedChanged)

public:
    static constexpr QRgb kDefaultBrandColor = 0xFFF97316;
    static constexpr const char *kDefaultGuestLoginText = "Hello Guest";
    static constexpr const char *kDefaultSiteAddress = "http://127.0.0.1:8787";
    static constexpr const char *kSiteAddressOption = "--backend-url";
    static constexpr const char *kSiteAddressEnvironment = "KELVO_BACKEND_URL";
    static constexpr const char *kSettingsFileName = "kelvo-kiosk.ini";
    static constexpr const char *kSettingsSiteAddressKey = "backend/url";
    static constexpr const char *kApiPath = "/kiosk/api/web/v1/";
    static constexpr const char *kImagePath = "/kiosk/";

    static KioskConfig *instance();
    // Back to the start-up state: defaults everywhere, no applied configuration, the site
    // address read afresh. Emits nothing.
    static void resetForTests();

    // Applies one configuration map (a session, a session merged with a configuration answer,
    // or an activation response). Synchronous; listeners run during the call. Never throws.
    static void initialize(const QJsonObject &config);
    static void initialize(const QVariantMap &config);

    // ---- backend site address (an installation setting) ----
    // Scheme and host of the backend without a trailing slash. Read once, from the first that
    // gives a usable http(s) address: the --backend-url option, the KELVO_BACKEND_URL
    // environment variable, "kelvo-kiosk.ini" next to the executable ([backend] url=...), the
    // demo backend on loopback.
    static QString siteAddress();
    static void setSiteAddress(const QString &address); // tests and tools: skips the lookup
    static void setSiteAddressFromArguments(const QStringList &arguments);
    // Tests: the settings file to read instead of the one next to the executable.
    static void setSettingsFileForTests(const QString &path);
    static QString apiRoot(); // site address + "/kiosk/api/web/v1/"
    // Image URLs of the configuration and the menu: absolute http(s) URLs unchanged, other paths
    // under the site address + "/kiosk/"; blank gives an empty text (no image).
    static QString resolveImageUrl(const QString &text);

    // ---- notified values ----
    static QColor brandColor();
    static QString logo();
    static QString kioskName();
    static QString guestLoginText();
    static QString portraitBg();
    static QString landscapeBg();
    static QString portraitScreensaver();
    static QString landscapeScreensaver();
    // {"dine_in", "takeaway", "delivery"} -> {"enabled": bool, "image": text ("" = none)}
    static QVariantMap orderTypes();
    static int configUpdated();
    static bool sessionExpired();
    static bool kioskInactive();
    static bool kioskClosed();
    static bool internetOffline();
    static QString printerIp();
    static QString printerPort();
    static QVariantMap permissions();
    static QString staffRole();
    static bool isAdminSignedIn() { return staffRole() == QLatin1String("admin"); }

    static void setBrandColor(const QColor &color);
    static void setLogo(const QString &url);
    static void setKioskName(const QString &name);
    static void setGuestLoginText(const QString &text);
    static void setPortraitBg(const QString &url);
    static void setLandscapeBg(const QString &url);
    static void setPortraitScreensaver(const QString &url);
    static void setLandscapeScreensaver(const QString &url);
    static void setOrderTypes(const QVariantMap &orderTypes);
    static void setConfigUpdated(int count);
    static void setSessionExpired(bool expired);
    static void setKioskInactive(bool inactive);
    static void setKioskClosed(bool closed);
    static void setInternetOffline(bool offline);
    static void setPrinterIp(const QString &ip);
    static void setPrinterPort(const QString &port);
    static void setPermissions(const QVariantMap &permissions);
    static void setStaffRole(const QString &role);
    // Card payment held back for this run: card payment is configured but staff who could not set
    // up a terminal sent the kiosk to its customers without one. No card provider is offered
    // (onlinePaymentMethods is empty) until a payment method is set up or the kiosk restarts.
    static bool cardPaymentWithheld();
    static void setCardPaymentWithheld(bool withheld);
    static QVariantMap defaultPermissions();

    // ---- plain fields ----
    static QString currencySymbol();
    static bool guestUserEnabled();
    static bool loginUserEnabled();
    static bool isTestPaymentEnabled();
    static QVariantMap testPaymentConfig();
    static QVariantList paymentMethods();
    static QString dojoApiKey();
    static QString dojoResellerId();
    static QString dojoSoftwareHouseId();
    static QString teyaClientId();
    static QString teyaClientSecret();
    static QString worldpayPaypointRef();
    static QString worldpayPosId();
    static QString worldpayPosReference();
    static QString worldpayActivationCode();
    static QString worldpayEnvironment();
    // True for the Worldpay environment values "prod" and "production", exactly as stored.
    static bool isWorldpayProduction(const QString &environment);
    static QString branchName();
    static QString branchAddress();
    static QString branchPhone();
    static QString branchEmail();
    static QString branchTimezone();
    static QVariantList shopOpeningHours();
    static QString vendorName();
    static int kioskStatus();
    static int branchStatus();
    static int vendorStatus();
    static bool hasRawConfig();
    static QVariantMap rawConfig(); // empty when no configuration was applied yet
    static QJsonObject rawConfigJson();

    static void setCurrencySymbol(const QString &symbol);
    static void setGuestUserEnabled(bool enabled);
    static void setLoginUserEnabled(bool enabled);
    static void setIsTestPaymentEnabled(bool enabled);
    static void setTestPaymentConfig(const QVariantMap &config);
    static void setPaymentMethods(const QVariantList &methods);
    static void setDojoApiKey(const QString &value);
    static void setDojoResellerId(const QString &value);
    static void setDojoSoftwareHouseId(const QString &value);
    static void setTeyaClientId(const QString &value);
    static void setTeyaClientSecret(const QString &value);
    static void setWorldpayPaypointRef(const QString &value);
    static void setWorldpayPosId(const QString &value);
    static void setWorldpayPosReference(const QString &value);
    static void setWorldpayActivationCode(const QString &value);
    static void setWorldpayEnvironment(const QString &value);
    static void setBranchName(const QString &value);
    static void setBranchAddress(const QString &value);
    static void setBranchPhone(const QString &value);
    static void setBranchEmail(const QString &value);
    static void setBranchTimezone(const QString &value);
    static void setShopOpeningHours(const QVariantList &hours);
    static void setVendorName(const QString &value);
    static void setKioskStatus(int status);
    static void setBranchStatus(int status);
    static void setVendorStatus(int status);

    // ---- derived ----
    // An entry of the payment methods named "Online" or with the id 2.
    static bool isOnlinePaymentEnabled();
    // The card providers on offer ("dojo", "teya", "worldpay"), from the test configuration
    // while test payments are on, else from the first online payment method that names some.
    static QStringList onlinePaymentMethods();
    // The same providers whether or not card payment is withheld: what the control panel offers
    // staff to set up.
    static QStringList offeredPaymentProviders();
    // The one rule for "this kiosk can take a card payment": the card provider ("dojo", "teya",
    // "worldpay") whose set-up is stored on this kiosk (the "_test" twins while test payments are
    // on) with what it needs to take a payment, or "" when none is. Dojo needs its saved terminal
    // and an API key (the test one while test payments are on), Teya its active flag, Worldpay its
    // active flag and a stored POS credential. The start-up screen, the control panel's back rule
    // and checkout all ask this (through isCardPaymentReady where the kiosk takes payments).
    static QString readyCardProvider();
    // Checkout offers card payment: card payment is on, not withheld, and a provider is ready.
    static bool isCardPaymentReady();

    // ---- rules shared with other readers of backend JSON ----
    // Text of a value: strings as they are, numbers in decimal, bools as "true"/"false", objects
    // and lists as compact JSON; null and absent give "". Trimmed.
    static QString textOf(const QJsonValue &value);
    // Absent or null: false; bools as they are; numbers: not 0; texts "1", "true", "yes" (any case).
    static bool parseBool(const QJsonValue &value);
    // "#RRGGBB" or "#AARRGGBB" (the "#" optional); anything else gives nothing.
    static std::optional<QColor> parseHexColor(const QString &text);
    // A status as an integer; a value that is not a decimal integer counts as 1 (active).
    static int parseStatus(const QJsonValue &value);

signals:
    void brandColorChanged(const QColor &brandColor);
    void logoChanged(const QString &logo);
    void kioskNameChanged(const QString &kioskName);
    void guestLoginTextChanged(const QString &guestLoginText);
    void portraitBgChanged(const QString &portraitBg);
    void landscapeBgChanged(const QString &landscapeBg);
    void portraitScreensaverChanged(const QString &portraitScreensaver);
    void landscapeScreensaverChanged(const QString &landscapeScreensaver);
    void orderTypesChanged(const QVariantMap &orderTypes);
    void configUpdatedChanged(int configUpdated);
    void sessionExpiredChanged(bool sessionExpired);
    void kioskInactiveChanged(bool kioskInactive);
    void kioskClosedChanged(bool kioskClosed);
    void internetOfflineChanged(bool internetOffline);
    void printerIpChanged(const QString &printerIp);
    void printerPortChanged(const QString &printerPort);
    void permissionsChanged(const QVariantMap &permissions);
    void staffRoleChanged(const QString &staffRole);

private:
    explicit KioskConfig(QObject *parent = nullptr);
    struct State;
    static State &state();
    static QString lookUpSiteAddress();

    // The steps of initialize(), in the order it takes them; each reads where its keys live.
    struct ConfigSources;
    static void applyBrand(const ConfigSources &sources);
    static void applyLogin(const ConfigSources &sources);
    static void applyAppearance(const ConfigSources &sources);
    static void applyPaymentSettings(const ConfigSources &sources);
    static void applyIntegration(const ConfigSources &sources);
    static void applyOrderTypes(const ConfigSources &sources);
    static void applyBranch(const ConfigSources &sources);
    static void applyStatuses(const ConfigSources &sources);
};

} // namespace kelvo
