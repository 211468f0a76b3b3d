// The wall tool's window: a thin shell that composes the connect frame, the
// system frame, the network frame, six page selectors over a stacked page
// area, TextInfo and the pages themselves.
#pragma once

#include <QTimer>
#include <QWidget>

#include <memory>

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

class FavouritesPage;
class ImagePage;
class IoPage;
class NetworkFrame;
class Page;
class SystemSettings;
class WallLayoutPage;
class WallPresetsPage;
class WindowPage;

// The programs use the protocol's values; tests run on loopback with their own.
struct Form1Options {
    quint16 controlPort = control::kPort;
    QString zarnFolder; // empty: the program's own folder
    QString zarnProgram = QStringLiteral("ZARN");
    int connectTimeoutMs = 3000;
    int replyTimeoutMs = 5000;
    int searchTimeoutMs = 10000;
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
    bool isConnected() const override { return is_connected; }
    int entryCount() const override;
    bool guard(const std::function<void()> &beforeReset = {}) override;
    void send(const QByteArray &line, bool allIp = false) override;
    bool waitStep(const quint8 &step, quint8 value, const QString &awaited) override;
    quint8 &step_status() override;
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
    Page *frame_control(int i) const { return m_pages[i]; }

    QGroupBox *con_interface;
    QComboBox *cbo_ipaddr;
    QComboBox *cbo_model;
    QPushButton *btn_con;
    QPushButton *btn_discon;
    QLabel *lbl_con[3];
    QRadioButton *opt_tv1, *opt_tv2, *opt_io, *opt_image, *opt_tv3, *opt_tv4;
    QStackedWidget *pageArea;
    QLineEdit *TextInfo;

    WallPresetsPage *wall1;
    WallLayoutPage *wall2;
    IoPage *io;
    ImagePage *image;
    FavouritesPage *favourites;
    WindowPage *windows;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showReply(const QByteArray &reply);
    // Enables the pages after a sequence; while disconnected they stay off.
    void unwind();
    // A Refresh that takes a while locks the pages and shows its progress.
    void showBusy();
    void setIgnoreInput(bool ignore);

    static constexpr int kShowBusyAfterMs = 100;

    Options m_options;
    QTimer m_showBusy;
    bool m_ignoreInput = false;
    QWidget *m_body;
    std::unique_ptr<QtMessages> m_ownMessages;
    Messages *m_messages;
    Connection m_conn;
    bool is_connected = false;
    bool after_search = false;
    bool m_busy = false; // a search, connect or refresh is under way
    bool m_pagesLocked = false; // by a Refresh that took a while
    bool m_closed = false; // closed while a wait ran: tell nobody

    SystemSettings *m_system;
    NetworkFrame *m_network;
    Page *m_pages[6];
};

} // namespace tv
