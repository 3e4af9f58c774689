// The menu screen in a real window with a category of 500 products whose pictures come from a
// fake backend on loopback (each product its own picture URL, so every card downloads and decodes
// one). Prints:
//   - the time from a tap on that category to the first frame that shows its products;
//   - the frame times while the product grid scrolls at a steady speed through the category
//     (pages of 100 are fetched on the way): p50, p95 and the worst;
//   - the floor, measured in the same run: the same cells (picture from the same address, name,
//     description, price and struck price, at the same sizes and fonts) in the plainest Qt Quick
//     GridView of the same size in a window of the same size, scrolled the same way; the kiosk's
//     p50 and p95 as multiples of the floor's (the aim: p95 at most 1.2 x the floor). The two
//     take turns in short segments (kiosk, floor, floor, kiosk, ...), each side's figures are over
//     all its segments, so a change of the machine's load falls on both; the ratio of each round
//     is printed too, to show how steady it is;
//   - a tap on a product card to the product sheet's first frame, and a tap on the cart button
//     to the cart's first frame (the first tap, and the median of the taps after it).
// Nothing is asserted.
//
//   bench_menu_scroll [--speed PX_PER_S] [--seconds S] [--rounds N] [--taps N] [--width W --height H]
//                     [--screenshot FILE]
//
// Needs a display (run it under xvfb-run on a machine without one). Files go to a temporary
// folder, never to the user's own.

#include "quick_items.h"
#include "app/app_composition.h"
#include "app/kiosk_app.h"
#include "components/bundled_fonts.h"
#include "components/image_providers.h"
#include "components/network_images.h"
#include "core/inactivity_service.h"
#include "core/kiosk_api.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/money.h"
#include "core/navigator.h"
#include "demo_backend.h"
#include "fakes/fake_menu.h"
#include "ordering/takeaway_menu_screen_state.h"
#include "shell/brand_color.h"
#include "shell/kiosk_shell.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

using namespace kelvo;

namespace {

constexpr double kFrameMs = 1000.0 / 60;
constexpr int kProducts = 500;

using kelvo::test::findItem;

// Runs the event loop until the condition holds, at most timeoutMs; whether it came to hold.
template <typename Condition>
bool waitFor(Condition condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5));
    return v[i];
}

QString line(const QString &what, double ms)
{
    return QStringLiteral("%1 %2 ms (%3 frames of 60 Hz)")
        .arg(what, -34)
        .arg(ms, 8, 'f', 1)
        .arg(ms / kFrameMs, 0, 'f', 2);
}

// The grid scrolls at a steady speed for that long; one step per frame, by the time that passed.
// The frame times.
std::vector<double> scroll(QQuickWindow *window, QQuickItem *grid, double speed, double seconds)
{
    std::vector<double> frameTimes;
    QElapsedTimer clock;
    QElapsedTimer run;
    qint64 last = -1;
    bool running = true;
    const QMetaObject::Connection steps = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (!running)
            return;
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0) {
            const double dt = (now - last) / 1e6;
            frameTimes.push_back(dt);
            const double y = grid->property("contentY").toDouble() + speed * dt / 1000;
            grid->setProperty("contentY", y);
        }
        last = now;
        window->update();
    }, Qt::QueuedConnection);
    clock.start();
    run.start();
    window->update();
    waitFor([&] { return run.elapsed() > seconds * 1000; }, int(seconds * 1000) + 5000);
    running = false;
    QObject::disconnect(steps);
    return frameTimes;
}

bool visibleOnScreen(QQuickItem *item)
{
    for (QQuickItem *i = item; i; i = i->parentItem()) {
        if (!i->isVisible() || i->opacity() <= 0)
            return false;
    }
    return true;
}

// A tap (press and release, as a finger) at the item's centre, to the first frame in which
// shown() holds; in ms, or -1.
template <typename Shown>
double tapToFrame(QQuickWindow *window, QQuickItem *item, Shown shown)
{
    if (!item)
        return -1;
    QElapsedTimer tap;
    double ms = -1;
    const QMetaObject::Connection frames = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (ms < 0 && shown())
            ms = tap.nsecsElapsed() / 1e6;
    }, Qt::QueuedConnection);
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    tap.start();
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    waitFor([&] { return ms >= 0; }, 10000);
    QObject::disconnect(frames);
    return ms;
}

// A product card whose centre is on screen, inside the grid; the index-th of those.
QQuickItem *cardOnScreen(QQuickItem *root, QQuickItem *grid, int index)
{
    std::vector<QQuickItem *> cards;
    const QRectF area = grid->mapRectToScene(QRectF(0, 0, grid->width(), grid->height()));
    std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        if (item->objectName() == QLatin1String("productCard") && visibleOnScreen(item)
            && area.contains(item->mapToScene(QPointF(item->width() / 2, item->height() / 2))))
            cards.push_back(item);
        for (QQuickItem *child : item->childItems())
            collect(child);
    };
    collect(root);
    std::sort(cards.begin(), cards.end(), [](QQuickItem *a, QQuickItem *b) {
        const QPointF pa = a->mapToScene(QPointF()), pb = b->mapToScene(QPointF());
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return cards.empty() ? nullptr : cards[size_t(index) % cards.size()];
}

// The floor: the plainest GridView of the same cells. Sizes and fonts are the menu screen's own;
// each picture comes from the same address through Qt's own image loading.
const char kFloorQml[] = R"(
import QtQuick
Window {
    id: window
    required property var products
    required property rect gridRect
    required property real cardWidth
    required property real cardHeight
    required property real cellWidth
    required property real cellHeight
    required property real nameSize
    required property real descriptionSize
    required property real priceSize
    required property real strikeSize
    required property string fontFamily
    required property color brand
    visible: true
    color: "white"
    GridView {
        objectName: "floorGrid"
        x: window.gridRect.x
        y: window.gridRect.y
        width: window.gridRect.width
        height: window.gridRect.height
        cellWidth: window.cellWidth
        cellHeight: window.cellHeight
        cacheBuffer: cellHeight
        reuseItems: true
        model: window.products
        delegate: Item {
            required property var modelData
            width: window.cellWidth
            height: window.cellHeight
            Image {
                id: picture
                x: 1.5
                y: 1.5
                width: window.cardWidth - 3
                height: width
                asynchronous: true
                fillMode: Image.PreserveAspectCrop
                sourceSize.width: Math.ceil(width)
                source: modelData.image
            }
            Column {
                anchors.top: picture.bottom
                anchors.topMargin: 10
                x: 12
                width: window.cardWidth - 24
                spacing: 4
                Text {
                    width: parent.width
                    height: Math.ceil(window.nameSize * 1.25) * 2
                    text: modelData.name
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: "#111827"
                    font.family: window.fontFamily
                    font.bold: true
                    font.pixelSize: window.nameSize
                    lineHeight: 1.1
                }
                Text {
                    width: parent.width
                    height: Math.ceil(window.descriptionSize * 1.25) * 2
                    text: modelData.description
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: "#6B7280"
                    font.family: window.fontFamily
                    font.pixelSize: window.descriptionSize
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: modelData.price
                    color: window.brand
                    font.family: window.fontFamily
                    font.weight: Font.ExtraBold
                    font.pixelSize: window.priceSize
                }
                Text {
                    width: parent.width
                    visible: modelData.strike !== ""
                    horizontalAlignment: Text.AlignHCenter
                    text: modelData.strike
                    color: "#9CA3AF"
                    font.family: window.fontFamily
                    font.weight: Font.DemiBold
                    font.strikeout: true
                    font.pixelSize: window.strikeSize
                }
            }
        }
    }
}
)";

} // namespace

int main(int argc, char *argv[])
{
    // Session file, keys and caches in a folder of their own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("PUBLIC", (home.path() + "/Public").toUtf8());
    qputenv("QT_LOGGING_RULES", "*.info=false");

    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"speed", "Scroll speed in px/s.", "px", "1500"},
                       {"seconds", "How long each grid scrolls, all its segments together.", "s", "8"},
                       {"rounds", "Scroll segments of each grid, taking turns.", "n", "4"},
                       {"width", "Window width.", "px", "1080"},
                       {"height", "Window height.", "px", "1920"},
                       {"taps", "Taps on a product card and on the cart button.", "n", "5"},
                       {"screenshot", "Saves the window after the tap as this PNG file.", "file"}});
    parser.process(app);
    const double speed = parser.value("speed").toDouble();
    const double seconds = parser.value("seconds").toDouble();
    const int taps = std::max(1, parser.value("taps").toInt());
    const int rounds = std::max(1, parser.value("rounds").toInt());
    QTextStream out(stdout);

    loadBundledFonts();
    FakeBackend backend;
    if (!backend.start()) {
        out << "The fake backend did not start\n";
        return 1;
    }
    backend.serveDirectory(QStringLiteral("/kiosk/"), demo::DemoBackend::defaultAssetsDir());
    const QStringList pictures{"pizza_margherita", "pizza_pepperoni", "burger_classic", "burger_cheese",
                               "side_fries", "side_wings", "drink_cola", "dessert_brownie"};
    QJsonArray big;
    for (int i = 0; i < kProducts; ++i) {
        // Its own URL per product: every card fetches and decodes a picture.
        const QString image = QStringLiteral("%1/kiosk/images/menu/%2.png?n=%3")
                                  .arg(backend.siteAddress(), pictures.at(i % pictures.size()))
                                  .arg(i);
        QJsonObject p = FakeMenu::product(10000 + i, QStringLiteral("Product %1").arg(i + 1), 1 + (i % 20) * 0.5,
                                          image, QStringLiteral("A product of the benchmark menu, number %1.").arg(i + 1));
        if (i % 5 == 0)
            p.insert("strike_price", 20.0);
        big.append(p);
    }
    FakeMenu menu;
    menu.categories = {{11, "Pizzas", {}, FakeMenu::products(100, 4, "Pizza"), {}},
                       {12, "Everything", {}, big, {}}};
    menu.install(backend);

    KioskApi::setApiRootForTests(backend.apiRoot().toString());
    KioskConfig::setSiteAddress(backend.siteAddress());
    KioskStorage::save({{QStringLiteral("data"), QVariantMap{{QStringLiteral("token"), QStringLiteral("bench")}}}});

    // The run's services (the menu's idle timer among them), there for as long as the shell.
    AppComposition composition;
    KioskShell shell;
    Navigator *nav = shell.createNavigator(placeholderRoute(QStringLiteral("Bench Start")));
    registerQmlSingletons(&shell);
    QQmlApplicationEngine engine;
    installImageProviders(engine);
    if (!shell.show(engine)) {
        out << "The shell did not show\n";
        return 1;
    }
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    window->resize(parser.value("width").toInt(), parser.value("height").toInt());

    nav->push(TakeawayMenuScreenState::makeRoute(1));
    auto *state = qobject_cast<TakeawayMenuScreenState *>(nav->top()->state);
    QSignalSpy loaded(state, &TakeawayMenuScreenState::initialLoadFinished);
    if (!loaded.wait(10000)) {
        out << "The menu did not load\n";
        return 1;
    }
    composition.inactivity().pause(); // no idle prompt during the run
    waitFor([] { return false; }, 800);     // the page's entrance is over

    // 1. A tap on the big category, to the first frame with its products.
    QElapsedTimer tap;
    bool shown = false;
    double tapMs = -1;
    const QMetaObject::Connection frames = QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        if (!shown && state->products()->productCount() > 0 && findItem(window->contentItem(), "productCard")) {
            shown = true;
            tapMs = tap.nsecsElapsed() / 1e6;
        }
    }, Qt::QueuedConnection);
    tap.start();
    state->tapCategory(1);
    waitFor([&] { return shown; }, 10000);
    QObject::disconnect(frames);
    waitFor([] { return false; }, 500); // the first pictures arrive
    if (parser.isSet("screenshot"))
        window->grabWindow().save(parser.value("screenshot"));

    // 2. The floor: the same cells in the plainest grid, in a window of the same size.
    auto *grid = qobject_cast<QQuickItem *>(findItem(window->contentItem(), "menuProductGrid"));
    if (!grid) {
        out << "No product grid\n";
        return 1;
    }
    const QRectF gridRect = grid->mapRectToScene(QRectF(0, 0, grid->width(), grid->height()));
    const MenuLayout layout = state->layoutFor(window->width(), window->height());
    QVariantList products;
    for (int i = 0; i < kProducts; ++i) {
        const QJsonObject p = big.at(i).toObject();
        const double strike = p.value("strike_price").toDouble();
        products.append(QVariantMap{{"name", p.value("name").toString()},
                                    {"description", p.value("description").toString()},
                                    {"image", p.value("image").toString()},
                                    {"price", Money::format(p.value("price").toDouble(), KioskConfig::currencySymbol())},
                                    {"strike", strike > 0 ? Money::format(strike, KioskConfig::currencySymbol()) : QString()}});
    }
    window->hide();
    QQmlApplicationEngine floorEngine;
    floorEngine.setInitialProperties({{"products", products},
                                      {"gridRect", gridRect},
                                      {"cardWidth", layout.cardWidth},
                                      {"cardHeight", layout.cardHeight},
                                      {"cellWidth", grid->property("cellWidth")},
                                      {"cellHeight", grid->property("cellHeight")},
                                      {"nameSize", layout.cardName},
                                      {"descriptionSize", layout.cardDescription},
                                      {"priceSize", layout.cardPrice},
                                      {"strikeSize", layout.cardStrikePrice},
                                      {"fontFamily", QStringLiteral("Montserrat")},
                                      {"brand", BrandColor().color()}});
    floorEngine.loadData(kFloorQml);
    auto *floorWindow = qobject_cast<QQuickWindow *>(floorEngine.rootObjects().value(0));
    if (!floorWindow) {
        out << "The floor's window did not load\n";
        return 1;
    }
    floorWindow->resize(window->width(), window->height());
    auto *floorGrid = findItem(floorWindow->contentItem(), "floorGrid");
    waitFor([] { return false; }, 1300); // shown, the first pictures arrive

    // 3. Both grids scroll at a steady speed, in short segments that take turns, so that a change
    //    of the machine's load during the run falls on both alike. One window at a time is shown
    //    and scrolled; the frames while a window settles after being shown again are left out,
    //    and each grid goes on from where it stopped.
    std::vector<double> frameTimes;
    std::vector<double> floorTimes;
    QStringList roundRatios;
    const double segmentSeconds = seconds / rounds;
    const auto segment = [&](QQuickWindow *shown, QQuickWindow *hidden, QQuickItem *scrolled) {
        hidden->hide();
        shown->show();
        waitFor([shown] { return shown->isExposed(); }, 5000);
        waitFor([] { return false; }, 400);
        return scroll(shown, scrolled, speed, segmentSeconds);
    };
    for (int round = 0; round < rounds; ++round) {
        // Turns in the order kiosk, floor, floor, kiosk, ...: a load that grows or shrinks
        // steadily over the run weighs the same on both.
        std::vector<double> kiosk, floor;
        if (round % 2 == 0) {
            kiosk = segment(window, floorWindow, grid);
            floor = segment(floorWindow, window, floorGrid);
        } else {
            floor = segment(floorWindow, window, floorGrid);
            kiosk = segment(window, floorWindow, grid);
        }
        roundRatios << QString::number(percentile(kiosk, 0.95) / percentile(floor, 0.95), 'f', 2);
        frameTimes.insert(frameTimes.end(), kiosk.begin(), kiosk.end());
        floorTimes.insert(floorTimes.end(), floor.begin(), floor.end());
    }
    const int productsLoaded = state->products()->productCount();
    const double scrolledTo = grid->property("contentY").toDouble();
    const double floorScrolledTo = floorGrid->property("contentY").toDouble();
    floorWindow->hide();
    window->show();
    waitFor([window] { return window->isExposed(); }, 5000);

    // 4. A tap on a product card to the product sheet's first frame; the sheet is then closed.
    const auto onScreen = [window](const char *name) {
        return [window, name] {
            QQuickItem *item = findItem(window->contentItem(), QString::fromLatin1(name));
            return item && visibleOnScreen(item);
        };
    };
    std::vector<double> sheetTaps;
    for (int i = 0; i < taps; ++i) {
        waitFor([] { return false; }, 600);
        sheetTaps.push_back(tapToFrame(window, cardOnScreen(window->contentItem(), grid, i), onScreen("productTitle")));
        waitFor(onScreen("productCancel"), 5000);
        waitFor([] { return false; }, 600); // the sheet's entrance is over
        if (QQuickItem *cancel = findItem(window->contentItem(), "productCancel"))
            tapToFrame(window, cancel, [] { return true; });
        waitFor([&] { return !findItem(window->contentItem(), "productTitle"); }, 5000);
    }

    // 5. The cart button to the cart's first frame; back to the menu each time.
    std::vector<double> cartTaps;
    for (int i = 0; i < taps; ++i) {
        waitFor([] { return false; }, 600);
        cartTaps.push_back(tapToFrame(window, findItem(window->contentItem(), "menuCartButton"), onScreen("cartBack")));
        waitFor([] { return false; }, 600);
        nav->pop();
        waitFor([&] { return !findItem(window->contentItem(), "cartBack"); }, 5000);
    }

    const double kioskP50 = percentile(frameTimes, 0.5), kioskP95 = percentile(frameTimes, 0.95);
    const double floorP50 = percentile(floorTimes, 0.5), floorP95 = percentile(floorTimes, 0.95);
    const auto later = [](std::vector<double> v) { return v.size() > 1 ? percentile({v.begin() + 1, v.end()}, 0.5) : -1; };
    out << "Menu scroll benchmark, window " << window->width() << "x" << window->height() << ", " << kProducts
        << " products, " << speed << " px/s for " << seconds << " s, in " << rounds
        << " segments of " << segmentSeconds << " s taking turns with the floor's\n";
    out << line(QStringLiteral("category tap to first frame:"), tapMs) << "\n";
    out << line(QStringLiteral("scroll frame time p50:"), kioskP50)
        << QStringLiteral("  %1 x floor").arg(kioskP50 / floorP50, 0, 'f', 2) << "\n";
    out << line(QStringLiteral("scroll frame time p95:"), kioskP95)
        << QStringLiteral("  %1 x floor (goal <= 1.2)").arg(kioskP95 / floorP95, 0, 'f', 2) << "\n";
    out << line(QStringLiteral("scroll frame time worst:"), percentile(frameTimes, 1.0)) << "\n";
    out << "frames: " << frameTimes.size() << ", products loaded: " << productsLoaded << ", scrolled to: " << scrolledTo << " px\n";
    out << "floor (plain GridView of the same cells, " << gridRect.width() << "x" << gridRect.height() << " at "
        << gridRect.x() << "," << gridRect.y() << "):\n";
    out << line(QStringLiteral("floor frame time p50:"), floorP50) << "\n";
    out << line(QStringLiteral("floor frame time p95:"), floorP95) << "\n";
    out << line(QStringLiteral("floor frame time worst:"), percentile(floorTimes, 1.0)) << "\n";
    out << "floor frames: " << floorTimes.size() << ", scrolled to: " << floorScrolledTo << " px\n";
    out << "p95 x floor by round: " << roundRatios.join(QStringLiteral(", ")) << "\n";
    out << "taps (" << taps << " each; goal: within 100 ms):\n";
    out << line(QStringLiteral("product card to sheet, first:"), sheetTaps.front()) << "\n";
    out << line(QStringLiteral("product card to sheet, later:"), later(sheetTaps)) << "  (median)\n";
    out << line(QStringLiteral("cart button to cart, first:"), cartTaps.front()) << "\n";
    out << line(QStringLiteral("cart button to cart, later:"), later(cartTaps)) << "  (median)\n";
    return 0;
}
