// The wall tool's window: a thin shell that composes the connect frame, the
// system frame, the network frame, six page selectors over a stacked page
// area, TextInfo and the pages themselves.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

#include "held_input.h"
#include "link_set.h"
#include "messages.h"
#include "page_host.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace tv {

class NetworkFrame;
class Page;
class SystemSettings;
class TrafficConsole;
class WallActions;
class WallDesigner;

// The programs use the protocol's values; tests run on loopback with their own.
struct Form1Options {
    quint16 controlPort = control::kPort;
    QString zarnFolder; // empty: the program's own folder
    QString zarnProgram = QStringLiteral("ZARN");
    int connectTimeoutMs = 3000;
    int replyTimeoutMs = 5000;
    int searchTimeoutMs = 10000;
    // Quiet after which text without CR LF is handed on (a device that has
    // never ended a line).
    int quietGapMs = DeviceLink::kQuietGapMs;
    // A sequence that runs longer than this locks the frames visibly.
    int lockAfterMs = 100;
};

class Form1 : public QWidget, public PageHost {
    Q_OBJECT
public:
    using Options = Form1Options;

    // `messages` must outlive the window; null uses real message boxes.
    explicit Form1(const Options &options = {}, Messages *messages = nullptr, QWidget *parent = nullptr);
    ~Form1() override;

    // The device list addresses at most this many controllers.
    static constexpr int kSockets = 10;

    // PageHost
    LinkSet &links() override { return m_links; }
    Messages &messages() override { return *m_messages; }
    PageEvents &events() override { return m_events; }
    const StepBytes &steps() const override;
    const ControllerModel *selectedModel() const override
    {
        const DeviceLink *l = selectedLink();
        return l ? &l->model() : nullptr;
    }
    bool isConnected() const override { return is_connected; }
    int entryCount() const override;
    bool guard(const std::function<void()> &beforeReset = {}) override;
    void send(const Sequence &command, bool allIp = false) override;
    using PageHost::send;
    bool run(Plan plan, Then then = {}) override;
    bool busy() const override { return m_sequence > 0; }
    QString takeNotSent() override;
    void reportOutOfRange(const QString &what) override;
    void clearUnitSelection() override;
    void reset_to_disconnected() override;
    void setCaption(const QString &caption) override;

    // The selected list entry (-1 = none) and its link; the list's
    // selection handler sets it.
    int selected() const { return m_selected; }
    void setSelected(int index);
    DeviceLink *selectedLink() const { return m_links.link(m_selected); }
    bool selectedConnected() const { return m_links.isConnected(m_selected); }
    // Dotted addresses of the listed controllers; index = list entry.
    QStringList ip_list() const;

    void Form_Load();
    void btn_con_Click();
    void btn_discon_Click();
    void cbo_ipaddr_Click();
    void btn_sys_search_Click();
    void fill_model_list();
    void refresh_all();
    void lock_pages();
    void unlock_pages();
    void show_page(int page);

    bool after_search_flag() const { return after_search; }
    const Options &options() const { return m_options; }

    SystemSettings *system() const { return m_system; }
    NetworkFrame *network() const { return m_network; }
    Page *frame_control(int i) const { return m_pages[std::size_t(i)]; }
    template <class P> P *page() const
    {
        for (Page *p : m_pages)
            if (auto *typed = qobject_cast<P *>(p))
                return typed;
        return nullptr;
    }

    QGroupBox *con_interface;
    QComboBox *cbo_ipaddr;
    QComboBox *cbo_model;
    QPushButton *btn_con;
    QPushButton *btn_discon;
    QLabel *lbl_con[3];
    QRadioButton *opt_tv1, *opt_tv2, *opt_io, *opt_image, *opt_tv3, *opt_tv4;
    QStackedWidget *pageArea;
    QLineEdit *TextInfo;
    // Windows of their own, usable while a sequence runs: they stand
    // outside the frames a sequence holds.
    QPushButton *btn_traffic;
    QPushButton *btn_designer; // "Wall designer"
    QPushButton *btn_wall_save; // "Save wall"
    QPushButton *btn_wall_open; // "Open wall"
    WallActions *wallActions() const { return m_wallActions; }

    // The traffic console, opened by btn_traffic (null until then).
    TrafficConsole *trafficConsole() const { return m_console; }
    void openTrafficConsole();
    // The wall designer, opened by btn_designer (null until then).
    WallDesigner *wallDesigner() const { return m_designer; }
    void openWallDesigner();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Cuts every signal and event filter that leads into the window or one
    // of its parts; the first step of the window's destruction.
    void detachParts();
    // The window's own sequence (a click's work, however many jobs it
    // takes): input is held while one is under way.
    void beginSequence();
    void endSequence();
    void jobEnded(int index, JobId id, const JobResult &result);
    // Waits, without blocking, for the selected controller to connect; then
    // `then(up)`, unless the window went away.
    void awaitConnected(int index, std::function<void(bool up)> then);
    void connectSelected();
    // The selection handler's work; `then(refreshDue)`.
    void reconnectSelected(std::function<void(bool refreshDue)> then);
    void searchFinished();
    void runRefresh();
    void setProgress(int value);
    void sequenceFailed(const JobResult &result);
    void lockNow();
    // What the window shows of the selected device goes back to "not read".
    void forgetDeviceState();
    void showText(const QByteArray &text);
    void setInfoText(const QByteArray &text);
    // While quiet (a sequence that has not locked the frames) TextInfo
    // takes the last reply only when the sequence ends or locks.
    void setQuiet(bool quiet);

    Options m_options;
    QTimer m_lockTimer;
    QWidget *m_body;
    QWidget *m_leftPane;
    std::unique_ptr<QtMessages> m_ownMessages;
    Messages *m_messages;
    PageEvents m_events;
    LinkSet m_links;
    int m_selected = -1;
    QMetaObject::Connection m_modelFeed; // the selected model to the pages
    int m_sequence = 0; // depth of the window's sequence (0: none)
    JobId m_job = 0; // the window's job on the selected controller
    int m_jobLink = -1;
    Then m_then;
    bool m_chaining = false; // a sequence's next job is being started
    QList<int> m_notSent; // fan-out lines of the sequence that missed these
    // The connect wait under way (bounded by time, not by rounds).
    QTimer m_connectTimer;
    QMetaObject::Connection m_connectWatch;
    std::function<void(bool)> m_connectThen;
    class DeviceSearch *m_search = nullptr;
    bool is_connected = false;
    bool after_search = false;
    bool m_progress = false; // the sequence under way shows ProgressBar1
    QStringList m_outOfRange;
    bool m_locked = false; // by a sequence that took a while
    bool m_closed = false; // closed while a wait ran: tell nobody
    // A quick sequence shows its last reply when it ends, not every one.
    bool m_quiet = false;
    QByteArray m_pendingText;
    bool m_textPending = false;

    HeldInput m_held;

    SystemSettings *m_system;
    NetworkFrame *m_network;
    TrafficConsole *m_console = nullptr; // a child window, deleted with the window
    WallActions *m_wallActions;
    WallDesigner *m_designer = nullptr; // a child window, as the console
    std::array<Page *, 6> m_pages {};
};

} // namespace tv
