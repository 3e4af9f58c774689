// Start-up time: from process start to the first frame of the splash screen, beside the same for
// a bare Qt Quick window, measured in one run. Each measurement starts this program again as a
// child, so that both include loading the process and its libraries.
//
//   bench_startup [--runs N]
//
// Needs a display (run it under xvfb-run on a machine without one).

#include "app/kiosk_app.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {

constexpr char kMarker[] = "FIRST_FRAME";

int runBareWindow(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickWindow window;
    window.resize(540, 960);
    QObject::connect(&window, &QQuickWindow::frameSwapped, &app, [&] {
        QTextStream(stdout) << kMarker << Qt::endl;
        app.quit();
    }, Qt::SingleShotConnection);
    window.show();
    return app.exec();
}

// Milliseconds from starting the child until it reports its first frame, or -1.
double measure(const QString &mode)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode});
    double elapsed = -1;
    while (child.waitForReadyRead(30000)) {
        if (child.readAll().contains(kMarker)) {
            elapsed = timer.nsecsElapsed() / 1e6;
            break;
        }
    }
    child.kill();
    child.waitForFinished();
    return elapsed;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        if (std::strcmp(argv[2], "bare") == 0)
            return runBareWindow(argc, argv);
        // The kiosk's own start, told to report its first frame and quit.
        qputenv("KELVO_EXIT_AFTER_FIRST_FRAME", "1");
        return kelvo::runKiosk(argc, argv);
    }

    QCoreApplication app(argc, argv);
    int runs = 5;
    const QStringList args = app.arguments();
    if (const int i = int(args.indexOf(QStringLiteral("--runs"))); i >= 0 && i + 1 < args.size())
        runs = std::max(1, args[i + 1].toInt());

    std::vector<double> kiosk, bare;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(measure(QStringLiteral("bare")));
        kiosk.push_back(measure(QStringLiteral("kiosk")));
    }
    const double k = median(kiosk), b = median(bare);
    QTextStream out(stdout);
    out << "runs: " << runs << Qt::endl;
    out << "kiosk splash first frame (median ms): " << k << Qt::endl;
    out << "bare Qt Quick window first frame (median ms): " << b << Qt::endl;
    out << "ratio kiosk/bare: " << (b > 0 ? k / b : 0) << Qt::endl;
    return (k < 0 || b < 0) ? 1 : 0;
}
