// The yes/no question and the printer warning as the presenter draws them in the real window:
// the colours, sizes and icons they show.

#include "support/drawn_values.h"
#include "support/quick_items.h"
#include "support/screen_fixture.h"

#include "app/kiosk_app.h"
#include "components/image_providers.h"
#include "components/sheet_requests.h"
#include "core/time_scale.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace kelvo;
using namespace kelvo::test;

// Opens both sheets in the kiosk's real QML window and reads properties back from the drawn items.
// One engine and one window serve the whole run, built by initTestCase() on the shell that
// ScreenFixture provides. A test opens a sheet, waits with waitSettled() for one of its items and
// then compares; cleanup() closes the sheet and waits for its panel to go, so that the next lookup
// by name cannot hit old items. QML warnings gathered along the way fail the test as well.
class TestSmallSheetViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ScreenFixture::initTestCase();
        f.init();
        registerQmlSingletons(f.shell.get());
        m_engine = std::make_unique<QQmlApplicationEngine>();
        // Connected before show() loads the QML, so warnings raised during loading are kept too.
        connect(m_engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError> &warnings) {
            for (const QQmlError &w : warnings)
                m_warnings << w.toString();
        });
        // Singletons and image providers have to be in place before the load, as bindings and
        // icons may ask for them at once.
        installImageProviders(*m_engine);
        QVERIFY(f.shell->show(*m_engine));
        m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanup()
    {
        for (int id : Presenter::instance()->openIds())
            Presenter::instance()->close(id);
        // The panel can stay in the scene for a while after close(), so this polls until no
        // visible one is left.
        QTRY_VERIFY(!findItem("sheetPanel"));
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    }

    void cleanupTestCase()
    {
        // The engine goes first: its QML works with singletons registered from f.shell, which must
        // still exist while the items are torn down.
        m_engine.reset();
        f.cleanup();
    }

    // "No" in its dark grey and "Yes" in the brand colour, pills of equal width 16 apart.
    void confirmSheetAsDrawn()
    {
        KioskConfig::setBrandColor(QColor("#123456"));
        ConfirmSheet::show(QStringLiteral("Remove Item"), QStringLiteral("Sure?"));
        QQuickItem *yes = waitSettled([this] { return findItem("confirmYes"); });
        QVERIFY(yes);
        QQuickItem *no = findItem("confirmNo");
        // Half the height as radius makes the ends fully round. Radii and widths are compared with
        // the live items, so the check holds for whatever height the layout gives.
        checkDrawn([this](const char *name) { return findItem(name); },
                   {{"confirmNo", "color", argb("#1A1A1A")},
                    {"confirmNo", "radius", no->height() / 2},
                    {"confirmYes", "color", argb("#123456")},
                    {"confirmYes", "radius", yes->height() / 2},
                    {"confirmYes", "width", no->width()}});
        // The left edge of Yes minus the right edge of No, both in scene coordinates, so the
        // buttons' parents do not matter.
        QCOMPARE(yes->mapToScene(QPointF(0, 0)).x() - no->mapToScene(QPointF(no->width(), 0)).x(), 16.0);
        QVERIFY(findItem("sheetHandle"));
        // The brand colour of the moment the sheet was opened.
        KioskConfig::setBrandColor(QColor("#654321"));
        QCOMPARE(yes->property("color").value<QColor>(), argb("#123456"));
    }

    // The crossed-out printer (28) on a disc of 56 in the style colour at 10 %; the heading in
    // the error style's red, otherwise black.
    void printerWarningAsDrawn_data()
    {
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QColor>("headingColor");
        // This is not the same red as the style colour: its red part is B9, or 185, while the
        // icon's must be above 200.
        QTest::newRow("error") << true << "Print Error" << argb("#B91C1C");
        QTest::newRow("warning") << false << "Printer Warning" << argb("#000000");
    }
    void printerWarningAsDrawn()
    {
        QFETCH(bool, error);
        QFETCH(QString, heading);
        QFETCH(QColor, headingColor);
        // Its own 3 s, unshortened, so that it stays while it is read.
        TimeScale::setFactorForTests(1);
        PrinterWarning::forPrintError(QStringLiteral("Paper low"), error ? PrinterWarning::Style::Error : PrinterWarning::Style::Warning).show();
        TimeScale::setFactorForTests(0.01);
        QQuickItem *disc = waitSettled([this] { return findItem("printerWarningDisc"); });
        QVERIFY(disc);
        QQuickItem *icon = findItem("printerWarningIcon");
        QVERIFY(icon);
        // The icon's colour serves as the style colour that the disc and the icon source are
        // measured against. The range check at the end pins the colour itself, so a shared but
        // wrong hue does not pass.
        const QColor style = QColor(icon->property("color").value<QColor>());
        checkDrawn([this](const char *name) { return findItem(name); },
                   {{"printerWarningHeading", "text", heading},
                    {"printerWarningHeading", "color", headingColor},
                    {"printerWarningDisc", "width", 56},
                    {"printerWarningDisc", "height", 56},
                    {"printerWarningDisc", "radius", 28},
                    {"printerWarningIcon", "width", 28},
                    {"printerWarningIcon", "source", iconSource("printer_off", style)}});
        const QColor discColor = disc->property("color").value<QColor>();
        QCOMPARE(QColor(discColor.red(), discColor.green(), discColor.blue()), QColor(style.red(), style.green(), style.blue()));
        // An alpha kept in 8 bits cannot be exactly 0.1: 26 of 255 is about 0.102, hence the
        // tolerance.
        QVERIFY2(std::abs(discColor.alphaF() - 0.1) < 0.01, qPrintable(QString::number(discColor.alphaF())));
        // Red for an error, orange for a warning.
        if (error)
            QVERIFY2(style.red() > 200 && style.green() < 80 && style.blue() < 80, qPrintable(style.name()));
        else
            QVERIFY2(style.red() > 200 && style.green() > 90 && style.green() < 180 && style.blue() < 60, qPrintable(style.name()));
    }

private:
    // Goes through the matches from last to first and returns the first one that is visible and
    // has a width, passing over hidden or unsized items of the same name. Null means that nothing
    // is showing, which cleanup() polls for.
    QQuickItem *findItem(const char *name) const
    {
        const QList<QQuickItem *> found = test::findItems(m_window->contentItem(), QLatin1String(name));
        for (auto it = found.crbegin(); it != found.crend(); ++it) {
            if ((*it)->isVisible() && (*it)->width() > 0)
                return *it;
        }
        return nullptr;
    }

    ScreenFixture f;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // A root object of the engine, so it is gone once m_engine is reset.
    QQuickWindow *m_window = nullptr;
    QStringList m_warnings;
};

QTEST_MAIN(TestSmallSheetViews)
#include "tst_small_sheet_views.moc"
