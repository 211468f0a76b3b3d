// Figures for zarn-sim as the programs meet it: the zarn-sim program on
// loopback, this plain socket client in another process.
#include "discovery_protocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

namespace {

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

[[noreturn]] void die(const char *why)
{
    std::fprintf(stderr, "bench_sim: %s\n", why);
    std::exit(1);
}

// One command, one CR LF-ended reply.
bool exchange(QTcpSocket &s, const QByteArray &command, QByteArray &reply)
{
    s.write(command);
    reply.clear();
    while (!reply.endsWith("\r\n")) {
        if (!s.bytesAvailable() && !s.waitForReadyRead(2000))
            return false;
        reply += s.readAll();
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool netns = argc == 3 && QByteArray(argv[1]) == "--netns";
    if (argc != 2 && !netns)
        die("usage: bench_sim [--netns] PATH-TO-zarn-sim");
    const QString program = QString::fromLocal8Bit(argv[argc - 1]);
    if (netns && qEnvironmentVariable("TESSELLAN_NETNS") != QLatin1String("1"))
        die("--netns runs inside scripts/netns only");

    // Loopback: unicast replies to us. Private network: the real ports, the
    // group, and a search sent as both copies, as the discovery service does.
    const QHostAddress group(QString::fromLatin1(discovery::kGroupAddress));
    QUdpSocket receiver;
    if (netns) {
        if (!receiver.bind(QHostAddress::AnyIPv4, discovery::kReplyPort, QAbstractSocket::DontShareAddress)
            || !receiver.joinMulticastGroup(group))
            die("cannot bind the receiver");
    } else if (!receiver.bind(QHostAddress::LocalHost, 0)) {
        die("cannot bind the receiver");
    }
    receiver.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 2 << 20);

    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args { QStringLiteral("--devices"), QStringLiteral("255") };
    if (!netns)
        args << QStringLiteral("--loopback") << QString::number(receiver.localPort());
    sim.start(program, args);
    if (!sim.waitForStarted() || !sim.waitForReadyRead(5000))
        die("zarn-sim did not start");
    const QString ready = QString::fromLatin1(sim.readLine());
    const auto m
        = QRegularExpression(QStringLiteral("first=([0-9.]+) discovery=([0-9.]+):(\\d+) control=(\\d+)")).match(ready);
    if (!m.hasMatch())
        die("zarn-sim did not report its ports");
    const QHostAddress firstController(m.captured(1));
    const quint16 discoveryPort = quint16(m.captured(3).toUInt());
    const quint16 controlPort = quint16(m.captured(4).toUInt());
    const char *where = netns ? "private network, broadcast + multicast copies" : "loopback";

    // 255 replies to one search.
    const discovery::Bytes req = discovery::searchRequest();
    const QByteArray search(reinterpret_cast<const char *>(req.data()), qsizetype(req.size()));
    // Both copies from one socket, as one search sends them.
    QUdpSocket sender;
    if (netns) {
        sender.bind(QHostAddress::AnyIPv4, 0);
        sender.setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
    }
    std::vector<double> burstMs;
    int complete = 0, extra = 0;
    const int runs = 20;
    for (int run = 0; run < runs; ++run) {
        QThread::msleep(300); // past the window in which a search counts as the other copy
        while (receiver.hasPendingDatagrams())
            receiver.receiveDatagram();
        std::set<std::string> seen;
        int valid = 0;
        QElapsedTimer t;
        t.start();
        if (netns) {
            sender.writeDatagram(search, QHostAddress::Broadcast, discovery::kRequestPort);
            sender.writeDatagram(search, group, discovery::kRequestPort);
        } else {
            sender.writeDatagram(search, QHostAddress::LocalHost, discoveryPort);
        }
        double last = 0;
        while (valid < 255 && t.elapsed() < 3000) {
            if (!receiver.hasPendingDatagrams() && !receiver.waitForReadyRead(3000))
                break;
            while (receiver.hasPendingDatagrams()) {
                const QByteArray d = receiver.receiveDatagram().data();
                discovery::DeviceRecord r;
                if (discovery::decodeReply(
                        { reinterpret_cast<const std::uint8_t *>(d.constData()), std::size_t(d.size()) }, {}, r)
                        == discovery::DecodeResult::Valid
                    && seen.insert(r.macText).second)
                    ++valid;
            }
            last = double(t.nsecsElapsed()) / 1e6;
        }
        if (valid == 255)
            ++complete;
        burstMs.push_back(last);
        // One reply per controller and search: nothing more may follow.
        while (receiver.waitForReadyRead(50)) {
            while (receiver.hasPendingDatagrams()) {
                receiver.receiveDatagram();
                ++extra;
            }
        }
    }
    std::printf("[%s]\n", where);
    std::printf("search burst, 255 controllers: %d/%d bursts complete, %d extra datagrams; last reply after "
                "median %.2f ms, max %.2f ms\n",
        complete, runs, extra, percentile(burstMs, 0.5), percentile(burstMs, 1.0));

    // Command round trips on one connection.
    QTcpSocket c;
    c.connectToHost(firstController, controlPort);
    if (!c.waitForConnected(2000))
        die("cannot connect to controller 0");
    c.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QByteArray reply;
    std::vector<double> rtt;
    const int exchanges = 5000;
    for (int i = 0; i < exchanges; ++i) {
        QElapsedTimer t;
        t.start();
        if (!exchange(c, "RPOW\r\n", reply) || reply != "POWE001\r\n")
            die("bad RPOW reply");
        rtt.push_back(double(t.nsecsElapsed()) / 1e3);
    }
    std::printf("command round trip (RPOW, %d in a row): median %.1f us, p99 %.1f us\n", exchanges,
        percentile(rtt, 0.5), percentile(rtt, 0.99));

    const QList<QByteArray> refresh { "RPOW", "RMDN", "RBY", "RBEZ", "RVER", "RIPM", "RLINK", "RCBH 1", "RCBH 2",
        "RCBH 3", "RCBH 4", "RCBV 1", "RCBV 2", "RCBV 3", "RCBV 4", "RRES", "ROSDD", "ROSDT", "ROSDH", "ROSDV", "ROSDG",
        "RMUTE" };
    std::vector<double> refreshMs;
    for (int run = 0; run < 200; ++run) {
        QElapsedTimer t;
        t.start();
        for (const QByteArray &cmd : refresh) {
            if (!exchange(c, cmd + "\r\n", reply))
                die("no reply during the refresh sequence");
        }
        refreshMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("refresh sequence (%lld exchanges, 200 runs): median %.2f ms, max %.2f ms\n",
        static_cast<long long>(refresh.size()), percentile(refreshMs, 0.5), percentile(refreshMs, 1.0));

    sim.terminate();
    sim.waitForFinished(3000);
    return complete == runs && extra == 0 ? 0 : 1;
}
