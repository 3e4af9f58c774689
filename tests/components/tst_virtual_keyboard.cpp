// The on-screen keyboard's editing rules, page state and sizes, and its view.

#include "components/text_controller.h"
#include "components/image_providers.h"
#include "components/virtual_keyboard_controller.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include "support/quick_items.h"

// Tests the on-screen keyboard at two levels. The controller tests press key codes on a
// VirtualKeyboardController bound to a TextController, then read text, caret and signals back
// without a window. The view test loads the QML keyboard and clicks its keys, so that edits travel
// through the drawn items into the same kind of field. Importing the plugin makes the statically
// linked Kelvo QML module available, from which the view test loads its page.
Q_IMPORT_QML_PLUGIN(KelvoPlugin)

using namespace kelvo;

using test::findItem;

// Keeps no state between tests: each one builds its own field and keyboard, so they can run alone
// or in any order.
class TestVirtualKeyboard : public QObject
{
    Q_OBJECT

private slots:
    // keys: space-separated key codes ("_" stands for a blank key text).
    void editing_data()
    {
        QTest::addColumn<bool>("numericOnly");
        QTest::addColumn<QString>("initialText");
        QTest::addColumn<int>("initialCursor");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");
        // The expected number of valueChanged signals, which exposes keys that must leave the
        // field alone: "SHIFT q w" gives 2, since SHIFT changes only the keyboard.
        QTest::addColumn<int>("notifications");

        QTest::newRow("letters append") << false << "" << 0 << "q w" << "qw" << 2;
        QTest::newRow("shift types capitals and stays on") << false << "" << 0 << "SHIFT q w" << "QW" << 2;
        QTest::newRow("shift off again") << false << "" << 0 << "SHIFT q SHIFT q" << "Qq" << 2;
        QTest::newRow("shift survives the symbol page") << false << "" << 0 << "SHIFT SWITCH_PAGE SWITCH_PAGE q" << "Q" << 1;
        QTest::newRow("signs unchanged by shift") << false << "" << 0 << "SHIFT SWITCH_PAGE £ 1 '" << "£1'" << 3;
        QTest::newRow("space appends a blank") << false << "ab" << 2 << "SPACE" << "ab " << 1;
        QTest::newRow("backspace removes the last") << false << "abc" << 3 << "BACKSPACE" << "ab" << 1;
        QTest::newRow("backspace on empty does nothing") << false << "" << 0 << "BACKSPACE" << "" << 0;
        // The caret stands before the a, yet x lands after the c: keys work on the end of the text
        // wherever the caret was.
        QTest::newRow("caret at the start still appends") << false << "abc" << 0 << "x" << "abcx" << 1;
        QTest::newRow("backspace ignores the caret") << false << "abc" << 1 << "BACKSPACE" << "ab" << 1;
        QTest::newRow("inert keys") << false << "a" << 1 << "GLOBE MORE_SYMBOLS RETURN" << "a" << 0;
        QTest::newRow("numeric digits and dot") << true << "" << 0 << "1 . 0" << "1.0" << 3;
        QTest::newRow("numeric has no space, return or pages") << true << "7" << 1 << "SPACE RETURN SHIFT SWITCH_PAGE" << "7" << 0;
        // Three presses but two notifications, as the third finds the text already empty.
        QTest::newRow("numeric backspace") << true << "12" << 2 << "BACKSPACE BACKSPACE BACKSPACE" << "" << 2;
        // The emoji takes two UTF-16 units, so the text is 3 long and the caret starts at 3. One
        // press has to remove both units, because half a surrogate pair is not a character.
        QTest::newRow("emoji removed whole") << false << QString::fromUtf8("a\xF0\x9F\x98\x80") << 3 << "BACKSPACE" << "a" << 1;
    }

    void editing()
    {
        QFETCH(bool, numericOnly);
        QFETCH(QString, initialText);
        QFETCH(int, initialCursor);
        QFETCH(QString, keys);
        QFETCH(QString, text);
        QFETCH(int, notifications);

        TextController field;
        field.setValue(initialText, initialCursor);
        VirtualKeyboardController keyboard(&field, numericOnly);
        // Attached after setValue(), so the starting text is not counted as a change.
        QSignalSpy changed(&field, &TextController::valueChanged);
        // Codes are separated by blanks, which is why a typed blank is written as SPACE in the
        // rows.
        for (const QString &key : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            keyboard.pressKey(key);
        QCOMPARE(field.text(), text);
        QCOMPARE(changed.count(), notifications);
        // Every change leaves a collapsed caret at the end.
        QCOMPARE(field.cursorPosition(), int(text.size()));
    }

    void returnKey()
    {
        TextController field;
        VirtualKeyboardController letters(&field, false);
        QSignalSpy returned(&letters, &VirtualKeyboardController::returnPressed);
        letters.pressKey(VirtualKeyboardController::kReturn);
        QCOMPARE(returned.count(), 1);
        QCOMPARE(field.text(), QString());

        VirtualKeyboardController pad(&field, true);
        QSignalSpy padReturned(&pad, &VirtualKeyboardController::returnPressed);
        // The numeric keyboard drops the code even when it is sent directly, so the rule sits in
        // pressKey() and not merely in which keys are offered.
        pad.pressKey(VirtualKeyboardController::kReturn);
        QCOMPARE(padReturned.count(), 0);
    }

    void pages()
    {
        TextController field;
        VirtualKeyboardController keyboard(&field, false);
        QVERIFY(!keyboard.symbolsMode());
        QCOMPARE(keyboard.rows().first().toStringList().first(), QStringLiteral("q"));
        QCOMPARE(keyboard.keyLabel(QStringLiteral("q")), QStringLiteral("q"));
        // Shift changes the label of a code, not the code itself: the key is still pressed as q
        // and types Q.
        keyboard.pressKey(VirtualKeyboardController::kShift);
        QCOMPARE(keyboard.keyLabel(QStringLiteral("q")), QStringLiteral("Q"));
        keyboard.pressKey(VirtualKeyboardController::kSwitchPage);
        QVERIFY(keyboard.symbolsMode());
        QVERIFY(keyboard.shiftOn());
        const QVariantList symbols = keyboard.rows();
        QCOMPARE(symbols.at(1).toStringList().last(), QStringLiteral("\""));
        QCOMPARE(symbols.at(2).toStringList().last(), QStringLiteral("'"));
        // The symbol page shows its keys as they are, shift or not.
        QCOMPARE(keyboard.keyLabel(QStringLiteral("a")), QStringLiteral("a"));

        VirtualKeyboardController pad(&field, true);
        // True from construction without a page switch, as the numeric keyboard has no letter page
        // to start on.
        QVERIFY(pad.symbolsMode());
        const QVariantList rows = pad.rows();
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(0).toStringList(), (QStringList{"7", "8", "9"}));
        QCOMPARE(rows.at(3).toStringList(), (QStringList{".", "0", VirtualKeyboardController::kBackspace}));
    }

    void sizes_data()
    {
        QTest::addColumn<double>("screenHeight");
        QTest::addColumn<double>("keyHeight");
        QTest::addColumn<double>("fontSize");
        // The rows fit a key height of 5.5 % of the screen and a font of 0.45 of the key: 800
        // gives 44 and 19.8. At 400 the share would be 22, so the key is held at 32 and the font
        // follows with 14.4. At 1920 it would be 105.6, held at 56; 0.45 of that is 25.2, and the
        // font stops at its own limit of 24.
        QTest::newRow("800") << 800.0 << 44.0 << 19.8;
        QTest::newRow("400: lower clamp") << 400.0 << 32.0 << 14.4;
        QTest::newRow("1920: upper clamps") << 1920.0 << 56.0 << 24.0;
    }

    void sizes()
    {
        QFETCH(double, screenHeight);
        QFETCH(double, keyHeight);
        QFETCH(double, fontSize);
        QVERIFY(qFuzzyCompare(VirtualKeyboardController::keyHeightFor(screenHeight), keyHeight));
        QVERIFY(qFuzzyCompare(VirtualKeyboardController::fontSizeFor(screenHeight), fontSize));
    }

    // The view: taps on its keys edit the controller; a keyboard shown again starts afresh.
    void view()
    {
        QQuickView window;
        installImageProviders(*window.engine());
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(540, 960);
        TextController field;
        field.setText(QStringLiteral("ab"));
        // Has to come before setSource(), because initial properties are applied while the root
        // object is being created.
        window.setInitialProperties({{QStringLiteral("controller"), QVariant::fromValue<QObject *>(&field)}});
        window.setSource(QUrl(QStringLiteral("qrc:/Kelvo/VirtualKeyboard.qml")));
        QVERIFY2(window.status() == QQuickView::Ready,
                 qPrintable(window.errors().isEmpty() ? QString() : window.errors().first().toString()));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Clicks the centre of the item named "key_" plus the code. It returns false without
        // clicking when that item is missing or hidden, which the checks below use to prove that a
        // key is gone.
        auto tap = [&window](const QString &key) {
            // Gives changes made outside this helper, such as setting numericOnly, time to rebuild
            // the keys before the lookup.
            QTest::qWait(30);
            QQuickItem *item = findItem(window.rootObject(), QStringLiteral("key_") + key);
            if (!item || !item->isVisible())
                return false;
            const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
            // A page change rebuilds the keys; let the new ones be laid out before the next tap.
            QTest::qWait(30);
            return true;
        };
        QVERIFY(tap(QStringLiteral("SHIFT")));
        QVERIFY(tap(QStringLiteral("q")));
        QVERIFY(tap(QStringLiteral("SPACE")));
        QVERIFY(tap(QStringLiteral("BACKSPACE")));
        QVERIFY(tap(QStringLiteral("SWITCH_PAGE")));
        QVERIFY(tap(QStringLiteral("7")));
        // The text goes from ab to abQ under shift, gains a blank and loses it again, then takes
        // the 7 from the symbol page.
        QCOMPARE(field.text(), QStringLiteral("abQ7"));
        // The letter keys are gone from the symbol page.
        QVERIFY(!tap(QStringLiteral("q")));

        // Changed on the live view: the text is kept while the keys become the number pad, which
        // has a dot but no RETURN.
        window.rootObject()->setProperty("numericOnly", true);
        QVERIFY(tap(QStringLiteral(".")));
        QCOMPARE(field.text(), QStringLiteral("abQ7."));
        QVERIFY(!tap(QStringLiteral("RETURN")));
    }
};

QTEST_MAIN(TestVirtualKeyboard)
#include "tst_virtual_keyboard.moc"
