// Feeds arbitrary bytes, read as JSON, into KioskConfig::initialize: whatever the backend or a
// damaged session file hands over, applying it must not crash, hang or leave the derived state
// inconsistent with the fields it is derived from.
#include "core/kiosk_config.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using kelvo::KioskConfig;

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

void setUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    static int argc = 1;
    static char name[] = "fuzz_kiosk_config";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives for the whole run
    qInstallMessageHandler(quiet);
    KioskConfig::setSiteAddress(QStringLiteral("http://127.0.0.1:8787"));
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void applyAndCheck(const QJsonObject &config)
{
    const int countBefore = KioskConfig::configUpdated();
    KioskConfig::initialize(config);

    check(KioskConfig::configUpdated() == countBefore + 1);
    check(KioskConfig::kioskInactive()
          == (KioskConfig::kioskStatus() == 0 || KioskConfig::branchStatus() == 0 || KioskConfig::vendorStatus() == 0));
    const QVariantMap types = KioskConfig::orderTypes();
    check(types.size() == 3);
    for (const char *key : {"dine_in", "takeaway", "delivery"})
        check(types.value(QString::fromLatin1(key)).toMap().value(QStringLiteral("enabled")).typeId() == QMetaType::Bool);
    for (const QString &url : {KioskConfig::logo(), KioskConfig::portraitBg(), KioskConfig::landscapeBg(),
                               KioskConfig::portraitScreensaver(), KioskConfig::landscapeScreensaver()})
        check(url.isEmpty() || url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://")));
    (void)KioskConfig::onlinePaymentMethods();
    (void)KioskConfig::isOnlinePaymentEnabled();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUpOnce();
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!doc.isObject())
        return 0;
    const QJsonObject object = doc.object();
    // As given, and in the two shapes the kiosk really receives, so that short inputs reach the
    // kiosk, branch and vendor rules too.
    applyAndCheck(object);
    applyAndCheck(QJsonObject{{QStringLiteral("data"), object}});
    applyAndCheck(QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("kiosk"), object},
                                                                    {QStringLiteral("branch"), object},
                                                                    {QStringLiteral("vendor"), object}}}});
    return 0;
}
