// Puts the wall tool's window on the display, connected to zarn-sim through
// the real ZARN, for a screenshot: prints "window <id>" once it is connected
// and stays until its standard input closes. Runs inside scripts/netns.
//   tv-shot ZARN ZARN_SIM
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

#include "form1.h"
#include "pages/system_settings.h"
#include "tv_test_messages.h"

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
    w.system()->btn_sys_search->click();
    w.btn_con->click();
    w.opt_tv2->click();
    std::printf("window 0x%llx %s\n", static_cast<unsigned long long>(w.winId()),
        qPrintable(w.isConnected() ? QStringLiteral("connected") : messages.describe()));
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0)
            app.quit();
    });
    const int rc = app.exec();
    sim.terminate();
    sim.waitForFinished(3000);
    return rc;
}
