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

#include "connection.h"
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
    int quietGapMs = Connection::kQuietGapMs;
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

    // PageHost
    Connection &connection() override { return m_conn; }
    Messages &messages() override { return *m_messages; }
    PageEvents &events() override { return m_events; }
    bool isConnected() const override { return is_connected; }
    int entryCount() const override;
    bool guard(const std::function<void()> &beforeReset = {}) override;
    void send(const QByteArray &line, bool allIp = false) override;
    std::unique_ptr<Exchange> exchange() override;
    bool read(Family family, Exchange &x) override;
    void setProgress(int value) override;
    void reportOutOfRange(const QString &what) override;
    void clearUnitSelection() override;
    void reset_to_disconnected() override;
    void setCaption(const QString &caption) override;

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

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Cuts every signal and event filter that leads into the window or one
    // of its parts; the first step of the window's destruction.
    void detachParts();
    // Connect's wait and the steps after it, within `x`.
    void connectSelected(Exchange &x);
    // The selection handler's work, within `x`; true when a Refresh is due.
    bool reconnectSelected(Exchange &x);
    void runRefresh(Exchange &x);
    void sequenceFailed(Exchange::Result result, const QString &awaited);
    void sequenceStarted();
    void sequenceEnded();
    void lockNow();
    // What the window shows of the selected device goes back to "not read".
    void forgetDeviceState();
    void showText(const QByteArray &text);
    void setInfoText(const QByteArray &text);
    void replayHeld();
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
    Connection m_conn;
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

    // Input that reached the window during a sequence, carried out after it.
    struct Held {
        QPointer<QWidget> target;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Held> m_held;
    QList<QPointer<QWidget>> m_heldButtons; // at most one click each
    QList<QPointer<QWidget>> m_droppingRelease;
    bool m_holding = false;

    SystemSettings *m_system;
    NetworkFrame *m_network;
    std::array<Page *, 6> m_pages {};
};

} // namespace tv
