#include "form1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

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

const char *const kGreen = "background-color: rgb(0, 255, 0);";
const char *const kRed = "background-color: rgb(255, 0, 0);";

// TextInfo shows this much of one arrival: a flood must not be laid out whole.
constexpr int kShownChars = 120;

template <class P> Page *makePage(PageHost &host, QWidget *parent)
{
    return new P(host, parent);
}

// The six pages in page order, with their selectors. "TV Wall (3)" shows
// page 5 and "TV Wall (4)" page 4; the selectors stand in caption order.
struct PageEntry {
    const char *selector;
    const char *caption;
    int column;
    Page *(*make)(PageHost &, QWidget *);
};
const PageEntry kPages[] = {
    { "opt_tv1", "TV Wall (1)", 0, makePage<WallPresetsPage> },
    { "opt_tv2", "TV Wall (2)", 1, makePage<WallLayoutPage> },
    { "opt_io", "I/O Setup", 4, makePage<IoPage> },
    { "opt_image", "Image Adjust", 5, makePage<ImagePage> },
    { "opt_tv3", "TV Wall (4)", 3, makePage<FavouritesPage> },
    { "opt_tv4", "TV Wall (3)", 2, makePage<WindowPage> },
};

// Refresh reads these families in this order, each to its progress.
struct RefreshStep {
    Family family;
    int progress;
};
constexpr RefreshStep kRefresh[] = {
    { Family::System, 30 },
    { Family::NetRead, 60 },
    { Family::BezelRead, 85 },
    { Family::Io, 100 },
};

bool isActivationKey(const QEvent *e)
{
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
        return false;
    switch (static_cast<const QKeyEvent *>(e)->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select: return true;
    default: return false;
    }
}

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
    m_conn.setQuietGapMs(m_options.quietGapMs);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("body"));
    // The frames that a long sequence locks.
    m_leftPane = new QWidget(m_body);
    m_leftPane->setObjectName(QStringLiteral("leftPane"));

    // Connect Interface
    con_interface = new QGroupBox(QStringLiteral("Connect Interface"), m_leftPane);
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

    pageArea = new QStackedWidget(m_body);
    pageArea->setObjectName(QStringLiteral("pageArea"));
    auto *selectors = new QHBoxLayout;
    QRadioButton *byColumn[6] {};
    QRadioButton *byPage[6] {};
    for (int page = 0; page < 6; ++page) {
        const PageEntry &entry = kPages[page];
        m_pages[std::size_t(page)] = entry.make(*this, pageArea);
        pageArea->addWidget(m_pages[std::size_t(page)]);
        auto *b = new QRadioButton(QLatin1String(entry.caption), m_body);
        ui::describe(b, QLatin1String(entry.selector), QLatin1String(entry.caption) + QStringLiteral(" Page Selector"));
        connect(b, &QRadioButton::clicked, this, [this, page] { show_page(page); });
        byColumn[entry.column] = b;
        byPage[page] = b;
    }
    for (QRadioButton *b : byColumn)
        selectors->addWidget(b);
    selectors->addStretch(1);
    opt_tv1 = byPage[0];
    opt_tv2 = byPage[1];
    opt_io = byPage[2];
    opt_image = byPage[3];
    opt_tv3 = byPage[4];
    opt_tv4 = byPage[5];

    m_system = new SystemSettings(*this, cbo_model, m_leftPane);
    m_network = new NetworkFrame(*this, m_leftPane);

    // One reply is one line of units; a line edit shows it far cheaper than
    // a document would, which counts when every reply of a Refresh passes.
    TextInfo = new QLineEdit(m_body);
    ui::describe(TextInfo, QStringLiteral("TextInfo"), QStringLiteral("Device Reply"), true);
    TextInfo->setReadOnly(true);

    auto *left = new QVBoxLayout(m_leftPane);
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(con_interface);
    left->addWidget(m_system);
    left->addWidget(m_network);
    left->addStretch(1);
    auto *right = new QVBoxLayout;
    right->addLayout(selectors);
    right->addWidget(pageArea, 1);
    right->addWidget(ui::label(m_body, QStringLiteral("lbl_reply"), QStringLiteral("Reply"), TextInfo));
    right->addWidget(TextInfo);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_body);
    auto *top = new QHBoxLayout(m_body);
    top->addWidget(m_leftPane);
    top->addLayout(right, 1);

    connect(btn_con, &QPushButton::clicked, this, &Form1::btn_con_Click);
    connect(btn_discon, &QPushButton::clicked, this, &Form1::btn_discon_Click);
    connect(cbo_ipaddr, &QComboBox::activated, this, &Form1::cbo_ipaddr_Click);
    connect(m_system->btn_sys_search, &QPushButton::clicked, this, &Form1::btn_sys_search_Click);
    connect(m_system->btn_sys_refresh, &QPushButton::clicked, this, &Form1::refresh_all);
    connect(&m_conn, &Connection::replyReceived, this, &Form1::showText);
    connect(&m_conn, &Connection::noiseReceived, this, &Form1::showText);
    connect(&m_conn, &Connection::sequenceStarted, this, &Form1::sequenceStarted);
    connect(&m_conn, &Connection::sequenceEnded, this, &Form1::sequenceEnded);
    m_lockTimer.setSingleShot(true);
    m_lockTimer.setInterval(m_options.lockAfterMs);
    connect(&m_lockTimer, &QTimer::timeout, this, &Form1::lockNow);

    Form_Load();
}

Form1::~Form1()
{
    if (m_holding)
        qApp->removeEventFilter(this);
}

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
    // The search fills the device list and the address list together, one
    // address per entry: the connection's count is the list's.
    return m_conn.entryCount();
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
        m_conn.writeAll(line);
    else
        m_conn.write(m_conn.selected(), line);
}

std::unique_ptr<Exchange> Form1::exchange()
{
    QPointer<Form1> self(this);
    return std::make_unique<Exchange>(
        m_conn, m_options.replyTimeoutMs, [self](Exchange::Result r, const QString &awaited) {
            if (self)
                self->sequenceFailed(r, awaited);
        });
}

void Form1::setQuiet(bool quiet)
{
    if (quiet == m_quiet)
        return;
    m_quiet = quiet;
    if (!quiet && m_textPending) {
        m_textPending = false;
        setInfoText(m_pendingText);
    }
}

void Form1::sequenceFailed(Exchange::Result result, const QString &awaited)
{
    switch (result) {
    case Exchange::Result::NoReply:
        // Closing the window ends every wait; that is no missing reply.
        if (!m_closed)
            m_messages->exclamation(QStringLiteral("No reply to %1 from the device !").arg(awaited));
        break;
    case Exchange::Result::Lost:
        if ((is_connected || after_search) && !m_closed)
            m_messages->critical(QStringLiteral("Ethernet is disconnected !"));
        reset_to_disconnected();
        break;
    case Exchange::Result::Done:
    case Exchange::Result::Gone: break;
    }
}

void Form1::sequenceStarted()
{
    m_holding = true;
    qApp->installEventFilter(this);
    // On a LAN most sequences are over in milliseconds, where greying the
    // window, or laying out every reply in TextInfo, would cost more than the
    // exchanges; the operator's input is held meanwhile and carried out
    // afterwards.
    setQuiet(true);
    m_lockTimer.start();
}

void Form1::lockNow()
{
    m_locked = true;
    lock_pages();
    if (m_progress)
        m_system->ProgressBar1->setVisible(true);
    setQuiet(false);
}

void Form1::sequenceEnded()
{
    m_lockTimer.stop();
    m_holding = false;
    qApp->removeEventFilter(this);
    m_system->ProgressBar1->setVisible(false);
    m_progress = false;
    if (m_locked) {
        m_locked = false;
        unlock_pages();
    }
    setQuiet(false);
    if (!m_outOfRange.isEmpty()) {
        const QString list = m_outOfRange.join(QStringLiteral(", "));
        m_outOfRange.clear();
        if (!m_closed)
            m_messages->exclamation(
                QStringLiteral("The device reported values its controls cannot show; they were left as they were: ")
                + list);
    }
    if (!m_held.empty())
        QTimer::singleShot(0, this, &Form1::replayHeld);
}

void Form1::replayHeld()
{
    if (m_held.empty() || m_conn.busy())
        return; // the sequence's end calls again
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(50, this, &Form1::replayHeld);
        return;
    }
    Held h = std::move(m_held.front());
    m_held.erase(m_held.begin());
    if (m_held.empty()) {
        m_heldButtons.clear();
        m_droppingRelease.clear();
    }
    QPointer<Form1> self(this);
    // A control that went away or was disabled meanwhile does not act.
    if (h.target && h.target->isEnabled() && h.target->isVisible())
        QApplication::sendEvent(h.target, h.event.get());
    if (self && !m_held.empty() && !m_conn.busy())
        QTimer::singleShot(0, this, &Form1::replayHeld);
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_holding)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel: {
        // Only the frames a sequence may lock; page selectors and message
        // boxes act at once, and a disabled control refuses as usual.
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w || !w->isEnabled() || (!m_leftPane->isAncestorOf(w) && !pageArea->isAncestorOf(w)))
            break;
        if (qobject_cast<QAbstractButton *>(w)) {
            // One click per button, however often it was pressed.
            const bool press = event->type() == QEvent::MouseButtonPress
                || (event->type() == QEvent::KeyPress && isActivationKey(event));
            const bool release = event->type() == QEvent::MouseButtonRelease
                || (event->type() == QEvent::KeyRelease && isActivationKey(event));
            if (event->type() == QEvent::MouseButtonDblClick)
                return true;
            if (press) {
                if (m_heldButtons.contains(w)) {
                    m_droppingRelease << w;
                    return true;
                }
                m_heldButtons << w;
            } else if (release && m_droppingRelease.contains(w)) {
                m_droppingRelease.removeOne(w);
                return true;
            }
        }
        m_held.push_back({ w, std::unique_ptr<QEvent>(event->clone()) });
        return true;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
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

void Form1::setProgress(int value)
{
    m_system->ProgressBar1->setValue(value);
    m_progress = true;
    if (m_locked)
        m_system->ProgressBar1->setVisible(true);
}

void Form1::reportOutOfRange(const QString &what)
{
    m_outOfRange << what;
}

void Form1::clearUnitSelection()
{
    cbo_model->setCurrentIndex(-1);
}

void Form1::forgetDeviceState()
{
    setWindowTitle(SystemSettings::kCaption);
    m_system->showPowerUnknown();
    cbo_model->setCurrentIndex(-1);
}

void Form1::setCaption(const QString &caption)
{
    setWindowTitle(caption);
}

void Form1::btn_con_Click()
{
    const auto x = exchange();
    if (!x->isOpen())
        return;
    connectSelected(*x);
}

void Form1::connectSelected(Exchange &x)
{
    QPointer<Form1> self(this);
    for (int i = 0; i < entryCount(); ++i)
        m_conn.connectSocket(i);
    lbl_con[2]->setVisible(true);
    const int sel = cbo_ipaddr->currentIndex();
    if (sel != m_conn.selected())
        forgetDeviceState();
    m_conn.setSelected(sel);
    if (sel < 0) {
        m_messages->exclamation(QStringLiteral("Please select a MAC to connect !"));
        lbl_con[2]->setVisible(false);
        return;
    }
    const bool up = x.waitConnected(sel, m_options.connectTimeoutMs);
    if (x.gone() || !self || m_closed)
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
    runRefresh(x);
}

void Form1::btn_discon_Click()
{
    reset_to_disconnected();
}

void Form1::cbo_ipaddr_Click()
{
    const auto x = exchange();
    if (!x->isOpen()) {
        // An exchange with the selected device is under way: it stays selected.
        cbo_ipaddr->setCurrentIndex(m_conn.selected());
        return;
    }
    if (reconnectSelected(*x))
        runRefresh(*x);
}

bool Form1::reconnectSelected(Exchange &x)
{
    const int sel = cbo_ipaddr->currentIndex();
    if (sel != m_conn.selected())
        forgetDeviceState();
    m_conn.setSelected(sel);
    if (sel < 0 || sel >= Connection::kSockets)
        return false;
    QPointer<Form1> self(this);
    m_conn.connectSocket(sel);
    const bool up = x.waitConnected(sel, m_options.connectTimeoutMs);
    if (x.gone() || !self || m_closed)
        return false;
    if (!up)
        m_messages->exclamation(QStringLiteral("Connected error!"));
    if (up && is_connected) {
        m_conn.write(sel, QByteArrayLiteral("SOSDI\r\n"));
        return true;
    }
    if (!after_search)
        reset_to_disconnected();
    return false;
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
    const auto x = exchange();
    if (!x->isOpen())
        return;
    QPointer<Form1> self(this);
    reset_to_disconnected();
    cbo_ipaddr->clear();
    m_conn.setSelected(-1);
    m_conn.setIpList({});

    HandOff found;
    DeviceSearch search(m_options.zarnFolder, m_options.zarnProgram, m_options.searchTimeoutMs);
    QString error;
    const auto outcome = search.run(&error);
    if (!self || x->gone() || m_closed)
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
        m_messages->exclamation(
            QStringLiteral("Found %1 devices; only the first %2 are listed !")
                .arg(found.moreFound ? QStringLiteral("more than %1").arg(found.found) : QString::number(found.found))
                .arg(Connection::kSockets));
    m_messages->information(QStringLiteral("Search MAC completed !"));
    after_search = true;
    cbo_ipaddr->setCurrentIndex(0);
    reconnectSelected(*x);
    if (x->gone() || !self)
        return;
    con_interface->setEnabled(true);
}

void Form1::refresh_all()
{
    const auto x = exchange();
    if (!x->isOpen())
        return;
    runRefresh(*x);
}

void Form1::runRefresh(Exchange &x)
{
    if (!guard())
        return;
    QPointer<Form1> self(this);
    setProgress(0);
    // Each step needs the previous one; the first that gives up has told
    // the operator, and the rest are skipped.
    bool ok = true;
    for (const RefreshStep &step : kRefresh) {
        ok = read(step.family, x);
        if (x.gone() || !self)
            return;
        if (!ok)
            break;
        setProgress(step.progress);
    }
    if (ok)
        m_messages->plain(QStringLiteral("Refresh completed !"));
}

bool Form1::read(Family family, Exchange &x)
{
    std::vector<RefreshReader *> readers { m_system, m_network };
    readers.insert(readers.end(), m_pages.begin(), m_pages.end());
    for (RefreshReader *r : readers) {
        const auto reads = r->refreshReads();
        if (std::find(reads.begin(), reads.end(), family) != reads.end())
            return r->refreshRead(family, x);
    }
    return true;
}

void Form1::lock_pages()
{
    m_leftPane->setEnabled(false);
    pageArea->setEnabled(false);
}

void Form1::unlock_pages()
{
    // Each frame keeps the state the sequence gave it (connected or not).
    m_leftPane->setEnabled(true);
    pageArea->setEnabled(true);
}

void Form1::show_page(int page)
{
    if (page < 0 || page > 5)
        return;
    pageArea->setCurrentIndex(page);
    const PageEntry &entry = kPages[page];
    findChild<QRadioButton *>(QLatin1String(entry.selector))->setChecked(true);
}

void Form1::closeEvent(QCloseEvent *event)
{
    m_closed = true;
    // Before any other teardown: devices that keep sending must not keep the
    // program reading, and a wait under way ends now.
    m_conn.shutDown();
    QWidget::closeEvent(event);
}

void Form1::showEvent(QShowEvent *event)
{
    if (m_closed) {
        // Shown again after a close: every connection was ended.
        m_closed = false;
        m_conn.resume();
        reset_to_disconnected();
    }
    QWidget::showEvent(event);
}

void Form1::showText(const QByteArray &text)
{
    if (m_quiet) {
        // Kept as it came (shared, not copied); shown when the sequence ends.
        m_pendingText = text;
        m_textPending = true;
        return;
    }
    setInfoText(text);
}

void Form1::setInfoText(const QByteArray &text)
{
    QByteArray shown = text.left(kShownChars);
    if (shown.endsWith("\r\n"))
        shown.chop(2);
    TextInfo->setText(QString::fromLatin1(shown));
}

} // namespace tv
