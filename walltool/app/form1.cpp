#include "form1.h"

#include <QComboBox>
#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "device_search.h"
#include "pages/favourites_page.h"
#include "pages/image_page.h"
#include "pages/io_page.h"
#include "pages/network_frame.h"
#include "pages/system_settings.h"
#include "pages/wall_layout_page.h"
#include "pages/wall_presets_page.h"
#include "pages/window_page.h"
#include "ui.h"

namespace tv {

namespace {

// Sets a flag for the length of a scope.
struct Busy {
    explicit Busy(bool &flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~Busy() { m_flag = false; }
    bool &m_flag;
};

const char *const kGreen = "background-color: rgb(0, 255, 0);";
const char *const kRed = "background-color: rgb(255, 0, 0);";

} // namespace

Form1::Form1(const Options &options, Messages *messages, QWidget *parent)
    : QWidget(parent)
    , m_options(options)
    , m_conn(options.controlPort)
{
    setObjectName(QStringLiteral("Form1"));
    if (!messages) {
        m_ownMessages = std::make_unique<QtMessages>(this);
        messages = m_ownMessages.get();
    }
    m_messages = messages;
    if (m_options.zarnFolder.isEmpty())
        m_options.zarnFolder = QCoreApplication::applicationDirPath();

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("body"));

    // Connect Interface
    con_interface = new QGroupBox(QStringLiteral("Connect Interface"), this);
    ui::describe(con_interface, QStringLiteral("con_interface"), QStringLiteral("Connect Interface"));
    cbo_ipaddr = ui::combo(con_interface, QStringLiteral("cbo_ipaddr"), QStringLiteral("Device MAC"), {});
    cbo_ipaddr->setMinimumContentsLength(17);
    cbo_model = ui::combo(con_interface, QStringLiteral("cbo_model"), QStringLiteral("Model No."), {});
    btn_con = new QPushButton(QStringLiteral("Connect"), con_interface);
    ui::describe(btn_con, QStringLiteral("btn_con"), QStringLiteral("Connect"));
    btn_discon = new QPushButton(QStringLiteral("Disconnect"), con_interface);
    ui::describe(btn_discon, QStringLiteral("btn_discon"), QStringLiteral("Disconnect"));
    lbl_con[0] = ui::label(con_interface, ui::indexed("lbl_con", 0), QStringLiteral("MAC :"), cbo_ipaddr);
    lbl_con[1] = ui::label(con_interface, ui::indexed("lbl_con", 1), QStringLiteral("Model No."), cbo_model);
    lbl_con[2] = ui::label(con_interface, ui::indexed("lbl_con", 2), QStringLiteral("Connecting..."), nullptr);
    {
        auto *g = new QGridLayout(con_interface);
        g->addWidget(lbl_con[0], 0, 0);
        g->addWidget(cbo_ipaddr, 0, 1);
        g->addWidget(lbl_con[1], 1, 0);
        g->addWidget(cbo_model, 1, 1);
        g->addWidget(btn_con, 2, 0);
        g->addWidget(btn_discon, 2, 1);
        g->addWidget(lbl_con[2], 3, 0, 1, 2);
    }

    // Pages first: the system frame shows replies on two of them.
    pageArea = new QStackedWidget(this);
    pageArea->setObjectName(QStringLiteral("pageArea"));
    wall1 = new WallPresetsPage(*this, pageArea);
    wall2 = new WallLayoutPage(*this, pageArea);
    io = new IoPage(*this, pageArea);
    image = new ImagePage(*this, pageArea);
    favourites = new FavouritesPage(*this, pageArea);
    windows = new WindowPage(*this, pageArea);
    m_pages[0] = wall1;
    m_pages[1] = wall2;
    m_pages[2] = io;
    m_pages[3] = image;
    m_pages[4] = favourites;
    m_pages[5] = windows;
    for (Page *p : m_pages)
        pageArea->addWidget(p);

    m_system = new SystemSettings(*this, cbo_model, wall1, wall2, this);
    m_network = new NetworkFrame(*this, this);

    // Page selectors; "TV Wall (3)" and "TV Wall (4)" cross their pages.
    auto *selectors = new QHBoxLayout;
    auto selector = [&](QRadioButton *&b, const char *name, const char *caption, int page) {
        b = new QRadioButton(QLatin1String(caption), this);
        ui::describe(b, QLatin1String(name), QLatin1String(caption) + QStringLiteral(" Page Selector"));
        selectors->addWidget(b);
        connect(b, &QRadioButton::clicked, this, [this, page] { show_page(page); });
    };
    selector(opt_tv1, "opt_tv1", "TV Wall (1)", 0);
    selector(opt_tv2, "opt_tv2", "TV Wall (2)", 1);
    selector(opt_tv4, "opt_tv4", "TV Wall (3)", 5);
    selector(opt_tv3, "opt_tv3", "TV Wall (4)", 4);
    selector(opt_io, "opt_io", "I/O Setup", 2);
    selector(opt_image, "opt_image", "Image Adjust", 3);
    selectors->addStretch(1);

    // One reply is one line of units; a line edit shows it far cheaper than
    // a document would, which counts when every reply of a Refresh passes.
    TextInfo = new QLineEdit(this);
    ui::describe(TextInfo, QStringLiteral("TextInfo"), QStringLiteral("Device Reply"), true);
    TextInfo->setReadOnly(true);

    auto *left = new QVBoxLayout;
    left->addWidget(con_interface);
    left->addWidget(m_system);
    left->addWidget(m_network);
    left->addStretch(1);
    auto *right = new QVBoxLayout;
    right->addLayout(selectors);
    right->addWidget(pageArea, 1);
    right->addWidget(ui::label(this, QStringLiteral("lbl_reply"), QStringLiteral("Reply"), TextInfo));
    right->addWidget(TextInfo);
    // Everything sits on one child: a top-level window with updates turned
    // off and on again is not repainted on every platform.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_body);
    auto *top = new QHBoxLayout(m_body);
    top->addLayout(left);
    top->addLayout(right, 1);

    connect(btn_con, &QPushButton::clicked, this, &Form1::btn_con_Click);
    connect(btn_discon, &QPushButton::clicked, this, &Form1::btn_discon_Click);
    connect(cbo_ipaddr, &QComboBox::activated, this, &Form1::cbo_ipaddr_Click);
    connect(m_system->btn_sys_search, &QPushButton::clicked, this, &Form1::btn_sys_search_Click);
    connect(m_system->btn_sys_refresh, &QPushButton::clicked, this, &Form1::refresh_all);
    connect(&m_conn, &Connection::replyReceived, this, &Form1::showReply);
    m_showBusy.setSingleShot(true);
    m_showBusy.setInterval(kShowBusyAfterMs);
    connect(&m_showBusy, &QTimer::timeout, this, &Form1::showBusy);

    Form_Load();
}

Form1::~Form1() = default;

void Form1::Form_Load()
{
    setWindowTitle(SystemSettings::kCaption);
    m_system->showPowerUnknown();
    is_connected = false;
    after_search = false;
    m_system->ProgressBar1->setVisible(false);
    m_system->setConnectedControls(false);
    lbl_con[2]->setVisible(false);
    m_network->setEnabled(false);
    con_interface->setEnabled(false);
    for (Page *p : m_pages)
        p->setEnabled(false);
    show_page(0);
    reset_to_disconnected();
}

int Form1::entryCount() const
{
    return std::min(cbo_ipaddr->count(), int(Connection::kSockets));
}

bool Form1::guard(const std::function<void()> &beforeReset)
{
    if (m_conn.selectedConnected())
        return true;
    m_messages->critical(QStringLiteral("Ethernet is disconnected !"));
    if (beforeReset)
        beforeReset();
    reset_to_disconnected();
    return false;
}

void Form1::send(const QByteArray &line, bool allIp)
{
    if (allIp)
        m_conn.writeAll(line, entryCount());
    else
        m_conn.write(m_conn.selected(), line);
}

bool Form1::waitStep(const quint8 &step, quint8 value, const QString &awaited)
{
    QPointer<Form1> self(this);
    const auto result = m_conn.waitUntil([&step, value] { return step == value; }, m_options.replyTimeoutMs);
    if (!self)
        return false;
    switch (result) {
    case Connection::WaitResult::Done: return true;
    case Connection::WaitResult::TimedOut:
        // Closing the window ends every wait; that is no missing reply.
        if (m_closed)
            return false;
        m_messages->exclamation(QStringLiteral("No reply to %1 from the device !").arg(awaited));
        return false;
    case Connection::WaitResult::Lost:
        // Disconnect pressed meanwhile: the operator knows already.
        if ((is_connected || after_search) && !m_closed)
            m_messages->critical(QStringLiteral("Ethernet is disconnected !"));
        reset_to_disconnected();
        return false;
    }
    return false;
}

void Form1::reset_to_disconnected()
{
    m_conn.closeSockets(entryCount());
    btn_discon->setStyleSheet(QLatin1String(kRed));
    btn_con->setStyleSheet(QString());
    lbl_con[2]->setVisible(false);
    m_network->setEnabled(false);
    for (Page *p : m_pages)
        p->setEnabled(false);
    m_system->showPowerUnknown();
    setWindowTitle(SystemSettings::kCaption);
    m_system->setConnectedControls(false);
    is_connected = false;
    after_search = false;
}

quint8 &Form1::step_status()
{
    return m_system->step_status;
}

void Form1::setCaption(const QString &caption)
{
    setWindowTitle(caption);
}

void Form1::btn_con_Click()
{
    if (m_busy || m_conn.waiting())
        return;
    QPointer<Form1> self(this);
    {
        Busy busy(m_busy);
        for (int i = 0; i < entryCount(); ++i)
            m_conn.connectSocket(i);
        lbl_con[2]->setVisible(true);
        const int sel = cbo_ipaddr->currentIndex();
        m_conn.setSelected(sel);
        if (sel < 0) {
            m_messages->exclamation(QStringLiteral("Please select a MAC to connect !"));
            lbl_con[2]->setVisible(false);
            return;
        }
        const bool up = m_conn.waitConnected(sel, m_options.connectTimeoutMs);
        if (!self || m_closed)
            return;
        if (!up) {
            m_messages->exclamation(QStringLiteral("Connected error!"));
            reset_to_disconnected();
            return;
        }
        btn_con->setStyleSheet(QLatin1String(kGreen));
        btn_discon->setStyleSheet(QString());
        lbl_con[2]->setVisible(false);
        m_network->setEnabled(true);
        for (Page *p : m_pages)
            p->setEnabled(true);
        m_system->setConnectedControls(true);
        is_connected = true;
        after_search = false;
        m_conn.write(sel, QByteArrayLiteral("SOSDI\r\n"));
    }
    refresh_all();
}

void Form1::btn_discon_Click()
{
    reset_to_disconnected();
}

void Form1::cbo_ipaddr_Click()
{
    if (m_busy || m_conn.waiting()) {
        // An exchange with the selected device is under way: it stays selected.
        cbo_ipaddr->setCurrentIndex(m_conn.selected());
        return;
    }
    const int sel = cbo_ipaddr->currentIndex();
    m_conn.setSelected(sel);
    if (sel < 0 || sel >= Connection::kSockets)
        return;
    QPointer<Form1> self(this);
    m_conn.connectSocket(sel);
    const bool up = m_conn.waitConnected(sel, m_options.connectTimeoutMs);
    if (!self || m_closed)
        return;
    if (!up)
        m_messages->exclamation(QStringLiteral("Connected error!"));
    if (up && is_connected) {
        m_conn.write(sel, QByteArrayLiteral("SOSDI\r\n"));
        refresh_all();
    } else if (!after_search) {
        reset_to_disconnected();
    }
}

void Form1::fill_model_list()
{
    cbo_model->clear();
    for (int i = 0; i < cbo_ipaddr->count(); ++i)
        cbo_model->addItem(QStringLiteral(" %1").arg(i));
    cbo_model->setCurrentIndex(-1);
}

void Form1::btn_sys_search_Click()
{
    if (m_busy || m_conn.waiting())
        return;
    QPointer<Form1> self(this);
    HandOff found;
    {
        Busy busy(m_busy);
        reset_to_disconnected();
        cbo_ipaddr->clear();
        m_conn.setSelected(-1);
        m_conn.setIpList({});

        DeviceSearch search(m_options.zarnFolder, m_options.zarnProgram, m_options.searchTimeoutMs);
        QString error;
        const auto outcome = search.run(&error);
        if (!self || m_closed)
            return;
        if (outcome != DeviceSearch::Outcome::Finished
            || !readHandOff(search.folder(), Connection::kSockets, &found, &error)) {
            m_messages->exclamation(error);
            return;
        }
        cbo_ipaddr->addItems(found.macs);
        cbo_ipaddr->setCurrentIndex(-1);
        m_conn.setIpList(found.ips);
        if (cbo_ipaddr->count() == 0) {
            m_messages->exclamation(QStringLiteral("Not Find MAC !"));
            return;
        }
        fill_model_list();
        if (found.found > Connection::kSockets)
            m_messages->exclamation(QStringLiteral("Found %1 devices; only the first %2 are listed !")
                                        .arg(found.found)
                                        .arg(Connection::kSockets));
        m_messages->information(QStringLiteral("Search MAC completed !"));
        after_search = true;
        cbo_ipaddr->setCurrentIndex(0);
    }
    cbo_ipaddr_Click();
    if (!self)
        return;
    con_interface->setEnabled(true);
}

void Form1::refresh_all()
{
    if (m_busy || m_conn.waiting())
        return;
    if (!guard())
        return;
    QPointer<Form1> self(this);
    Busy busy(m_busy);
    QProgressBar *bar = m_system->ProgressBar1;
    bar->setValue(0);
    // On a LAN a Refresh is over in a few milliseconds, where locking every
    // page, unlocking it and repainting the window would cost more than the
    // exchanges. So at first the window only ignores the operator's input,
    // as locked pages would, and nothing repaints; a Refresh that takes
    // longer locks the pages and shows its progress (showBusy). Input is
    // dropped, not held: a click queued now would land on whatever the
    // Refresh puts under the pointer (Power ON in place of Power).
    m_body->setUpdatesEnabled(false);
    setIgnoreInput(true);
    m_showBusy.start();
    // Each step needs the previous one; the first that gives up has told
    // the operator, and the rest are skipped.
    const std::pair<std::function<bool()>, int> steps[] = {
        { [this] { return m_system->query_system(); }, 30 },
        { [this] { return m_network->refreshRead(); }, 60 },
        { [this] { return wall2->refreshRead(); }, 85 },
        { [this] { return io->refreshRead(); }, 100 },
    };
    bool ok = true;
    for (const auto &[step, progress] : steps) {
        ok = step();
        if (!self)
            return;
        if (!ok)
            break;
        bar->setValue(progress);
    }
    m_showBusy.stop();
    setIgnoreInput(false);
    m_body->setUpdatesEnabled(true);
    if (ok)
        m_messages->plain(QStringLiteral("Refresh completed !"));
    if (!self)
        return;
    if (m_pagesLocked) {
        m_pagesLocked = false;
        bar->setVisible(false);
        unwind();
    }
}

void Form1::showBusy()
{
    m_pagesLocked = true;
    lock_pages();
    m_system->ProgressBar1->setVisible(true);
    m_body->setUpdatesEnabled(true);
    setIgnoreInput(false);
}

void Form1::setIgnoreInput(bool ignore)
{
    if (ignore == m_ignoreInput)
        return;
    m_ignoreInput = ignore;
    if (ignore)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        // Only this window's controls; a message box stays usable.
        auto *w = qobject_cast<QWidget *>(watched);
        if (m_ignoreInput && w && w->window() == this)
            return true;
        break;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::unwind()
{
    unlock_pages();
    if (!is_connected) {
        m_network->setEnabled(false);
        for (Page *p : m_pages)
            p->setEnabled(false);
    }
}

void Form1::lock_pages()
{
    m_network->setEnabled(false);
    for (Page *p : m_pages)
        p->setEnabled(false);
    con_interface->setEnabled(false);
    m_system->setEnabled(false);
}

void Form1::unlock_pages()
{
    m_network->setEnabled(true);
    for (Page *p : m_pages)
        p->setEnabled(true);
    con_interface->setEnabled(true);
    m_system->setEnabled(true);
}

void Form1::show_page(int page)
{
    if (page < 0 || page > 5)
        return;
    pageArea->setCurrentIndex(page);
    QRadioButton *const byPage[] = { opt_tv1, opt_tv2, opt_io, opt_image, opt_tv3, opt_tv4 };
    byPage[page]->setChecked(true);
}

void Form1::closeEvent(QCloseEvent *event)
{
    m_closed = true;
    QWidget::closeEvent(event);
}

void Form1::showEvent(QShowEvent *event)
{
    m_closed = false;
    QWidget::showEvent(event);
}

void Form1::showReply(const QByteArray &reply)
{
    QByteArray text = reply;
    if (text.endsWith("\r\n"))
        text.chop(2);
    TextInfo->setText(QString::fromLatin1(text));
}

} // namespace tv
