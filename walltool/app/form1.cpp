#include "form1.h"

#include <QApplication>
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

#include "device_search.h"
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

} // namespace

Form1::Form1(const Options &options, Messages *messages, QWidget *parent)
    : QWidget(parent)
    , m_options(options)
    , m_links(options.controlPort)
    // Only the frames a sequence may lock.
    , m_held([this](QWidget *w) { return m_leftPane->isAncestorOf(w) || pageArea->isAncestorOf(w); },
          [this] { return busy(); })
{
    setObjectName(QStringLiteral("Form1"));
    if (!messages) {
        m_ownMessages = std::make_unique<QtMessages>(this);
        messages = m_ownMessages.get();
    }
    m_messages = messages;
    if (m_options.zarnFolder.isEmpty())
        m_options.zarnFolder = QCoreApplication::applicationDirPath();
    m_links.setQuietGapMs(m_options.quietGapMs);
    m_links.setReplyTimeoutMs(m_options.replyTimeoutMs);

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
    btn_traffic = new QPushButton(QStringLiteral("Traffic"), m_body);
    ui::describe(btn_traffic, QStringLiteral("btn_traffic"), QStringLiteral("Traffic Console"));
    btn_wall_save = new QPushButton(QStringLiteral("Save wall"), m_body);
    ui::describe(btn_wall_save, QStringLiteral("btn_wall_save"), QStringLiteral("Save Wall"));
    btn_wall_open = new QPushButton(QStringLiteral("Open wall"), m_body);
    ui::describe(btn_wall_open, QStringLiteral("btn_wall_open"), QStringLiteral("Open Wall"));
    btn_designer = new QPushButton(QStringLiteral("Wall designer"), m_body);
    ui::describe(btn_designer, QStringLiteral("btn_designer"), QStringLiteral("Wall Designer"));
    // One reply is one line of units; a line edit shows it far cheaper than
    // a document would, which counts when every reply of a Refresh passes.
    TextInfo = new QLineEdit(m_body);
    ui::describe(TextInfo, QStringLiteral("TextInfo"), QStringLiteral("Device Reply"), true);
    TextInfo->setReadOnly(true);
    // The whole wall's tools, on the reply's line: the selectors fill theirs.
    auto *tools = new QHBoxLayout;
    tools->addWidget(ui::label(m_body, QStringLiteral("lbl_reply"), QStringLiteral("Reply"), TextInfo));
    tools->addStretch(1);
    for (QPushButton *b : { btn_designer, btn_wall_save, btn_wall_open, btn_traffic })
        tools->addWidget(b);
    opt_tv1 = byPage[0];
    opt_tv2 = byPage[1];
    opt_io = byPage[2];
    opt_image = byPage[3];
    opt_tv3 = byPage[4];
    opt_tv4 = byPage[5];

    m_system = new SystemSettings(*this, cbo_model, m_leftPane);
    m_network = new NetworkFrame(*this, m_leftPane);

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
    m_wallActions = new WallActions(m_links, *m_messages, this);
    connect(btn_wall_save, &QPushButton::clicked, m_wallActions, &WallActions::saveWall);
    connect(btn_wall_open, &QPushButton::clicked, m_wallActions, &WallActions::openWall);
    // The window's input waits while the wall file's work runs.
    connect(m_wallActions, &WallActions::started, this, &Form1::beginSequence);
    connect(m_wallActions, &WallActions::finished, this, &Form1::endSequence);
    auto fromSelected = [this](int index, const QByteArray &text) {
        if (index == m_selected)
            showText(text);
    };
    connect(&m_links, &LinkSet::replyReceived, this, fromSelected);
    connect(&m_links, &LinkSet::noiseReceived, this, fromSelected);
    connect(&m_links, &LinkSet::jobFinished, this, &Form1::jobEnded);
    connect(&m_links, &LinkSet::progress, this, [this](int index, JobId id, int value) {
        if (index == m_jobLink && id == m_job)
            setProgress(value);
    });
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setTimerType(Qt::PreciseTimer);
    m_lockTimer.setSingleShot(true);
    m_lockTimer.setInterval(m_options.lockAfterMs);
    connect(&m_lockTimer, &QTimer::timeout, this, &Form1::lockNow);

    Form_Load();
}

Form1::~Form1()
{
    detachParts();
    // They read the link set, a member that goes before the child windows.
    delete std::exchange(m_designer, nullptr);
    delete std::exchange(m_console, nullptr);
}

void Form1::detachParts()
{
    // ~QWidget hides the window after this class's members are gone, and the
    // box that loses the focus then reports its typed value (editingFinished,
    // a choice the text matches): every handler of the window and its parts
    // reaches this object, so none may hear anything from here on.
    std::vector<QObject *> parts { this, m_system, m_network };
    parts.insert(parts.end(), m_pages.begin(), m_pages.end());
    QList<QObject *> senders = findChildren<QObject *>();
    senders << this << &m_links << &m_events << &m_lockTimer;
    for (QObject *sender : std::as_const(senders)) {
        for (QObject *part : parts) {
            QObject::disconnect(sender, nullptr, part, nullptr);
            sender->removeEventFilter(part);
        }
    }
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
    // The search fills the device list and the link set together, one
    // address per entry: the link set's count is the list's.
    return m_links.count();
}

const StepBytes &Form1::steps() const
{
    static const StepBytes idle;
    const DeviceLink *l = selectedLink();
    return l ? l->steps() : idle;
}

QStringList Form1::ip_list() const
{
    QStringList out;
    for (int i = 0; i < m_links.count(); ++i)
        out << m_links.link(i)->model().address();
    return out;
}

bool Form1::guard(const std::function<void()> &beforeReset)
{
    if (selectedConnected())
        return true;
    m_messages->critical(QStringLiteral("Ethernet is disconnected !"));
    if (beforeReset)
        beforeReset();
    reset_to_disconnected();
    return false;
}

void Form1::send(const Sequence &command, bool allIp)
{
    for (const Step &step : command.steps) {
        if (!allIp) {
            if (DeviceLink *l = selectedLink())
                l->write(step.line, step.sets);
            continue;
        }
        const QList<int> missed = m_links.fanOut(step);
        if (missed.isEmpty())
            continue;
        if (busy())
            m_notSent += missed; // told once, when the sequence ends
        else
            m_messages->exclamation(QStringLiteral("Not sent to %1 (not connected) !").arg(m_links.names(missed)));
    }
}

bool Form1::run(Plan plan, Then then)
{
    // One sequence of the window at a time; the jobs of a sequence run in
    // turn, each started from the end of the one before.
    if (m_job || (busy() && !m_chaining))
        return false;
    DeviceLink *l = selectedLink();
    if (!l)
        return false;
    beginSequence();
    if (plan.startProgress >= 0)
        setProgress(plan.startProgress);
    m_jobLink = m_selected;
    m_then = std::move(then);
    m_job = l->run(std::move(plan));
    return true;
}

void Form1::jobEnded(int index, JobId id, const JobResult &result)
{
    if (id != m_job || index != m_jobLink)
        return; // another window's work
    m_job = 0;
    m_jobLink = -1;
    m_notSent += result.notConnected;
    if (result.outcome != Outcome::Done)
        sequenceFailed(result);
    const Then then = std::exchange(m_then, {});
    if (then && !m_closed) {
        m_chaining = true;
        then(result);
        m_chaining = false;
    }
    endSequence();
}

QString Form1::takeNotSent()
{
    QList<int> missed;
    for (int i : std::as_const(m_notSent))
        if (!missed.contains(i))
            missed << i;
    m_notSent.clear();
    if (missed.isEmpty())
        return {};
    return QStringLiteral(" Not sent to %1 (not connected) !").arg(m_links.names(missed));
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

void Form1::sequenceFailed(const JobResult &result)
{
    switch (result.outcome) {
    case Outcome::NoReply:
        // Closing the window ends every wait; that is no missing reply.
        if (!m_closed)
            m_messages->exclamation(QStringLiteral("No reply to %1 from the device !").arg(result.awaited));
        break;
    case Outcome::Lost:
        if ((is_connected || after_search) && !m_closed)
            m_messages->critical(QStringLiteral("Ethernet is disconnected !"));
        reset_to_disconnected();
        break;
    case Outcome::Done:
    case Outcome::Cancelled: break;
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
    const QString notSent = takeNotSent();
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

void Form1::reset_to_disconnected()
{
    m_links.abortAll();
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
    // Told at the end of the window's own sequence; a read by another
    // window says it there.
    if (busy())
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

void Form1::setSelected(int index)
{
    if (index >= m_links.count())
        index = -1;
    if (index == m_selected)
        return;
    m_selected = index;
    disconnect(m_modelFeed);
    if (DeviceLink *l = selectedLink()) {
        const ControllerModel *model = &l->model();
        m_modelFeed = connect(model, &ControllerModel::changed, this,
            [this, model](Value v) { emit m_events.valueChanged(v, model->reading(v)); });
    }
}

void Form1::awaitConnected(int index, std::function<void(bool)> then)
{
    DeviceLink *l = m_links.link(index);
    if (!l || l->state() == QAbstractSocket::UnconnectedState) {
        then(false);
        return;
    }
    if (l->isConnected()) {
        then(true);
        return;
    }
    m_connectThen = std::move(then);
    auto done = [this, l](bool up) {
        disconnect(m_connectWatch);
        m_connectTimer.stop();
        disconnect(&m_connectTimer, &QTimer::timeout, this, nullptr);
        if (const auto then = std::exchange(m_connectThen, {}))
            then(up && l->isConnected());
    };
    m_connectWatch = connect(l, &DeviceLink::stateChanged, this, [done](QAbstractSocket::SocketState s) {
        if (s == QAbstractSocket::ConnectedState || s == QAbstractSocket::UnconnectedState)
            done(s == QAbstractSocket::ConnectedState);
    });
    connect(&m_connectTimer, &QTimer::timeout, this, [done] { done(false); });
    m_connectTimer.start(m_options.connectTimeoutMs);
}

void Form1::btn_con_Click()
{
    if (busy())
        return;
    beginSequence();
    connectSelected();
}

void Form1::connectSelected()
{
    for (int i = 0; i < entryCount(); ++i)
        m_links.connectLink(i);
    lbl_con[2]->setVisible(true);
    const int sel = cbo_ipaddr->currentIndex();
    if (sel != m_selected)
        forgetDeviceState();
    setSelected(sel);
    if (sel < 0) {
        m_messages->exclamation(QStringLiteral("Please select a MAC to connect !"));
        lbl_con[2]->setVisible(false);
        endSequence();
        return;
    }
    awaitConnected(sel, [this, sel](bool up) {
        if (m_closed) {
            endSequence();
            return;
        }
        if (!up) {
            m_messages->exclamation(QStringLiteral("Connected error!"));
            reset_to_disconnected();
            endSequence();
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
        m_links.link(sel)->write(QByteArrayLiteral("SOSDI\r\n"));
        runRefresh();
        endSequence();
    });
}

void Form1::btn_discon_Click()
{
    reset_to_disconnected();
}

void Form1::cbo_ipaddr_Click()
{
    if (busy()) {
        // A sequence with the selected device is under way: it stays selected.
        cbo_ipaddr->setCurrentIndex(m_selected);
        return;
    }
    beginSequence();
    reconnectSelected([this](bool refreshDue) {
        if (refreshDue)
            runRefresh();
        endSequence();
    });
}

void Form1::reconnectSelected(std::function<void(bool)> then)
{
    const int sel = cbo_ipaddr->currentIndex();
    if (sel != m_selected)
        forgetDeviceState();
    setSelected(sel);
    if (sel < 0 || sel >= m_links.count()) {
        then(false);
        return;
    }
    m_links.connectLink(sel);
    awaitConnected(sel, [this, sel, then](bool up) {
        if (m_closed) {
            then(false);
            return;
        }
        if (!up)
            m_messages->exclamation(QStringLiteral("Connected error!"));
        if (up && is_connected) {
            m_links.link(sel)->write(QByteArrayLiteral("SOSDI\r\n"));
            then(true);
            return;
        }
        if (!after_search)
            reset_to_disconnected();
        then(false);
    });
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
    beginSequence();
    reset_to_disconnected();
    cbo_ipaddr->clear();
    setSelected(-1);
    m_links.setControllers({});

    m_search = new DeviceSearch(m_options.zarnFolder, m_options.zarnProgram, m_options.searchTimeoutMs, this);
    connect(m_search, &DeviceSearch::finished, this, &Form1::searchFinished);
    m_search->start();
}

void Form1::searchFinished()
{
    const std::unique_ptr<DeviceSearch, void (*)(DeviceSearch *)> search(
        std::exchange(m_search, nullptr), [](DeviceSearch *s) { s->deleteLater(); });
    if (m_closed) {
        endSequence();
        return;
    }
    HandOff found;
    QString error = search->error();
    if (search->outcome() != DeviceSearch::Outcome::Finished
        || !readHandOff(search->folder(), kSockets, &found, &error)) {
        m_messages->exclamation(error);
        endSequence();
        return;
    }
    cbo_ipaddr->addItems(found.macs);
    cbo_ipaddr->setCurrentIndex(-1);
    QList<LinkSet::Controller> list;
    for (int i = 0; i < found.macs.size(); ++i)
        list.append({ found.macs.at(i), found.ips.value(i) });
    m_links.setControllers(list);
    if (cbo_ipaddr->count() == 0) {
        m_messages->exclamation(QStringLiteral("Not Find MAC !"));
        endSequence();
        return;
    }
    fill_model_list();
    if (found.found > kSockets)
        m_messages->exclamation(
            QStringLiteral("Found %1 devices; only the first %2 are listed !")
                .arg(found.moreFound ? QStringLiteral("more than %1").arg(found.found) : QString::number(found.found))
                .arg(kSockets));
    m_messages->information(QStringLiteral("Search MAC completed !"));
    after_search = true;
    cbo_ipaddr->setCurrentIndex(0);
    reconnectSelected([this](bool) {
        if (!m_closed)
            con_interface->setEnabled(true);
        endSequence();
    });
}

void Form1::openTrafficConsole()
{
    if (!m_console)
        m_console = new TrafficConsole(m_links, *m_messages, this);
    m_console->show();
    m_console->raise();
    m_console->activateWindow();
}

void Form1::openWallDesigner()
{
    // Its work holds only its own window's input, never this one's.
    if (!m_designer)
        m_designer = new WallDesigner(m_links, *m_messages, this);
    m_designer->show();
    m_designer->raise();
    m_designer->activateWindow();
}

void Form1::refresh_all()
{
    if (busy())
        return;
    beginSequence();
    runRefresh();
    endSequence();
}

void Form1::runRefresh()
{
    if (!guard())
        return;
    m_chaining = true;
    run(seq::refresh(), [this](const JobResult &r) {
        if (r.outcome == Outcome::Done)
            m_messages->plain(QStringLiteral("Refresh completed !"));
    });
    m_chaining = false;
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
    // Whatever the controllers send, nothing more is read: closing ends at once.
    m_links.abortAll();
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
