// The updater's views load without QML errors and drive their states: the result sheet's
// buttons, the progress dialog's line and Cancel, and the "Checking..." dialog.
#include "app/kiosk_app.h"
#include "components/image_providers.h"
#include "core/presenter.h"
#include "shell/kiosk_shell.h"
#include "staff/updater/updater.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include "support/quick_items.h"
#include "support/view_scene.h"

// A statically linked QML plugin has to be named in the program, or its types are not registered
// and the views fail to load.
Q_IMPORT_QML_PLUGIN(KelvoPlugin)

using namespace kelvo;

namespace {

using Scene = test::ViewScene;

} // namespace

// One shell serves the whole class, while each test loads a single QML view into its own scene,
// gives it the properties it needs and reaches its items by name. The tests end by checking the
// scene's collected warnings, because a QML binding error does not stop a view from loading.
class TestUpdateViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The order matters: the navigator belongs to the shell, and the singletons are registered
        // with that shell before the first view is loaded.
        m_shell = std::make_unique<KioskShell>();
        m_shell->createNavigator(placeholderRoute(QStringLiteral("Test Start")));
        registerQmlSingletons(m_shell.get());
    }

    // Runs after a failed test too, so a request left open by an early return does not reach the
    // next row.
    void cleanup()
    {
        for (int id : Presenter::instance()->openIds())
            Presenter::instance()->close(id);
    }

    void cleanupTestCase() { m_shell.reset(); }

    // The expected answer is the button's position in the list: Later is 0 and Update is 1, while
    // OK alone is 0.
    void resultSheet_data()
    {
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("tap");
        QTest::addColumn<int>("answer");
        QTest::newRow("Update") << QStringList{"Later", "Update"} << "updateButton_Update" << 1;
        QTest::newRow("Later") << QStringList{"Later", "Update"} << "updateButton_Later" << 0;
        QTest::newRow("OK") << QStringList{"OK"} << "updateButton_OK" << 0;
    }

    void resultSheet()
    {
        QFETCH(QStringList, buttons);
        QFETCH(QString, tap);
        QFETCH(int, answer);
        // No row expects -2, so a tap that never reaches the callback fails the comparison.
        int answered = -2;
        PresenterRequest request;
        const int id = Presenter::instance()->open(request, [&answered](int a) { answered = a; });
        Scene scene;
        QVERIFY(scene.load(QStringLiteral("UpdateResultSheet.qml"),
                           {{"requestId", id}, {"title", "Update Available"},
                            {"message", "A new version (2.0.0) is available.\nCurrent: 1.0.0"}, {"buttons", buttons}}));
        QCOMPARE(scene.item(QStringLiteral("updateTitle"))->property("text").toString(), QStringLiteral("Update Available"));
        QVERIFY(scene.tap(tap));
        QCOMPARE(answered, answer);
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    void progressDialog()
    {
        // Declared before the scene, the state is destroyed after it and so outlives the view that
        // is bound to it.
        UpdateProgressState state(QColor(Qt::darkGreen));
        Scene scene;
        QVERIFY(scene.load(QStringLiteral("UpdateProgressDialog.qml"),
                           {{"requestId", 0}, {"screenState", QVariant::fromValue<QObject *>(&state)}}));
        QQuickItem *line = scene.item(QStringLiteral("updateStatusLine"));
        QVERIFY(line);
        QCOMPARE(line->property("text").toString(), QStringLiteral("Connecting..."));
        // The line joins both values: progress 0.5 becomes 50%, followed by the status text.
        // Before either is set, it reads "Connecting...".
        state.setStatus(QStringLiteral("5 KB downloaded"));
        state.setProgress(0.5);
        QCOMPARE(line->property("text").toString(), QStringLiteral("50%  \u2013  5 KB downloaded"));
        // The spy has to be connected before the tap, since it counts only the signals sent after
        // its creation.
        QSignalSpy cancelled(&state, &UpdateProgressState::cancelled);
        QVERIFY(scene.tap(QStringLiteral("updateCancelButton")));
        QCOMPARE(cancelled.count(), 1);
        // Past the download there is nothing left to cancel.
        state.setCancellable(false);
        QVERIFY(!scene.tap(QStringLiteral("updateCancelButton")));
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    void checkingDialog()
    {
        Scene scene;
        // This dialog has no state to drive, so loading it without warnings is the whole test.
        QVERIFY(scene.load(QStringLiteral("UpdateCheckingDialog.qml"), {{"requestId", 0}, {"accent", QColor(Qt::red)}}));
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

private:
    std::unique_ptr<KioskShell> m_shell;
};

QTEST_MAIN(TestUpdateViews)
#include "tst_update_views.moc"
