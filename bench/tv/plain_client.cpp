// The yardstick for the wall tool's Refresh: the same exchanges done by the
// plainest client there is, blocking POSIX sockets in a process of its own.
//   tv-plain-client HOST PORT RUNS [--step] (--file FILE | COMMAND...)
// Each run writes every command + CR LF and reads until CR LF, in order,
// on one connection. Prints "run I US" per run and "median US" at the end.
// --step waits for a line on stdin before each run (stops at end of input),
// so a caller can take turns with it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kReplyTimeoutMs = 3000;

[[noreturn]] void die(const std::string &why)
{
    std::fprintf(stderr, "tv-plain-client: %s\n", why.c_str());
    std::exit(1);
}

int usage()
{
    std::fprintf(stderr, "usage: tv-plain-client HOST PORT RUNS [--step] (--file FILE | COMMAND...)\n");
    return 2;
}

bool writeAll(int fd, const std::string &data)
{
    for (std::size_t at = 0; at < data.size();) {
        const ssize_t n = ::send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += std::size_t(n);
    }
    return true;
}

// Reads until `buffer` holds a CR LF, then drops that line from it (what
// follows stays for the next exchange).
bool readLine(int fd, std::string &buffer)
{
    for (;;) {
        const std::size_t end = buffer.find("\r\n");
        if (end != std::string::npos) {
            buffer.erase(0, end + 2);
            return true;
        }
        pollfd p { fd, POLLIN, 0 };
        const int ready = ::poll(&p, 1, kReplyTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer.append(chunk, std::size_t(n));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5)
        return usage();
    const char *host = argv[1];
    char *end = nullptr;
    const long port = std::strtol(argv[2], &end, 10);
    if (*end || port < 1 || port > 65535)
        return usage();
    const long runs = std::strtol(argv[3], &end, 10);
    if (*end || runs < 1)
        return usage();

    bool step = false;
    std::vector<std::string> commands;
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--step") {
            step = true;
        } else if (a == "--file" && i + 1 < argc) {
            std::ifstream f(argv[++i]);
            if (!f)
                die(std::string("cannot read ") + argv[i]);
            for (std::string line; std::getline(f, line);) {
                while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                    line.pop_back();
                if (!line.empty())
                    commands.push_back(line);
            }
        } else {
            commands.push_back(a);
        }
    }
    if (commands.empty())
        return usage();

    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    if (::inet_pton(AF_INET, host, &to.sin_addr) != 1)
        die(std::string("not an IPv4 address: ") + host);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0)
        die(std::string("cannot connect: ") + std::strerror(errno));
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    std::vector<std::string> lines;
    for (const std::string &c : commands)
        lines.push_back(c + "\r\n");
    std::string buffer;
    std::vector<double> us;
    for (long run = 0; run < runs; ++run) {
        if (step) {
            std::string go;
            if (!std::getline(std::cin, go))
                break;
        }
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!writeAll(fd, lines[i]))
                die("cannot send " + commands[i]);
            if (!readLine(fd, buffer))
                die("no reply to " + commands[i]);
        }
        const double t = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        us.push_back(t);
        std::printf("run %ld %.1f\n", run, t);
        std::fflush(stdout);
    }
    ::close(fd);
    if (us.empty())
        return 1;
    std::sort(us.begin(), us.end());
    std::printf("median %.1f\n", us[us.size() / 2]);
    return 0;
}
