#include "zarn_sim.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <deque>

namespace sim {

namespace {

constexpr qsizetype kMaxLine = 512; // longer lines are garbage, not commands
constexpr int kMaxSendAttempts = 2000; // ~2 s of retries for one datagram
constexpr int kPortAttempts = 32;
// Unasked lines sent nonstop are topped up to this much waiting in the
// socket: the peer's reading sets the pace, and memory stays bounded.
constexpr qint64 kUnaskedBacklog = 64 * 1024;
constexpr qsizetype kUnaskedBatch = 8 * 1024;

std::span<const std::uint8_t> bytesOf(const QByteArray &b)
{
    return { reinterpret_cast<const std::uint8_t *>(b.constData()), std::size_t(b.size()) };
}

std::array<std::uint8_t, 4> octets(const QHostAddress &a)
{
    const quint32 v = a.toIPv4Address();
    return { std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v) };
}

QHostAddress addressOf(std::span<const std::uint8_t> v)
{
    return QHostAddress((quint32(v[0]) << 24) | (quint32(v[1]) << 16) | (quint32(v[2]) << 8) | v[3]);
}

bool inPrivateNetwork()
{
    return qEnvironmentVariable("TESSELLAN_NETNS") == QLatin1String("1");
}

} // namespace

ControllerConfig defaultConfig(int index, const QHostAddress &ip)
{
    ControllerConfig c;
    const int n = index + 1;
    c.mac = { 0x00, 0x1C, 0x5A, std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n) };
    c.ip = ip;
    c.productId = QByteArray::fromHex("07510000");
    c.productId[2] = char(n & 0xFF);
    c.productId[3] = char((n >> 8) & 0xFF);
    c.serialNumber = QStringLiteral("ZQ%1").arg(240000 + n, 8, 10, QLatin1Char('0'));
    c.firmwareVersion = QStringLiteral("1.10");
    c.firmwareCode = 110;
    c.hardwareVersion = QStringLiteral("HW-B%1").arg(1 + index % 3);
    c.description = QStringLiteral("Video wall controller %1").arg(n);
    c.ipMode = discovery::IpModeStatic;
    c.subnetMask = QHostAddress(QStringLiteral("255.255.255.0"));
    const quint32 v = ip.toIPv4Address();
    c.gateway = QHostAddress((v & 0xFFFFFF00u) | 1u);
    c.dns = c.gateway;
    c.webPort = 80;
    c.telnetPort = 23;
    return c;
}

Options loopbackOptions(quint16 replyPort)
{
    Options o;
    o.discoveryBind = QHostAddress::LocalHost;
    o.discoveryPort = 0;
    o.joinGroup = false;
    o.replyAddress = QHostAddress::LocalHost;
    o.replyPort = replyPort;
    o.controlPort = 0;
    o.rebootMs = 300;
    o.keepRecord = true;
    return o;
}

QHostAddress controllerAddress(const QHostAddress &first, int index)
{
    // Counted upward, stepping over x.y.z.0 and x.y.z.255: in a /24 those
    // are the network and broadcast addresses, which no host can take.
    quint32 a = first.toIPv4Address();
    for (int i = 0;; ++a) {
        const quint32 last = a & 0xFF;
        if (last == 0 || last == 255)
            continue;
        if (i++ == index)
            return QHostAddress(a);
    }
}

// ---------------------------------------------------------------- Simulator

struct Simulator::Private {
    Simulator *q;
    Options o;
    QUdpSocket udp;
    bool started = false;
    QList<Controller *> controllers;
    std::deque<RecordEntry> record;
    qsizetype recordBytes = 0;
    QElapsedTimer clock;
    QFile recordFile;
    quint16 controlPort = 0;
    // Sender address and port -> time of its last search. A search sends its
    // two copies from one socket; another program's search, however soon
    // after, comes from another port and is answered.
    QHash<quint64, qint64> lastSearch;

    struct Outgoing {
        QByteArray data;
        QHostAddress to;
        quint16 port;
        int ifIndex = 0; // out of this adapter (0: where the system sends it)
        int attempts = 0;
    };
    std::deque<Outgoing> outgoing;
    QTimer retry;
    quint64 sent = 0;

    explicit Private(Simulator *sim, Options options)
        : q(sim)
        , o(std::move(options))
    {
        clock.start();
        retry.setSingleShot(true);
        retry.setInterval(1);
    }

    void addRecord(RecordEntry::Kind kind, int controller, const QByteArray &bytes)
    {
        RecordEntry e;
        e.kind = kind;
        e.controller = controller;
        e.bytes = bytes;
        e.msecsSinceStart = clock.elapsed();
        if (o.keepRecord)
            keep(e);
        if (recordFile.isOpen()) {
            QJsonObject line { { QStringLiteral("t"), e.msecsSinceStart },
                { QStringLiteral("kind"), kind == RecordEntry::Tcp ? "tcp" : "udp" },
                { QStringLiteral("controller"), controller },
                { QStringLiteral("hex"), QString::fromLatin1(bytes.toHex()) } };
            if (kind == RecordEntry::Tcp)
                line.insert(QStringLiteral("text"), QString::fromLatin1(bytes));
            recordFile.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
            recordFile.flush();
        }
        emit q->recorded(e);
    }

    static qsizetype weight(const RecordEntry &e) { return e.bytes.size() + kRecordEntryOverhead; }

    // A long demo or a flood must not grow the simulator without end.
    void keep(RecordEntry e)
    {
        const qsizetype room = std::max<qsizetype>(o.recordCapBytes - kRecordEntryOverhead, 0);
        if (e.bytes.size() > room)
            e.bytes = e.bytes.right(room);
        recordBytes += weight(e);
        record.push_back(std::move(e));
        while (recordBytes > o.recordCapBytes && !record.empty()) {
            recordBytes -= weight(record.front());
            record.pop_front();
        }
    }

    void sendDatagram(QByteArray data, const QHostAddress &to, quint16 port, int ifIndex = 0)
    {
        outgoing.push_back({ std::move(data), to, port, ifIndex });
        pump();
    }

    // Replies to one search leave back to back; a full send buffer is not a
    // reason to lose one, so wait a moment and go on where we stopped.
    void pump()
    {
        while (!outgoing.empty()) {
            Outgoing &d = outgoing.front();
            QNetworkDatagram dg(d.data, d.to, d.port);
            if (d.ifIndex != 0)
                dg.setInterfaceIndex(uint(d.ifIndex));
            const qint64 n = udp.writeDatagram(dg);
            if (n == d.data.size()) {
                ++sent;
                outgoing.pop_front();
                continue;
            }
            if (udp.error() == QAbstractSocket::DatagramTooLargeError || ++d.attempts >= kMaxSendAttempts) {
                qWarning("zarn-sim: reply to %s:%u dropped: %s", qPrintable(d.to.toString()), d.port,
                    qPrintable(udp.errorString()));
                outgoing.pop_front();
                continue;
            }
            retry.start();
            return;
        }
    }

    void readDatagrams();
};

Simulator::Simulator(Options options, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this, std::move(options)))
{
    connect(&d->retry, &QTimer::timeout, this, [this] { d->pump(); });
    if (d->o.controlPort != 0)
        d->controlPort = d->o.controlPort;
}

Simulator::~Simulator()
{
    // Controllers go first: their sockets record into d.
    qDeleteAll(std::exchange(d->controllers, {}));
}

const Options &Simulator::options() const
{
    return d->o;
}

bool Simulator::start(QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (d->started)
        return true;
    const bool loopbackBind = d->o.discoveryBind.isLoopback();
    // Group joins and replies must never reach a real LAN: outside the
    // private network only loopback is used.
    if (!inPrivateNetwork() && !loopbackBind)
        return fail(QStringLiteral("outside scripts/netns discovery binds a loopback address, not %1")
                        .arg(d->o.discoveryBind.toString()));
    if (loopbackBind && !d->o.replyToRequester && !d->o.replyAddress.isLoopback())
        return fail(QStringLiteral("a simulator bound to %1 must reply to a loopback address, not %2")
                        .arg(d->o.discoveryBind.toString(), d->o.replyAddress.toString()));
    if (!d->o.recordFile.isEmpty()) {
        d->recordFile.setFileName(d->o.recordFile);
        if (!d->recordFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return fail(QStringLiteral("cannot write the record file %1: %2")
                            .arg(d->o.recordFile, d->recordFile.errorString()));
    }
    if (!d->udp.bind(d->o.discoveryBind, d->o.discoveryPort))
        return fail(QStringLiteral("cannot bind UDP %1:%2: %3")
                        .arg(d->o.discoveryBind.toString())
                        .arg(d->o.discoveryPort)
                        .arg(d->udp.errorString()));
    // 255 replies leave at once; give them room.
    d->udp.setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, d->o.sendBufferBytes);
    d->udp.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
    d->udp.setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
    // A socket bound to loopback only ever sees datagrams for that address.
    // Controllers may sit on any network of the private namespace: the
    // group is joined on every adapter that has an address.
    if (d->o.joinGroup && !loopbackBind) {
        const QHostAddress group(QString::fromLatin1(discovery::kGroupAddress));
        bool joined = false;
        for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
            const auto f = i.flags();
            if ((f & QNetworkInterface::IsLoopBack) || !(f & QNetworkInterface::IsUp)
                || !(f & QNetworkInterface::CanMulticast))
                continue;
            const auto entries = i.addressEntries();
            if (std::any_of(entries.begin(), entries.end(),
                    [](const QNetworkAddressEntry &e) { return e.ip().protocol() == QAbstractSocket::IPv4Protocol; }))
                joined = d->udp.joinMulticastGroup(group, i) || joined;
        }
        if (!joined && !d->udp.joinMulticastGroup(group))
            return fail(QStringLiteral("cannot join %1: %2")
                            .arg(QString::fromLatin1(discovery::kGroupAddress), d->udp.errorString()));
    }
    connect(&d->udp, &QUdpSocket::readyRead, this, [this] { d->readDatagrams(); });
    d->started = true;
    return true;
}

quint16 Simulator::discoveryPort() const
{
    return d->udp.localPort();
}
quint16 Simulator::controlPort() const
{
    return d->controlPort;
}
int Simulator::count() const
{
    return int(d->controllers.size());
}
Controller *Simulator::controller(int index) const
{
    return d->controllers.value(index);
}
QList<RecordEntry> Simulator::record() const
{
    return QList<RecordEntry>(d->record.begin(), d->record.end());
}
qsizetype Simulator::recordBytes() const
{
    return d->recordBytes;
}
void Simulator::clearRecord()
{
    d->record.clear();
    d->recordBytes = 0;
}
quint64 Simulator::datagramsSent() const
{
    return d->sent;
}

QList<QByteArray> Simulator::received(int controller, RecordEntry::Kind kind) const
{
    QList<QByteArray> out;
    for (const RecordEntry &e : d->record) {
        if (e.controller == controller && e.kind == kind)
            out.append(e.bytes);
    }
    return out;
}

QByteArray Simulator::receivedText(int controller) const
{
    QByteArray out;
    for (const RecordEntry &e : d->record) {
        if (e.controller == controller && e.kind == RecordEntry::Tcp)
            out += e.bytes;
    }
    return out;
}

// ---------------------------------------------------------------- Controller

struct Controller::Private {
    Controller *q;
    Simulator *sim;
    int index;
    ControllerConfig config;
    Faults faults;
    DeviceState state;
    QTcpServer server;
    bool rebooting = false;
    QTimer rebootTimer;

    struct Chunk {
        QByteArray data;
        qint64 readyAt = 0; // clock time before which it may not go
        int gapMs = 0; // quiet time after the previous write
        enum Action { Write, Close, Relink } action = Write;
    };
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray line;
        bool discarding = false; // inside an overlong line
        bool closing = false; // takes no more commands
        int commands = 0;
        QByteArray held; // coalesce: a reply waiting for the next
        std::deque<Chunk> queue;
        qint64 lastWrite = 0;
        QTimer *pumpTimer = nullptr;
        QTimer *flushTimer = nullptr;
        QTimer *unaskedTimer = nullptr;
        qsizetype unaskedNext = 0; // the unasked line that goes out next
    };
    // Shared, so that a handler holds its connection while a write that
    // ends it (a flush meeting a reset) erases it from this list.
    std::vector<std::shared_ptr<Connection>> connections;

    Private(Controller *c, Simulator *s, int i, ControllerConfig cfg)
        : q(c)
        , sim(s)
        , index(i)
        , config(std::move(cfg))
    {
        rebootTimer.setSingleShot(true);
    }

    qint64 now() const { return sim->d->clock.elapsed(); }

    bool listen(quint16 port, QString *error)
    {
        server.close();
        if (!inPrivateNetwork() && !config.ip.isLoopback()) {
            if (error)
                *error = QStringLiteral("%1 is not a loopback address").arg(config.ip.toString());
            return false;
        }
        if (server.listen(config.ip, port))
            return true;
        if (error)
            *error = QStringLiteral("cannot listen on TCP %1:%2: %3")
                         .arg(config.ip.toString())
                         .arg(port)
                         .arg(server.errorString());
        return false;
    }

    // Opens the control port unless the controller is down or refusing.
    void relisten()
    {
        if (rebooting || faults.refuseConnections) {
            server.close();
            return;
        }
        QString why;
        if (!server.isListening() || server.serverAddress() != config.ip) {
            if (!listen(sim->d->controlPort, &why))
                qWarning("zarn-sim: controller %d unreachable: %s", index, qPrintable(why));
        }
    }

    void dropConnections(bool abort)
    {
        auto gone = std::move(connections);
        connections.clear();
        for (auto &c : gone) {
            if (!c->socket)
                continue;
            QTcpSocket *s = c->socket;
            s->disconnect(q);
            if (abort || s->state() != QAbstractSocket::ConnectedState) {
                s->abort();
                s->deleteLater();
                continue;
            }
            // Let what is already written leave before the socket goes.
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            s->disconnectFromHost();
        }
    }

    Connection *find(QTcpSocket *s) { return hold(s).get(); }
    std::shared_ptr<Connection> hold(QTcpSocket *s)
    {
        for (auto &c : connections) {
            if (c->socket == s)
                return c;
        }
        return nullptr;
    }

    void accept()
    {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            s->setParent(q);
            s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            auto c = std::make_shared<Connection>();
            c->socket = s;
            c->pumpTimer = new QTimer(s);
            c->pumpTimer->setSingleShot(true);
            c->flushTimer = new QTimer(s);
            c->flushTimer->setSingleShot(true);
            c->unaskedTimer = new QTimer(s);
            c->unaskedTimer->setSingleShot(true);
            Connection *raw = c.get();
            connections.push_back(std::move(c));
            QObject::connect(raw->pumpTimer, &QTimer::timeout, q, [this, s] {
                if (const auto c = hold(s))
                    pump(*c);
            });
            QObject::connect(raw->flushTimer, &QTimer::timeout, q, [this, s] {
                if (const auto c = hold(s); c && !c->held.isEmpty())
                    enqueueWrite(*c, std::exchange(c->held, {}), heldSplit());
            });
            QObject::connect(raw->unaskedTimer, &QTimer::timeout, q, [this, s] {
                if (const auto c = hold(s))
                    sendUnasked(*c);
            });
            // Nonstop: what the peer has taken is made up at once.
            QObject::connect(s, &QTcpSocket::bytesWritten, q, [this, s] {
                if (const auto c = hold(s); c && faults.unaskedIntervalMs == 0)
                    sendUnasked(*c);
            });
            QObject::connect(s, &QTcpSocket::readyRead, q, [this, s] { read(s); });
            QObject::connect(s, &QTcpSocket::disconnected, q, [this, s] { forget(s); });
            sendUnasked(*raw);
        }
    }

    // The next unasked lines: nonstop up to the backlog, or one per tick.
    void sendUnasked(Connection &c)
    {
        const QStringList &lines = faults.unaskedLines;
        if (lines.isEmpty() || c.closing || !c.socket || c.socket->state() != QAbstractSocket::ConnectedState)
            return;
        auto next = [&] {
            c.unaskedNext %= lines.size();
            return lines.at(c.unaskedNext++).toLatin1() + "\r\n";
        };
        if (faults.unaskedIntervalMs > 0) {
            c.socket->write(next());
            c.unaskedTimer->start(faults.unaskedIntervalMs);
            return;
        }
        while (c.socket->bytesToWrite() < kUnaskedBacklog) {
            QByteArray batch;
            while (batch.size() < kUnaskedBatch)
                batch += next();
            c.socket->write(batch);
        }
    }

    // The value text of `line`'s reply when a fault replaces it.
    void overrideValue(const QByteArray &line, const QByteArray &mnemonic, QByteArray &reply) const
    {
        if (faults.replyValues.isEmpty())
            return;
        auto it = faults.replyValues.constFind(QString::fromLatin1(line.simplified()));
        if (it == faults.replyValues.cend())
            it = faults.replyValues.constFind(QString::fromLatin1(mnemonic));
        if (it == faults.replyValues.cend())
            return;
        const qsizetype units = reply.size() / 7;
        const qsizetype unit = it->unit > 0 ? it->unit : units;
        if (unit < 1 || unit > units)
            return;
        reply.replace(7 * (unit - 1) + 4, 3, it->text);
    }

    bool splits(const QByteArray &mnemonic) const
    {
        return faults.splitReplies
            && (faults.splitMnemonics.isEmpty() || faults.splitMnemonics.contains(QString::fromLatin1(mnemonic)));
    }
    // A reply held back for company, going out alone: split only when every reply is.
    bool heldSplit() const { return faults.splitReplies && faults.splitMnemonics.isEmpty(); }

    void forget(QTcpSocket *s)
    {
        for (auto it = connections.begin(); it != connections.end(); ++it) {
            if ((*it)->socket == s) {
                connections.erase(it);
                break;
            }
        }
        s->deleteLater();
    }

    void read(QTcpSocket *s)
    {
        // Everything that is there: readyRead does not come again while we are here.
        const QByteArray bytes = s->readAll();
        if (bytes.isEmpty())
            return;
        sim->d->addRecord(RecordEntry::Tcp, index, bytes);
        const auto keep = hold(s);
        for (char ch : bytes) {
            Connection *c = find(s);
            if (!c || c->closing)
                return; // closed by a fault or a relink half way through
            if (ch == '\r' || ch == '\n') {
                const QByteArray line = std::exchange(c->line, {});
                const bool skipped = std::exchange(c->discarding, false);
                if (!line.isEmpty() && !skipped)
                    command(*c, line);
                continue;
            }
            if (c->discarding)
                continue;
            if (c->line.size() >= kMaxLine) {
                c->line.clear();
                c->discarding = true;
                continue;
            }
            c->line += ch;
        }
    }

    void command(Connection &c, const QByteArray &line)
    {
        CommandOutcome r = execute(state, config, line);
        ++c.commands;
        if (r.understood && !r.reply.isEmpty() && !faults.silentMnemonics.contains(QString::fromLatin1(r.mnemonic))) {
            overrideValue(line, r.mnemonic, r.reply);
            reply(c, r.reply, splits(r.mnemonic));
        }
        if (r.relink) {
            c.closing = true;
            flushHeld(c);
            applyPendingNetwork();
            c.queue.push_back({ {}, now() + faults.replyDelayMs, 0, Chunk::Relink });
            pump(c);
            return;
        }
        if (faults.closeAfterCommands >= 0 && c.commands >= faults.closeAfterCommands) {
            c.closing = true;
            flushHeld(c);
            c.queue.push_back({ {}, now() + faults.replyDelayMs, 0, Chunk::Close });
            pump(c);
        }
    }

    // A reply held back for company goes out alone before the connection ends.
    void flushHeld(Connection &c)
    {
        if (!c.held.isEmpty())
            enqueueWrite(c, std::exchange(c.held, {}), heldSplit());
    }

    void reply(Connection &c, QByteArray text, bool split)
    {
        if (!faults.omitCrLf)
            text += "\r\n";
        if (faults.coalesceReplies) {
            if (c.held.isEmpty()) {
                c.held = text;
                c.flushTimer->start(sim->d->o.coalesceFlushMs);
                return;
            }
            c.flushTimer->stop();
            text = std::exchange(c.held, {}) + text;
        }
        enqueueWrite(c, text, split);
    }

    void enqueueWrite(Connection &c, const QByteArray &text, bool split)
    {
        const qint64 at = now() + faults.replyDelayMs;
        if (split && text.size() > 1) {
            const qsizetype cut
                = faults.splitAt > 0 ? std::min(qsizetype(faults.splitAt), text.size() - 1) : text.size() / 2;
            const int gap = faults.splitGapMs >= 0 ? faults.splitGapMs : sim->d->o.splitGapMs;
            c.queue.push_back({ text.left(cut), at, 0, Chunk::Write });
            // At least 1 ms: a gap of 0 means "no gap" to the pump.
            c.queue.push_back({ text.mid(cut), at, std::max(gap, 1), Chunk::Write });
        } else {
            c.queue.push_back({ text, at, 0, Chunk::Write });
        }
        pump(c);
    }

    void pump(Connection &c)
    {
        QPointer<QTcpSocket> s = c.socket;
        while (!c.queue.empty()) {
            const Chunk &k = c.queue.front();
            const qint64 due = std::max(k.readyAt, k.gapMs ? c.lastWrite + k.gapMs : 0);
            const qint64 t = now();
            if (t < due) {
                c.pumpTimer->start(int(due - t));
                return;
            }
            const Chunk chunk = k;
            c.queue.pop_front();
            switch (chunk.action) {
            case Chunk::Write:
                c.socket->write(chunk.data);
                c.socket->flush();
                // The flush may have met a reset and ended the connection.
                if (!s || !find(s))
                    return;
                c.lastWrite = now();
                break;
            case Chunk::Close:
                c.socket->disconnectFromHost(); // after what is still queued in the socket
                return;
            case Chunk::Relink: relink(); return;
            }
        }
    }

    void applyPendingNetwork()
    {
        DeviceState::Pending p = std::exchange(state.pending, {});
        if (p.mode >= 0)
            config.ipMode = p.mode == 1 ? discovery::IpModeStatic : discovery::IpModeDhcp;
        // No DHCP server here: a controller in DHCP mode keeps its address.
        if (config.ipMode == discovery::IpModeStatic) {
            if (!p.ip.isNull())
                config.ip = p.ip;
            if (!p.mask.isNull())
                config.subnetMask = p.mask;
            if (!p.gateway.isNull())
                config.gateway = p.gateway;
        }
    }

    // The interface restarts: connections end, the port opens at the
    // (possibly new) address.
    void relink()
    {
        dropConnections(false);
        server.close();
        relisten();
    }

    void reboot()
    {
        dropConnections(true);
        server.close();
        rebooting = true;
        rebootTimer.start(sim->d->o.rebootMs);
    }
};

Controller::Controller(Simulator *sim, int index, const ControllerConfig &config)
    : QObject(sim)
    , d(std::make_unique<Private>(this, sim, index, config))
{
    connect(&d->server, &QTcpServer::newConnection, this, [this] { d->accept(); });
    connect(&d->rebootTimer, &QTimer::timeout, this, [this] {
        d->rebooting = false;
        d->relisten();
        emit rebooted();
    });
}

Controller::~Controller() = default;

int Controller::index() const
{
    return d->index;
}
ControllerConfig Controller::config() const
{
    return d->config;
}

void Controller::setConfig(const ControllerConfig &config)
{
    const bool moved = config.ip != d->config.ip;
    d->config = config;
    if (moved)
        d->relink();
}

Faults Controller::faults() const
{
    return d->faults;
}

void Controller::setFaults(const Faults &faults)
{
    d->faults = faults;
    d->relisten();
    const auto connections = d->connections; // held: a write may end one
    for (const auto &c : connections) {
        if (!faults.coalesceReplies && !c->held.isEmpty())
            d->enqueueWrite(*c, std::exchange(c->held, {}), d->heldSplit());
        c->unaskedTimer->stop();
        d->sendUnasked(*c);
    }
}

bool Controller::rebooting() const
{
    return d->rebooting;
}
int Controller::power() const
{
    return d->state.power;
}
int Controller::unitNumber() const
{
    return d->state.unitNumber;
}
int Controller::bypass() const
{
    return d->state.wall.bypass;
}
int Controller::bezelOn() const
{
    return d->state.wall.bezelOn;
}
int Controller::bezelH(int output) const
{
    return output >= 1 && output <= 4 ? d->state.wall.bezelH[output - 1] : -1;
}
int Controller::bezelV(int output) const
{
    return output >= 1 && output <= 4 ? d->state.wall.bezelV[output - 1] : -1;
}
int Controller::wallPreset() const
{
    return d->state.wall.wallPreset;
}
QList<int> Controller::layout() const
{
    return d->state.lastLayoutArgs;
}
int Controller::windowOffset(int edge) const
{
    return edge >= 0 && edge < 16 ? d->state.wall.window[edge] : 0;
}
int Controller::resolution() const
{
    return d->state.resolution;
}
int Controller::mute() const
{
    return d->state.mute;
}
int Controller::connectionCount() const
{
    return int(d->connections.size());
}
void Controller::factoryReset()
{
    d->state = DeviceState {};
}
const DeviceState &Controller::state() const
{
    return d->state;
}
void Controller::setState(const DeviceState &state)
{
    d->state = state;
}
bool Controller::listening() const
{
    return d->server.isListening();
}

int Controller::osd(const QString &mnemonic) const
{
    const DeviceState &s = d->state;
    if (mnemonic == QLatin1String("SOSDD"))
        return s.osdDisplay;
    if (mnemonic == QLatin1String("SOSDT"))
        return s.osdTimeout;
    if (mnemonic == QLatin1String("SOSDH"))
        return s.osdH;
    if (mnemonic == QLatin1String("SOSDV"))
        return s.osdV;
    if (mnemonic == QLatin1String("SOSDG"))
        return s.osdGain;
    return -1;
}

int Controller::image(const QString &family, int output) const
{
    static const QStringList families { QStringLiteral("BRI"), QStringLiteral("CON"), QStringLiteral("SAT"),
        QStringLiteral("HUE") };
    const qsizetype f = families.indexOf(family);
    if (f < 0 || output < 1 || output > 4)
        return -1;
    return d->state.image[f][output - 1];
}

// ---------------------------------------------------------------- both sides

Controller *Simulator::addController(const ControllerConfig &config, QString *error)
{
    if (!inPrivateNetwork() && !config.ip.isLoopback()) {
        if (error)
            *error = QStringLiteral("outside scripts/netns controllers live on loopback, not %1")
                         .arg(config.ip.toString());
        return nullptr;
    }
    auto *c = new Controller(this, int(d->controllers.size()), config);
    const bool autoPort = d->o.controlPort == 0;
    QString why;
    bool ok = c->d->listen(d->controlPort, &why); // 0 the first time: system-chosen
    if (autoPort && d->controllers.isEmpty() && ok)
        d->controlPort = c->d->server.serverPort();
    // An auto port taken on this address: move every controller to a port
    // free on all of them.
    for (int attempt = 0; !ok && autoPort && attempt < kPortAttempts; ++attempt) {
        if (!c->d->listen(0, &why))
            break;
        const quint16 port = c->d->server.serverPort();
        ok = true;
        for (Controller *other : std::as_const(d->controllers)) {
            if (other->d->server.isListening() && !other->d->listen(port, &why)) {
                ok = false;
                break;
            }
        }
        if (ok)
            d->controlPort = port;
    }
    if (!ok) {
        if (error)
            *error = why;
        delete c;
        return nullptr;
    }
    d->controllers.append(c);
    return c;
}

bool Simulator::addControllers(int count, const QHostAddress &first, QString *error)
{
    const int base = this->count();
    for (int i = 0; i < count; ++i) {
        const QHostAddress ip = controllerAddress(first, i);
        if (!addController(defaultConfig(base + i, ip), error))
            return false;
    }
    return true;
}

void Simulator::Private::readDatagrams()
{
    while (udp.hasPendingDatagrams()) {
        const QNetworkDatagram dg = udp.receiveDatagram(8192);
        const QByteArray bytes = dg.data();
        discovery::Frame frame;
        const bool valid
            = !bytes.isEmpty() && discovery::parseFrame(bytesOf(bytes), frame) == discovery::FrameError::None;
        if (!valid) {
            addRecord(RecordEntry::Udp, -1, bytes);
            continue;
        }
        if (frame.opcode == discovery::OpSearch) {
            const quint64 from = quint64(dg.senderAddress().toIPv4Address()) << 16 | quint64(dg.senderPort());
            const qint64 t = clock.elapsed();
            const auto last = lastSearch.constFind(from);
            const bool secondCopy = last != lastSearch.cend() && t - *last < o.searchCopyWindowMs;
            if (!secondCopy)
                lastSearch.insert(from, t);
            // A controller hears the searches that reach the network its
            // address is on, and answers there; a search that came through
            // loopback (sent to a local address) reaches all of them.
            QHash<quint32, int> homes; // address -> adapter holding it
            const int arrivedOn = int(dg.interfaceIndex());
            bool overAdapter = false;
            for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
                if (i.flags() & QNetworkInterface::IsLoopBack)
                    continue;
                overAdapter = overAdapter || i.index() == arrivedOn;
                for (const QNetworkAddressEntry &e : i.addressEntries())
                    if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
                        homes.insert(e.ip().toIPv4Address(), i.index());
            }
            int heard = 0;
            for (Controller *c : std::as_const(controllers)) {
                if (c->d->rebooting)
                    continue;
                int home = homes.value(c->d->config.ip.toIPv4Address(), 0);
                if (overAdapter && home != 0 && home != arrivedOn)
                    continue;
                ++heard;
                addRecord(RecordEntry::Udp, c->d->index, bytes);
                const Faults &f = c->d->faults;
                if (f.silentDiscovery || (secondCopy && !f.answerBothSearchCopies))
                    continue;
                const QHostAddress to = o.replyToRequester ? dg.senderAddress() : o.replyAddress;
                // A unicast reply finds its way by itself.
                if (!to.isMulticast() && to != QHostAddress::Broadcast)
                    home = 0;
                QByteArray reply = c->deviceReply();
                if (f.replyDelayMs > 0) {
                    QTimer::singleShot(
                        f.replyDelayMs, q, [this, reply, to, home] { sendDatagram(reply, to, o.replyPort, home); });
                } else {
                    sendDatagram(reply, to, o.replyPort, home);
                }
            }
            if (heard == 0)
                addRecord(RecordEntry::Udp, -1, bytes);
            continue;
        }
        if (frame.opcode != discovery::OpNetworkSettings && frame.opcode != discovery::OpReboot) {
            addRecord(RecordEntry::Udp, -1, bytes);
            continue;
        }
        // The first item names the target.
        Controller *target = nullptr;
        if (!frame.list.empty() && frame.list.front().type == discovery::ItemMac
            && frame.list.front().value.size() == 6) {
            for (Controller *c : std::as_const(controllers)) {
                if (!c->d->rebooting
                    && std::equal(c->d->config.mac.begin(), c->d->config.mac.end(), frame.list.front().value.begin())) {
                    target = c;
                    break;
                }
            }
        }
        addRecord(RecordEntry::Udp, target ? target->d->index : -1, bytes);
        if (!target)
            continue;
        if (frame.opcode == discovery::OpReboot) {
            target->d->reboot();
            continue;
        }
        target->applyNetworkItems(frame);
    }
}

void Controller::applyNetworkItems(const discovery::Frame &frame)
{
    ControllerConfig c = d->config;
    for (const discovery::Item &item : frame.list) {
        const auto v = item.value;
        switch (item.type) {
        case discovery::ItemIpMode:
            if (v.size() >= 1 && v[0] <= 1)
                c.ipMode = v[0];
            break;
        case discovery::ItemIpAddress:
            if (v.size() == 4)
                c.ip = addressOf(v);
            break;
        case discovery::ItemSubnetMask:
            if (v.size() == 4)
                c.subnetMask = addressOf(v);
            break;
        case discovery::ItemGateway:
            if (v.size() == 4)
                c.gateway = addressOf(v);
            break;
        case discovery::ItemDns:
            if (v.size() == 4)
                c.dns = addressOf(v);
            break;
        case discovery::ItemWebPort:
            if (v.size() == 2)
                c.webPort = quint16(discovery::readLittleEndian(v, 0, 2));
            break;
        case discovery::ItemTelnetPort:
            if (v.size() == 2)
                c.telnetPort = quint16(discovery::readLittleEndian(v, 0, 2));
            break;
        default: break;
        }
    }
    setConfig(c);
}

bool buildDeviceReply(const ControllerConfig &c, const Faults &faults, QByteArray &out)
{
    discovery::FrameBuilder b(discovery::OpReply);
    const std::string name = faults.foreignProductName ? "ZARN-08QM" : c.productName.toLatin1().toStdString();
    bool fits = b.add(discovery::ItemProductId, bytesOf(c.productId));
    fits = b.add(discovery::ItemMac, c.mac) && fits;
    fits = b.add(discovery::ItemIpAddress, octets(c.ip)) && fits;
    fits = b.add(discovery::ItemSubnetMask, octets(c.subnetMask)) && fits;
    fits = b.add(discovery::ItemGateway, octets(c.gateway)) && fits;
    fits = b.add(discovery::ItemDns, octets(c.dns)) && fits;
    fits = b.addU8(discovery::ItemIpMode, std::uint8_t(c.ipMode)) && fits;
    fits = b.addU16(discovery::ItemWebPort, c.webPort) && fits;
    fits = b.addU16(discovery::ItemTelnetPort, c.telnetPort) && fits;
    fits = b.addText(discovery::ItemSerial, c.serialNumber.toLatin1().toStdString()) && fits;
    fits = b.addText(discovery::ItemFirmware, c.firmwareVersion.toLatin1().toStdString()) && fits;
    fits = b.addText(discovery::ItemHardware, c.hardwareVersion.toLatin1().toStdString()) && fits;
    fits = b.addText(discovery::ItemProductName, name) && fits;
    fits = b.addText(discovery::ItemDescription, c.description.toLatin1().toStdString()) && fits;
    const discovery::Bytes f = b.frame();
    out = QByteArray(reinterpret_cast<const char *>(f.data()), qsizetype(f.size()));
    const qsizetype n = out.size();
    if (faults.badCheck)
        out[n - 2] = char(out[n - 2] ^ 0x5A);
    if (faults.swappedCheck)
        std::swap(out[n - 2], out[n - 1]);
    return fits;
}

QByteArray Controller::deviceReply() const
{
    QByteArray out;
    buildDeviceReply(d->config, d->faults, out);
    return out;
}

} // namespace sim
