// A controller gone wrong, for the wall tool's flood benchmarks: it sends
// text without CR LF as fast as the peer takes it, on each connection in turn;
// with --lines, short unasked lines instead (status replies and stray text,
// each ended by CR LF): the most entries a traffic record can be given.
//   tv-flood-device HOST SECONDS [--lines]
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
    const bool lines = argc == 4 && std::strcmp(argv[3], "--lines") == 0;
    if (argc != 3 && !lines) {
        std::fprintf(stderr, "usage: tv-flood-device HOST SECONDS [--lines]\n");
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
    std::size_t size = sizeof block;
    std::memset(block, 'x', size);
    if (lines) {
        static const char pattern[] = "POWE001\r\nok\r\nMODN002\r\nstatus: fine\r\n";
        constexpr std::size_t n = sizeof pattern - 1;
        size = sizeof block / n * n; // whole lines only
        for (std::size_t at = 0; at < size; at += n)
            std::memcpy(block + at, pattern, n);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    long long sent = 0;
    while (std::chrono::steady_clock::now() < end) {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0)
            return 1;
        // A short send resumes where it stopped, so no line is broken.
        for (std::size_t at = 0; std::chrono::steady_clock::now() < end; at %= size) {
            const ssize_t n = ::send(peer, block + at, size - at, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            at += std::size_t(n);
            sent += n;
        }
        ::close(peer);
    }
    std::fprintf(stderr, "tv-flood-device: sent %lld bytes\n", sent);
    return 0;
}
