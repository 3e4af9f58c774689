// The menu screen in a real window with a category of 500 products whose pictures come from a
// fake backend on loopback (each product its own picture URL, so every card downloads and decodes
// one). Prints:
//   - the time from a tap on that category to the first frame that shows its products;
//   - the frame times while the product grid scrolls at a steady speed through the category
//     (pages of 100 are fetched on the way): p50, p95 and the worst,
// each also as a multiple of one 60 Hz frame (16.7 ms). The aim is a p95 at or under one frame.
// Nothing is asserted.
//
//   bench_menu_scroll [--speed PX_PER_S] [--seconds S] [--width W --height H] [--screenshot FILE]
//
// Needs a display (run it under xvfb-run on a machine without one). Files go to a temporary
// folder, never to the user's own.

#include "app/kiosk_app.h"
#include "components/bundled_fonts.h"
#include "components/image_providers.h"
#include "components/network_images.h"
#include "core/inactivity_service.h"
#include "core/kiosk_api.h"
#include "core/kiosk_config.h"
#include "core/kiosk_storage.h"
#include "core/navigator.h"
#include "demo_backend.h"
#include "fakes/fake_menu.h"
#include "ordering/takeaway_menu_screen_state.h"
#include "shell/kiosk_shell.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <vector>

using namespace kelvo;

namespace {

constexpr double kFrameMs = 1000.0 / 60;
constexpr int kProducts = 500;

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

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
                       {"seconds", "How long the grid scrolls.", "s", "8"},
                       {"width", "Window width.", "px", "1080"},
                       {"height", "Window height.", "px", "1920"},
                       {"screenshot", "Saves the window after the tap as this PNG file.", "file"}});
    parser.process(app);
    const double speed = parser.value("speed").toDouble();
    const double seconds = parser.value("seconds").toDouble();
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

    KioskShell shell;
    Navigator *nav = shell.createNavigator(QStringLiteral("Bench Start"));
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
    InactivityService::instance()->pause(); // no idle prompt during the run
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

    // 2. The grid scrolls at a steady speed; one step per frame, by the time that passed.
    auto *grid = qobject_cast<QQuickItem *>(findItem(window->contentItem(), "menuProductGrid"));
    if (!grid) {
        out << "No product grid\n";
        return 1;
    }
    std::vector<double> frameTimes;
    QElapsedTimer clock;
    QElapsedTimer run;
    qint64 last = -1;
    bool running = true;
    const QMetaObject::Connection steps = QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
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

    out << "Menu scroll benchmark, window " << window->width() << "x" << window->height() << ", " << kProducts
        << " products, " << speed << " px/s for " << seconds << " s\n";
    out << line(QStringLiteral("category tap to first frame:"), tapMs) << "\n";
    out << line(QStringLiteral("scroll frame time p50:"), percentile(frameTimes, 0.5)) << "\n";
    out << line(QStringLiteral("scroll frame time p95:"), percentile(frameTimes, 0.95)) << "\n";
    out << line(QStringLiteral("scroll frame time worst:"), percentile(frameTimes, 1.0)) << "\n";
    out << "frames: " << frameTimes.size() << ", products loaded: " << state->products()->productCount()
        << ", scrolled to: " << grid->property("contentY").toDouble() << " px\n";
    return 0;
}
