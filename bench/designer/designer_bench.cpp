// The wall designer's Send against zarn-sim controllers hosted here on
// loopback, every reply 10 ms late: an 8 x 5 wall of ten controllers (40
// outputs) against a 2 x 2 wall of one controller's four, the two taking
// turns, median of ten sends each. Side by side, ten should cost little
// more than one. Printed with its goal, and MISSED beside it when it misses.
//   tv-designer-bench   (offscreen platform)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "link_set.h"
#include "messages.h"
#include "wall_designer.h"
#include "zarn_sim.h"

namespace {

constexpr int kRuns = 10;
constexpr int kDelayMs = 10;

[[noreturn]] void die(const QString &why)
{
    std::fprintf(stderr, "tv-designer-bench: %s\n", qPrintable(why));
    std::exit(1);
}

// A box during a send is a fault here: the walls are complete.
class FailingMessages : public tv::Messages {
public:
    void critical(const QString &t) override { die(t); }
    void exclamation(const QString &t) override { die(t); }
    void information(const QString &) override { }
    void plain(const QString &t) override { die(t); }
    bool question(const QString &t) override { die(t); }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

QString macOf(int i)
{
    return QStringLiteral("02:5A:52:4E:00:%1").arg(i, 2, 10, QLatin1Char('0'));
}

// A link set on the first `n` controllers, connected, and a designer on it
// with its wall filled in order.
struct Rig {
    std::unique_ptr<tv::LinkSet> links;
    std::unique_ptr<tv::WallDesigner> designer;

    Rig(const sim::Simulator &s, int n, int columns, int rows, tv::Messages &messages)
    {
        links = std::make_unique<tv::LinkSet>(s.controlPort());
        QList<tv::LinkSet::Controller> list;
        for (int i = 0; i < n; ++i)
            list.append({ macOf(i), s.controller(i)->config().ip.toString() });
        links->setControllers(list);
        for (int i = 0; i < n; ++i)
            links->connectLink(i);
        wait([&] {
            for (int i = 0; i < n; ++i)
                if (!links->isConnected(i))
                    return false;
            return true;
        });
        designer = std::make_unique<tv::WallDesigner>(*links, messages);
        bool read = false;
        QObject::connect(designer.get(), &tv::WallDesigner::readFinished, [&] { read = true; });
        designer->show();
        wait([&] { return read; });
        designer->setWallSize(columns, rows);
        designer->btn_designer_fill->click();
    }

    template <class F> static void wait(F done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > 20000)
                die(QStringLiteral("no end in 20 s"));
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
    }

    // One Send as the button gives it, to its last controller's end.
    double send()
    {
        QEventLoop loop;
        bool ok = true;
        const auto c = QObject::connect(
            designer.get(), &tv::WallDesigner::sendFinished, &loop, [&](const QMap<int, tv::JobResult> &results) {
                for (const tv::JobResult &r : results)
                    ok = ok && r.outcome == tv::Outcome::Done;
                loop.quit();
            });
        QTimer::singleShot(30000, &loop, [&] {
            ok = false;
            loop.quit();
        });
        QElapsedTimer clock;
        clock.start();
        designer->btn_designer_send->click();
        loop.exec();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        QObject::disconnect(c);
        if (!ok)
            die(QStringLiteral("a send failed"));
        return ms;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    sim::Options o = sim::loopbackOptions(0);
    o.keepRecord = false;
    sim::Simulator s(o);
    QString why;
    if (!s.start(&why) || !s.addControllers(10, QHostAddress(QStringLiteral("127.0.0.2")), &why))
        die(why);
    sim::Faults late;
    late.replyDelayMs = kDelayMs;
    for (int i = 0; i < s.count(); ++i)
        s.controller(i)->setFaults(late);

    FailingMessages messages;
    Rig one(s, 1, 2, 2, messages);
    Rig ten(s, 10, 8, 5, messages);
    one.send(); // the first of each warms what a first send warms
    ten.send();
    std::vector<double> t1, t10;
    for (int k = 0; k < kRuns; ++k) {
        t1.push_back(one.send());
        t10.push_back(ten.send());
    }
    const double m1 = median(t1), m10 = median(t10);
    std::printf("designer send, 40 outputs on 10 controllers against 4 outputs on 1 (replies %d ms late, median of "
                "%d): %.0f ms / %.0f ms = %.2f (goal <= 1.5)%s\n",
        kDelayMs, kRuns, m10, m1, m10 / m1, m10 / m1 <= 1.5 ? "" : " MISSED");
    return 0;
}
