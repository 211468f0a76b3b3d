#include "form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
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

#include <algorithm>

#include "pages/favourites_page.h"
#include "pages/image_page.h"
#include "pages/io_page.h"
#include "pages/network_frame.h"
#include "pages/system_settings.h"
#include "pages/wall_layout_page.h"
#include "pages/wall_presets_page.h"
#include "pages/window_page.h"
#include "traffic_console.h"
#include "ui.h"
#include "wall_actions.h"
#include "wall_designer.h"
#include "wall_status_window.h"

namespace tv {

namespace {

const char *const kGreen = "background-color: rgb(0, 255, 0);";
const char *const kRed = "background-color: rgb(255, 0, 0);";

// TextInfo shows this much of one arrival: a flood must not be laid out whole.
constexpr int kShownChars = 120;

template <class P> Page *makePage(Session &session, Messages &messages, const PageEntry &entry, QWidget *parent)
{
    return new P(session, messages, entry, parent);
}

// The six pages in page order, with their selectors. "TV Wall (3)" shows
// page 5 and "TV Wall (4)" page 4; the selectors stand in caption order.
struct Selector {
    const char *name;
    int column;
    PageEntry page;
};
const Selector kPages[] = {
    { "opt_tv1", 0, { 0, "TV Wall (1)", makePage<WallPresetsPage> } },
    { "opt_tv2", 1, { 1, "TV Wall (2)", makePage<WallLayoutPage> } },
    { "opt_io", 4, { 2, "I/O Setup", makePage<IoPage> } },
    { "opt_image", 5, { 3, "Image Adjust", makePage<ImagePage> } },
    { "opt_tv3", 3, { 4, "TV Wall (4)", makePage<FavouritesPage> } },
    { "opt_tv4", 2, { 5, "TV Wall (3)", makePage<WindowPage> } },
};

Session::Options sessionOptions(const Form1Options &o)
{
    Session::Options s;
    s.controlPort = o.controlPort;
    s.zarnFolder = o.zarnFolder.isEmpty() ? QCoreApplication::applicationDirPath() : o.zarnFolder;
    s.zarnProgram = o.zarnProgram;
    s.connectTimeoutMs = o.connectTimeoutMs;
    s.replyTimeoutMs = o.replyTimeoutMs;
    s.searchTimeoutMs = o.searchTimeoutMs;
    s.quietGapMs = o.quietGapMs;
    return s;
}

} // namespace

Form1::Form1(const Options &options, Messages *messages, QWidget *parent)
    : QWidget(parent)
    , m_options(options)
    , m_session(sessionOptions(options))
    // Only the frames a sequence may lock.
    , m_held([this](QWidget *w) { return m_leftPane->isAncestorOf(w) || pageArea->isAncestorOf(w); },
          [this] { return m_sequence > 0; })
{
    setObjectName(QStringLiteral("Form1"));
    if (!messages) {
        m_ownMessages = std::make_unique<QtMessages>(this);
        messages = m_ownMessages.get();
    }
    m_messages = messages;
    m_options.zarnFolder = m_session.options().zarnFolder;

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
        const Selector &entry = kPages[page];
        m_pages[std::size_t(page)] = entry.page.make(m_session, *m_messages, entry.page, pageArea);
        pageArea->addWidget(m_pages[std::size_t(page)]);
        connect(
            m_pages[std::size_t(page)], &Page::unitSelectionCleared, this, [this] { cbo_model->setCurrentIndex(-1); });
        auto *b = new QRadioButton(QLatin1String(entry.page.caption), m_body);
        ui::describe(
            b, QLatin1String(entry.name), QLatin1String(entry.page.caption) + QStringLiteral(" Page Selector"));
        connect(b, &QRadioButton::clicked, this, [this, page] { show_page(page); });
        byColumn[entry.column] = b;
        byPage[page] = b;
    }
    for (QRadioButton *b : byColumn)
        selectors->addWidget(b);
    selectors->addStretch(1);
    btn_traffic = new QPushButton(QStringLiteral("Traffic"), m_body);
    ui::describe(btn_traffic, QStringLiteral("btn_traffic"), QStringLiteral("Traffic Console"));
    btn_wall_save = new QPushButton(QStringLiteral("Save wall"), m_body);
    ui::describe(btn_wall_save, QStringLiteral("btn_wall_save"), QStringLiteral("Save Wall"));
    btn_wall_open = new QPushButton(QStringLiteral("Open wall"), m_body);
    ui::describe(btn_wall_open, QStringLiteral("btn_wall_open"), QStringLiteral("Open Wall"));
    btn_designer = new QPushButton(QStringLiteral("Wall designer"), m_body);
    ui::describe(btn_designer, QStringLiteral("btn_designer"), QStringLiteral("Wall Designer"));
    btn_status = new QPushButton(QStringLiteral("Wall status"), m_body);
    ui::describe(btn_status, QStringLiteral("btn_status"), QStringLiteral("Wall Status"));
    // One reply is one line of units; a line edit shows it far cheaper than
    // a document would, which counts when every reply of a Refresh passes.
    TextInfo = new QLineEdit(m_body);
    ui::describe(TextInfo, QStringLiteral("TextInfo"), QStringLiteral("Device Reply"), true);
    TextInfo->setReadOnly(true);
    // The whole wall's tools, on the reply's line: the selectors fill theirs.
    auto *tools = new QHBoxLayout;
    tools->addWidget(ui::label(m_body, QStringLiteral("lbl_reply"), QStringLiteral("Reply"), TextInfo));
    tools->addStretch(1);
    for (QPushButton *b : { btn_status, btn_designer, btn_wall_save, btn_wall_open, btn_traffic })
        tools->addWidget(b);
    opt_tv1 = byPage[0];
    opt_tv2 = byPage[1];
    opt_io = byPage[2];
    opt_image = byPage[3];
    opt_tv3 = byPage[4];
    opt_tv4 = byPage[5];

    m_system = new SystemSettings(m_session, *m_messages, cbo_model, m_leftPane);
    m_network = new NetworkFrame(m_session, *m_messages, m_leftPane);
    connect(m_system, &SystemSettings::captionChanged, this, &Form1::setCaption);

    auto *left = new QVBoxLayout(m_leftPane);
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(con_interface);
    left->addWidget(m_system);
    left->addWidget(m_network);
    left->addStretch(1);
    auto *right = new QVBoxLayout;
    right->addLayout(selectors);
    right->addWidget(pageArea, 1);
    right->addLayout(tools);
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
    connect(btn_traffic, &QPushButton::clicked, this, &Form1::openTrafficConsole);
    connect(btn_designer, &QPushButton::clicked, this, &Form1::openWallDesigner);
    connect(btn_status, &QPushButton::clicked, this, &Form1::openWallStatus);
    m_wallActions = new WallActions(m_session.links(), *m_messages, this);
    connect(btn_wall_save, &QPushButton::clicked, m_wallActions, &WallActions::saveWall);
    connect(btn_wall_open, &QPushButton::clicked, m_wallActions, &WallActions::openWall);
    // The window's input waits while the wall file's work runs.
    connect(m_wallActions, &WallActions::started, this, &Form1::beginSequence);
    connect(m_wallActions, &WallActions::finished, this, &Form1::endSequence);
    auto fromSelected = [this](int index, const QByteArray &text) {
        if (index == m_session.selected())
            showText(text);
    };
    connect(&m_session.links(), &LinkSet::replyReceived, this, fromSelected);
    connect(&m_session.links(), &LinkSet::noiseReceived, this, fromSelected);
    connect(&m_session, &Session::started, this, &Form1::beginSequence);
    connect(&m_session, &Session::finished, this, &Form1::workEnded);
    connect(&m_session, &Session::progress, this, &Form1::setProgress);
    connect(&m_session, &Session::disconnected, this, &Form1::showDisconnected);
    // A read by another window (Save wall) is told with its end here.
    connect(&m_session, &Session::valueOutOfRange, this, [this](const QString &what) {
        if (m_sequence > 0)
            m_outOfRange << what;
    });
    m_lockTimer.setSingleShot(true);
    m_lockTimer.setInterval(m_options.lockAfterMs);
    connect(&m_lockTimer, &QTimer::timeout, this, &Form1::lockNow);

    Form_Load();
}

Form1::~Form1()
{
    // The frames and pages go first, while the session and the message seam
    // they reach still stand: ~QWidget hides the window only after this
    // class's members are gone, and the box that loses the focus then would
    // report its typed value to a page.
    disconnect(&m_session, nullptr, this, nullptr);
    delete std::exchange(m_statusWindow, nullptr);
    delete std::exchange(m_designer, nullptr);
    delete std::exchange(m_console, nullptr);
    delete m_wallActions;
    delete m_body;
}

void Form1::Form_Load()
{
    setWindowTitle(SystemSettings::kCaption);
    m_system->showPowerUnknown();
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

QStringList Form1::ip_list() const
{
    QStringList out;
    for (int i = 0; i < m_session.count(); ++i)
        out << m_session.links().link(i)->model().address();
    return out;
}

void Form1::workEnded(const SessionResult &r)
{
    if (!r.notReachedTold)
        m_notSent += r.notReached;
    m_outOfRange += r.outOfRange;
    if (r.work == Work::Send) {
        // A send of its own (no sequence under way) says it at once.
        if (m_sequence == 0 && !m_notSent.isEmpty()) {
            const QString notSent = Session::notSentText(m_session.links(), std::exchange(m_notSent, {}));
            if (!m_closed)
                m_messages->exclamation(notSent.trimmed());
        }
        return;
    }
    switch (r.work) {
    case Work::Search: searchEnded(r); break;
    case Work::Connect: connectEnded(r); break;
    case Work::Select: selectEnded(r); break;
    case Work::Refresh:
    case Work::Run: runEnded(r); break;
    case Work::Send: break;
    }
    endSequence();
}

void Form1::runEnded(const SessionResult &r)
{
    switch (r.outcome) {
    case Outcome::NoReply:
        // Closing the window ends every wait; that is no missing reply.
        if (!m_closed)
            m_messages->exclamation(QStringLiteral("No reply to %1 from the device !").arg(r.awaited));
        break;
    case Outcome::Lost:
        if ((m_session.isConnected() || m_session.afterSearch()) && !m_closed)
            m_messages->critical(QStringLiteral("Ethernet is disconnected !"));
        m_session.disconnectAll();
        break;
    case Outcome::Done:
        if (r.work == Work::Refresh && !m_closed)
            m_messages->plain(QStringLiteral("Refresh completed !"));
        break;
    case Outcome::Cancelled: break;
    }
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

void Form1::beginSequence()
{
    if (m_sequence++ > 0)
        return;
    m_notSent.clear();
    m_held.start();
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

void Form1::endSequence()
{
    if (m_sequence == 0 || --m_sequence > 0)
        return;
    m_lockTimer.stop();
    m_system->ProgressBar1->setVisible(false);
    m_progress = false;
    if (m_locked) {
        m_locked = false;
        unlock_pages();
    }
    setQuiet(false);
    const QString notSent = Session::notSentText(m_session.links(), std::exchange(m_notSent, {}));
    if (!notSent.isEmpty() && !m_closed)
        m_messages->exclamation(notSent.trimmed());
    if (!m_outOfRange.isEmpty()) {
        const QString list = m_outOfRange.join(QStringLiteral(", "));
        m_outOfRange.clear();
        if (!m_closed)
            m_messages->exclamation(
                QStringLiteral("The device reported values its controls cannot show; they were left as they were: ")
                + list);
    }
    m_held.stop();
}

void Form1::showDisconnected()
{
    btn_discon->setStyleSheet(QLatin1String(kRed));
    btn_con->setStyleSheet(QString());
    lbl_con[2]->setVisible(false);
    m_network->setEnabled(false);
    for (Page *p : m_pages)
        p->setEnabled(false);
    m_system->showPowerUnknown();
    setWindowTitle(SystemSettings::kCaption);
    m_system->setConnectedControls(false);
}

void Form1::setProgress(int value)
{
    m_system->ProgressBar1->setValue(value);
    m_progress = true;
    if (m_locked)
        m_system->ProgressBar1->setVisible(true);
}

void Form1::forgetDeviceState()
{
    setWindowTitle(SystemSettings::kCaption);
    m_system->showPowerUnknown();
    cbo_model->setCurrentIndex(-1);
}

void Form1::btn_con_Click()
{
    if (busy())
        return;
    lbl_con[2]->setVisible(true);
    const int sel = cbo_ipaddr->currentIndex();
    if (sel != m_session.selected())
        forgetDeviceState();
    m_session.connectAll(sel);
}

void Form1::connectEnded(const SessionResult &r)
{
    if (m_closed)
        return;
    switch (r.outcome) {
    case Outcome::Cancelled:
        m_messages->exclamation(QStringLiteral("Please select a MAC to connect !"));
        lbl_con[2]->setVisible(false);
        return;
    case Outcome::Done: break;
    default:
        m_messages->exclamation(QStringLiteral("Connected error!"));
        m_session.disconnectAll();
        return;
    }
    btn_con->setStyleSheet(QLatin1String(kGreen));
    btn_discon->setStyleSheet(QString());
    lbl_con[2]->setVisible(false);
    m_network->setEnabled(true);
    for (Page *p : m_pages)
        p->setEnabled(true);
    m_system->setConnectedControls(true);
    runRefresh();
}

void Form1::btn_discon_Click()
{
    reset_to_disconnected();
}

void Form1::cbo_ipaddr_Click()
{
    if (busy()) {
        // A sequence with the selected device is under way: it stays selected.
        cbo_ipaddr->setCurrentIndex(m_session.selected());
        return;
    }
    selectEntry();
}

void Form1::selectEntry()
{
    const int sel = cbo_ipaddr->currentIndex();
    if (sel != m_session.selected())
        forgetDeviceState();
    m_session.select(sel);
}

void Form1::selectEnded(const SessionResult &r)
{
    const bool fromSearch = std::exchange(m_selectFromSearch, false);
    if (m_closed)
        return;
    if (r.outcome != Outcome::Cancelled) {
        const bool up = r.outcome == Outcome::Done;
        if (!up)
            m_messages->exclamation(QStringLiteral("Connected error!"));
        if (up && m_session.isConnected()) {
            if (!fromSearch)
                runRefresh();
        } else if (!m_session.afterSearch()) {
            reset_to_disconnected();
        }
    }
    if (fromSearch)
        con_interface->setEnabled(true);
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
    if (busy())
        return;
    cbo_ipaddr->clear();
    m_session.search();
}

void Form1::searchEnded(const SessionResult &r)
{
    if (m_closed)
        return;
    if (r.outcome != Outcome::Done) {
        m_messages->exclamation(r.error);
        return;
    }
    for (int i = 0; i < m_session.count(); ++i)
        cbo_ipaddr->addItem(m_session.links().link(i)->model().mac());
    cbo_ipaddr->setCurrentIndex(-1);
    if (cbo_ipaddr->count() == 0) {
        m_messages->exclamation(QStringLiteral("Not Find MAC !"));
        return;
    }
    fill_model_list();
    if (r.found > kSockets)
        m_messages->exclamation(
            QStringLiteral("Found %1 devices; only the first %2 are listed !")
                .arg(r.moreFound ? QStringLiteral("more than %1").arg(r.found) : QString::number(r.found))
                .arg(kSockets));
    m_messages->information(QStringLiteral("Search MAC completed !"));
    cbo_ipaddr->setCurrentIndex(0);
    m_selectFromSearch = true;
    selectEntry();
}

void Form1::openTrafficConsole()
{
    if (!m_console)
        m_console = new TrafficConsole(m_session.links(), *m_messages, this);
    m_console->show();
    m_console->raise();
    m_console->activateWindow();
}

void Form1::openWallDesigner()
{
    // Its work holds only its own window's input, never this one's.
    if (!m_designer)
        m_designer = new WallDesigner(m_session.links(), *m_messages, this);
    m_designer->show();
    m_designer->raise();
    m_designer->activateWindow();
}

void Form1::openWallStatus()
{
    // Its reads are jobs on the links: they wait for whatever runs there.
    if (!m_statusWindow)
        m_statusWindow = new WallStatusWindow(m_session, this);
    m_statusWindow->show();
    m_statusWindow->raise();
    m_statusWindow->activateWindow();
    m_statusWindow->refresh();
}

void Form1::refresh_all()
{
    if (busy())
        return;
    runRefresh();
}

void Form1::runRefresh()
{
    if (sendRule(m_session, *m_messages))
        m_session.refresh();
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
    findChild<QRadioButton *>(QLatin1String(kPages[page].name))->setChecked(true);
}

void Form1::closeEvent(QCloseEvent *event)
{
    // The designer goes with the window: its unsaved edits would be lost.
    if (m_designer && !m_designer->confirmDiscard()) {
        event->ignore();
        return;
    }
    m_closed = true;
    // Whatever the controllers send, nothing more is read: closing ends at once.
    m_session.links().abortAll();
    QWidget::closeEvent(event);
}

void Form1::showEvent(QShowEvent *event)
{
    m_closed = false;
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
