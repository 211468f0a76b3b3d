// Simulated controllers on 127.0.0.2, 127.0.0.3, ... (one system-chosen
// port) and a link set that lists and connects them: controller i is
// 02:5A:52:4E:00:0i with unit number 3 + i.
#pragma once

#include <QHostAddress>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

#include "link_set.h"
#include "zarn_sim.h"

inline QString simMac(int i)
{
    return QStringLiteral("02:5A:52:4E:00:%1").arg(i, 2, 10, QLatin1Char('0'));
}

struct SimWall {
    std::unique_ptr<sim::Simulator> sim;
    std::unique_ptr<tv::LinkSet> links;

    bool open(int n, int replyTimeoutMs = 1000)
    {
        sim = std::make_unique<sim::Simulator>(sim::loopbackOptions(0));
        if (!sim->addControllers(n, QHostAddress(QStringLiteral("127.0.0.2"))))
            return false;
        for (int i = 0; i < n; ++i) {
            sim::DeviceState s = sim->controller(i)->state();
            s.unitNumber = 3 + i;
            sim->controller(i)->setState(s);
        }
        links = std::make_unique<tv::LinkSet>(sim->controlPort());
        links->setReplyTimeoutMs(replyTimeoutMs);
        QList<tv::LinkSet::Controller> list;
        for (int i = 0; i < n; ++i)
            list.append({ simMac(i), QStringLiteral("127.0.0.%1").arg(2 + i) });
        links->setControllers(list);
        for (int i = 0; i < n; ++i)
            links->connectLink(i);
        return QTest::qWaitFor(
            [&] {
                for (int i = 0; i < n; ++i)
                    if (!links->isConnected(i))
                        return false;
                return true;
            },
            10000);
    }
    // Runs `plan` on `indexes` side by side; the results once all ended
    // (empty when they did not within `waitMs`).
    QMap<int, tv::JobResult> runEach(const QList<int> &indexes, const tv::Plan &plan, int waitMs = 20000)
    {
        QSignalSpy done(links.get(), &tv::LinkSet::batchFinished);
        links->runEach(indexes, [&](int) { return plan; });
        if (!done.wait(waitMs))
            return {};
        return done.at(0).at(1).value<QMap<int, tv::JobResult>>();
    }
    QByteArray got(int i) const { return sim->receivedText(i); }
};
