// Shows ZARN's two windows with three simulated controllers on loopback and
// keeps them up, for screenshots (zarn_screenshots.sh). Prints "ready" once
// the detail window shows the second device; ends when stdin closes.
#include <QApplication>
#include <QSocketNotifier>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>

#include "zarn_mainform.h"
#include "zarn_messages.h"
#include "zarn_test_support.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    zarn_test::Loopback net;
    if (!net.start(3)) {
        std::fprintf(stderr, "zarn-screens: %s\n", qPrintable(net.error));
        return 1;
    }
    const char *descriptions[] = {"Lobby wall", "Control room", "Atrium"};
    for (int i = 0; i < 3; ++i) {
        sim::ControllerConfig c = net.simulator->controller(i)->config();
        c.description = QString::fromLatin1(descriptions[i]);
        net.simulator->controller(i)->setConfig(c);
    }
    zarn::MessageBoxes messages;
    zarn::TMainForm form(net.engine.get(), &messages);
    form.move(0, 0);
    form.show();
    QObject::connect(net.engine.get(), &zarn::DiscoveryEngine::deviceAdded, &form, [&](int index) {
        if (index != 2)
            return;
        form.StringGrid1SelectCell(2);
        form.findChild<QTableWidget *>("StringGrid1")->selectRow(1);
        form.infoForm()->move(720, 0);
        QTimer::singleShot(500, [] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
    });
    form.Bn_FindClick();
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    return app.exec();
}
