// Holds a UDP port for a system test, as another program would, for as long
// as the test needs it: binds ADDRESS:PORT, prints "udp-hold: ready" and
// waits until it is killed.
//   udp-hold ADDRESS PORT
// The port is bound with SO_REUSEADDR and SO_REUSEPORT, the most a program
// can do to share it: a ZARN that asked to share would get in beside it,
// only one that refuses sharing is kept out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: udp-hold ADDRESS PORT\n");
        return 2;
    }
    sockaddr_in at {};
    at.sin_family = AF_INET;
    char *end = nullptr;
    const long port = std::strtol(argv[2], &end, 10);
    if (inet_pton(AF_INET, argv[1], &at.sin_addr) != 1 || *end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "udp-hold: not an IPv4 address and port: %s %s\n", argv[1], argv[2]);
        return 2;
    }
    at.sin_port = htons(static_cast<unsigned short>(port));
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    if (s < 0 || setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0
        || bind(s, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0) {
        std::perror("udp-hold");
        return 1;
    }
    std::printf("udp-hold: ready\n");
    std::fflush(stdout);
    for (;;)
        pause();
}
