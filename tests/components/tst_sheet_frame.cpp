// The one sheet frame under the kiosk's sheets: a drag down far enough or a tap on the dimmed
// area dismisses a dismissible sheet with no answer, a short drag springs back, a sheet that
// cannot be dismissed or a centred card stays; and every control on the shared sheets tells
// assistive technology that it is a button and what it is called.

#include "app/kiosk_app.h"
#include "core/presenter.h"
#include "shell/kiosk_shell.h"
#include "support/quick_items.h"
#include "support/view_scene.h"

#include <QAccessible>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(KelvoPlugin)

using namespace kelvo;

namespace {

using Scene = test::ViewScene;

QVariantList checkoutButtons()
{
    return {QVariantMap{{"label", "Pay by Card"}, {"color", QColor(Qt::darkYellow)}, {"icon", "credit_card"}, {"chevron", true}},
            QVariantMap{{"label", "Pay at Counter"}, {"color", QColor(Qt::darkGreen)}}};
}

// The Accessible attached object QML made for an item, if the view set any of its properties.
QObject *accessibleOf(QObject *item)
{
    for (QObject *child : item->children()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child;
    }
    return nullptr;
}

void collectMouseAreas(QQuickItem *root, QList<QQuickItem *> &found)
{
    if (!root || !root->isVisible())
        return;
    if (qstrcmp(root->metaObject()->className(), "QQuickMouseArea") == 0 && root->isEnabled())
        found << root;
    for (QQuickItem *child : root->childItems())
        collectMouseAreas(child, found);
}

} // namespace

class TestSheetFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_shell = std::make_unique<KioskShell>();
        m_shell->createNavigator(placeholderRoute(QStringLiteral("Test Start")));
        registerQmlSingletons(m_shell.get());
    }

    void cleanupTestCase() { m_shell.reset(); }

    void init()
    {
        for (int id : Presenter::instance()->openIds())
            Presenter::instance()->close(id);
    }

    void dragAndBackdrop_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QVariantMap>("properties");
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("staysOpen");
        const QVariantMap confirm{{"title", "Remove Item"}, {"message", "Sure?"}};
        const QVariantMap unavailable{{"title", "Item Unavailable"}, {"message", "Removed."},
                                      {"names", QStringList{"Pizza"}}, {"dismissible", false}};
        const QVariantMap dark{{"title", "Update"}, {"message", "Nothing new"}, {"buttons", QStringList{"OK"}}};
        const QVariantMap centred{{"title", "Are you sure?"}, {"centered", true}, {"buttons", checkoutButtons()}};
        const QVariantMap bottom{{"title", "Select Payment Method"}, {"buttons", checkoutButtons()}};
        QTest::newRow("long drag dismisses") << "ConfirmSheet.qml" << confirm << "long drag" << false;
        QTest::newRow("short drag springs back") << "ConfirmSheet.qml" << confirm << "short drag" << true;
        QTest::newRow("backdrop dismisses") << "ConfirmSheet.qml" << confirm << "backdrop" << false;
        QTest::newRow("undismissible: long drag") << "ItemUnavailableSheet.qml" << unavailable << "long drag" << true;
        QTest::newRow("undismissible: backdrop") << "ItemUnavailableSheet.qml" << unavailable << "backdrop" << true;
        QTest::newRow("dark sheet: long drag") << "BottomSheet.qml" << dark << "long drag" << false;
        QTest::newRow("checkout sheet: long drag") << "CheckoutSheet.qml" << bottom << "long drag" << false;
        QTest::newRow("centred card: drag") << "CheckoutSheet.qml" << centred << "long drag" << true;
        QTest::newRow("centred card: backdrop") << "CheckoutSheet.qml" << centred << "backdrop" << false;
        QTest::newRow("ordering sheet: long drag") << "SelectionRequiredSheet.qml"
                                                   << QVariantMap{{"title", "Selection Required"}, {"message", "Pick"}}
                                                   << "long drag" << false;
    }

    void dragAndBackdrop()
    {
        QFETCH(QString, view);
        QFETCH(QVariantMap, properties);
        QFETCH(QString, gesture);
        QFETCH(bool, staysOpen);
        const int id = Presenter::instance()->open(PresenterRequest{});
        properties.insert(QStringLiteral("requestId"), id);
        Scene scene;
        QVERIFY(scene.load(view, properties));
        QQuickItem *panel = test::waitSettled([&] { return scene.item(QStringLiteral("sheetPanel")); });
        QVERIFY(panel);
        const qreal restingY = panel->y();
        test::makeSheetGesture(scene.view, panel, gesture, 30);
        QCOMPARE(Presenter::instance()->isOpen(id), staysOpen);
        if (staysOpen)
            QTRY_COMPARE(panel->y(), restingY);
        QVERIFY2(scene.warnings.isEmpty(), qPrintable(scene.warningText()));
    }

    void controlsSayWhatTheyAre_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QVariantMap>("properties");
        QTest::addColumn<int>("controls");
        QTest::newRow("confirm") << "ConfirmSheet.qml" << QVariantMap{{"title", "Remove Item"}, {"message", "Sure?"}} << 2;
        QTest::newRow("dark sheet") << "BottomSheet.qml"
                                    << QVariantMap{{"title", "Update"}, {"buttons", QStringList{"Later", "Install"}}} << 2;
        QTest::newRow("checkout") << "CheckoutSheet.qml"
                                  << QVariantMap{{"title", "Select Payment Method"}, {"buttons", checkoutButtons()},
                                                 {"showClose", true}}
                                  << 3;
        QTest::newRow("payment required") << "PaymentRequiredSheet.qml" << QVariantMap{{"message", "Set one up"}} << 1;
        QTest::newRow("meal question") << "MealQuestionSheet.qml" << QVariantMap{{"title", "Make it a meal?"},
                                                  {"withoutMealText", "Continue without a Meal"},
                                                  {"makeMealText", "Make a Meal"}}
                                   << 2;
    }

    // Every control that takes a tap (a mouse area that is not the backdrop or a sheet's drag
    // surface) is a button with a name, set on itself or on the control it fills.
    void controlsSayWhatTheyAre()
    {
        QFETCH(QString, view);
        QFETCH(QVariantMap, properties);
        QFETCH(int, controls);
        Scene scene;
        QVERIFY(scene.load(view, properties));
        QList<QQuickItem *> areas;
        collectMouseAreas(scene.view.rootObject(), areas);
        int named = 0;
        for (QQuickItem *area : areas) {
            QQuickItem *parent = area->parentItem();
            if (area->width() >= scene.view.width() && area->height() >= scene.view.height())
                continue; // the dimmed backdrop
            if (parent->objectName() == QLatin1String("sheetPanel"))
                continue; // the panel's drag surface
            QObject *accessible = accessibleOf(area);
            if (!accessible || accessible->property("role").toInt() != QAccessible::Button)
                accessible = accessibleOf(parent);
            QVERIFY2(accessible, qPrintable(QStringLiteral("a control in %1 under %2 says nothing")
                                                .arg(view, QString::fromLatin1(parent->metaObject()->className()))));
            QCOMPARE(accessible->property("role").toInt(), int(QAccessible::Button));
            QVERIFY2(!accessible->property("name").toString().isEmpty(), qPrintable(view));
            ++named;
        }
        QCOMPARE(named, controls);
    }

private:
    std::unique_ptr<KioskShell> m_shell;
};

QTEST_MAIN(TestSheetFrame)
#include "tst_sheet_frame.moc"
