// What staff see, read from the live items of the kiosk's own window: the colours, sizes, weights,
// radii and icons of the staff questions, the result sheet, the switches, the date chips and the
// reports page's summary. A value that drifts from the one the kiosk is meant to show fails here.

#include "support/process_state.h"
#include "support/quick_items.h"
#include "app/kiosk_app.h"
#include "app/screen_routes.h"
#include "back_office/date_picker_state.h"
#include "back_office/item_management_state.h"
#include "back_office/reports_state.h"
#include "components/image_providers.h"
#include "components/sheet_requests.h"
#include "core/detached_task.h"
#include "core/kiosk_api.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/navigator.h"
#include "core/presenter.h"
#include "core/time_scale.h"
#include "fakes/fake_back_office.h"
#include "fakes/fake_backend.h"
#include "payments/worldpay/worldpay_setup.h"
#include "shell/kiosk_shell.h"
#include "staff/control_panel_actions.h"
#include "staff/control_panel_screen_state.h"
#include "staff/kitchen_printer_sheet_state.h"
#include "staff/staff_permissions.h"

#include <QFont>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>
#include <optional>

using namespace kelvo;

namespace {

// Given to both KioskConfig and the shell in initTestCase(), so items that follow the brand colour
// can be told from those with a fixed one.
const QColor kBrand(0xFF, 0x6B, 0x00);
const QColor kRed(0xDC, 0x26, 0x26);
const QColor kNearBlack(0x1A, 0x1A, 0x1A);
const QColor kBlack(0, 0, 0);
const QColor kWhite(0xFF, 0xFF, 0xFF);

// A missing item or property gives an invalid colour, which equals no valid one, not even black.
// The comparison then fails with a message instead of crashing.
QColor colorOf(const QQuickItem *item, const char *property = "color")
{
    return item ? item->property(property).value<QColor>() : QColor();
}

// A missing item gives the default font, so callers that need to tell the two apart must check the
// item first.
QFont fontOf(const QQuickItem *item)
{
    return item ? item->property("font").value<QFont>() : QFont();
}

// The first text item inside a button (its label).
QQuickItem *labelOf(QQuickItem *root)
{
    // Searches depth first in child order, so a text nested in the first child is found before one
    // that sits directly in the second.
    if (!root)
        return nullptr;
    for (QQuickItem *child : root->childItems()) {
        // Compared by prefix, since the class of an item declared in QML can carry a generated
        // suffix after "QQuickText".
        if (QByteArray(child->metaObject()->className()).startsWith("QQuickText"))
            return child;
        if (QQuickItem *found = labelOf(child))
            return found;
    }
    return nullptr;
}

} // namespace

// One window and one engine serve all the tests, because the looks must come from the real QML.
// Each test opens its screen or sheet, waits for it with settled() and reads the properties of the
// live items. init() and cleanup() put back what the tests share: permissions, role, window size,
// open sheets and the navigation stack.
class TestStaffLook : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<FakeBackOffice> m_office;
    std::unique_ptr<KioskShell> m_shell;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // Optional, so that the table can be built during set-up and then installed by address. It has
    // to stay in place until cleanupTestCase() uninstalls it.
    std::optional<ScreenRouteTable> m_routes;
    std::optional<ControlPanelActions> m_actions;
    // This pointer and the window below are not owned here and must not be used once the shell and
    // the engine have been reset.
    Navigator *m_nav = nullptr;
    QQuickWindow *m_window = nullptr;

    // The item of that name drawn on top (the last in paint order that is visible).
    QQuickItem *item(const QString &name) const
    {
        const QList<QQuickItem *> found = test::findItems(m_window->contentItem(), name);
        for (auto it = found.crbegin(); it != found.crend(); ++it) {
            // isVisible() also takes the parents into account, so an item inside a hidden screen
            // is passed over.
            if ((*it)->isVisible())
                return *it;
        }
        return nullptr;
    }
    // Waits for a named item to show and to come to rest.
    QQuickItem *settled(const QString &name) const
    {
        // The item is looked up again on each poll, as it may not exist yet or may be replaced
        // while the screen is being built.
        return test::waitSettled([this, name] { return item(name); });
    }

    bool resize(QSize size)
    {
        m_window->resize(size);
        // Resizing a window takes effect through events, so this waits until the content has
        // really taken the size. It returns false if that never happens.
        return QTest::qWaitFor([&] { return m_window->contentItem()->size() == QSizeF(size); });
    }

    ControlPanelScreenState *openPanel()
    {
        m_nav->push(ControlPanelScreenState::makeRoute(0));
        auto *panel = qobject_cast<ControlPanelScreenState *>(m_nav->top()->state.data());
        // Null if the panel never comes to rest or if another state is on top, so callers check
        // just one pointer.
        return settled(QStringLiteral("headerBack")) ? panel : nullptr;
    }

    void closeSheets()
    {
        for (int id : Presenter::instance()->openIds())
            Presenter::instance()->close(id);
    }

private slots:
    void initTestCase()
    {
        TimeScale::setFactorForTests(0.05);
        test::resetProcessState();
        KioskStorage::clear();
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->start());
        m_office = std::make_unique<FakeBackOffice>(QDate(2024, 3, 31));
        m_office->install(*m_backend);
        // The configuration route gets an empty but successful answer, so nothing from the backend
        // overrides the values set here.
        m_backend->on("GET", QStringLiteral("kiosk/config"), FakeAnswer::ok(QJsonObject{}));
        KioskApi::setApiRootForTests(m_backend->apiRoot().toString());
        KioskConfig::setSiteAddress(m_backend->siteAddress());
        KioskStorage::save({{QStringLiteral("data"), QVariantMap{{QStringLiteral("token"), QStringLiteral("t")}}}});
        // Set in the configuration and, below, in the shell as well: the code under test can read
        // it from either.
        KioskConfig::setBrandColor(kBrand);

        m_shell = std::make_unique<KioskShell>();
        m_shell->setBrandColor(kBrand);
        m_shell->prepare();
        m_nav = m_shell->createNavigator(placeholderRoute(QStringLiteral("Test Start")));
        // The singletons and the image providers must be in place before show() loads the QML that
        // uses them.
        registerQmlSingletons(m_shell.get());
        m_engine = std::make_unique<QQmlApplicationEngine>();
        installImageProviders(*m_engine);
        QVERIFY(m_shell->show(*m_engine));
        // show() has succeeded at this point, so there is a root object to take.
        m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
        QVERIFY(m_window);

        m_routes.emplace();
        addScreenRoutes(*m_routes);
        // Only the address is handed over; the table itself stays in this object.
        ScreenRouteTable::install(&*m_routes);
        m_actions.emplace();
        ControlPanelActions::install(&*m_actions);
        // The panel's configuration refresh is not sent.
        ControlPanelScreenState::setConfigRefresherForTests([]() -> QCoro::Task<void> { co_return; });
    }

    void init()
    {
        KioskConfig::setPermissions(StaffPermissions::allGranted());
        KioskConfig::setStaffRole(StaffPermissions::kRoleAdmin);
        KioskConfig::setInternetOffline(false);
        // questions() changes the window size, so each test starts again from 540 x 960.
        QVERIFY(resize({540, 960}));
    }

    void cleanup()
    {
        // Sheets are closed before the stack is replaced, so that no question outlives the screen
        // that asked it.
        closeSheets();
        m_nav->replaceAll(placeholderRoute(QStringLiteral("Test Start")));
        // deleteLater() takes effect only in an event loop, so the pending deletions are forced
        // here. Otherwise old items with the same names could be found by the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void cleanupTestCase()
    {
        // Uninstalled first, so that nothing reaches the tables while the engine and the shell are
        // being taken down.
        ControlPanelActions::install(nullptr);
        ScreenRouteTable::install(nullptr);
        // The engine goes before the shell, because its QML uses singletons that were registered
        // with the shell.
        m_engine.reset();
        m_shell.reset();
        m_backend.reset();
        KioskApi::resetForTests();
    }

    // The deactivation question sizes itself from the screen; the other staff questions have
    // fixed sizes; the cart's question keeps its brand-coloured "Yes".
    void questions_data()
    {
        QTest::addColumn<QString>("look"); // deactivation (asked by the panel), staff, customer
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("panelRadius");
        QTest::addColumn<QColor>("titleColor");
        QTest::addColumn<int>("titleSize");
        QTest::addColumn<int>("titleWeight");
        QTest::addColumn<QColor>("messageColor");
        QTest::addColumn<int>("messageSize");
        QTest::addColumn<int>("messageWeight");
        QTest::addColumn<double>("lineHeight");
        QTest::addColumn<int>("buttonHeight");
        QTest::addColumn<int>("labelSize");
        QTest::addColumn<QColor>("yesFill");

        // 1080 x 1920: every size at its upper clamp; 540 x 960: sizes from the width and height.
        QTest::newRow("deactivation, 1080 x 1920") << "deactivation" << QSize(1080, 1920) << 28 << kBlack << 32
                                                  << int(QFont::ExtraBold) << kBlack << 20 << int(QFont::Medium)
                                                  << 1.5 << 70 << 24 << kRed;
        // Only the title (22, between 20 and 32) and the button height (67, between 50 and 70) lie
        // between their clamps here. The message at 14 and the label at 16 already stand at the
        // lower ones, as the 400 x 600 row shows.
        QTest::newRow("deactivation, 540 x 960") << "deactivation" << QSize(540, 960) << 28 << kBlack << 22
                                                << int(QFont::ExtraBold) << kBlack << 14 << int(QFont::Medium)
                                                << 1.5 << 67 << 16 << kRed;
        QTest::newRow("deactivation, 400 x 600: lower clamps") << "deactivation" << QSize(400, 600) << 28 << kBlack
                                                              << 20 << int(QFont::ExtraBold) << kBlack << 14
                                                              << int(QFont::Medium) << 1.5 << 50 << 16 << kRed;
        // The window is as large as in the first row, yet the title is 22 and not 32: this
        // question does not scale with the screen.
        QTest::newRow("configure question") << "staff" << QSize(1080, 1920) << 28 << kBlack << 22
                                           << int(QFont::ExtraBold) << kBlack << 16 << int(QFont::Normal) << 1.5
                                           << 56 << 20 << kRed;
        // It differs from the staff questions in more than the colour of "Yes": the corner radius
        // is 20, the line height is 1.0 and the texts are not pure black.
        QTest::newRow("cart question keeps the brand colour")
            << "customer" << QSize(540, 960) << 20 << QColor(0x1A, 0x1A, 0x2E) << 24 << int(QFont::Bold)
            << QColor(0x6B, 0x72, 0x80) << 16 << int(QFont::Normal) << 1.0 << 52 << 20 << kBrand;
    }

    void questions()
    {
        QFETCH(QString, look);
        QFETCH(QSize, screen);
        QFETCH(int, panelRadius);
        QFETCH(QColor, titleColor);
        QFETCH(int, titleSize);
        QFETCH(int, titleWeight);
        QFETCH(QColor, messageColor);
        QFETCH(int, messageSize);
        QFETCH(int, messageWeight);
        QFETCH(double, lineHeight);
        QFETCH(int, buttonHeight);
        QFETCH(int, labelSize);
        QFETCH(QColor, yesFill);

        // The size is set before anything is asked, since the deactivation question takes its
        // measures from the screen.
        QVERIFY(resize(screen));
        if (look == QLatin1String("deactivation")) {
            ControlPanelScreenState *panel = openPanel();
            QVERIFY(panel);
            // Asked through the panel itself, so the row also covers the look the panel chooses
            // for its question.
            panel->confirmDeactivate();
        } else if (look == QLatin1String("staff")) {
            // The coroutine does not finish until the question is answered, so it runs detached
            // while the test reads the items. The lambda captures nothing, because the lambda
            // object is gone after this statement while the coroutine is still suspended.
            // cleanup() closes the question.
            runDetached([]() -> QCoro::Task<> {
                co_await ControlPanelScreenState::confirmReplacingProvider(QStringLiteral("Configure Dojo?"),
                    QStringLiteral("This will clear your existing payment gateway configuration."));
            }(), "test: configure question");
        } else {
            ConfirmSheet::show(QStringLiteral("Remove Item"), QStringLiteral("Are you sure?"));
        }
        // The parts of the sheet move together, so once "Yes" is at rest the others can be looked
        // up without waiting.
        QQuickItem *yes = settled(QStringLiteral("confirmYes"));
        QVERIFY(yes);
        QQuickItem *no = item(QStringLiteral("confirmNo"));
        QQuickItem *title = item(QStringLiteral("confirmTitle"));
        QQuickItem *message = item(QStringLiteral("confirmMessage"));
        QQuickItem *panel = item(QStringLiteral("sheetPanel"));
        QVERIFY(no && title && message && panel);

        QCOMPARE(panel->property("radius").toInt(), panelRadius);
        QCOMPARE(colorOf(panel), kWhite);
        QCOMPARE(colorOf(title), titleColor);
        QCOMPARE(fontOf(title).pixelSize(), titleSize);
        // Weights are compared as int, the type of the data column, and a mismatch then prints as
        // a number.
        QCOMPARE(int(fontOf(title).weight()), titleWeight);
        QCOMPARE(colorOf(message), messageColor);
        QCOMPARE(fontOf(message).pixelSize(), messageSize);
        QCOMPARE(int(fontOf(message).weight()), messageWeight);
        QCOMPARE(message->property("lineHeight").toDouble(), lineHeight);
        QCOMPARE(colorOf(yes), yesFill);
        QCOMPARE(colorOf(no), kNearBlack);
        for (QQuickItem *button : {yes, no}) {
            // Rounded, because a height worked out from the screen can be fractional. The radius
            // below is compared with the exact half, which makes the button a pill.
            QCOMPARE(qRound(button->height()), buttonHeight);
            QCOMPARE(button->property("radius").toDouble(), button->height() / 2);
            QQuickItem *label = labelOf(button);
            QVERIFY(label);
            QCOMPARE(colorOf(label), kWhite);
            QCOMPARE(fontOf(label).pixelSize(), labelSize);
            QCOMPARE(int(fontOf(label).weight()), int(QFont::Bold));
        }
        // Equal widths, 16 apart.
        QCOMPARE(yes->width(), no->width());
        // The distance from the right edge of "No" to the left edge of "Yes", in scene
        // coordinates. If "No" ends at 262 and "Yes" starts at 278, the result is 16; with the two
        // swapped it would be negative.
        QCOMPARE(qRound(yes->mapToScene({0, 0}).x() - no->mapToScene({no->width(), 0}).x()), 16);
    }

    // The outcome of a Worldpay registration or renewal: a green sign for success, a red one
    // otherwise, both legible on a white sheet, and a white "OK" on the brand colour or near-black.
    void resultSheet_data()
    {
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QColor>("iconColor");
        QTest::addColumn<QColor>("okFill");
        QTest::newRow("success") << true << "check_circle" << QColor(0x16, 0xA3, 0x4A) << kBrand;
        QTest::newRow("failure") << false << "error" << kRed << kNearBlack;
    }

    void resultSheet()
    {
        QFETCH(bool, success);
        QFETCH(QString, icon);
        QFETCH(QColor, iconColor);
        QFETCH(QColor, okFill);
        WorldpaySetupContext context;
        // The sheet is asked for on behalf of a screen, and this reports that the screen is still
        // shown.
        context.isShown = [] { return true; };
        context.brandColor = kBrand;
        WorldpaySetup::showResultSheet(context, QStringLiteral("Terminal is ready."), success,
                                       success ? QStringLiteral("Session Valid") : QStringLiteral("Refresh Failed"));
        QQuickItem *ok = settled(QStringLiteral("resultOk"));
        QVERIFY(ok);
        QQuickItem *sign = item(QStringLiteral("resultIcon"));
        QVERIFY(sign);
        QCOMPARE(sign->property("name").toString(), icon);
        QCOMPARE(colorOf(sign), iconColor);
        // The icon's source ends with its colour in hexadecimal. name() gives "#16a34a" and mid(1)
        // drops the "#", so the picture requested must have the same colour as the property says.
        QVERIFY(sign->property("source").toString().endsWith(iconColor.name().mid(1)));
        QVERIFY(sign->width() >= 56);
        QCOMPARE(colorOf(item(QStringLiteral("sheetPanel"))), kWhite);
        QCOMPARE(int(fontOf(item(QStringLiteral("resultTitle"))).weight()), int(QFont::Bold));
        QCOMPARE(item(QStringLiteral("resultMessage"))->property("lineHeight").toDouble(), 1.5);
        QCOMPARE(colorOf(ok), okFill);
        // The button is exactly as wide as the title, so it fills the width of the sheet's
        // content.
        QCOMPARE(ok->width(), item(QStringLiteral("resultTitle"))->width());
        QCOMPARE(labelOf(ok)->property("text").toString(), QStringLiteral("OK"));
        QCOMPARE(colorOf(labelOf(ok)), kWhite);
        // "OK" answers and closes the sheet.
        const int open = Presenter::instance()->openIds().size();
        // A real click at the centre of the button, so that the mouse handling is tested too.
        // Scene coordinates are the window's own.
        QTest::mouseClick(m_window, Qt::LeftButton, {}, ok->mapToScene({ok->width() / 2, ok->height() / 2}).toPoint());
        // Compared with the number counted before the click, so exactly one request must have
        // closed.
        QTRY_COMPARE(Presenter::instance()->openIds().size(), open - 1);
    }

    // The kitchen printer card's switch is a brand-colour pill when on, grey when off; the
    // printer sheet's switch is green when on.
    void printerSwitches()
    {
        ControlPanelScreenState *panel = openPanel();
        QVERIFY(panel);
        QQuickItem *cardSwitch = settled(QStringLiteral("printerSwitch"));
        QVERIFY(cardSwitch);
        // Searched inside the switch, because other switches use the same name for their track.
        QQuickItem *track = test::findItem(cardSwitch, QStringLiteral("switchTrack"));
        QVERIFY(track);
        QCOMPARE(track->property("radius").toDouble(), track->height() / 2);
        // The whole pill lies inside its card.
        QQuickItem *card = item(QStringLiteral("card_printer_setup"));
        QVERIFY(card);
        // Maps the track into the card's coordinates, so that both rectangles can be compared
        // directly. Touching the edge still counts as inside.
        const QRectF pill = track->mapRectToItem(card, QRectF(0, 0, track->width(), track->height()));
        QVERIFY2(QRectF(0, 0, card->width(), card->height()).contains(pill), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5").arg(pill.x()).arg(pill.y()).arg(pill.width()).arg(pill.height()).arg(card->width())));
        // Sets the state directly. setPrinterSwitch(true) would open the setup sheet instead of
        // turning the switch on.
        panel->setPrinterEnabled(false);
        // Retried, as the colour may still be on its way to its final value.
        QTRY_COMPARE(colorOf(track), QColor(0xD1, 0xD5, 0xDB));
        QQuickItem *knob = test::findItem(track, QStringLiteral("switchKnob"));
        // Compares the knob's centre with the middle of the track: left of it when off, right of
        // it when on.
        QTRY_VERIFY(knob->x() + knob->width() / 2 < track->width() / 2);
        panel->setPrinterEnabled(true);
        QTRY_COMPARE(colorOf(track), kBrand);
        QTRY_VERIFY(knob->x() + knob->width() / 2 > track->width() / 2);

        panel->activate(StaffPermissions::kPrinterSetup);
        QQuickItem *sheetSwitch = settled(QStringLiteral("kitchenPrinterSheetSwitch"));
        QVERIFY(sheetSwitch);
        QQuickItem *sheetTrack = test::findItem(sheetSwitch, QStringLiteral("switchTrack"));
        // The sheet's state is found through the open requests, by its type, because activate()
        // hands nothing back.
        KitchenPrinterSheetState *sheet = nullptr;
        for (int id : Presenter::instance()->openIds()) {
            if (auto *s = qobject_cast<KitchenPrinterSheetState *>(Presenter::instance()->request(id)->state.data()))
                sheet = s;
        }
        QVERIFY(sheet);
        sheet->setSheetEnabled(true);
        // The fixed green, not the brand colour: the two switches must not come to share one look.
        QTRY_COMPARE(colorOf(sheetTrack), QColor(0x05, 0x96, 0x69));
        sheet->setSheetEnabled(false);
        QTRY_COMPARE(colorOf(sheetTrack), QColor(0xD1, 0xD5, 0xDB));
    }

    // An item's switch: the track in the brand colour while the item is active.
    void itemSwitch()
    {
        m_nav->push(ItemManagementState::makeRoute(kBrand));
        // Waiting for the first switch also waits for the items to arrive from the back office.
        QQuickItem *first = settled(QStringLiteral("itemSwitch_0"));
        QVERIFY(first);
        bool sawOn = false, sawOff = false;
        for (int i = 0; i < 8; ++i) {
            QQuickItem *control = item(QStringLiteral("itemSwitch_%1").arg(i));
            // A row that has not been created or is not visible has no switch to look at and is
            // skipped.
            if (!control)
                continue;
            QQuickItem *track = test::findItem(control, QStringLiteral("switchTrack"));
            if (control->property("checked").toBool()) {
                sawOn = true;
                QTRY_COMPARE(colorOf(track), kBrand);
            } else {
                sawOff = true;
                QTRY_COMPARE(colorOf(track), QColor(0xD1, 0xD5, 0xDB));
            }
        }
        // At least one active item must have been seen, or the loop could pass without checking
        // the brand colour. An inactive one is checked when present but not required.
        QVERIFY(sawOn);
        Q_UNUSED(sawOff);
    }

    // The reports page: the date chips in their three looks, and the summary boxes of the range
    // above the first row, inside the window.
    void reportsPage()
    {
        // With the cache emptied, the summary has to be loaded from the fake back office.
        ReportsState::resetCacheForTests();
        m_nav->push(ReportsState::makeRoute(kBrand));
        auto *reports = qobject_cast<ReportsState *>(m_nav->top()->state.data());
        QTRY_VERIFY(reports->hasSummary());

        // The expected look of a chip in one of its three states; everything not listed here is
        // the same in all of them.
        struct Look { QColor icon, text, fill, edge; double edgeWidth; int weight; };
        // A failed check returns only from this lambda. The failure is recorded, but the test goes
        // on with the next chip.
        auto check = [this](const QString &chip, const Look &look) {
            QQuickItem *c = settled(chip);
            QVERIFY(c);
            QQuickItem *icon = test::findItem(c, QStringLiteral("chipIcon"));
            QQuickItem *text = test::findItem(c, QStringLiteral("chipText"));
            QCOMPARE(qRound(c->height()), 54);
            QCOMPARE(qRound(icon->width()), 22);
            QCOMPARE(colorOf(icon), look.icon);
            QCOMPARE(colorOf(text), look.text);
            QCOMPARE(fontOf(text).pixelSize(), 17);
            QCOMPARE(int(fontOf(text).weight()), look.weight);
            // The fill and the edge are retried because they can still be changing after the chip
            // has stopped moving.
            QTRY_COMPARE(colorOf(c), look.fill);
            // The border is a grouped QML property, so it is reached as an object that has a
            // colour and a width of its own.
            QTRY_COMPARE(c->property("border").value<QObject *>()->property("color").value<QColor>(), look.edge);
            QCOMPARE(c->property("border").value<QObject *>()->property("width").toDouble(), look.edgeWidth);
        };
        const Look disabled{QColor(0xBD, 0xBD, 0xBD), QColor(0xBD, 0xBD, 0xBD), QColor(0xF0, 0xF0, 0xF0),
                            QColor(0xE0, 0xE0, 0xE0), 1, int(QFont::Medium)};
        const Look empty{QColor(0x9E, 0x9E, 0x9E), QColor(0x75, 0x75, 0x75), QColor(0xF5, 0xF6, 0xFA),
                         QColor(0xDD, 0xDD, 0xDD), 1, int(QFont::Medium)};
        QColor tint = kBrand;
        // The fill of a dated chip is the brand colour at 7 % opacity, while its edge and text
        // take the full colour.
        tint.setAlphaF(0.07f);
        const Look dated{kBrand, kBrand, tint, kBrand, 1.5, int(QFont::DemiBold)};
        // With no date chosen, From can be used and To cannot: To stays disabled until From has a
        // date.
        check(QStringLiteral("fromChip"), empty);
        check(QStringLiteral("toChip"), disabled);

        QQuickItem *boxes = settled(QStringLiteral("summaryBoxes"));
        QVERIFY(boxes);
        QQuickItem *firstCard = settled(QStringLiteral("reportCard"));
        QVERIFY(firstCard);
        // In scene coordinates, so that the boxes, the window and the first card can be compared
        // with each other.
        const QRectF boxRect = boxes->mapRectToScene(QRectF(0, 0, boxes->width(), boxes->height()));
        // Rules out boxes that exist but have collapsed to almost nothing.
        QVERIFY(boxRect.height() > 40);
        QVERIFY(QRectF(QPointF(0, 0), QSizeF(m_window->size())).contains(boxRect));
        QVERIFY(boxRect.bottom() <= firstCard->mapToScene({0, 0}).y());
        const QStringList labels = {QStringLiteral("Cash"), QStringLiteral("Card"), QStringLiteral("Total")};
        const QList<QColor> colours = {QColor(0xF9, 0x73, 0x16), QColor(0x25, 0x63, 0xEB), QColor(0x16, 0xA3, 0x4A)};
        // The labels and colours are parallel lists: box i must show its value in colour i.
        for (int i = 0; i < 3; ++i) {
            QQuickItem *box = test::findItem(boxes, QStringLiteral("summaryBox_") + labels[i]);
            QVERIFY(box);
            QQuickItem *value = test::findItem(box, QStringLiteral("summaryValue"));
            QCOMPARE(colorOf(value), colours[i]);
            QVERIFY(!value->property("text").toString().isEmpty());
        }

        // A From date: that chip takes the accent look, the To chip the empty one.
        reports->pickDate(true);
        // pickDate() gives no picker back, so it is looked for among the open requests.
        DatePickerState *picker = nullptr;
        // The lambda is called again on every retry, so the picker is found even if it opens only
        // after some events have run.
        QTRY_VERIFY([&] {
            for (int id : Presenter::instance()->openIds()) {
                if (auto *p = qobject_cast<DatePickerState *>(Presenter::instance()->request(id)->state.data()))
                    picker = p;
            }
            return picker != nullptr;
        }());
        // select() reports whether the date was accepted; a refused one would leave the chip
        // without a date.
        QVERIFY(picker->select(QDate(2024, 3, 5)));
        // The picker is the newest open request, and 0 confirms it. This differs from the
        // deactivation question, where 1 means yes.
        Presenter::instance()->answer(Presenter::instance()->openIds().constLast(), 0);
        QTRY_VERIFY(Presenter::instance()->openIds().isEmpty());
        check(QStringLiteral("fromChip"), dated);
        // Choosing From is enough to take To from disabled to empty.
        check(QStringLiteral("toChip"), empty);
        // The summary of the filtered range shows again once it has loaded, with or without rows.
        QTRY_VERIFY(reports->hasSummary());
        // Only the boxes are required here, not a report card, since the filtered range may have
        // no rows.
        QVERIFY(settled(QStringLiteral("summaryBoxes")));
    }
};

QTEST_MAIN(TestStaffLook)
#include "tst_look.moc"
