// ZARN: searches the local network for controllers at start, lists them for
// one second, leaves "MAC.txt" and "IP.txt" beside itself and ends.
//   ZARN [--adapter NAME|ADDRESS]
// Without arguments (as the wall tool starts it) it searches on every
// adapter; --adapter keeps the others quiet.
#include <QApplication>

#include "zarn_engine.h"
#include "zarn_mainform.h"
#include "zarn_messages.h"
#include "zarn_text.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(ZARN_VERSION));
    // Matches the installed menu entry and icon (Wayland finds them by this name).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tessellan.ZARN"));
    // The program ends with its main window, not with the last window of any kind.
    QApplication::setQuitOnLastWindowClosed(false);
    zarn::MessageBoxes messages;
    const QString title = zarn::applicationTitle(QCoreApplication::applicationFilePath());

    zarn::EngineConfig config;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--adapter") && i + 1 < args.size() && !args.at(i + 1).isEmpty()) {
            config.onlyAdapter = args.at(++i);
        } else if (a.startsWith(QLatin1String("--adapter=")) && a.size() > 10) {
            config.onlyAdapter = a.mid(10);
        } else {
            messages.critical(title,
                zarn::withPeriod(QStringLiteral("Unknown argument %1 (ZARN takes "
                                                "--adapter NAME or --adapter ADDRESS only)")
                                     .arg(a)));
            return 1;
        }
    }

    zarn::DiscoveryEngine engine(config);
    if (!engine.open()) {
        messages.critical(title, zarn::withPeriod(engine.errorString()));
        return 1;
    }
    zarn::TMainForm mainForm(&engine, &messages);
    QObject::connect(
        &mainForm, &zarn::TMainForm::closed, &app, [&mainForm] { QCoreApplication::exit(mainForm.exitCode()); },
        Qt::QueuedConnection);
    mainForm.showMinimized();
    mainForm.FormCreate();
    return app.exec();
}
