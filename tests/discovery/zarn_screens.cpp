// Shows ZARN's two windows with three simulated controllers and keeps them
// up, for screenshots (zarn_screenshots.sh). Inside scripts/netns with a
// second network it searches the real way, on both adapters, with two
// controllers on the first network and one on the second; elsewhere on
// loopback. Prints "ready" once the detail window shows the second device;
// ends when stdin closes.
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
    if (!qEnvironmentVariableIsEmpty("TESSELLAN_NETNS_SECOND_FIRST")) {
        sim::Options o;
        o.controlPort = 0;
        net.simulator = std::make_unique<sim::Simulator>(o);
        net.engine = std::make_unique<zarn::DiscoveryEngine>();
        const QHostAddress first(qEnvironmentVariable("TESSELLAN_NETNS_FIRST"));
        const QHostAddress second(qEnvironmentVariable("TESSELLAN_NETNS_SECOND_FIRST"));
        const QHostAddress at[] = {sim::controllerAddress(first, 0), sim::controllerAddress(first, 1), second};
        bool ok = net.simulator->start(&net.error) && net.engine->open();
        for (int i = 0; ok && i < 3; ++i)
            ok = net.simulator->addController(sim::defaultConfig(i, at[i]), &net.error);
        if (!ok) {
            std::fprintf(stderr, "zarn-screens: %s %s\n", qPrintable(net.error), qPrintable(net.engine->errorString()));
            return 1;
        }
    } else if (!net.start(3)) {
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
