// Puts the wall tool's window on the display, connected to zarn-sim through
// the real ZARN, for screenshots: prints "window <id> connected" once it is
// connected; then each line "N" on its standard input shows page N (0..5,
// page order) and is answered with "shown N". Ends when its input closes.
// Runs inside scripts/netns.
//   tv-shot ZARN ZARN_SIM
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

#include "form1.h"
#include "pages/system_settings.h"
#include "tv_test_messages.h"

namespace {

// Chooses item `index` of the box named `name`, as a click on it would.
void choose(tv::Form1 &w, const char *name, int index)
{
    if (auto *c = w.findChild<QComboBox *>(QLatin1String(name))) {
        c->setCurrentIndex(index);
        emit c->activated(index);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 3 || qEnvironmentVariable("TESSELLAN_NETNS") != QLatin1String("1")) {
        std::fprintf(stderr, "usage (inside scripts/netns): tv-shot ZARN ZARN_SIM\n");
        return 2;
    }
    QTemporaryDir dir;
    QFile::copy(QString::fromLocal8Bit(argv[1]), dir.filePath(QStringLiteral("ZARN")));
    QProcess sim;
    sim.setProgram(QString::fromLocal8Bit(argv[2]));
    sim.setArguments({ QStringLiteral("--devices"), QStringLiteral("3") });
    sim.start();
    while (!sim.readAllStandardOutput().contains("ready") && sim.waitForReadyRead(10000)) { }

    RecordingMessages messages;
    tv::Form1Options options;
    options.zarnFolder = dir.path();
    tv::Form1 w(options, &messages);
    w.move(0, 0);
    w.show();
    // Each click returns at once; its sequence ends later.
    w.system()->btn_sys_search->click();
    (void)QTest::qWaitFor([&] { return !w.busy(); }, 20000);
    w.btn_con->click();
    (void)QTest::qWaitFor([&] { return !w.busy(); }, 20000);
    // The manual layout of a 3 x 2 wall, Out B on its fourth screen.
    choose(w, "cbo_tv_row", 2);
    choose(w, "cbo_tv_col", 1);
    choose(w, "cbo_tv_ch", 1);
    choose(w, "cbo_tv_posi", 3);
    w.opt_tv2->click();
    std::printf("window 0x%llx %s\n", static_cast<unsigned long long>(w.winId()),
        qPrintable(w.isConnected() ? QStringLiteral("connected") : messages.describe()));
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0) {
            app.quit();
            return;
        }
        if (c != '\n') {
            pending += c;
            return;
        }
        const int page = pending.toInt();
        pending.clear();
        w.show_page(page);
        // Painted before the answer, so the picture is of this page.
        QTimer::singleShot(300, &app, [page] {
            std::printf("shown %d\n", page);
            std::fflush(stdout);
        });
    });
    const int rc = app.exec();
    sim.terminate();
    sim.waitForFinished(3000);
    return rc;
}
