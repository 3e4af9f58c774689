// Masking secrets in texts that go to the log: JSON members (also nested, cut off or inside other
// text), query and form pairs, bearer tokens; and the cut of long texts.
#include "core/log_masking.h"

#include <QTest>

using namespace kelvo;

namespace {
// JSON written with single quotes for readability; \' stands for an escaped double quote.
QString q(const char *text)
{
    QString s = QString::fromUtf8(text);
    // Each \' pair is parked as the control character U+0001 while the bare quotes are turned,
    // then comes back as \". The input must not hold U+0001 itself, as that would come out as an
    // escaped quote too.
    s.replace(QStringLiteral("\\'"), QStringLiteral("\x01"));
    s.replace(QLatin1Char('\''), QLatin1Char('"'));
    s.replace(QStringLiteral("\x01"), QStringLiteral("\\\""));
    return s;
}
} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data;
// cutsAfterMasking() has no table and runs once.
class TestLogMasking : public QObject
{
    Q_OBJECT

private slots:
    void secretKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("secret");
        QTest::newRow("token") << "token" << true;
        QTest::newRow("access_token") << "access_token" << true;
        // The secret word counts in camel case and in capitals as well as after an underscore.
        QTest::newRow("refreshToken") << "refreshToken" << true;
        QTest::newRow("admin_pin") << "admin_pin" << true;
        QTest::newRow("PIN") << "PIN" << true;
        QTest::newRow("password") << "password" << true;
        QTest::newRow("client_secret") << "client_secret" << true;
        QTest::newRow("api_key") << "api_key" << true;
        QTest::newRow("activation_code") << "activation_code" << true;
        QTest::newRow("licence") << "licence" << true;
        QTest::newRow("license_key") << "worldpay_license" << true;
        // The false rows guard against masking too much: these fields have to stay readable in the
        // log.
        QTest::newRow("order_no") << "order_no" << false;
        QTest::newRow("message") << "message" << false;
        QTest::newRow("device_id") << "device_id" << false;
    }
    void secretKeys()
    {
        QFETCH(QString, key);
        QFETCH(bool, secret);
        QCOMPARE(isSecretKey(key), secret);
    }

    void mask_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");

        QTest::newRow("string value") << q("{'token':'abc','id':1}") << q("{'token':'***','id':1}");
        // The number turns into a quoted string, since bare asterisks would not be valid JSON.
        QTest::newRow("number value") << q("{'pin': 1234, 'ok': true}") << q("{'pin': '***', 'ok': true}");
        QTest::newRow("nested") << q("{'data':{'kiosk':{'id':7},'token':'t-1'},'message':'ok'}")
                                << q("{'data':{'kiosk':{'id':7},'token':'***'},'message':'ok'}");
        // An object is replaced as a whole, so its inner members go too, even 'exp', and masking
        // ends at its own closing brace: 'a' stays.
        QTest::newRow("object value") << q("{'license':{'key':'k','exp':1},'a':2}") << q("{'license':'***','a':2}");
        QTest::newRow("array value") << q("{'pins':['1','2'],'a':2}") << q("{'pins':'***','a':2}");
        // A scan that stopped at the first quote character would leave b in the log.
        QTest::newRow("escaped quote in secret") << q("{'password':'a\\'b','x':1}") << q("{'password':'***','x':1}");
        QTest::newRow("null kept") << q("{'token':null}") << q("{'token':null}");
        QTest::newRow("pretty printed") << q("{\n    'admin_pin' : '9999' ,\n    'a': 1\n}")
                                        << q("{\n    'admin_pin' : '***' ,\n    'a': 1\n}");
        // The mask closes the open string, but the missing brace is not added.
        QTest::newRow("cut off in the value") << q("{'a':1,'token':'abcd") << q("{'a':1,'token':'***'");
        // With no closing brace to find, everything up to the end of the text belongs to the
        // secret.
        QTest::newRow("cut off nested") << q("{'license':{'key':'k','x") << q("{'license':'***'");
        QTest::newRow("inside a sentence") << q("Body: {'staff_pin':'4321'} (HTTP 500)")
                                           << q("Body: {'staff_pin':'***'} (HTTP 500)");
        QTest::newRow("secret text as a value is kept") << q("{'message':'token expired'}")
                                                        << q("{'message':'token expired'}");
        // A value ends at the next & or blank, so order_type and the word after the last pair
        // survive.
        QTest::newRow("query pairs") << "GET /x?order_type=1&access_token=abc&pin=12 failed"
                                     << "GET /x?order_type=1&access_token=***&pin=*** failed";
        QTest::newRow("bearer") << "Authorization: Bearer tok.en-123" << "Authorization: Bearer ***";
        QTest::newRow("plain text") << "Connection refused" << "Connection refused";
        QTest::newRow("empty") << "" << "";
    }
    void mask()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(maskSecrets(input), expected);
        // The byte array overload has to give the same text as the QString one, in UTF-8.
        QCOMPARE(maskSecrets(input.toUtf8()), expected.toUtf8());
    }

    void cutsAfterMasking()
    {
        const QString body = q("{'token':'%1','rest':'%2'}")
                                 .arg(QString(500, QLatin1Char('S')), QString(500, QLatin1Char('r')));
        // Masking has to come first. The opening {"token":" takes 10 characters, so a cut at 40
        // made beforehand would fall inside the token and 'rest' would never show.
        const QString line = maskedForLog(body, 40);
        QVERIFY(!line.contains(QLatin1Char('S')));
        QVERIFY(line.startsWith(q("{'token':'***','rest':'rrrrrr")));
        // The count refers to the masked text: 1022 characters less 500 plus 3 is 525, and 40 of
        // them are shown, which leaves 485.
        QVERIFY(line.endsWith(QStringLiteral("... (%1 more characters)").arg(body.size() - 500 + 3 - 40)));

        QCOMPARE(maskedForLog(QStringLiteral("short"), 40), QStringLiteral("short"));
        // Called without a limit, the default has to let these 13 characters through uncut.
        const QByteArray pin = q("{'pin':'1'}").toUtf8();
        const QString masked = q("{'pin':'***'}");
        QCOMPARE(maskedForLog(pin), masked);
    }
};

QTEST_GUILESS_MAIN(TestLogMasking)
#include "tst_log_masking.moc"
