// ZARN's windows driven the way an operator drives them, against simulated
// controllers on loopback: the grid, the detail window, Save, Reboot, the
// web link, the finish tick and every message box.
#include <QtTest>

#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "write_faults.h"
#include "zarn_mainform.h"
#include "zarn_messages.h"
#include "zarn_test_support.h"
#include "zarn_text.h"

using namespace zarn_test;
using zarn::TMainForm;

namespace {

// Records every box instead of showing it; a box no test took fails in cleanup().
struct Recorder : zarn::Messages {
    QStringList shown; // "title|text"
    void critical(const QString &title, const QString &text) override { shown.append(title + '|' + text); }
    QStringList take() { return std::exchange(shown, {}); }
};

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A device reply built item by item, for shapes the simulator never sends.
QByteArray reply(std::initializer_list<std::pair<std::uint8_t, QByteArray>> items)
{
    discovery::FrameBuilder b(discovery::OpReply);
    for (const auto &[type, value] : items)
        b.add(type, { reinterpret_cast<const std::uint8_t *>(value.data()), std::size_t(value.size()) });
    return toQt(b.frame());
}

void retype(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

} // namespace

class TestZarnWindows : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void layoutAndAccessibility();
    void wholeRun();
    void adaptersBeneathTheGrid();
    void networkTextStaysOnItsRow();
    void findAgainWithinTheSecond();
    void selectingShowsTheDevice();
    void modeChoiceEnablesAddressEdits();
    void saveWebPort();
    void saveSwitchToDhcp();
    void longStoredTextIsNoChange();
    void refusedSave_data();
    void refusedSave();
    void reboot();
    void webLink();
    void nothingSelectedDoesNothing();
    void requestSendFailure();
    void sendFailureAtStart();
    void unwritableFolder();
    void failedFileKeepsTheOldPair();
    void closedBeforeTheTick();

private:
    bool setUp(int controllers, const zarn::EngineConfig *config = nullptr);
    bool showForm(zarn::DiscoveryEngine *engine);
    QTableWidget *grid() const { return m_form->findChild<QTableWidget *>("StringGrid1"); }
    template <typename T> T *panel(const char *name) const { return m_form->infoForm()->findChild<T *>(name); }
    void clickRow(int row);
    QString cell(int row, int column) const;
    QString title() const { return zarn::applicationTitle(QCoreApplication::applicationFilePath()); }
    // Datagrams controller i received other than searches.
    QList<QByteArray> requests(int i) const;

    Loopback m_net;
    std::unique_ptr<zarn::DiscoveryEngine> m_ownEngine;
    Recorder m_messages;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TMainForm> m_form;
    QList<QUrl> m_opened;
    bool m_browserStarts = true;
};

bool TestZarnWindows::setUp(int controllers, const zarn::EngineConfig *config)
{
    if (!m_net.start(controllers)) {
        qWarning("%s", qPrintable(m_net.error));
        return false;
    }
    zarn::DiscoveryEngine *engine = m_net.engine.get();
    if (config) {
        m_ownEngine = std::make_unique<zarn::DiscoveryEngine>(*config);
        if (!m_ownEngine->open())
            return false;
        engine = m_ownEngine.get();
    }
    return showForm(engine);
}

bool TestZarnWindows::showForm(zarn::DiscoveryEngine *engine)
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_form = std::make_unique<TMainForm>(engine, &m_messages);
    m_form->setHandoffFolder(m_dir->path());
    // Never a real browser: the addresses are recorded, and a test can say no browser starts.
    m_form->setUrlOpener([this](const QUrl &url) {
        m_opened.append(url);
        return m_browserStarts;
    });
    m_form->show();
    return QTest::qWaitForWindowExposed(m_form.get());
}

void TestZarnWindows::cleanup()
{
    const QStringList unexpected = m_messages.take();
    m_form.reset();
    m_ownEngine.reset();
    m_net = Loopback();
    m_dir.reset();
    m_opened.clear();
    m_browserStarts = true;
    QVERIFY2(unexpected.isEmpty(), qPrintable("unexpected message box: " + unexpected.join(" / ")));
}

void TestZarnWindows::clickRow(int row)
{
    QTableWidget *g = grid();
    const QRect r = g->visualRect(g->model()->index(row - 1, 0));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
}

QString TestZarnWindows::cell(int row, int column) const
{
    QTableWidget *g = grid();
    if (column == 0)
        return g->verticalHeaderItem(row - 1) ? g->verticalHeaderItem(row - 1)->text() : QString();
    const QTableWidgetItem *item = g->item(row - 1, column - 1);
    return item ? item->text() : QString();
}

QList<QByteArray> TestZarnWindows::requests(int i) const
{
    QList<QByteArray> out;
    for (const QByteArray &d : m_net.udp(i))
        if (d != hex("01 00 FF FF"))
            out.append(d);
    return out;
}

void TestZarnWindows::layoutAndAccessibility()
{
    QVERIFY(setUp(1));
    QCOMPARE(m_form->windowTitle(), QStringLiteral("ZARN V1.1000"));
    // The mark is a resource of the window library: a lost resource shows nothing.
    auto *image = m_form->findChild<QLabel *>("Image1");
    QCOMPARE(image->geometry(), QRect(16, 8, 129, 28));
    QCOMPARE(image->pixmap().size(), QSize(129, 28));
    // The grid's window, two lines taller for the adapters beneath the grid.
    QCOMPARE(m_form->size(), QSize(689, 571));
    QCOMPARE(m_form->minimumSize(), m_form->maximumSize());
    QVERIFY(!(m_form->windowFlags() & Qt::WindowMaximizeButtonHint));
    auto *find = m_form->findChild<QPushButton *>("Bn_Find");
    QCOMPARE(find->text(), QStringLiteral("Find Devices on Network"));
    QCOMPARE(find->geometry(), QRect(216, 8, 225, 29));
    QCOMPARE(grid()->geometry(), QRect(8, 44, 673, 481));
    auto *searched = m_form->findChild<QLabel *>("Lab_Searched");
    auto *status = m_form->findChild<QLabel *>("Lab_Status");
    QVERIFY(searched && status);
    QVERIFY(searched->geometry().top() >= grid()->geometry().bottom());
    QVERIFY(status->geometry().top() >= searched->geometry().bottom());
    QCOMPARE(searched->accessibleDescription(), QStringLiteral("Searched adapters"));
    QCOMPARE(status->accessibleDescription(), QStringLiteral("Search status"));
    QCOMPARE(searched->textFormat(), Qt::PlainText);
    QCOMPARE(status->textFormat(), Qt::PlainText);
    QCOMPARE(grid()->columnCount(), 4);
    QCOMPARE(grid()->rowCount(), 1); // the header row and one empty row
    QStringList headers;
    for (int c = 0; c < 4; ++c)
        headers << grid()->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, (QStringList { "Product Name", "Description", "IP Address", "MAC Address" }));
    // "Product Name" does not fit 62 pixels: the column grew to text + 8.
    const int nameWidth = grid()->fontMetrics().horizontalAdvance("Product Name") + 8;
    QCOMPARE(grid()->horizontalHeader()->sectionSize(0), nameWidth);
    QCOMPARE(grid()->verticalHeader()->width(), 3);

    QCOMPARE(m_form->infoForm()->windowTitle(), QStringLiteral("InfoFrom"));
    QVERIFY(m_form->infoForm()->windowFlags() & Qt::Tool);
    QCOMPARE(panel<QWidget>("Pn_DeviceSettings")->size(), QSize(409, 505));
    QCOMPARE(panel<QPushButton>("Bn_Save")->geometry(), QRect(24, 464, 75, 25));
    QCOMPARE(panel<QPushButton>("Bn_Reboot")->geometry(), QRect(120, 464, 75, 25));
    QCOMPARE(panel<QLineEdit>("Ed_IP")->maxLength(), 15);
    QCOMPARE(panel<QLineEdit>("Ed_WebPort")->maxLength(), 5);
    QCOMPARE(panel<QComboBox>("CB_IPMode")->count(), 2);
    QCOMPARE(panel<QComboBox>("CB_IPMode")->itemText(1), QStringLiteral("DHCP"));

    // Every control: a description, unique with its role in its window;
    // every caption label points at its control.
    const char *names[]
        = { "Lab_Prod_ID", "Lab_PN", "Lab_MAC", "Ed_IP", "Ed_Subnet", "Ed_Gateway", "Ed_DNS", "CB_IPMode", "Ed_WebPort",
              "Ed_TelnetPort", "Lab_SN", "Lab_FW", "Lab_HW", "Lab_Descr", "Lab_webgui", "Bn_Save", "Bn_Reboot" };
    for (const char *n : names)
        QVERIFY2(panel<QWidget>(n), n);
    for (QWidget *window : { static_cast<QWidget *>(m_form.get()), static_cast<QWidget *>(m_form->infoForm()) }) {
        QSet<QString> seen;
        for (QWidget *w : window->findChildren<QWidget *>()) {
            if (w->accessibleDescription().isEmpty())
                continue;
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
            QVERIFY(a);
            const QString key = QString::number(a->role()) + '|' + w->accessibleDescription();
            QVERIFY2(!seen.contains(key), qPrintable(key));
            seen.insert(key);
        }
        for (QLabel *l : window->findChildren<QLabel *>())
            if (l->objectName().startsWith("Label_"))
                QVERIFY2(l->buddy(), qPrintable(l->objectName()));
    }
    QCOMPARE(panel<QLabel>("Label_Ed_IP")->buddy(), panel<QWidget>("Ed_IP"));
    QCOMPARE(find->accessibleDescription(), QStringLiteral("Find Devices on Network"));
    QCOMPARE(panel<QLineEdit>("Ed_DNS")->accessibleDescription(), QStringLiteral("DNS"));
}

// Start to finish as the program runs it: search, rows, tick, files, close.
void TestZarnWindows::wholeRun()
{
    QVERIFY(setUp(3));
    // Stale files of a larger earlier run.
    QFile stale(m_dir->filePath("MAC.txt"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray("AA:AA:AA:AA:AA:AA\r\n").repeated(5));
    stale.close();

    QSignalSpy closed(m_form.get(), &TMainForm::closed);
    m_form->FormCreate();
    QTimer *timer = m_form->finishTimer();
    QVERIFY(timer->isActive());
    QVERIFY(timer->isSingleShot());
    QCOMPARE(timer->interval(), 1000);
    QCOMPARE(timer->timerType(), Qt::PreciseTimer);
    QTRY_COMPARE(grid()->rowCount(), 3);
    QTRY_COMPARE(cell(3, 4), QStringLiteral("00:1C:5A:00:00:03"));
    QCOMPARE((QStringList { cell(1, 0), cell(1, 1), cell(1, 2), cell(1, 3), cell(1, 4) }),
        (QStringList { "1", "ZARN-07QM", "Video wall controller 1", "127.000.000.002", "00:1C:5A:00:00:01" }));
    QCOMPARE(cell(2, 0), QStringLiteral("2"));
    QCOMPARE(grid()->item(0, 1)->textAlignment(), int(Qt::AlignCenter));
    // Cells grew to their texts, column 0 to the row numbers.
    const QFontMetrics fm = grid()->fontMetrics();
    QCOMPARE(grid()->horizontalHeader()->sectionSize(1), fm.horizontalAdvance("Video wall controller 1") + 8);
    QCOMPARE(grid()->verticalHeader()->width(), fm.horizontalAdvance("1") + 8);

    // Find again: the timer keeps running from the start.
    QTest::qWait(300);
    const int left = timer->remainingTime();
    QTest::mouseClick(m_form->findChild<QPushButton *>("Bn_Find"), Qt::LeftButton);
    QVERIFY(timer->remainingTime() <= left);

    QVERIFY(closed.wait(10000));
    QVERIFY(!m_form->isVisible());
    QCOMPARE(m_form->exitCode(), 0);
    QCOMPARE(fileBytes(m_dir->filePath("MAC.txt")),
        QByteArray("00:1C:5A:00:00:01\r\n00:1C:5A:00:00:02\r\n00:1C:5A:00:00:03\r\n"));
    QCOMPARE(fileBytes(m_dir->filePath("IP.txt")), QByteArray("127.000.000.002127.000.000.003127.000.000.004\r\n"));
}

// Two adapters searched, three skipped: the lines beneath the grid say which,
// and a controller heard on both is one row and one line of the files.
void TestZarnWindows::adaptersBeneathTheGrid()
{
    m_net.adapters = [] {
        zarn::Adapter noCarrier = fakeAdapter("wlan9", "127.0.0.5");
        noCarrier.running = false;
        zarn::Adapter down = fakeAdapter("eth1", "127.0.0.6");
        down.up = false;
        zarn::Adapter loopback = fakeAdapter("lo", "127.0.0.7");
        loopback.loopback = true;
        return QList<zarn::Adapter> { loopback, fakeAdapter("lo-a", "127.0.0.1"), fakeAdapter("eth9", QString()),
            fakeAdapter("lo-b", "127.0.0.3"), noCarrier, down };
    };
    QVERIFY(setUp(2));
    auto *searched = m_form->findChild<QLabel *>("Lab_Searched");
    auto *status = m_form->findChild<QLabel *>("Lab_Status");
    QCOMPARE(searched->text(), QString());
    QSignalSpy closed(m_form.get(), &TMainForm::closed);
    m_form->FormCreate();
    QCOMPARE(searched->text(), QStringLiteral("Searched: lo-a 127.0.0.1, lo-b 127.0.0.3"));
    // Switched off is named with the word --adapter uses for it; loopback is in neither line.
    QCOMPARE(status->text(), QStringLiteral("Skipped: eth9 (no address), wlan9 (no carrier), eth1 (down)"));
    QVERIFY(closed.wait(10000));
    QCOMPARE(grid()->rowCount(), 2);
    QCOMPARE(fileBytes(m_dir->filePath("MAC.txt")), QByteArray("00:1C:5A:00:00:01\r\n00:1C:5A:00:00:02\r\n"));
    QCOMPARE(fileBytes(m_dir->filePath("IP.txt")), QByteArray("127.000.000.002127.000.000.003\r\n"));
}

// Control characters show as symbols; a description of 239 bytes is
// elided in its cell, whole in the detail window, and the address columns
// stay in view.
void TestZarnWindows::networkTextStaysOnItsRow()
{
    QVERIFY(setUp(1));
    sim::Controller *c0 = m_net.simulator->controller(0);
    sim::ControllerConfig c = c0->config();
    c.description = QStringLiteral("Lobby\r\nwall\a");
    c.serialNumber = QStringLiteral("SN\r\n1\x7f");
    c0->setConfig(c);
    QTest::mouseClick(m_form->findChild<QPushButton *>("Bn_Find"), Qt::LeftButton);
    QTRY_COMPARE(m_net.engine->deviceCount(), 1);
    QCOMPARE(cell(1, 2), QStringLiteral("Lobby\u240D\u240Awall\u2407"));
    const int oneLine = grid()->fontMetrics().height() + 4;
    QCOMPARE(grid()->verticalHeader()->sectionSize(0), std::max(24, oneLine));
    clickRow(1);
    QCOMPARE(panel<QLabel>("Lab_SN")->text(), QStringLiteral("SN\u240D\u240A1\u2421"));

    QByteArray longText;
    for (int i = 0; longText.size() < 239; ++i)
        longText += QByteArray::number(i % 10);
    longText.resize(239);
    longText[100] = ' '; // where the detail window may wrap
    sendRaw(m_net.engine->replyPort(),
        reply({ { discovery::ItemProductName, "ZARN-07QM" }, { discovery::ItemDescription, longText } }));
    QTRY_COMPARE(m_net.engine->deviceCount(), 2);
    QCOMPARE(cell(2, 2), QString::fromLatin1(longText));
    QHeaderView *columns = grid()->horizontalHeader();
    const int wanted = grid()->fontMetrics().horizontalAdvance(QString::fromLatin1(longText)) + 8;
    QVERIFY(columns->sectionSize(1) < wanted);
    QVERIFY2(columns->sectionViewportPosition(3) + columns->sectionSize(3) <= grid()->viewport()->width(),
        qPrintable(QStringLiteral("MAC column ends at %1 of %2")
                       .arg(columns->sectionViewportPosition(3) + columns->sectionSize(3))
                       .arg(grid()->viewport()->width())));
    clickRow(2);
    QCOMPARE(panel<QLabel>("Lab_Descr")->text(), QString::fromLatin1(longText));
}

void TestZarnWindows::findAgainWithinTheSecond()
{
    QVERIFY(setUp(3));
    QTest::mouseClick(m_form->findChild<QPushButton *>("Bn_Find"), Qt::LeftButton);
    QTRY_COMPARE(grid()->rowCount(), 3);
    QTRY_COMPARE(cell(3, 4), QStringLiteral("00:1C:5A:00:00:03"));
    QVERIFY(!m_form->finishTimer()->isActive()); // only FormCreate starts it

    sim::Faults silent;
    silent.silentDiscovery = true;
    m_net.simulator->controller(0)->setFaults(silent);
    m_net.simulator->controller(2)->setFaults(silent);
    QTest::qWait(300); // past the simulator's window for a second copy
    QTest::mouseClick(m_form->findChild<QPushButton *>("Bn_Find"), Qt::LeftButton);
    // The old rows stay until the first new reply...
    QCOMPARE(grid()->rowCount(), 3);
    QCOMPARE(m_net.engine->deviceCount(), 0);
    // ...then the grid holds the new replies only.
    QTRY_COMPARE(m_net.engine->deviceCount(), 1);
    QCOMPARE(grid()->rowCount(), 1);
    QCOMPARE(cell(1, 4), QStringLiteral("00:1C:5A:00:00:02"));
    QCOMPARE(cell(1, 0), QStringLiteral("1"));
}

void TestZarnWindows::selectingShowsTheDevice()
{
    QVERIFY(setUp(2));
    // Nothing to select in the empty grid.
    clickRow(1);
    QVERIFY(!m_form->infoForm()->isVisible());

    sim::Controller *second = m_net.simulator->controller(1);
    sim::ControllerConfig c = second->config();
    c.ipMode = discovery::IpModeDhcp;
    c.description = QStringLiteral("<b>Lobby</b> & wall");
    c.productId = hex("01 02 03 04");
    second->setConfig(c);
    QTest::mouseClick(m_form->findChild<QPushButton *>("Bn_Find"), Qt::LeftButton);
    QTRY_COMPARE(m_net.engine->deviceCount(), 2);

    clickRow(1);
    QVERIFY(m_form->infoForm()->isVisible());
    QCOMPARE(m_net.engine->selectedRow(), 1);
    QCOMPARE(panel<QLabel>("Lab_Prod_ID")->text(), QStringLiteral("00015107"));
    QCOMPARE(panel<QLabel>("Lab_PN")->text(), QStringLiteral("ZARN-07QM"));
    QCOMPARE(panel<QLabel>("Lab_MAC")->text(), QStringLiteral("00:1C:5A:00:00:01"));
    QCOMPARE(panel<QLineEdit>("Ed_IP")->text(), QStringLiteral("127.000.000.002"));
    QCOMPARE(panel<QLineEdit>("Ed_Subnet")->text(), QStringLiteral("255.255.255.0"));
    QCOMPARE(panel<QLineEdit>("Ed_Gateway")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(panel<QLineEdit>("Ed_DNS")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(panel<QComboBox>("CB_IPMode")->currentText(), QStringLiteral("Static"));
    QCOMPARE(panel<QLineEdit>("Ed_WebPort")->text(), QStringLiteral("80"));
    QCOMPARE(panel<QLineEdit>("Ed_TelnetPort")->text(), QStringLiteral("23"));
    QCOMPARE(panel<QLabel>("Lab_SN")->text(), QStringLiteral("ZQ00240001"));
    QCOMPARE(panel<QLabel>("Lab_FW")->text(), QStringLiteral("1.10"));
    QCOMPARE(panel<QLabel>("Lab_HW")->text(), QStringLiteral("HW-B1"));
    QVERIFY(panel<QLineEdit>("Ed_IP")->isEnabled());
    QVERIFY(panel<QLineEdit>("Ed_Gateway")->isEnabled());

    // The arrow key moves to the DHCP device.
    QTest::keyClick(grid(), Qt::Key_Down);
    QCOMPARE(m_net.engine->selectedRow(), 2);
    QCOMPARE(panel<QLabel>("Lab_Prod_ID")->text(), QStringLiteral("04030201"));
    QCOMPARE(panel<QComboBox>("CB_IPMode")->currentText(), QStringLiteral("DHCP"));
    QVERIFY(!panel<QLineEdit>("Ed_IP")->isEnabled());
    QVERIFY(!panel<QLineEdit>("Ed_Subnet")->isEnabled());
    QVERIFY(!panel<QLineEdit>("Ed_Gateway")->isEnabled());
    QVERIFY(panel<QLineEdit>("Ed_DNS")->isEnabled());
    // Text from the network is shown as it came, never as markup.
    QCOMPARE(panel<QLabel>("Lab_Descr")->text(), QStringLiteral("<b>Lobby</b> & wall"));
    QCOMPARE(panel<QLabel>("Lab_Descr")->textFormat(), Qt::PlainText);

    // The header row selects nothing.
    m_form->StringGrid1SelectCell(0);
    QCOMPARE(m_net.engine->selectedRow(), 2);
}

void TestZarnWindows::modeChoiceEnablesAddressEdits()
{
    QVERIFY(setUp(1));
    QTest::mouseClick(m_form->findChild<QPushButton *>("Bn_Find"), Qt::LeftButton);
    QTRY_COMPARE(m_net.engine->deviceCount(), 1);
    clickRow(1);
    auto *mode = panel<QComboBox>("CB_IPMode");
    QTest::keyClick(mode, Qt::Key_Down);
    QCOMPARE(mode->currentIndex(), 1);
    QVERIFY(!panel<QLineEdit>("Ed_IP")->isEnabled());
    QVERIFY(!panel<QLineEdit>("Ed_Subnet")->isEnabled());
    QVERIFY(!panel<QLineEdit>("Ed_Gateway")->isEnabled());
    QVERIFY(panel<QLineEdit>("Ed_DNS")->isEnabled());
    QTest::keyClick(mode, Qt::Key_Up);
    QVERIFY(panel<QLineEdit>("Ed_IP")->isEnabled());
    QVERIFY(panel<QLineEdit>("Ed_Gateway")->isEnabled());
}

void TestZarnWindows::saveWebPort()
{
    QVERIFY(setUp(2));
    QTest::mouseClick(m_form->findChild<QPushButton *>("Bn_Find"), Qt::LeftButton);
    QTRY_COMPARE(m_net.engine->deviceCount(), 2);
    clickRow(1);
    retype(panel<QLineEdit>("Ed_WebPort"), "8080");
    QTest::mouseClick(panel<QPushButton>("Bn_Save"), Qt::LeftButton);
    QTRY_COMPARE(requests(0).size(), 1);
    QCOMPARE(requests(0).at(0).toHex(' '), hex("03 0C 02 06 00 1C 5A 00 00 01 08 02 90 1F 03 65").toHex(' '));
    QCOMPARE(requests(1).size(), 0);
    QCOMPARE(m_net.engine->entry(0).webPort, 8080);
    QCOMPARE(m_net.simulator->controller(0)->config().webPort, quint16(8080));

    // The next search shows what the device now holds.
    QTest::qWait(300);
    QTest::mouseClick(m_form->findChild<QPushButton *>("Bn_Find"), Qt::LeftButton);
    QTRY_COMPARE(m_net.engine->deviceCount(), 2);
    clickRow(1);
    QCOMPARE(panel<QLineEdit>("Ed_WebPort")->text(), QStringLiteral("8080"));
}

void TestZarnWindows::saveSwitchToDhcp()
{
    QVERIFY(setUp(1));
    QTest::mouseClick(m_form->findChild<QPushButton *>("Bn_Find"), Qt::LeftButton);
    QTRY_COMPARE(m_net.engine->deviceCount(), 1);
    clickRow(1);
    QTest::keyClick(panel<QComboBox>("CB_IPMode"), Qt::Key_Down);
    QTest::mouseClick(panel<QPushButton>("Bn_Save"), Qt::LeftButton);
    QTRY_COMPARE(requests(0).size(), 1);
    QCOMPARE(requests(0).at(0).toHex(' '), hex("03 0B 02 06 00 1C 5A 00 00 01 07 01 01 B6 D0").toHex(' '));
    const auto &e = m_net.engine->entry(0);
    QCOMPARE(e.ipMode, 1);
    QCOMPARE(e.ipAddress, std::string("0.0.0.0"));
    QCOMPARE(e.subnetMask, std::string("0.0.0.0"));
    QCOMPARE(e.gatewayIp, std::string("0.0.0.0"));
    QCOMPARE(m_net.simulator->controller(0)->config().ipMode, int(discovery::IpModeDhcp));
}

// A device text longer than its edit allows is shown whole: cut to fit, it
// would count as changed and go out with the next Save unasked.
void TestZarnWindows::longStoredTextIsNoChange()
{
    QVERIFY(setUp(0));
    QTest::mouseClick(m_form->findChild<QPushButton *>("Bn_Find"), Qt::LeftButton);
    discovery::FrameBuilder b(discovery::OpReply);
    b.add(discovery::ItemMac, discovery::MacBytes { 0x00, 0x1C, 0x5A, 0x00, 0x00, 0x09 });
    b.addText(discovery::ItemProductName, "ZARN-07QM");
    b.add(discovery::ItemIpAddress, discovery::Bytes { 10, 0, 0, 9 });
    b.add(discovery::ItemGateway, discovery::Bytes { 100, 100, 100, 100, 100 });
    b.addU16(discovery::ItemWebPort, 80);
    sendRaw(m_net.engine->replyPort(), toQt(b.frame()));
    QTRY_COMPARE(m_net.engine->deviceCount(), 1);
    clickRow(1);
    QCOMPARE(panel<QLineEdit>("Ed_Gateway")->text(), QStringLiteral("100.100.100.100.100"));

    retype(panel<QLineEdit>("Ed_WebPort"), "8080");
    QTest::mouseClick(panel<QPushButton>("Bn_Save"), Qt::LeftButton);
    const auto &e = m_net.engine->entry(0);
    QCOMPARE(e.webPort, 8080);
    QCOMPARE(e.gatewayIp, std::string("100.100.100.100.100"));
}

void TestZarnWindows::refusedSave_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("piece not a number") << "Ed_IP"
                                        << "127.0.0.x"
                                        << "'x' is not a valid integer value.";
    QTest::newRow("piece over 255") << "Ed_Gateway"
                                    << "127.0.0.300"
                                    << "'300' in Gateway IP is out of range (0 to 255).";
    QTest::newRow("empty port") << "Ed_TelnetPort"
                                << ""
                                << "'' is not a valid integer value.";
    QTest::newRow("port over 65535") << "Ed_WebPort"
                                     << "99999"
                                     << "'99999' in Web GUI Port is out of range (0 to 65535).";
}

// A refused Save sends nothing and keeps every stored value, also those of
// fields that came before the bad one.
void TestZarnWindows::refusedSave()
{
    QFETCH(QString, edit);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QVERIFY(setUp(1));
    QTest::mouseClick(m_form->findChild<QPushButton *>("Bn_Find"), Qt::LeftButton);
    QTRY_COMPARE(m_net.engine->deviceCount(), 1);
    clickRow(1);
    const auto before = m_net.engine->entry(0);
    if (edit != "Ed_IP")
        retype(panel<QLineEdit>("Ed_IP"), "127.0.0.9");
    retype(panel<QLineEdit>(edit.toLatin1()), text);
    QTest::mouseClick(panel<QPushButton>("Bn_Save"), Qt::LeftButton);
    QCOMPARE(m_messages.take(), QStringList { title() + '|' + message });
    QTest::qWait(100);
    QCOMPARE(requests(0).size(), 0);
    const auto &after = m_net.engine->entry(0);
    QCOMPARE(after.ipAddress, before.ipAddress);
    QCOMPARE(after.gatewayIp, before.gatewayIp);
    QCOMPARE(after.webPort, before.webPort);
    QCOMPARE(after.telnetPort, before.telnetPort);
}

void TestZarnWindows::reboot()
{
    QVERIFY(setUp(2));
    QTest::mouseClick(m_form->findChild<QPushButton *>("Bn_Find"), Qt::LeftButton);
    QTRY_COMPARE(m_net.engine->deviceCount(), 2);
    clickRow(2);
    QTest::mouseClick(panel<QPushButton>("Bn_Reboot"), Qt::LeftButton);
    QTRY_COMPARE(requests(1).size(), 1);
    QCOMPARE(requests(1).at(0).toHex(' '), hex("04 08 02 06 00 1C 5A 00 00 02 F4 C6").toHex(' '));
    QVERIFY(m_net.simulator->controller(1)->rebooting());
    QVERIFY(!m_net.simulator->controller(0)->rebooting());
}

void TestZarnWindows::webLink()
{
    QVERIFY(setUp(3));
    auto setWebPort = [&](int i, quint16 port) {
        sim::ControllerConfig c = m_net.simulator->controller(i)->config();
        c.webPort = port;
        m_net.simulator->controller(i)->setConfig(c);
    };
    setWebPort(1, 8080);
    setWebPort(2, 0);
    QTest::mouseClick(m_form->findChild<QPushButton *>("Bn_Find"), Qt::LeftButton);
    QTRY_COMPARE(m_net.engine->deviceCount(), 3);
    auto *link = panel<QLabel>("Lab_webgui");
    clickRow(1);
    QTest::mouseClick(link, Qt::LeftButton);
    clickRow(2);
    link->setFocus();
    QTest::keyClick(link, Qt::Key_Return);
    clickRow(3);
    QTest::mouseClick(link, Qt::LeftButton);
    // Plain decimal octets: "127.000.000.002" would be read as octal by a browser.
    QCOMPARE(m_opened, (QList<QUrl> { QUrl("http://127.0.0.2/"), QUrl("http://127.0.0.3:8080/") }));
    QVERIFY(m_messages.shown.isEmpty());

    // No browser can be started: the operator is told which address did not open.
    m_browserStarts = false;
    clickRow(1);
    QTest::mouseClick(link, Qt::LeftButton);
    clickRow(2);
    link->setFocus();
    QTest::keyClick(link, Qt::Key_Space);
    QCOMPARE(m_messages.take(),
        (QStringList { title() + "|No web browser could open http://127.0.0.2/",
            title() + "|No web browser could open http://127.0.0.3:8080/" }));
    // Port 0 still opens nothing and says nothing.
    clickRow(3);
    QTest::mouseClick(link, Qt::LeftButton);
    QVERIFY(m_messages.shown.isEmpty());
}

void TestZarnWindows::nothingSelectedDoesNothing()
{
    QVERIFY(setUp(1));
    QTest::mouseClick(m_form->findChild<QPushButton *>("Bn_Find"), Qt::LeftButton);
    QTRY_COMPARE(m_net.engine->deviceCount(), 1);
    clickRow(1);
    QTest::qWait(300);
    QTest::mouseClick(m_form->findChild<QPushButton *>("Bn_Find"), Qt::LeftButton);
    QCOMPARE(m_net.engine->selectedRow(), 0);
    // The detail window still shows the device, but no longer acts on it.
    QVERIFY(m_form->infoForm()->isVisible());
    QTest::mouseClick(panel<QPushButton>("Bn_Save"), Qt::LeftButton);
    QTest::mouseClick(panel<QPushButton>("Bn_Reboot"), Qt::LeftButton);
    QTest::mouseClick(panel<QLabel>("Lab_webgui"), Qt::LeftButton);
    QTest::qWait(100);
    QCOMPARE(requests(0).size(), 0);
    QVERIFY(m_opened.isEmpty());
}

// A Save or Reboot that cannot be sent says why; the entry stays as the
// device still has it.
void TestZarnWindows::requestSendFailure()
{
    QVERIFY2(m_net.start(1), qPrintable(m_net.error));
    // The engine again on the same reply port, its multicast copies aimed at
    // port 0, where nothing can be sent; the broadcast copy reaches the controller.
    zarn::EngineConfig config;
    config.adapters = loopbackAdapters;
    config.replyBind = QHostAddress::LocalHost;
    config.replyPort = m_net.engine->replyPort();
    config.replyGroup = QHostAddress();
    config.broadcastTarget = config.multicastTarget = QHostAddress::LocalHost;
    config.broadcastPort = m_net.simulator->discoveryPort();
    config.multicastPort = 0;
    m_net.engine.reset();
    m_ownEngine = std::make_unique<zarn::DiscoveryEngine>(config);
    QVERIFY(m_ownEngine->open());
    QVERIFY(showForm(m_ownEngine.get()));
    const QRegularExpression socketError("^" + QRegularExpression::escape(title()) + "\\|Socket Error # \\d+\n.+$");

    QTest::mouseClick(m_form->findChild<QPushButton *>("Bn_Find"), Qt::LeftButton);
    QStringList shown = m_messages.take(); // the multicast copy of the search
    QCOMPARE(shown.size(), 1);
    QVERIFY2(socketError.match(shown.at(0)).hasMatch(), qPrintable(shown.at(0)));
    QTRY_COMPARE(m_ownEngine->deviceCount(), 1);
    clickRow(1);

    retype(panel<QLineEdit>("Ed_WebPort"), "8080");
    QTest::mouseClick(panel<QPushButton>("Bn_Save"), Qt::LeftButton);
    shown = m_messages.take();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(socketError.match(shown.at(0)).hasMatch(), qPrintable(shown.at(0)));
    QCOMPARE(m_ownEngine->entry(0).webPort, 80);

    QTest::mouseClick(panel<QPushButton>("Bn_Reboot"), Qt::LeftButton);
    shown = m_messages.take();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(socketError.match(shown.at(0)).hasMatch(), qPrintable(shown.at(0)));
    QVERIFY(m_form->infoForm()->isVisible());
    QTest::qWait(100);
    QCOMPARE(requests(0).size(), 0);
    QVERIFY(!m_net.simulator->controller(0)->rebooting());
}

void TestZarnWindows::sendFailureAtStart()
{
    // Port 0 is no destination: the first copy of the search fails.
    zarn::EngineConfig config;
    config.adapters = loopbackAdapters;
    config.replyBind = QHostAddress::LocalHost;
    config.replyPort = 0;
    config.replyGroup = QHostAddress();
    config.broadcastTarget = config.multicastTarget = QHostAddress::LocalHost;
    config.broadcastPort = 0;
    QVERIFY(setUp(0, &config));
    m_form->FormCreate();
    const QStringList shown = m_messages.take();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(title()) + "\\|Socket Error # \\d+\n.+$")
                 .match(shown.at(0))
                 .hasMatch(),
        qPrintable(shown.at(0)));
    // No timer: the window stays and writes nothing.
    QVERIFY(!m_form->finishTimer()->isActive());
    QVERIFY(m_form->isVisible());
    QVERIFY(!QFile::exists(m_dir->filePath("MAC.txt")));
    m_form->close();
    QCOMPARE(m_form->exitCode(), 1);
}

void TestZarnWindows::unwritableFolder()
{
    QVERIFY(setUp(1));
    const QString missing = m_dir->filePath("gone");
    m_form->setHandoffFolder(missing);
    QSignalSpy closed(m_form.get(), &TMainForm::closed);
    m_form->FormCreate();
    QVERIFY(closed.wait(10000));
    // One message, then the program ends.
    QCOMPARE(m_messages.take(),
        QStringList { title() + "|Cannot create file " + QDir::toNativeSeparators(missing + "/MAC.txt") + "." });
    // Not a success: the wall tool must not read what an earlier run left.
    QCOMPARE(m_form->exitCode(), 1);
    QTest::qWait(1200);
    QVERIFY(m_messages.shown.isEmpty());
}

// IP.txt cannot take its place after MAC.txt has: the old pair stays, the
// message names IP.txt, and the run is no success.
void TestZarnWindows::failedFileKeepsTheOldPair()
{
    QVERIFY(setUp(2));
    const QByteArray mac = "00:11:22:33:44:55\r\n", ip = "192.168.001.010\r\n";
    QVERIFY(tessellan::testing::putFile(m_dir->filePath("MAC.txt"), mac));
    QVERIFY(tessellan::testing::putFile(m_dir->filePath("IP.txt"), ip));
    const tessellan::ScopedWriteFault seam({ tessellan::WriteStep::Commit, 1 });
    QSignalSpy closed(m_form.get(), &TMainForm::closed);
    m_form->FormCreate();
    QVERIFY(closed.wait(10000));
    QCOMPARE(m_messages.take(),
        QStringList { title() + "|Cannot create file " + QDir::toNativeSeparators(m_dir->filePath("IP.txt")) + "." });
    QCOMPARE(m_form->exitCode(), 1);
    QCOMPARE(fileBytes(m_dir->filePath("MAC.txt")), mac);
    QCOMPARE(fileBytes(m_dir->filePath("IP.txt")), ip);
}

void TestZarnWindows::closedBeforeTheTick()
{
    QVERIFY(setUp(1));
    m_form->FormCreate();
    QTRY_COMPARE(m_net.engine->deviceCount(), 1);
    m_form->close();
    QVERIFY(!m_form->finishTimer()->isActive());
    QTest::qWait(1100);
    QVERIFY(!QFile::exists(m_dir->filePath("MAC.txt")));
    QVERIFY(!QFile::exists(m_dir->filePath("IP.txt")));
    // Not a finished run: the wall tool must not read an earlier run's files.
    QCOMPARE(m_form->exitCode(), 1);
}

QTEST_MAIN(TestZarnWindows)
#include "tst_zarn_windows.moc"
