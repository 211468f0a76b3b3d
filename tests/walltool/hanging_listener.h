// A TCP listener on loopback that never accepts, its queue full: a connect
// to it hangs until the connecting side gives up.
#pragma once

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class HangingListener {
public:
    HangingListener() = default;
    HangingListener(const HangingListener &) = delete;
    HangingListener &operator=(const HangingListener &) = delete;
    ~HangingListener()
    {
        m_fill.clear();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Bound to `address` (a loopback IPv4 address) on a free port; with
    // `listening` false nothing listens there and a connect is refused.
    bool open(const QHostAddress &address, bool listening = true)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0)
            return false;
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(address.toIPv4Address());
        socklen_t len = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return false;
        m_port = ntohs(a.sin_port);
        if (!listening)
            return true;
        if (::listen(m_fd, 0) != 0)
            return false;
        for (int i = 0; i < 3; ++i) {
            m_fill.push_back(std::make_unique<QTcpSocket>());
            m_fill.back()->connectToHost(address, m_port);
        }
        return QTest::qWaitFor(
            [this] {
                return std::any_of(m_fill.begin(), m_fill.end(),
                    [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; });
            },
            5000);
    }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    std::vector<std::unique_ptr<QTcpSocket>> m_fill;
};
