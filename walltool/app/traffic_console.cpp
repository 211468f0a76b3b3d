#include "traffic_console.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

#include "file_write.h"
#include "link_set.h"
#include "messages.h"
#include "traffic_log.h"
#include "ui.h"

namespace tv {

// The console's rows over the links' records, which keep the lines: a row
// is a controller and the number of one of its lines, so ten full records
// cost a few megabytes here. The records say what they gained and dropped;
// that is taken in once per batch, not per line.
class TrafficModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TimeColumn, ControllerColumn, DirectionColumn, TextColumn, ColumnCount };

    TrafficModel(LinkSet &links, QObject *parent)
        : QAbstractTableModel(parent)
        , m_links(links)
    {
        m_batch.setSingleShot(true);
        m_batch.setInterval(TrafficConsole::kBatchMs);
        connect(&m_batch, &QTimer::timeout, this, &TrafficModel::takeIn);
        reload();
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The link set's controllers read anew: their records as they stand.
    void reload();
    // Only `controller` (-1: all) and only lines whose text holds `text`
    // (any case); markers of dropped lines stay whatever the text.
    void setFilter(int controller, const QString &text);
    // What the records gained and dropped since the last time.
    void takeIn();
    // The row as copied; empty for a line that has just been dropped.
    QString line(int row) const;
    // The records of the controllers the filter lets through.
    QList<TrafficLog *> shownLogs() const;

signals:
    void aboutToTakeIn();
    void tookIn();

private:
    struct Source {
        QPointer<TrafficLog> log;
        QString name;
        qint64 droppedSeen = 0; // its dropped() when last taken in
        bool cleared = false;
    };
    // Lines are numbered per record from its last clear: line n is
    // entries()[n - dropped()] while it is kept.
    struct Ref {
        int controller;
        qint64 line;
    };
    // Every kept line in the order they came, across controllers.
    struct Kept {
        qint64 order;
        int controller;
        qint64 line;
    };
    // key: 2 * order of the line; a marker sits just before its
    // controller's oldest kept line (line < 0).
    struct Row {
        qint64 key;
        int controller;
        qint64 line;
        bool operator<(const Row &o) const { return key < o.key; }
    };

    const TrafficLog::Entry *entry(int controller, qint64 line) const;
    bool controllerShown(int controller) const { return m_filterController < 0 || controller == m_filterController; }
    bool passes(const Kept &k) const;
    void lineAdded(int controller);
    void logTrimmed(int controller);
    std::vector<Row> filteredRows() const;
    void replaceRows(std::vector<Row> rows);

    LinkSet &m_links;
    std::vector<Source> m_sources;
    std::vector<Ref> m_pending; // added since the last batch
    std::size_t m_compactAt = kMinCompact;
    std::deque<Kept> m_all;
    std::vector<Row> m_rows;
    qint64 m_nextOrder = 1;
    int m_filterController = -1;
    QString m_filterText;
    bool m_refilter = false;
    QTimer m_batch;

    static constexpr std::size_t kMinCompact = 1 << 16;
};

const TrafficLog::Entry *TrafficModel::entry(int controller, qint64 line) const
{
    const TrafficLog *log = m_sources[std::size_t(controller)].log;
    if (!log || line < 0)
        return nullptr;
    const qint64 at = line - log->dropped();
    if (at < 0 || at >= qint64(log->entries().size()))
        return nullptr;
    return &log->entries()[std::size_t(at)];
}

bool TrafficModel::passes(const Kept &k) const
{
    if (!controllerShown(k.controller))
        return false;
    if (m_filterText.isEmpty())
        return true;
    const TrafficLog::Entry *e = entry(k.controller, k.line);
    return e && TrafficLog::visible(e->text).contains(m_filterText, Qt::CaseInsensitive);
}

QVariant TrafficModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &r = m_rows[std::size_t(index.row())];
    const Source &s = m_sources[std::size_t(r.controller)];
    if (role == Qt::FontRole && r.line < 0) {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setItalic(true);
        return f;
    }
    if (role == Qt::TextAlignmentRole && index.column() == DirectionColumn)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return {};
    if (index.column() == ControllerColumn)
        return s.name;
    if (r.line < 0)
        return index.column() == TextColumn && s.log ? s.log->droppedMarker() : QString();
    const TrafficLog::Entry *e = entry(r.controller, r.line);
    if (!e)
        return {};
    switch (index.column()) {
    case TimeColumn: return QDateTime::fromMSecsSinceEpoch(e->msecsSinceEpoch).toString(QStringLiteral("HH:mm:ss.zzz"));
    case DirectionColumn:
        return e->direction == TrafficLog::Direction::Sent ? QStringLiteral(">") : QStringLiteral("<");
    case TextColumn: return TrafficLog::visible(e->text);
    }
    return {};
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole && section == DirectionColumn)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TimeColumn: return QStringLiteral("Time");
    case ControllerColumn: return QStringLiteral("Controller");
    case DirectionColumn: return QStringLiteral("Direction");
    case TextColumn: return QStringLiteral("Text");
    }
    return {};
}

QString TrafficModel::line(int row) const
{
    const Row &r = m_rows[std::size_t(row)];
    const Source &s = m_sources[std::size_t(r.controller)];
    if (r.line < 0)
        return s.log && s.log->dropped() ? QStringLiteral("%1 %2").arg(s.name, s.log->droppedMarker()) : QString();
    const TrafficLog::Entry *e = entry(r.controller, r.line);
    return e ? TrafficLog::format(*e, s.name) : QString();
}

QList<TrafficLog *> TrafficModel::shownLogs() const
{
    QList<TrafficLog *> out;
    for (std::size_t c = 0; c < m_sources.size(); ++c)
        if (m_sources[c].log && controllerShown(int(c)))
            out << m_sources[c].log.data();
    return out;
}

void TrafficModel::reload()
{
    beginResetModel();
    for (const Source &s : m_sources)
        if (s.log)
            disconnect(s.log, nullptr, this, nullptr);
    m_sources.clear();
    m_pending.clear();
    m_all.clear();
    const int n = m_links.count();
    for (int c = 0; c < n; ++c) {
        TrafficLog *log = &m_links.link(c)->traffic();
        m_sources.push_back({ log, m_links.names({ c }), log->dropped(), false });
        connect(log, &TrafficLog::added, this, [this, c] { lineAdded(c); });
        connect(log, &TrafficLog::trimmed, this, [this, c] { logTrimmed(c); });
    }
    if (m_filterController >= n)
        m_filterController = -1;
    // What came before is merged by its time; each record keeps its own
    // order, should the clock have stepped back.
    std::vector<std::size_t> next(std::size_t(n), 0);
    for (;;) {
        int best = -1;
        qint64 bestTime = 0;
        for (int c = 0; c < n; ++c) {
            const auto &entries = m_sources[std::size_t(c)].log->entries();
            if (next[std::size_t(c)] >= entries.size())
                continue;
            const qint64 t = entries[next[std::size_t(c)]].msecsSinceEpoch;
            if (best < 0 || t < bestTime) {
                best = c;
                bestTime = t;
            }
        }
        if (best < 0)
            break;
        const TrafficLog *log = m_sources[std::size_t(best)].log;
        m_all.push_back({ m_nextOrder++, best, log->dropped() + qint64(next[std::size_t(best)]++) });
    }
    m_rows = filteredRows();
    m_refilter = false;
    m_batch.stop();
    endResetModel();
}

void TrafficModel::setFilter(int controller, const QString &text)
{
    if (controller == m_filterController && text == m_filterText)
        return;
    m_filterController = controller;
    m_filterText = text;
    m_refilter = true;
    if (!m_batch.isActive())
        m_batch.start();
}

void TrafficModel::lineAdded(int controller)
{
    const TrafficLog *log = m_sources[std::size_t(controller)].log;
    m_pending.push_back({ controller, log->dropped() + qint64(log->entries().size()) - 1 });
    // A flood between two batches: forget what its own record dropped.
    if (m_pending.size() >= m_compactAt) {
        std::erase_if(m_pending, [this](const Ref &r) {
            const TrafficLog *l = m_sources[std::size_t(r.controller)].log;
            return !l || r.line < l->dropped();
        });
        m_compactAt = std::max(kMinCompact, 2 * m_pending.size());
    }
    if (!m_batch.isActive())
        m_batch.start();
}

void TrafficModel::logTrimmed(int controller)
{
    Source &s = m_sources[std::size_t(controller)];
    if (s.log && !s.log->entries().empty()) {
        if (!m_batch.isActive())
            m_batch.start();
        return;
    }
    // Cleared: its lines are numbered from 0 again, so the rows that name
    // the old ones go at once.
    std::erase_if(m_pending, [controller](const Ref &r) { return r.controller == controller; });
    s.cleared = true;
    takeIn();
}

std::vector<TrafficModel::Row> TrafficModel::filteredRows() const
{
    std::vector<Row> rows;
    std::vector<bool> seen(m_sources.size(), false);
    for (const Kept &k : m_all) {
        const std::size_t c = std::size_t(k.controller);
        if (!seen[c]) {
            seen[c] = true;
            if (m_sources[c].log && m_sources[c].log->dropped() && controllerShown(k.controller))
                rows.push_back({ 2 * k.order - 1, k.controller, -1 });
        }
        if (passes(k))
            rows.push_back({ 2 * k.order, k.controller, k.line });
    }
    return rows;
}

// One layout change, so that the view keeps the selected rows that stay.
void TrafficModel::replaceRows(std::vector<Row> rows)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::NoLayoutChangeHint);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &i : from) {
        const Row &old = m_rows[std::size_t(i.row())];
        const auto it = std::lower_bound(rows.begin(), rows.end(), old);
        to << (it != rows.end() && it->key == old.key ? createIndex(int(it - rows.begin()), i.column())
                                                      : QModelIndex());
    }
    m_rows = std::move(rows);
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
}

void TrafficModel::takeIn()
{
    m_batch.stop();
    // Per controller: its lines below this number went (-1: none went).
    constexpr qint64 none = -1;
    std::vector<qint64> below(m_sources.size(), none);
    bool trimmed = false;
    for (std::size_t c = 0; c < m_sources.size(); ++c) {
        const Source &s = m_sources[c];
        if (s.cleared)
            below[c] = std::numeric_limits<qint64>::max();
        else if (s.log && s.log->dropped() != s.droppedSeen)
            below[c] = s.log->dropped();
        trimmed = trimmed || below[c] != none;
    }
    if (!trimmed && m_pending.empty() && !m_refilter)
        return;
    emit aboutToTakeIn();

    if (trimmed)
        std::erase_if(m_all, [&](const Kept &k) { return k.line < below[std::size_t(k.controller)]; });
    const std::size_t firstNew = m_all.size();
    for (const Ref &r : m_pending) {
        const TrafficLog *log = m_sources[std::size_t(r.controller)].log;
        if (log && r.line >= log->dropped())
            m_all.push_back({ m_nextOrder++, r.controller, r.line });
    }
    m_pending.clear();
    m_compactAt = kMinCompact;
    for (Source &s : m_sources) {
        s.droppedSeen = s.log ? s.log->dropped() : 0;
        s.cleared = false;
    }

    if (m_refilter) {
        m_refilter = false;
        replaceRows(filteredRows());
        emit tookIn();
        return;
    }
    std::vector<Row> fresh;
    for (std::size_t i = firstNew; i < m_all.size(); ++i)
        if (passes(m_all[i]))
            fresh.push_back({ 2 * m_all[i].order, m_all[i].controller, m_all[i].line });
    if (!trimmed) {
        // The usual batch: rows at the end only.
        if (!fresh.empty()) {
            const int first = int(m_rows.size());
            beginInsertRows({}, first, first + int(fresh.size()) - 1);
            m_rows.insert(m_rows.end(), fresh.begin(), fresh.end());
            endInsertRows();
        }
        emit tookIn();
        return;
    }
    std::vector<Row> rows;
    rows.reserve(m_rows.size() + fresh.size());
    for (const Row &r : m_rows) {
        const qint64 gone = below[std::size_t(r.controller)];
        if (gone == none || (r.line >= 0 && r.line >= gone))
            rows.push_back(r);
    }
    rows.insert(rows.end(), fresh.begin(), fresh.end());
    // Each trimmed controller's marker moves to its oldest kept line.
    std::vector<bool> placed(m_sources.size(), false);
    auto toPlace = std::count_if(below.begin(), below.end(), [](qint64 b) { return b != none; });
    for (auto it = m_all.begin(); it != m_all.end() && toPlace > 0; ++it) {
        const Kept &k = *it;
        const std::size_t c = std::size_t(k.controller);
        if (below[c] == none || placed[c])
            continue;
        placed[c] = true;
        --toPlace;
        if (!m_sources[c].log || !m_sources[c].log->dropped() || !controllerShown(k.controller))
            continue;
        const Row marker { 2 * k.order - 1, k.controller, -1 };
        rows.insert(std::lower_bound(rows.begin(), rows.end(), marker), marker);
    }
    replaceRows(std::move(rows));
    emit tookIn();
}

TrafficConsole::TrafficConsole(LinkSet &links, Messages &messages, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_links(links)
    , m_messages(messages)
    , m_model(new TrafficModel(links, this))
{
    setWindowTitle(QStringLiteral("Traffic"));
    setObjectName(QStringLiteral("TrafficConsole"));

    cbo_traffic_controller = new QComboBox(this);
    ui::describe(cbo_traffic_controller, QStringLiteral("cbo_traffic_controller"),
        QStringLiteral("Traffic Controller Filter"), true);
    cbo_traffic_controller->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    txt_traffic_filter = new QLineEdit(this);
    ui::describe(txt_traffic_filter, QStringLiteral("txt_traffic_filter"), QStringLiteral("Traffic Text Filter"), true);
    txt_traffic_filter->setPlaceholderText(QStringLiteral("lines holding this text, in any case"));
    txt_traffic_filter->setClearButtonEnabled(true);

    lst_traffic = new QTreeView(this);
    ui::describe(lst_traffic, QStringLiteral("lst_traffic"), QStringLiteral("Traffic Lines"), true);
    lst_traffic->setModel(m_model);
    lst_traffic->setRootIsDecorated(false);
    lst_traffic->setItemsExpandable(false);
    lst_traffic->setUniformRowHeights(true); // what keeps a million rows cheap
    lst_traffic->setAllColumnsShowFocus(true);
    lst_traffic->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lst_traffic->setSelectionBehavior(QAbstractItemView::SelectRows);
    lst_traffic->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lst_traffic->setAlternatingRowColors(true);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    lst_traffic->setFont(fixed);
    // Widths from sample texts: measuring every row would cost a pass
    // over the whole record.
    const QFontMetrics fm(fixed);
    const int pad = 3 * fm.horizontalAdvance(QLatin1Char('0'));
    QHeaderView *header = lst_traffic->header();
    header->setStretchLastSection(true);
    header->setSectionsMovable(false);
    header->resizeSection(TrafficModel::TimeColumn, fm.horizontalAdvance(QStringLiteral("00:00:00.000")) + pad);
    header->resizeSection(
        TrafficModel::ControllerColumn, fm.horizontalAdvance(QStringLiteral("00:00:00:00:00:00")) + pad);
    header->resizeSection(TrafficModel::DirectionColumn,
        std::max(fm.horizontalAdvance(QLatin1Char('>')),
            header->fontMetrics().horizontalAdvance(QStringLiteral("Direction")))
            + pad);

    btn_traffic_copy = new QPushButton(QStringLiteral("Copy"), this);
    ui::describe(btn_traffic_copy, QStringLiteral("btn_traffic_copy"), QStringLiteral("Copy Traffic"));
    btn_traffic_save = new QPushButton(QStringLiteral("Save as..."), this);
    ui::describe(btn_traffic_save, QStringLiteral("btn_traffic_save"), QStringLiteral("Save Traffic"));
    btn_traffic_clear = new QPushButton(QStringLiteral("Clear"), this);
    ui::describe(btn_traffic_clear, QStringLiteral("btn_traffic_clear"), QStringLiteral("Clear Traffic"));
    lbl_traffic_count = new QLabel(this);
    lbl_traffic_count->setObjectName(QStringLiteral("lbl_traffic_count"));
    lbl_traffic_count->setTextFormat(Qt::PlainText);

    auto *filters = new QHBoxLayout;
    filters->addWidget(ui::label(
        this, QStringLiteral("lbl_traffic_controller"), QStringLiteral("&Controller"), cbo_traffic_controller));
    filters->addWidget(cbo_traffic_controller);
    filters->addSpacing(12);
    filters->addWidget(
        ui::label(this, QStringLiteral("lbl_traffic_filter"), QStringLiteral("&Text"), txt_traffic_filter));
    filters->addWidget(txt_traffic_filter, 1);
    auto *actions = new QHBoxLayout;
    actions->addWidget(lbl_traffic_count, 1);
    actions->addWidget(btn_traffic_copy);
    actions->addWidget(btn_traffic_save);
    actions->addWidget(btn_traffic_clear);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(lst_traffic, 1);
    layout->addLayout(actions);

    auto *copyKey = new QAction(this);
    copyKey->setShortcut(QKeySequence::Copy);
    copyKey->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    lst_traffic->addAction(copyKey);
    connect(copyKey, &QAction::triggered, this, &TrafficConsole::copy);
    connect(btn_traffic_copy, &QPushButton::clicked, this, &TrafficConsole::copy);
    connect(btn_traffic_save, &QPushButton::clicked, this, &TrafficConsole::saveAs);
    connect(btn_traffic_clear, &QPushButton::clicked, this, &TrafficConsole::clear);
    connect(cbo_traffic_controller, &QComboBox::currentIndexChanged, this, &TrafficConsole::applyFilter);
    connect(txt_traffic_filter, &QLineEdit::textChanged, this, &TrafficConsole::applyFilter);

    // New rows: a list that was at its bottom stays there; one scrolled up
    // keeps its top row in place while old lines go above it.
    auto top = std::make_shared<QPersistentModelIndex>();
    connect(m_model, &TrafficModel::aboutToTakeIn, this, [this, top] {
        const QScrollBar *bar = lst_traffic->verticalScrollBar();
        m_follow = bar->value() >= bar->maximum();
        *top = lst_traffic->indexAt(QPoint(1, 1));
    });
    connect(m_model, &TrafficModel::tookIn, this, [this, top] {
        if (m_follow)
            lst_traffic->scrollToBottom();
        else if (top->isValid())
            lst_traffic->scrollTo(*top, QAbstractItemView::PositionAtTop);
        showCount();
    });
    connect(&m_links, &LinkSet::controllersChanged, this, [this] {
        m_model->reload();
        fillControllers();
        showCount();
    });

    m_askSavePath = [](QWidget *parentWidget, const QString &suggested) {
        return QFileDialog::getSaveFileName(parentWidget, QStringLiteral("Save traffic"), suggested,
            QStringLiteral("Text files (*.txt);;All files (*)"));
    };

    fillControllers();
    showCount();
    lst_traffic->scrollToBottom();
    resize(960, 560);
}

TrafficConsole::~TrafficConsole() = default;

void TrafficConsole::fillControllers()
{
    const QString was = cbo_traffic_controller->currentIndex() > 0 ? cbo_traffic_controller->currentText() : QString();
    {
        const QSignalBlocker quiet(cbo_traffic_controller);
        cbo_traffic_controller->clear();
        cbo_traffic_controller->addItem(QStringLiteral("All controllers"), -1);
        for (int i = 0; i < m_links.count(); ++i)
            cbo_traffic_controller->addItem(m_links.names({ i }), i);
        const int again = was.isEmpty() ? -1 : cbo_traffic_controller->findText(was);
        cbo_traffic_controller->setCurrentIndex(again > 0 ? again : 0);
    }
    applyFilter();
}

void TrafficConsole::applyFilter()
{
    const QVariant c = cbo_traffic_controller->currentData();
    m_model->setFilter(c.isValid() ? c.toInt() : -1, txt_traffic_filter->text());
}

void TrafficConsole::showCount()
{
    const int n = m_model->rowCount();
    lbl_traffic_count->setText(n == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(n));
}

QString TrafficConsole::shownText(bool selectedOnly)
{
    // What is on its way counts as shown: it is a batch away.
    m_model->takeIn();
    QList<int> rows;
    if (selectedOnly) {
        for (const QModelIndex &i : lst_traffic->selectionModel()->selectedRows())
            rows << i.row();
        std::sort(rows.begin(), rows.end());
    } else {
        const int n = m_model->rowCount();
        rows.reserve(n);
        for (int r = 0; r < n; ++r)
            rows << r;
    }
    QString out;
    for (int r : rows) {
        const QString l = m_model->line(r);
        if (!l.isEmpty())
            out += l + QLatin1Char('\n');
    }
    return out;
}

void TrafficConsole::copy()
{
    const bool selected = lst_traffic->selectionModel()->hasSelection();
    QApplication::clipboard()->setText(shownText(selected));
}

void TrafficConsole::saveAs()
{
    const QString path = m_askSavePath(this, QStringLiteral("traffic.txt"));
    if (path.isEmpty())
        return;
    if (const auto failed = tessellan::writeFileWhole(path, shownText().toUtf8()))
        m_messages.exclamation(
            QStringLiteral("Cannot save %1 (%2; %3) !").arg(path, failed->reason, failed->outcome()));
}

void TrafficConsole::clear()
{
    for (TrafficLog *log : m_model->shownLogs())
        log->clear();
}

} // namespace tv

#include "traffic_console.moc"
