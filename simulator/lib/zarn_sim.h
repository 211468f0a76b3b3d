// zarn-sim: simulated ZARN-07QM controllers speaking both protocols, hosted
// in one process. Used as a library by tests and benchmarks, and wrapped by
// the headless zarn-sim program.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

#include "device_state.h"
#include "discovery_protocol.h"

namespace sim {

// Identity and network settings of one controller (discovery numbering of
// the IP mode: 0 = Static, 1 = DHCP).
struct ControllerConfig {
    discovery::MacBytes mac {};
    QHostAddress ip; // also where its TCP control port listens
    QByteArray productId; // raw bytes as sent in item 1
    QString productName = QStringLiteral("ZARN-07QM");
    QString serialNumber;
    QString firmwareVersion; // discovery text, e.g. "1.10"
    QString hardwareVersion;
    QString description;
    int ipMode = 0;
    QHostAddress subnetMask { QStringLiteral("255.255.255.0") };
    QHostAddress gateway;
    QHostAddress dns;
    quint16 webPort = 80;
    quint16 telnetPort = 23;
    int firmwareCode = 110; // control channel "VERS" value: major digit, two minor digits
};

// Sensible, distinct defaults for controller `index` (0-based) at `ip`.
ControllerConfig defaultConfig(int index, const QHostAddress &ip);

// Value text a reply carries in place of its own (see Faults::replyValues).
struct ValueOverride {
    int unit = 0; // the unit whose value is replaced, from 1; 0: the last one
    QByteArray text; // as it stands, any length ("2x5", "25", "")
    bool operator==(const ValueOverride &) const = default;
};

// Misbehaviour, per controller, switchable while running.
struct Faults {
    QSet<QString> silentMnemonics; // never answer these ("RPOW", ...)
    int replyDelayMs = 0; // answer late
    // A pause inside a reply: its first splitAt bytes (0: half), then the
    // rest splitGapMs later (-1: Options::splitGapMs). With splitMnemonics
    // only the replies to those commands are split.
    bool splitReplies = false;
    int splitAt = 0;
    int splitGapMs = -1;
    QSet<QString> splitMnemonics;
    // Key: a command line with single blanks ("RCVE 1"), which wins, or a
    // mnemonic ("RCVE"): its reply carries this value text instead.
    QHash<QString, ValueOverride> replyValues;
    // Lines nobody asked for, sent in turn on every connection, each ended
    // by CR LF: nonstop, as fast as the peer reads (unaskedIntervalMs 0),
    // or one every unaskedIntervalMs.
    QStringList unaskedLines;
    int unaskedIntervalMs = 0;
    bool coalesceReplies = false; // two replies in one write (holds one back)
    bool omitCrLf = false;
    bool answerBothSearchCopies = false;
    bool foreignProductName = false; // "ZARN-08QM"
    bool badCheck = false;
    bool swappedCheck = false; // check bytes high byte first
    int closeAfterCommands = -1; // close the connection after N commands (-1: never)
    bool refuseConnections = false;
    bool silentDiscovery = false; // hears searches, never answers them
};

// One recorded arrival, in order across all controllers.
struct RecordEntry {
    enum Kind { Tcp, Udp };
    Kind kind = Tcp;
    // Index; -1 for a datagram no controller took. A search is recorded once
    // for every controller that heard it.
    int controller = -1;
    QByteArray bytes; // exactly what arrived (one read or one datagram; see Options::keepRecord)
    qint64 msecsSinceStart = 0;
};

// What one kept RecordEntry weighs besides its bytes, so that a flood of
// empty datagrams is bounded too.
constexpr qsizetype kRecordEntryOverhead = 64;

struct Options {
    QHostAddress discoveryBind = QHostAddress::AnyIPv4;
    quint16 discoveryPort = discovery::kRequestPort; // 0: system-chosen (see discoveryPort())
    bool joinGroup = true; // join 225.12.13.14
    QHostAddress replyAddress { QString::fromLatin1(discovery::kGroupAddress) };
    quint16 replyPort = discovery::kReplyPort;
    bool replyToRequester = false; // unicast to the search's sender address, at replyPort
    // TCP port on every controller's ip. 0: one system-chosen port that is
    // free on every controller's address (see Simulator::controlPort()).
    quint16 controlPort = 23;
    int rebootMs = 1500; // unreachable for this long after a reboot request
    QString recordFile; // JSON lines of every RecordEntry, when set
    // Arrivals kept in memory for record(), received() and receivedText().
    // Off, those return nothing (the recorded signal and the record file go
    // on). On, they hold at most recordCapBytes: an entry weighs its bytes
    // plus kRecordEntryOverhead, and the oldest entries go first; a single
    // arrival heavier than the cap keeps only its last bytes. The default
    // is far above any test's exchange.
    bool keepRecord = false;
    qsizetype recordCapBytes = 8 << 20;
    // Two searches from one address within this gap are the broadcast and
    // the multicast copy of one search: a controller answers the first only.
    int searchCopyWindowMs = 250;
    int splitGapMs = 20; // between the two writes of a split reply
    int coalesceFlushMs = 1000; // a held-back reply goes out alone after this
    int sendBufferBytes = 1 << 20; // of the discovery socket
};

// The device reply for `config`; false when the items overflow the
// 255-byte item area (the reply then lacks the items that did not fit).
bool buildDeviceReply(const ControllerConfig &config, const Faults &faults, QByteArray &out);

// For tests on the host: discovery on a system-chosen port of 127.0.0.1,
// replies unicast to 127.0.0.1:replyPort, no group, one shared
// system-chosen control port for all controllers, record kept in memory.
Options loopbackOptions(quint16 replyPort);

// Address of controller `index` counted up from `first` (127.0.0.2,
// 127.0.0.3, ... on the host; 10.77.0.10, ... in the private network),
// stepping over addresses that end in .0 or .255 (10.77.0.254, 10.77.1.1).
QHostAddress controllerAddress(const QHostAddress &first, int index);

class Controller;

// Outside scripts/netns (TESSELLAN_NETNS unset) start() and addController()
// accept loopback addresses only, so nothing reaches a real network.
class Simulator : public QObject {
    Q_OBJECT
public:
    explicit Simulator(Options options = {}, QObject *parent = nullptr);
    ~Simulator() override;

    // Opens the discovery socket; false with a readable reason on failure.
    bool start(QString *error = nullptr);
    quint16 discoveryPort() const;
    quint16 controlPort() const; // the port the controllers listen on (once one is added)
    const Options &options() const;

    // Adds a controller and opens its control port; nullptr (and reason) on failure.
    Controller *addController(const ControllerConfig &config, QString *error = nullptr);
    int count() const;
    Controller *controller(int index) const;
    // `count` controllers with defaultConfig at first, first + 1, ...
    bool addControllers(int count, const QHostAddress &first, QString *error = nullptr);

    // The kept record (Options::keepRecord), oldest first.
    QList<RecordEntry> record() const;
    qsizetype recordBytes() const; // what the kept entries weigh, at most recordCapBytes
    QList<QByteArray> received(int controller, RecordEntry::Kind kind) const; // that controller's arrivals
    QByteArray receivedText(int controller) const; // all its TCP bytes joined
    void clearRecord();
    quint64 datagramsSent() const; // device replies that left the socket

signals:
    void recorded(const sim::RecordEntry &entry);

private:
    friend class Controller;
    struct Private;
    std::unique_ptr<Private> d;
};

// State of one simulated controller (control-channel view; modes as the
// control channel numbers them where noted).
class Controller : public QObject {
    Q_OBJECT
public:
    ~Controller() override;
    int index() const;
    ControllerConfig config() const; // current discovery view (changes with network-settings requests)
    void setConfig(const ControllerConfig &config);
    Faults faults() const;
    void setFaults(const Faults &faults);
    bool rebooting() const;

    // Control-channel state, read by tests.
    int power() const; // 0 off, 1 on
    int unitNumber() const;
    int bypass() const;
    int bezelOn() const;
    int bezelH(int output) const; // output 1..4, 0..255
    int bezelV(int output) const;
    int wallPreset() const; // last "SHOT" value
    QList<int> layout() const; // last "SMNC"/"SCO" arguments, flattened
    int windowOffset(int edge) const; // edge 0..15, -255..255
    int resolution() const;
    int osd(const QString &mnemonic) const; // "SOSDD", "SOSDT", "SOSDH", "SOSDV", "SOSDG"
    int mute() const;
    int image(const QString &family, int output) const; // "BRI", "CON", "SAT", "HUE"; output 1..4
    int connectionCount() const;
    void factoryReset();

    // Everything the control channel holds, for tests that check more.
    const DeviceState &state() const;
    void setState(const DeviceState &state);
    bool listening() const; // control port open (not rebooting, not refusing, address usable)
    QByteArray deviceReply() const; // the discovery reply it sends now, faults applied

signals:
    void rebooted(); // back up after a reboot request

protected:
    explicit Controller(Simulator *sim, int index, const ControllerConfig &config);
    friend class Simulator;

private:
    void applyNetworkItems(const discovery::Frame &frame);
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace sim
