// One sequence of exchanges with the selected device (a Refresh, a power
// command, a Connect): the only way to set a first step and wait for
// replies. While one is open the connection refuses a second. It waits on
// one event loop and one precise timer for the whole sequence, writes the
// next command of a table the moment the parser moves the step on, and on
// every way out puts the step bytes it used back to 0. Safe when the
// connection (the window) goes away during a wait.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <span>
#include <vector>

#include "read_table.h"
#include "reply_families.h"

namespace tv {

class Connection;

class Exchange {
public:
    enum class Result {
        Done,
        NoReply, // the selected device did not answer in time
        Lost, // the selected connection dropped
        Gone, // the connection was deleted: touch nothing
    };

    // Told once, at the first failure of the sequence (not for Gone).
    using FailureHandler = std::function<void(Result, const QString &awaited)>;

    Exchange(Connection &connection, int replyTimeoutMs, FailureHandler onFailure = {});
    ~Exchange();
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

    // False when another sequence was running: this one does nothing.
    bool isOpen() const { return m_open; }
    // Done until a step fails; after a failure every call returns it at once
    // and sends nothing.
    Result result() const { return m_result; }
    bool ok() const { return m_result == Result::Done; }
    bool gone() const { return m_result == Result::Gone; }

    // One command line and the step value that answers it.
    struct Step {
        QByteArray line; // with CR LF
        quint8 until;
        std::size_t replyBytes = control::kUnitWidth; // length of its answer (see ReadRow::replyBytes)
    };

    // Sets `family`'s step to `first`, writes `line` (with "ALL IP" to every
    // listed device) and waits until the step reaches `until`. The step goes
    // back to 0 after, however it ended.
    Result request(Family family, quint8 first, const QByteArray &line, bool allIp, quint8 until);
    // Runs a read table: its first step, then each command in turn, each
    // awaited before the next goes out.
    Result run(const ReadTable &table);
    // Lines built at run time, in turn, as run() does; with `allIpFirst` the
    // first line goes to every listed device.
    Result runSteps(Family family, quint8 first, std::vector<Step> steps, bool allIpFirst = false);
    // Waits for socket `index` to connect; false when it does not in `ms`.
    bool waitConnected(int index, int ms);

    // Called by the connection.
    void replyDispatched();
    void socketStateChanged(int index);
    void connectionGone();

private:
    Result wait();
    void fail(Result r);
    void finish(Result r);
    void sendRow();

    QPointer<Connection> m_conn;
    int m_timeoutMs;
    FailureHandler m_onFailure;
    bool m_open = false;
    bool m_waiting = false;
    Result m_result = Result::Done;
    QEventLoop m_loop;
    QTimer m_timer;
    QDeadlineTimer m_deadline; // of the step awaited now
    StepBytes m_touched; // non-zero: this family's step was set by us

    // The step being awaited.
    Family m_family = Family::System;
    quint8 m_until = 0;
    QByteArray m_awaitedLine; // the line whose answer is awaited
    QString m_awaited; // its command, once it went unanswered
    // The lines being run, and the one awaited now.
    std::vector<Step> m_steps;
    std::size_t m_row = 0;
    bool m_allIpFirst = false;
    int m_connectIndex = -1;
};

} // namespace tv
