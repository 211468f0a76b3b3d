// A controller gone wrong, for the wall tool's flood benchmark: it sends
// text without CR LF as fast as the peer takes it, on each connection in turn.
//   tv-flood-device HOST SECONDS
// Prints "port N" once listening (on a system-chosen port of HOST).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tv-flood-device HOST SECONDS\n");
        return 2;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at {};
    at.sin_family = AF_INET;
    if (::inet_pton(AF_INET, argv[1], &at.sin_addr) != 1 || listener < 0
        || ::bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 || ::listen(listener, 1) != 0) {
        std::perror("tv-flood-device");
        return 1;
    }
    socklen_t len = sizeof at;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&at), &len);
    std::printf("port %d\n", ntohs(at.sin_port));
    std::fflush(stdout);
    static char block[64 * 1024];
    std::memset(block, 'x', sizeof block);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    long long sent = 0;
    while (std::chrono::steady_clock::now() < end) {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0)
            return 1;
        while (std::chrono::steady_clock::now() < end) {
            const ssize_t n = ::send(peer, block, sizeof block, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        ::close(peer);
    }
    std::fprintf(stderr, "tv-flood-device: sent %lld bytes\n", sent);
    return 0;
}
