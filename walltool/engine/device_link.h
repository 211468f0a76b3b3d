// One controller's link: its socket, its framing, its step bytes and the
// dispatch of each reply to the families' parsers in the fixed order, and a
// queue of jobs with one job and one command in flight. A job runs a plan;
// the next command is written from inside the dispatch of the reply that
// moved the step on, each exchange waits a bounded time on one precise
// timer, and a job's end is a signal. Nothing here waits or blocks.
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>

#include "control_protocol.h"
#include "controller_model.h"
#include "reply_families.h"
#include "reply_framer.h"
#include "sequences.h"
#include "traffic_log.h"

class QTcpSocket;

namespace tv {

using JobId = quint64;

enum class Outcome {
    Done,
    NoReply, // the controller did not answer `awaited` in time
    Lost, // the connection was not there, or dropped
    Cancelled,
};

struct JobResult {
    Outcome outcome = Outcome::Done;
    QString awaited; // the command that went unanswered or unsent ("RPOW")
    QList<int> notConnected; // listed controllers a fan-out line could not reach
    int written = 0; // lines of the plan handed to this controller
    QByteArray answered; // the last line it answered, without CR LF; empty: none
    bool unconnected = false; // the link was not connected when the job began
    int boundMs = 0; // what a NoReply waited
};

// How the link's last connection ended against its will.
enum class LinkFailure { None, Refused, TimedOut, Lost };

class DeviceLink : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultReplyTimeoutMs = 5000;
    // A reply without CR LF is handed on after this much quiet, but only
    // from a controller that has never ended a line (see ReplyFramer).
    static constexpr int kQuietGapMs = ReplyFramer::kQuietGapMs;
    // What one read takes at most.
    static constexpr int kMaxReplyBytes = int(ReplyFramer::kMaxPieceBytes);
    // Read this much per turn of the event loop, so that a flood leaves
    // room for everything else.
    static constexpr int kReadBudgetBytes = 16 * 1024;

    explicit DeviceLink(int index, quint16 port = control::kPort, QObject *parent = nullptr);
    ~DeviceLink() override;

    int index() const { return m_index; }
    quint16 port() const { return m_port; }
    ControllerModel &model() { return m_model; }
    const ControllerModel &model() const { return m_model; }
    TrafficLog &traffic() { return m_traffic; }
    // Set only by the jobs and the parsers.
    const StepBytes &steps() const { return m_steps; }

    void setReplyTimeoutMs(int ms) { m_replyTimeoutMs = ms; }
    int replyTimeoutMs() const { return m_replyTimeoutMs; }
    void setQuietGapMs(int ms) { m_framer.setQuietGapMs(ms); }

    // Aborts the socket and connects it to `address` (dotted IPv4). An
    // address that is no controller's (0.0.0.0, broadcast, multicast) is
    // not tried: the link stays unconnected.
    void connectTo(const QString &address);
    // Drops the connection; a job in flight ends as Lost.
    void abort();
    // Closes once what was written has gone out; a job in flight ends as Lost.
    void disconnectFromHost();
    bool isConnected() const;
    QAbstractSocket::SocketState state() const;
    // Why the last connect or the connection failed.
    QString errorString() const;

    // Queues `plan`; it starts when the jobs before it have ended.
    JobId run(Plan plan);
    // Ends job `id` (queued or running) as Cancelled: no new command goes out.
    void cancel(JobId id);
    void cancelAll();
    bool busy() const { return m_job.has_value() || !m_queue.empty(); }
    JobId currentJob() const { return m_job ? m_job->id : 0; }

    // How a fan-out line reaches every listed controller (set by the link
    // set): a job on each other one, and `ownRow` (this job's own write) at
    // this controller's place in the order; returns the indexes that were
    // not reached. Without one a fan-out line goes to this controller only.
    using FanOut = std::function<QList<int>(const Step &step, const std::function<bool()> &ownRow)>;
    void setFanOut(FanOut fanOut) { m_fanOut = std::move(fanOut); }

    // A view's own parser for a family, in place of the engine's.
    using Parser = std::function<bool(std::string_view reply)>;
    void setParser(Family family, Parser parser);

    // Runs the dispatch for one reply, as if it had arrived.
    void dispatch(const QByteArray &reply);

    // Text without CR LF is handed on after the quiet gap only once it is at
    // least this long: the reply the step awaits now (7 per unit).
    std::size_t awaitedLength() const;

    // As connectTo(address), giving up (aborted, told as TimedOut) when not
    // connected within `boundMs`: the one connect bound of the session, the
    // command line and the status view. Health, for a status view: the last
    // failure and when it came; when the last reply came (UTC; null: none yet).
    void connectTo(const QString &address, int boundMs);
    LinkFailure lastFailure() const { return m_failure; }
    QDateTime lastFailureAt() const { return m_failureAt; }
    QDateTime lastReplyAt() const { return m_lastReplyAt; }

signals:
    void jobStarted(tv::JobId id);
    void progress(tv::JobId id, int value);
    void jobFinished(tv::JobId id, const tv::JobResult &result);
    void lineSent(const QByteArray &line);
    // One reply (CR LF kept), once the parsers have seen it.
    void replyReceived(const QByteArray &reply);
    // Text that is no reply (a greeting, stray text).
    void noiseReceived(const QByteArray &text);
    void stateChanged(QAbstractSocket::SocketState state);
    // Told once, right after the stateChanged that ended a connect or a
    // connection against our will (refused, past the bound, lost); an abort
    // or close of ours is no failure.
    void connectionFailed(tv::LinkFailure failure);

private:
    // Tests reach the socket, the step bytes and a write outside any job
    // through this (defined by the tests only); nothing else may.
    friend struct DeviceLinkTesting;

    struct Job {
        JobId id = 0;
        Plan plan;
        std::size_t sequence = 0;
        std::size_t row = 0;
        bool awaiting = false; // the row's line is out, its answer not yet in
        int written = 0;
        QByteArray answered;
        QList<int> notConnected;
        std::array<bool, kFamilyCount> touched {};
    };

    void readArrivals();
    void deliver(std::string_view text);
    void startNext();
    void startSequence();
    void sendRow();
    void advance();
    void expired();
    void finish(Outcome outcome, const QString &awaited = {}, bool unconnected = false);
    bool put(const QByteArray &line, const std::vector<SetValue> &sets, bool ofJob);
    // False when the job ended inside the write (a loss, or a slot).
    bool writeStep(const Step &step);
    const Step *awaitedStep() const;

    int m_index;
    quint16 m_port;
    QTcpSocket *m_socket;
    ControllerModel m_model;
    TrafficLog m_traffic;
    StepBytes m_steps;
    std::array<Parser, kFamilyCount> m_parsers;
    ReplyFramer m_framer;
    bool m_readQueued = false;
    QTimer m_deadline;
    QDeadlineTimer m_bound; // of the exchange awaited now
    int m_replyTimeoutMs = kDefaultReplyTimeoutMs;
    std::optional<Job> m_job;
    std::deque<Job> m_queue;
    JobId m_nextId = 1;
    bool m_startQueued = false;
    FanOut m_fanOut;

    void noteFailure(LinkFailure failure);
    QTimer m_connectBound;
    bool m_live = false; // a connect or connection of ours, its end not yet told
    bool m_boundExpired = false;
    LinkFailure m_failure = LinkFailure::None;
    QDateTime m_failureAt;
    QDateTime m_lastReplyAt;
};

} // namespace tv

Q_DECLARE_METATYPE(tv::JobResult)
