#include "wall_status_window.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColor>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include "session.h"
#include "ui.h"
#include "wall_status.h"

namespace tv {

namespace {

constexpr int kSortRole = Qt::UserRole;

const char *const kHeaders[WallStatusWindow::ColumnCount] = { "MAC", "Address", "Connection", "Power", "Unit number",
    "Firmware", "Resolution", "Last reply", "Last failure" };

QString replyTime(const QDateTime &utc)
{
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("HH:mm:ss")) : QString();
}

} // namespace

// One row per listed controller, straight from WallStatus.
class StatusModel : public QAbstractTableModel {
public:
    StatusModel(WallStatus &status, QObject *parent)
        : QAbstractTableModel(parent)
        , m_status(status)
    {
        connect(&status, &WallStatus::rowsReset, this, [this] {
            beginResetModel();
            endResetModel();
        });
        connect(&status, &WallStatus::rowChanged, this, [this](int i) {
            if (i >= 0 && i < rowCount())
                emit dataChanged(index(i, 0), index(i, WallStatusWindow::ColumnCount - 1));
        });
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_status.count(); }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : WallStatusWindow::ColumnCount;
    }

    static QString cell(const StatusRow &r, int column)
    {
        switch (column) {
        case WallStatusWindow::MacColumn: return r.mac;
        case WallStatusWindow::AddressColumn: return r.address;
        case WallStatusWindow::ConnectionColumn: return WallStatus::connectionText(r.connection);
        case WallStatusWindow::PowerColumn: return r.power;
        case WallStatusWindow::UnitColumn: return r.unitNumber;
        case WallStatusWindow::FirmwareColumn: return r.firmware;
        case WallStatusWindow::ResolutionColumn: return r.resolution;
        case WallStatusWindow::LastReplyColumn: return replyTime(r.lastReply);
        case WallStatusWindow::FailureColumn: return r.lastFailure;
        default: return {};
        }
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const StatusRow r = m_status.row(index.row());
        const int c = index.column();
        const QString text = cell(r, c);
        const QString who = r.mac.isEmpty() ? r.address : r.mac;
        const QString phrase = QLatin1String(kHeaders[c]) + QStringLiteral(" of ") + who;
        switch (role) {
        case Qt::DisplayRole: return text;
        case Qt::AccessibleTextRole:
            return phrase + QStringLiteral(": ") + (text.isEmpty() ? QStringLiteral("unknown") : text)
                + (r.identifying && c == WallStatusWindow::MacColumn ? QStringLiteral(", identifying") : QString());
        case Qt::AccessibleDescriptionRole: return phrase;
        case Qt::ToolTipRole:
            if (c == WallStatusWindow::LastReplyColumn && r.lastReply.isValid())
                return r.lastReply.toLocalTime().toString(Qt::ISODateWithMs);
            return {};
        case Qt::FontRole:
            if (r.identifying) {
                QFont f;
                f.setBold(true);
                return f;
            }
            return {};
        case Qt::BackgroundRole:
            // Not the selection's colour: the two must not be taken for each other.
            if (r.identifying)
                return QColor(255, 226, 120);
            return {};
        case Qt::ForegroundRole:
            if (r.identifying)
                return QColor(Qt::black);
            return {};
        case kSortRole:
            switch (c) {
            case WallStatusWindow::UnitColumn: return r.unitNumber.toInt();
            case WallStatusWindow::LastReplyColumn: return r.lastReply;
            case WallStatusWindow::AddressColumn: {
                // By number, not by text: .10 after .9.
                const QStringList parts = r.address.split(QLatin1Char('.'));
                qint64 n = 0;
                for (const QString &p : parts)
                    n = n * 256 + p.toInt();
                return n;
            }
            default: return text;
            }
        default: return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= WallStatusWindow::ColumnCount)
            return QAbstractTableModel::headerData(section, orientation, role);
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return QLatin1String(kHeaders[section]);
        return {};
    }

private:
    WallStatus &m_status;
};

WallStatusWindow::WallStatusWindow(Session &session, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_status(new WallStatus(session, this))
    , m_model(new StatusModel(*m_status, this))
    , m_sorted(new QSortFilterProxyModel(this))
{
    setObjectName(QStringLiteral("WallStatusWindow"));
    setWindowTitle(QStringLiteral("Wall status"));
    m_sorted->setSourceModel(m_model);
    m_sorted->setSortRole(kSortRole);
    // Sorted again as values change, not only when a header is clicked.
    m_sorted->setDynamicSortFilter(true);

    tbl_status = new QTableView(this);
    ui::describe(tbl_status, QStringLiteral("tbl_status"), QStringLiteral("Wall Status Table"), true);
    tbl_status->setModel(m_sorted);
    tbl_status->setSortingEnabled(true);
    tbl_status->sortByColumn(-1, Qt::AscendingOrder); // listed order until a header is clicked
    tbl_status->setSelectionBehavior(QAbstractItemView::SelectRows);
    tbl_status->setSelectionMode(QAbstractItemView::SingleSelection);
    tbl_status->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tbl_status->verticalHeader()->hide();
    // Ten rows at most: measuring them as they change costs nothing.
    tbl_status->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tbl_status->horizontalHeader()->setStretchLastSection(true);
    tbl_status->setAlternatingRowColors(true);

    btn_status_refresh = new QPushButton(QStringLiteral("Refresh status"), this);
    ui::describe(btn_status_refresh, QStringLiteral("btn_status_refresh"), QStringLiteral("Refresh Status"));
    chk_status_auto = new QCheckBox(QStringLiteral("Refresh every"), this);
    ui::describe(chk_status_auto, QStringLiteral("chk_status_auto"), QStringLiteral("Refresh Status Periodically"));
    spn_status_period = new QSpinBox(this);
    ui::describe(
        spn_status_period, QStringLiteral("spn_status_period"), QStringLiteral("Status Refresh Period Seconds"), true);
    spn_status_period->setRange(WallStatus::kMinPeriodS, WallStatus::kMaxPeriodS);
    spn_status_period->setValue(30);
    spn_status_period->setSuffix(QStringLiteral(" s"));
    btn_status_copy = new QPushButton(QStringLiteral("Copy"), this);
    ui::describe(btn_status_copy, QStringLiteral("btn_status_copy"), QStringLiteral("Copy Status"));
    btn_status_identify = new QPushButton(QStringLiteral("Identify"), this);
    ui::describe(btn_status_identify, QStringLiteral("btn_status_identify"), QStringLiteral("Identify Controller"));
    lbl_status_summary = new QLabel(this);
    lbl_status_summary->setObjectName(QStringLiteral("lbl_status_summary"));
    lbl_status_summary->setTextFormat(Qt::PlainText);
    lbl_status_summary->setAccessibleDescription(QStringLiteral("Wall Status Summary"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btn_status_refresh);
    buttons->addWidget(chk_status_auto);
    buttons->addWidget(spn_status_period);
    buttons->addWidget(
        ui::label(this, QStringLiteral("lbl_status_period"), QStringLiteral("(5 to 300 s)"), spn_status_period));
    buttons->addStretch(1);
    buttons->addWidget(btn_status_identify);
    buttons->addWidget(btn_status_copy);
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(ui::label(this, QStringLiteral("lbl_status_table"), QStringLiteral("&Controllers"), tbl_status));
    outer->addWidget(tbl_status, 1);
    outer->addLayout(buttons);
    outer->addWidget(lbl_status_summary);

    connect(btn_status_refresh, &QPushButton::clicked, this, &WallStatusWindow::refresh);
    connect(btn_status_copy, &QPushButton::clicked, this, &WallStatusWindow::copy);
    connect(btn_status_identify, &QPushButton::clicked, this, &WallStatusWindow::identifySelected);
    connect(chk_status_auto, &QCheckBox::toggled, this, &WallStatusWindow::applyPeriod);
    connect(spn_status_period, &QSpinBox::valueChanged, this, &WallStatusWindow::applyPeriod);
    connect(
        tbl_status->selectionModel(), &QItemSelectionModel::selectionChanged, this, &WallStatusWindow::updateButtons);
    connect(m_status, &WallStatus::refreshStarted, this, [this] {
        lbl_status_summary->setText(QStringLiteral("Reading %1 controllers ...").arg(m_status->count()));
        updateButtons();
    });
    connect(m_status, &WallStatus::refreshed, this, [this](const QList<int> &missed) {
        const int n = m_status->count();
        lbl_status_summary->setText(missed.isEmpty()
                ? QStringLiteral("%1 controllers, all answered.").arg(n)
                : QStringLiteral("%1 controllers, %2 did not answer.").arg(n).arg(missed.size()));
        updateButtons();
    });
    connect(m_status, &WallStatus::identified, this, [this](int i, const JobResult &r) {
        const StatusRow row = m_status->row(i);
        const QString who = row.mac.isEmpty() ? row.address : row.mac;
        lbl_status_summary->setText(r.outcome == Outcome::Done
                ? QStringLiteral("%1 shows its on-screen information.").arg(who)
                : QStringLiteral("Identify %1: %2.")
                      .arg(who, r.unconnected ? QStringLiteral("not connected") : WallStatus::outcomeText(r)));
    });
    resize(900, 380);
    updateButtons();
}

WallStatusWindow::~WallStatusWindow() = default;

void WallStatusWindow::refresh()
{
    m_status->refresh();
}

void WallStatusWindow::applyPeriod()
{
    m_status->setPeriodSeconds(chk_status_auto->isChecked() ? spn_status_period->value() : 0);
}

int WallStatusWindow::selectedController() const
{
    const QModelIndexList rows = tbl_status->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : m_sorted->mapToSource(rows.first()).row();
}

void WallStatusWindow::updateButtons()
{
    btn_status_refresh->setEnabled(!m_status->refreshing());
    btn_status_identify->setEnabled(selectedController() >= 0);
}

void WallStatusWindow::identifySelected()
{
    const int i = selectedController();
    if (i >= 0)
        m_status->identify(i);
}

QString WallStatusWindow::tableText() const
{
    QStringList head;
    for (const char *h : kHeaders)
        head << QLatin1String(h);
    QString out = head.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (int r = 0; r < m_sorted->rowCount(); ++r) {
        const StatusRow row = m_status->row(m_sorted->mapToSource(m_sorted->index(r, 0)).row());
        QStringList cells;
        for (int c = 0; c < ColumnCount; ++c) {
            QString t = StatusModel::cell(row, c);
            // A tab or line end inside a cell would break the table.
            t.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            cells << t;
        }
        out += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return out;
}

void WallStatusWindow::copy()
{
    QApplication::clipboard()->setText(tableText());
}

} // namespace tv
