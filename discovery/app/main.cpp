// ZARN: searches the local network for controllers at start, lists them for
// one second, leaves "MAC.txt" and "IP.txt" beside itself and ends.
#include <QApplication>

#include "zarn_engine.h"
#include "zarn_mainform.h"
#include "zarn_messages.h"
#include "zarn_text.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The program ends with its main window, not with the last window of any kind.
    QApplication::setQuitOnLastWindowClosed(false);
    zarn::MessageBoxes messages;

    zarn::DiscoveryEngine engine;
    if (!engine.open()) {
        messages.critical(zarn::applicationTitle(QCoreApplication::applicationFilePath()),
                          zarn::withPeriod(engine.errorString()));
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
