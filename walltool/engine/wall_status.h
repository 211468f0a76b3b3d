// The wall at a glance: one row per listed controller (its connection, power,
// unit number, firmware, output resolution, last reply, last failure), filled
// by reads side by side, each a job on its controller's link, so a status
// read never lands inside another window's exchange. Also "Identify": the
// on-screen information on one controller's screens. No widgets.
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <vector>

#include "device_link.h"
#include "sequences.h"

namespace tv {

class LinkSet;
class Session;

enum class Connection { NotTried, Connecting, Connected, Refused, TimedOut, Lost };

struct StatusRow {
    int index = -1;
    QString mac; // empty when no search named it
    QString address;
    Connection connection = Connection::NotTried;
    bool selected = false; // the session's selected controller
    // As shown; empty while unknown.
    QString power, unitNumber, firmware, resolution;
    QDateTime lastReply; // UTC; null: none yet
    QString lastFailure; // "refused", "timed out", "lost", "no reply to RVER"; empty: none
    bool answered = false; // the last status read ended well
    bool reading = false; // a status read is under way on it
    bool identifying = false; // marked for a few seconds after "Identify"
};

class WallStatus : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinPeriodS = 5;
    static constexpr int kMaxPeriodS = 300;
    static constexpr int kIdentifyMarkMs = 4000;

    // On TV's session: its links, its selection and its connect bound.
    explicit WallStatus(Session &session, QObject *parent = nullptr);
    // On a bare link set (the command line).
    WallStatus(LinkSet &links, int connectTimeoutMs, QObject *parent = nullptr);
    ~WallStatus() override;

    int count() const;
    StatusRow row(int index) const;
    QList<StatusRow> rows() const;

    // Reads every listed controller, connecting those not connected first;
    // false (nothing started) while a refresh runs. refreshed() ends it.
    bool refresh();
    bool refreshing() const { return m_running; }

    // A refresh every `seconds` (kMinPeriodS..kMaxPeriodS; 0: off). A tick
    // that comes while one runs is skipped.
    void setPeriodSeconds(int seconds);
    int periodSeconds() const { return m_periodS; }

    // "SOSDI" to controller `index` alone, as a job, confirmed by a read;
    // false when it cannot be tried (no such controller, no address).
    bool identify(int index);

    static Plan readPlan();
    static Plan identifyPlan();
    static QString connectionText(Connection c);
    static QString failureText(LinkFailure f);
    static QString outcomeText(const JobResult &r);

signals:
    void rowChanged(int index);
    void rowsReset();
    void refreshStarted();
    // Every row has been read or has failed; `notAnswered` in index order.
    void refreshed(const QList<int> &notAnswered);
    void identified(int index, const tv::JobResult &result);

private:
    enum class Phase { Idle, Connecting, Reading };
    struct State {
        Phase phase = Phase::Idle;
        JobId readJob = 0;
        JobId identifyJob = 0;
        bool identifyWaitsConnect = false;
        bool answered = false;
        QString failure;
        QDateTime failureAt;
        QDateTime connectedAt;
        QDateTime markedUntil;
    };

    void attach();
    void reset();
    int connectTimeoutMs() const;
    void stateChanged(int index, QAbstractSocket::SocketState s);
    void jobEnded(int index, JobId id, const JobResult &result);
    void startRead(int index);
    void endRow(int index);
    void finishIfDone();
    void startIdentify(int index);
    void noteFailure(int index, const QString &text);
    void clearMarks();

    LinkSet &m_links;
    Session *m_session = nullptr;
    int m_connectTimeoutMs;
    std::vector<State> m_state;
    bool m_running = false;
    int m_pending = 0;
    QTimer m_connectBound; // for links someone else is connecting
    QTimer m_periodic;
    int m_periodS = 0;
    QTimer m_marks;
};

} // namespace tv
