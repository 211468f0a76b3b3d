// The wall tool's window: lays out the connect frame, the system frame, the
// network frame, six page selectors over a stacked page area, TextInfo and
// the pages, and wires them to the session, which does the work. What it
// keeps is the view of that work: the device list, the sequence's view (lock,
// progress bar, quiet text, held input) and the boxes each outcome tells.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

#include "held_input.h"
#include "messages.h"
#include "session.h"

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
class WallStatusWindow;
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

class Form1 : public QWidget {
    Q_OBJECT
public:
    using Options = Form1Options;

    // `messages` must outlive the window; null uses real message boxes.
    explicit Form1(const Options &options = {}, Messages *messages = nullptr, QWidget *parent = nullptr);
    ~Form1() override;

    // The device list addresses at most this many controllers.
    static constexpr int kSockets = Session::kSockets;

    Session &session() { return m_session; }
    LinkSet &links() { return m_session.links(); }
    Messages &messages() { return *m_messages; }
    // The selected controller's step bytes, to read (all 0 without one).
    const StepBytes &steps() const { return m_session.steps(); }
    bool isConnected() const { return m_session.isConnected(); }
    // Entries in the device list, one link each.
    int entryCount() const { return m_session.count(); }
    // A click's work is under way: a sequence of the window (the session's
    // work, Save/Open wall), or a send whose lines have not all gone out.
    bool busy() const { return m_sequence > 0 || m_session.sending(); }
    // The session's run on the selected controller, as a page starts it.
    bool run(Plan plan, Session::Then then = {}) { return m_session.run(std::move(plan), std::move(then)); }
    void reset_to_disconnected() { m_session.disconnectAll(); }
    void setCaption(const QString &caption) { setWindowTitle(caption); }

    // The selected list entry (-1 = none) and its link.
    int selected() const { return m_session.selected(); }
    void setSelected(int index) { m_session.setSelected(index); }
    DeviceLink *selectedLink() const { return m_session.selectedLink(); }
    bool selectedConnected() const { return m_session.selectedConnected(); }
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

    bool after_search_flag() const { return m_session.afterSearch(); }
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
    QPushButton *btn_status; // "Wall status"
    QPushButton *btn_wall_save; // "Save wall"
    QPushButton *btn_wall_open; // "Open wall"
    WallActions *wallActions() const { return m_wallActions; }

    // The traffic console, opened by btn_traffic (null until then).
    TrafficConsole *trafficConsole() const { return m_console; }
    void openTrafficConsole();
    // The wall designer, opened by btn_designer (null until then).
    WallDesigner *wallDesigner() const { return m_designer; }
    void openWallDesigner();
    // The wall status, opened (and read) by btn_status (null until then).
    WallStatusWindow *wallStatus() const { return m_statusWindow; }
    void openWallStatus();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The view of the window's sequence, nested: a chained work (the
    // Refresh after Connect) begins before the one that started it ends.
    void beginSequence();
    void endSequence();
    // Each of the session's works ends here: its boxes, the next work it
    // chains, then the end of its sequence.
    void workEnded(const SessionResult &result);
    void searchEnded(const SessionResult &result);
    void connectEnded(const SessionResult &result);
    void selectEnded(const SessionResult &result);
    void runEnded(const SessionResult &result);
    // The list entry the operator chose becomes the session's selection.
    void selectEntry();
    // The disconnected state of every frame.
    void showDisconnected();
    void runRefresh();
    void setProgress(int value);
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
    Session m_session;
    int m_sequence = 0; // depth of the window's sequence (0: none)
    bool m_selectFromSearch = false; // the select a search chained
    QList<int> m_notSent; // controllers the sequence's lines missed, told at its end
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
    WallStatusWindow *m_statusWindow = nullptr; // a child window, as the console
    std::array<Page *, 6> m_pages {};
};

} // namespace tv
