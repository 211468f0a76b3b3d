// The wall tool's window as its program runs it, pointed at simulated
// controllers on loopback through a fake ZARN that lists them, and closed
// as an operator closes it: once the Refresh of Connect is under way
// ("busy") or once it has ended ("idle"). Prints "closing N" just before the
// close, N the sockets connected then; the program then ends as TV does, when its window has closed.
//   tv-closing PORT COUNT busy|idle
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "form1.h"
#include "pages/system_settings.h"
#include "tv_test_messages.h"

namespace {

// A ZARN that lists controllers 127.0.0.2 .. 127.0.0.(count + 1).
bool writeZarn(const QString &folder, int count)
{
    QByteArray mac, ip;
    for (int i = 0; i < count; ++i) {
        mac += QStringLiteral("00:11:22:33:44:%1\\r\\n").arg(i, 2, 10, QLatin1Char('0')).toLatin1();
        ip += QStringLiteral("127.000.000.%1").arg(2 + i, 3, 10, QLatin1Char('0')).toLatin1();
    }
    QFile script(folder + QStringLiteral("/ZARN"));
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write(
        "#!/bin/sh\ncd \"$(dirname \"$0\")\"\nprintf '" + mac + "' > MAC.txt\nprintf '" + ip + "\\r\\n' > IP.txt\n");
    script.close();
    return script.setPermissions(script.permissions() | QFile::ExeOwner);
}

// "closing N": N of the listed sockets are connected as the window closes.
void announce(tv::Form1 &w)
{
    int connected = 0;
    for (int i = 0; i < w.entryCount(); ++i)
        connected += w.links().isConnected(i) ? 1 : 0;
    std::printf("closing %d\n", connected);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool portOk = false, countOk = false;
    const uint port = args.value(1).toUInt(&portOk);
    const int count = args.value(2).toInt(&countOk);
    const QString when = args.value(3);
    if (args.size() != 4 || !portOk || port == 0 || port > 65535 || !countOk || count < 1 || count > 10
        || (when != QLatin1String("busy") && when != QLatin1String("idle"))) {
        std::fprintf(stderr, "usage: tv-closing PORT COUNT busy|idle\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid() || !writeZarn(dir.path(), count)) {
        std::fprintf(stderr, "tv-closing: cannot write the fake ZARN\n");
        return 2;
    }

    // Boxes are recorded, not shown: a modal box would wait for a click.
    RecordingMessages messages;
    tv::Form1Options options;
    options.controlPort = quint16(port);
    options.zarnFolder = dir.path();
    // Behind a flood a reply is late: the Refresh gives up soon, and the
    // window is idle while the controllers go on sending.
    options.replyTimeoutMs = 400;
    tv::Form1 w(options, &messages);
    w.show();
    auto connectAll = [&] {
        if (when == QLatin1String("busy")) {
            // Closed from within the Refresh's wait, once a read awaits its reply.
            auto *once = new QObject(&w);
            QObject::connect(&w.links(), &tv::LinkSet::replyReceived, once, [&w, once] {
                int connected = 0;
                for (int i = 0; i < w.entryCount(); ++i)
                    connected += w.links().isConnected(i) ? 1 : 0;
                if (w.steps().allIdle() || connected < w.entryCount())
                    return;
                delete once;
                announce(w);
                w.close();
            });
        }
        w.btn_con->click();
        if (when == QLatin1String("idle")) {
            // Once the Refresh has given up behind the flood.
            auto *poll = new QTimer(&w);
            QObject::connect(poll, &QTimer::timeout, &w, [&w, poll] {
                if (w.busy())
                    return;
                delete poll;
                announce(w);
                w.close();
            });
            poll->start(100);
        }
    };
    QTimer::singleShot(0, &w, [&] {
        // The search ends on its own; Connect follows it.
        w.system()->btn_sys_search->click();
        auto *poll = new QTimer(&w);
        QObject::connect(poll, &QTimer::timeout, &w, [&w, poll, connectAll] {
            if (w.busy())
                return;
            delete poll;
            connectAll();
        });
        poll->start(10);
    });
    return app.exec();
}
