#include "zarn_mainform.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "zarn_engine.h"
#include "zarn_handoff.h"
#include "zarn_messages.h"
#include "zarn_settings.h"
#include "zarn_text.h"

namespace zarn {

namespace {

QFont gridFont()
{
    QFont f(QStringLiteral("Consolas"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(13);
    return f;
}

// Image1: the product mark, 129 x 28, rendered from packaging/icons/zarn-logo.svg.
QPixmap productMark()
{
    return QPixmap(QStringLiteral(":/zarn/zarn-logo.png"));
}

void describe(QWidget *w, const char *objectName, const QString &phrase, bool nameToo)
{
    w->setObjectName(QString::fromLatin1(objectName));
    w->setAccessibleDescription(phrase);
    if (nameToo)
        w->setAccessibleName(phrase);
}

QString latin1(const std::string &s)
{
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

constexpr int kAddressEditLength = 15;
constexpr int kDescriptionWidth = 84; // the column's width before any text

// Qt cuts a text set into an edit to the edit's length; a device text cut so
// would count as changed and go out with the next Save. It is shown whole.
void showStoredAddress(QLineEdit *edit, const std::string &text)
{
    edit->setMaxLength(std::max(kAddressEditLength, int(text.size())));
    edit->setText(latin1(text));
}

} // namespace

LinkLabel::LinkLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    setPalette(pal);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: emit clicked(); return;
    default: QLabel::keyPressEvent(event);
    }
}

TInfoFrom::TInfoFrom()
    : QWidget(nullptr, Qt::Tool)
{
    setObjectName(QStringLiteral("InfoFrom"));
    setWindowTitle(QStringLiteral("InfoFrom"));
    // Only the main window decides when the program ends.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void TInfoFrom::setPanel(QWidget *panel)
{
    panel->setParent(this);
    layout()->addWidget(panel);
    panel->show();
    setFixedSize(layout()->sizeHint());
}

void TInfoFrom::showCentred()
{
    if (isVisible()) {
        raise();
        return;
    }
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    show();
}

TMainForm::TMainForm(DiscoveryEngine *engine, Messages *messages, QWidget *parent)
    : QWidget(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_engine(engine)
    , m_messages(messages)
    , m_title(applicationTitle(QCoreApplication::applicationFilePath()))
    , m_handoffFolder(QCoreApplication::applicationDirPath())
    , m_openUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(mainCaption(programVersion()));
    // The grid keeps its size; two lines beneath it name the adapters.
    setFixedSize(689, 571);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

    Image1 = new QLabel(this);
    describe(Image1, "Image1", QStringLiteral("Product mark"), true);
    Image1->setPixmap(productMark());
    Image1->setGeometry(16, 8, 129, 28);

    Bn_Find = new QPushButton(QStringLiteral("Find Devices on Network"), this);
    describe(Bn_Find, "Bn_Find", QStringLiteral("Find Devices on Network"), false);
    Bn_Find->setGeometry(216, 8, 225, 29);
    Bn_Find->setFont(gridFont());
    connect(Bn_Find, &QPushButton::clicked, this, &TMainForm::Bn_FindClick);

    StringGrid1 = new QTableWidget(1, 4, this);
    describe(StringGrid1, "StringGrid1", QStringLiteral("Device list"), true);
    StringGrid1->setGeometry(8, 44, 673, 481);
    StringGrid1->setFont(gridFont());
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid1->setCornerButtonEnabled(false);
    StringGrid1->setWordWrap(false);
    // Row 0 is the horizontal header, column 0 the vertical one; both stay put when scrolling.
    auto *columns = StringGrid1->horizontalHeader();
    auto *rows = StringGrid1->verticalHeader();
    // The style gives headers a font of their own; the fixed cells use the grid's.
    columns->setFont(StringGrid1->font());
    rows->setFont(StringGrid1->font());
    columns->setSectionResizeMode(QHeaderView::Fixed);
    columns->setHighlightSections(false);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setHighlightSections(false);
    rows->setDefaultSectionSize(24);
    rows->setDefaultAlignment(Qt::AlignCenter);
    rows->setFixedWidth(3);
    columns->setFixedHeight(24);
    const int widths[] = { 62, kDescriptionWidth, 73, 64 };
    const char *headers[] = { "Product Name", "Description", "IP Address", "MAC Address" };
    for (int c = 0; c < 4; ++c) {
        columns->resizeSection(c, widths[c]);
        StringGrid1->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromLatin1(headers[c])));
        growColumn(c + 1, QString::fromLatin1(headers[c]));
        growRow(0);
    }
    StringGrid1->setVerticalHeaderItem(0, new QTableWidgetItem(QString()));
    connect(StringGrid1, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!m_updatingGrid && row >= 0)
            StringGrid1SelectCell(row + 1);
    });
    connect(StringGrid1, &QTableWidget::cellClicked, this, [this](int row) {
        // A click on the current row after a new search selects it again.
        if (row + 1 != m_engine->selectedRow())
            StringGrid1SelectCell(row + 1);
    });

    auto statusLine = [this](const char *name, const QString &phrase, int y) {
        auto *l = new QLabel(this);
        describe(l, name, phrase, true);
        l->setTextFormat(Qt::PlainText); // adapter names come from the system
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setGeometry(8, y, 673, 18);
        return l;
    };
    Lab_Searched = statusLine("Lab_Searched", QStringLiteral("Searched adapters"), 529);
    Lab_Status = statusLine("Lab_Status", QStringLiteral("Search status"), 549);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(1000);
    // A coarse timer may fire up to 5 % early; the wall tool counts on a whole second.
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);

    connect(m_engine, &DiscoveryEngine::deviceAdded, this, &TMainForm::addDeviceRow);

    buildPanel();
    m_info = std::make_unique<TInfoFrom>();
    FormActivate();
}

TMainForm::~TMainForm() = default;

void TMainForm::buildPanel()
{
    // Laid out on the main window, outside its client area, until FormActivate moves it.
    Pn_DeviceSettings = new QWidget(this);
    QWidget *panel = Pn_DeviceSettings;
    describe(panel, "Pn_DeviceSettings", QStringLiteral("Device settings"), true);
    panel->setGeometry(728, 24, 409, 505);
    panel->setFixedSize(409, 505);
    panel->setFont(gridFont());

    int y = 12;
    auto row = [&](const char *caption, QWidget *control, const char *name, bool nameToo, int height = 22) {
        auto *label = new QLabel(QString::fromLatin1(caption), panel);
        label->setObjectName(QStringLiteral("Label_") + QString::fromLatin1(name));
        label->setAccessibleDescription(QString::fromLatin1(caption) + QStringLiteral(" label"));
        label->setGeometry(24, y, 130, height);
        label->setBuddy(control);
        // Controls without a caption of their own are named by their label's phrase.
        describe(control, name, QString::fromLatin1(caption), nameToo);
        control->setGeometry(160, y, 220, height);
        y += 29;
    };
    auto valueLabel = [&](const char *caption, const char *name) {
        auto *l = new QLabel(panel);
        l->setTextFormat(Qt::PlainText); // device texts come from the network
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row(caption, l, name, true);
        return l;
    };
    auto edit = [&](const char *caption, const char *name, int maxLength) {
        auto *e = new QLineEdit(panel);
        e->setMaxLength(maxLength);
        row(caption, e, name, true);
        return e;
    };

    Lab_Prod_ID = valueLabel("Product ID", "Lab_Prod_ID");
    Lab_PN = valueLabel("Product Name", "Lab_PN");
    Lab_MAC = valueLabel("MAC Address", "Lab_MAC");
    Ed_IP = edit("IP Address", "Ed_IP", kAddressEditLength);
    Ed_Subnet = edit("Subnet Mask", "Ed_Subnet", kAddressEditLength);
    Ed_Gateway = edit("Gateway IP", "Ed_Gateway", kAddressEditLength);
    Ed_DNS = edit("DNS", "Ed_DNS", kAddressEditLength);
    CB_IPMode = new QComboBox(panel);
    CB_IPMode->addItems({ QStringLiteral("Static"), QStringLiteral("DHCP") });
    row("IP Mode", CB_IPMode, "CB_IPMode", true);
    // Only the operator's choice counts as a change, not filling the panel.
    connect(CB_IPMode, &QComboBox::activated, this, &TMainForm::CB_IPModeChange);
    Ed_WebPort = edit("Web GUI Port", "Ed_WebPort", 5);
    Ed_TelnetPort = edit("Telnet Port", "Ed_TelnetPort", 5);
    Lab_SN = valueLabel("S / N", "Lab_SN");
    Lab_FW = valueLabel("Firmware Version", "Lab_FW");
    Lab_HW = valueLabel("Hardware Version", "Lab_HW");
    Lab_Descr = valueLabel("Description", "Lab_Descr");
    {
        // A description takes up to 239 characters: wrapped over three
        // lines, scrolled beyond, and always whole.
        Lab_Descr->setWordWrap(true);
        Lab_Descr->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto *area = new QScrollArea(panel);
        area->setObjectName(QStringLiteral("Sc_Descr"));
        area->setFrameShape(QFrame::NoFrame);
        area->setGeometry(Lab_Descr->x(), Lab_Descr->y(), 220, 51);
        area->setWidgetResizable(true);
        area->setWidget(Lab_Descr);
        area->setFocusPolicy(Qt::NoFocus);
        y += 29;
    }
    Lab_webgui = new LinkLabel(QStringLiteral("Web GUI"), panel);
    row("Web GUI", Lab_webgui, "Lab_webgui", false, 16);
    Lab_webgui->setAccessibleDescription(QStringLiteral("Open Web GUI"));
    Lab_webgui->setAccessibleName(QStringLiteral("Web GUI"));
    connect(Lab_webgui, &LinkLabel::clicked, this, &TMainForm::Lab_webguiClick);

    Bn_Save = new QPushButton(QStringLiteral("Save"), panel);
    describe(Bn_Save, "Bn_Save", QStringLiteral("Save network settings"), false);
    Bn_Save->setGeometry(24, 464, 75, 25);
    connect(Bn_Save, &QPushButton::clicked, this, &TMainForm::Bn_SaveClick);
    Bn_Reboot = new QPushButton(QStringLiteral("Reboot"), panel);
    describe(Bn_Reboot, "Bn_Reboot", QStringLiteral("Reboot device"), false);
    Bn_Reboot->setGeometry(120, 464, 75, 25);
    connect(Bn_Reboot, &QPushButton::clicked, this, &TMainForm::Bn_RebootClick);
}

void TMainForm::FormActivate()
{
    if (Pn_DeviceSettings && Pn_DeviceSettings->parentWidget() != m_info.get())
        m_info->setPanel(Pn_DeviceSettings);
}

void TMainForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
    QWidget::changeEvent(event);
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // Closed before the tick: the program ends without writing the files.
    Timer1->stop();
    m_info->close();
    QWidget::closeEvent(event);
    emit closed();
}

void TMainForm::FormCreate()
{
    // A failed first search leaves the timer off: the window stays until the operator closes it.
    if (search())
        Timer1->start();
}

bool TMainForm::search()
{
    const bool sent = m_engine->search();
    // Shown before any message box, so the operator sees which adapter failed.
    showAdapters();
    if (sent)
        return true;
    showError(m_engine->errorString());
    return false;
}

void TMainForm::showAdapters()
{
    QStringList searched;
    for (const Adapter &a : m_engine->searchedAdapters())
        searched << a.name + QLatin1Char(' ') + a.address.toString();
    Lab_Searched->setText(QStringLiteral("Searched: ")
        + (searched.isEmpty() ? QStringLiteral("none") : searched.join(QStringLiteral(", "))));
    QStringList status;
    if (!m_engine->onlyAdapter().isEmpty())
        status << QStringLiteral("Only %1 (--adapter): the other adapters stay quiet").arg(m_engine->onlyAdapter());
    QStringList skipped;
    for (const SkippedAdapter &s : m_engine->skippedAdapters())
        skipped << QStringLiteral("%1 (%2)").arg(s.name, s.reason);
    if (!skipped.isEmpty())
        status << QStringLiteral("Skipped: ") + skipped.join(QStringLiteral(", "));
    Lab_Status->setText(status.join(QStringLiteral("; ")));
    // A long line is clipped; the whole of it is in the tooltip.
    Lab_Searched->setToolTip(Lab_Searched->text());
    Lab_Status->setToolTip(Lab_Status->text());
}

void TMainForm::Bn_FindClick()
{
    search();
}

void TMainForm::Timer1Timer()
{
    // Stopped first: a failed write shows one message, not one per tick.
    Timer1->stop();
    if (const auto failed = writeHandoffFiles(m_handoffFolder, m_engine->devices()))
        showError(QStringLiteral("Cannot create file %1").arg(*failed));
    else
        m_exitCode = 0;
    close();
}

void TMainForm::showError(const QString &text)
{
    m_messages->critical(m_title, withPeriod(text));
}

void TMainForm::growColumn(int column, const QString &text)
{
    const int wanted = StringGrid1->fontMetrics().horizontalAdvance(text) + 8;
    if (column == 0) {
        auto *header = StringGrid1->verticalHeader();
        if (header->width() < wanted)
            header->setFixedWidth(wanted);
        return;
    }
    if (column == 2) {
        m_descriptionWanted = std::max(m_descriptionWanted, wanted);
        fitDescriptionColumn();
        return;
    }
    auto *header = StringGrid1->horizontalHeader();
    if (header->sectionSize(column - 1) < wanted)
        header->resizeSection(column - 1, wanted);
    fitDescriptionColumn();
}

// The description column grows to its texts only as far as the address
// columns stay in view; longer texts are elided in their cells.
void TMainForm::fitDescriptionColumn()
{
    auto *header = StringGrid1->horizontalHeader();
    const int others = header->sectionSize(0) + header->sectionSize(2) + header->sectionSize(3);
    const int room = StringGrid1->width() - 2 * StringGrid1->frameWidth() - StringGrid1->verticalHeader()->width()
        - StringGrid1->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, StringGrid1) - others;
    // Never narrower than it started, nor than its header.
    const int floor
        = std::max(kDescriptionWidth, StringGrid1->fontMetrics().horizontalAdvance(QStringLiteral("Description")) + 8);
    const int width = std::max(std::min(m_descriptionWanted, room), floor);
    if (header->sectionSize(1) != width && width > 0)
        header->resizeSection(1, width);
}

void TMainForm::growRow(int row)
{
    const int wanted = StringGrid1->fontMetrics().height() + 4;
    if (row == 0) {
        auto *header = StringGrid1->horizontalHeader();
        if (header->height() < wanted)
            header->setFixedHeight(wanted);
        return;
    }
    auto *header = StringGrid1->verticalHeader();
    if (header->sectionSize(row - 1) < wanted)
        header->resizeSection(row - 1, wanted);
}

void TMainForm::setCell(int row, int column, const QString &text)
{
    if (column == 0) {
        StringGrid1->setVerticalHeaderItem(row - 1, new QTableWidgetItem(text));
    } else {
        auto *item = new QTableWidgetItem(text);
        item->setTextAlignment(Qt::AlignCenter);
        item->setToolTip(text); // whole, where the cell elides it
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        StringGrid1->setItem(row - 1, column - 1, item);
    }
    growColumn(column, text);
    growRow(row);
}

void TMainForm::addDeviceRow(int index)
{
    const DeviceRecord &d = m_engine->entry(index);
    m_updatingGrid = true;
    StringGrid1->setRowCount(index + 1);
    m_updatingGrid = false;
    const int row = index + 1;
    setCell(row, 0, QString::number(row));
    setCell(row, 1, visibleText(d.productName));
    setCell(row, 2, visibleText(d.description));
    setCell(row, 3, latin1(d.ipAddress));
    setCell(row, 4, latin1(d.macText));
}

void TMainForm::setAddressEditsEnabled(bool enabled)
{
    Ed_IP->setEnabled(enabled);
    Ed_Subnet->setEnabled(enabled);
    Ed_Gateway->setEnabled(enabled);
}

void TMainForm::StringGrid1SelectCell(int row)
{
    if (row < 1 || row > StringGrid1->rowCount() || row > DiscoveryEngine::kTableSize)
        return;
    // The empty row of a grid that has shown no device yet holds nothing to select.
    if (!StringGrid1->item(row - 1, 0))
        return;
    FormActivate();
    m_info->showCentred();
    const DeviceRecord &d = m_engine->entry(row - 1);
    Lab_Prod_ID->setText(visibleText(d.productId));
    Lab_PN->setText(visibleText(d.productName));
    Lab_MAC->setText(QString::fromLatin1(discovery::macText(d.macBytes).c_str()));
    showStoredAddress(Ed_IP, d.ipAddress);
    showStoredAddress(Ed_Subnet, d.subnetMask);
    showStoredAddress(Ed_Gateway, d.gatewayIp);
    showStoredAddress(Ed_DNS, d.dns);
    CB_IPMode->setCurrentIndex(
        d.ipMode == discovery::IpModeStatic || d.ipMode == discovery::IpModeDhcp ? d.ipMode : -1);
    Ed_WebPort->setText(QString::number(d.webPort));
    Ed_TelnetPort->setText(QString::number(d.telnetPort));
    Lab_SN->setText(visibleText(d.serialNumber));
    Lab_FW->setText(visibleText(d.firmwareVersion));
    Lab_HW->setText(visibleText(d.hardwareVersion));
    Lab_Descr->setText(visibleText(d.description));
    setAddressEditsEnabled(d.ipMode == discovery::IpModeStatic);
    m_engine->setSelectedRow(row);
}

void TMainForm::CB_IPModeChange(int index)
{
    setAddressEditsEnabled(index == discovery::IpModeStatic);
}

int TMainForm::selectedEntry() const
{
    const int row = m_engine->selectedRow();
    return row >= 1 && row <= DiscoveryEngine::kTableSize ? row - 1 : -1;
}

void TMainForm::Bn_SaveClick()
{
    const int e = selectedEntry();
    if (e < 0)
        return;
    SettingsInput input;
    input.ipMode = CB_IPMode->currentIndex();
    input.ip = Ed_IP->text();
    input.subnet = Ed_Subnet->text();
    input.gateway = Ed_Gateway->text();
    input.dns = Ed_DNS->text();
    input.webPort = Ed_WebPort->text();
    input.telnetPort = Ed_TelnetPort->text();
    SavePlan plan = planSave(m_engine->entry(e), input);
    if (!plan.ok()) {
        showError(plan.error);
        return;
    }
    // Stored only once it went out: a failed send leaves the entry as the device still has it.
    if (!m_engine->sendRequest(plan.frame)) {
        showError(m_engine->errorString());
        return;
    }
    m_engine->entry(e) = std::move(plan.updated);
}

void TMainForm::Bn_RebootClick()
{
    const int e = selectedEntry();
    if (e < 0)
        return;
    if (!m_engine->sendRequest(discovery::rebootRequest(m_engine->entry(e).macBytes)))
        showError(m_engine->errorString());
}

void TMainForm::Lab_webguiClick()
{
    const int e = selectedEntry();
    if (e < 0)
        return;
    const QString address = webGuiAddress(m_engine->entry(e));
    if (address.isEmpty())
        return;
    const QUrl url(address);
    // Without a box the click would seem to do nothing. No period after the
    // address, so that it can be copied as it stands.
    if (!m_openUrl(url))
        m_messages->critical(m_title, QStringLiteral("No web browser could open %1").arg(url.toString()));
}

} // namespace zarn
