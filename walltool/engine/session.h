// The wall tool's session: the listed controllers (one link each), the
// selected one, and the work a view asks of them: search, connect, select,
// Refresh, a plan on the selected controller, and a line that awaits
// nothing. One work at a time (a send excepted, which only queues); each
// ends with one finished() carrying its outcome, the listed controllers a
// line could not reach and the values the views could not show. Every line
// goes out as a job on its controller's link, so nothing lands between
// another window's command and its reply. No widgets, no message boxes.
#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

#include "controller_model.h"
#include "device_link.h"
#include "link_set.h"
#include "sequences.h"

namespace tv {

class DeviceSearch;

enum class Work { Search, Connect, Select, Refresh, Run, Send };

struct SessionResult {
    Work work = Work::Run;
    // Connect and Select: Lost when the selected controller did not connect
    // in time, Cancelled when none was selected. Search: Lost with `error`.
    Outcome outcome = Outcome::Done;
    QString awaited; // the command that went unanswered or unsent
    QList<int> notReached; // listed controllers a line did not reach (index order)
    bool notReachedTold = false; // a view already named them (takeNotSent)
    QStringList outOfRange; // values the views could not show, as they named them
    // Search only: why it failed, and how many the hand-off files named.
    QString error;
    int found = 0;
    bool moreFound = false;
};

struct SessionOptions {
    quint16 controlPort = control::kPort;
    QString zarnFolder; // holds ZARN and receives its hand-off files
    QString zarnProgram = QStringLiteral("ZARN");
    int connectTimeoutMs = 3000; // a bound in time, not in event rounds
    int replyTimeoutMs = DeviceLink::kDefaultReplyTimeoutMs;
    int searchTimeoutMs = 10000;
    int quietGapMs = DeviceLink::kQuietGapMs;
};

class Session : public QObject {
    Q_OBJECT
public:
    using Options = SessionOptions;
    using Result = SessionResult;
    // Called as a run ends, before finished(), unless the session went away.
    using Then = std::function<void(const JobResult &result)>;

    // The device list addresses at most this many controllers.
    static constexpr int kSockets = 10;

    explicit Session(const Options &options = {}, QObject *parent = nullptr);
    ~Session() override;

    LinkSet &links() { return m_links; }
    const LinkSet &links() const { return m_links; }
    int count() const { return m_links.count(); }
    const Options &options() const { return m_options; }

    int selected() const { return m_selected; }
    DeviceLink *selectedLink() const { return m_links.link(m_selected); }
    bool selectedConnected() const { return m_links.isConnected(m_selected); }
    // The selected controller's values; null when none is selected.
    const ControllerModel *selectedModel() const;
    // The selected controller's step bytes, to read (all 0 without one).
    const StepBytes &steps() const;

    // The selected controller's controls are being set by a read of this
    // session's (its work, or step bytes under way outside any other
    // window's job): a view's choice meanwhile is no operator's and goes
    // nowhere. Another window's job on it holds nobody back: a send then
    // simply waits its turn on the link.
    bool settingSelected() const;

    // From a successful Connect until disconnectAll().
    bool isConnected() const { return m_connected; }
    // A search listed controllers; no Connect since.
    bool afterSearch() const { return m_afterSearch; }
    // A work (not a send) is under way.
    bool busy() const { return m_work.has_value(); }
    // A send's jobs have not all ended.
    bool sending() const { return !m_sends.isEmpty(); }

    // Selects `index` (-1: none) without connecting it.
    void setSelected(int index);
    // Runs ZARN and lists what its hand-off files name (the old links go).
    bool search();
    // Connects every listed controller and selects `index`; once that one is
    // connected (within the bound), "SOSDI" goes to it and the session is
    // connected.
    bool connectAll(int index);
    // Selects `index` and connects it again; "SOSDI" once it is up, if the
    // session is connected.
    bool select(int index);
    // The Refresh on the selected controller.
    bool refresh() { return startRun(Work::Refresh, seq::refresh(), {}); }
    // `plan` on the selected controller; false (nothing run) while another
    // work is under way or none is selected.
    bool run(Plan plan, Then then = {}) { return startRun(Work::Run, std::move(plan), std::move(then)); }
    // A line (or lines) awaiting nothing, as a job of its own: to the
    // selected controller, or with `allIp` to every listed one in index
    // order. Listed controllers not connected are not reached; during a
    // work they are told with that work's end, else with this send's.
    void send(const Sequence &command, bool allIp = false);
    void send(const QByteArray &line, bool allIp = false) { send(seq::command(line), allIp); }

    // Drops every connection; the session is no longer connected.
    void disconnectAll();

    // A value read back that a view cannot show: told with the end of the
    // work under way, else by valueOutOfRange().
    void reportOutOfRange(const QString &what);
    // The listed controllers the work under way did not reach, as
    // " Not sent to ... (not connected) !" (empty when none); once taken,
    // finished() marks them told.
    QString takeNotSent();
    static QString notSentText(const LinkSet &links, const QList<int> &indexes);

signals:
    void started(tv::Work work);
    void progress(int value);
    void finished(const tv::SessionResult &result);
    // The selected controller changed, and its values with it.
    void selectionChanged(int index);
    // A value of the selected controller changed (read, sent or forgotten).
    void valueChanged(tv::Value value, const tv::Reading &reading);
    void valueOutOfRange(const QString &what);
    // disconnectAll() ran: every view goes back to its disconnected state.
    void disconnected();

private:
    bool begin(Work work);
    void end(Result result);
    void endWith(Outcome outcome);
    // The same from the event loop: a work never ends inside the call that
    // started it.
    void endLater(Outcome outcome);
    bool startRun(Work work, Plan plan, Then then);
    // Waits, without blocking, for link `index` to connect, within the bound
    // its connect was given.
    void awaitConnected(int index, std::function<void(bool up)> then);
    void searchEnded();
    // "SOSDI" to `index` as a job; `then` once it ended.
    void sendOsdInfo(int index, std::function<void()> then);
    void jobEnded(int index, JobId id, const JobResult &result);
    // New links: the sends and the "SOSDI" of the old ones are gone.
    void linksReplaced();
    // Queues `command` as a job on `index`; false when not connected.
    bool queue(int index, const Sequence &command, quint64 sendId);

    Options m_options;
    LinkSet m_links;
    int m_selected = -1;
    QMetaObject::Connection m_modelFeed;
    bool m_connected = false;
    bool m_afterSearch = false;

    // The work under way.
    std::optional<Work> m_work;
    JobId m_job = 0;
    int m_jobLink = -1;
    Then m_then;
    std::function<void()> m_afterOsd; // the connect's or select's end, after "SOSDI"
    JobId m_osdJob = 0;
    int m_osdLink = -1;
    QList<int> m_notReached;
    bool m_notReachedTold = false;
    QStringList m_outOfRange;

    QMetaObject::Connection m_connectWatch;
    std::function<void(bool)> m_connectThen;
    DeviceSearch *m_search = nullptr;

    // Sends still running: their jobs, and the controllers they missed.
    struct Sending {
        QMap<int, JobId> jobs;
        QList<int> notReached;
    };
    QMap<quint64, Sending> m_sends;
    quint64 m_nextSend = 1;
};

} // namespace tv

Q_DECLARE_METATYPE(tv::SessionResult)
