// The embedded Montserrat faces: every weight the views ask for is drawn with its own face, so an
// extra bold or black text is not a bold one drawn heavier by the font engine (or left bold).

#include "components/bundled_fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QtTest>

using namespace kelvo;

class TestBundledFonts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(loadBundledFonts().contains(QString::fromLatin1(kFontFamily)));
        QCOMPARE(QFontInfo(QGuiApplication::font()).family(), QString::fromLatin1(kFontFamily));
    }

    void eachWeightHasItsOwnFace_data()
    {
        QTest::addColumn<int>("weight");
        QTest::addColumn<QString>("face");
        QTest::newRow("400") << int(QFont::Normal) << "Regular";
        QTest::newRow("500") << int(QFont::Medium) << "Medium";
        QTest::newRow("600") << int(QFont::DemiBold) << "SemiBold";
        QTest::newRow("700") << int(QFont::Bold) << "Bold";
        QTest::newRow("800") << int(QFont::ExtraBold) << "ExtraBold";
        QTest::newRow("900") << int(QFont::Black) << "Black";
    }

    void eachWeightHasItsOwnFace()
    {
        QFETCH(int, weight);
        QFETCH(QString, face);
        QVERIFY(QFontDatabase::styles(QString::fromLatin1(kFontFamily)).contains(face));
        QFont font(QString::fromLatin1(kFontFamily));
        font.setPixelSize(24);
        font.setWeight(QFont::Weight(weight));
        const QFontInfo info(font);
        QCOMPARE(info.family(), QString::fromLatin1(kFontFamily));
        QCOMPARE(info.styleName(), face);
        QCOMPARE(int(info.weight()), weight);
    }
};

QTEST_MAIN(TestBundledFonts)
#include "tst_bundled_fonts.moc"
