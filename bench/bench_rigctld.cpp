// A rigctld client for bench/rigctld.sh (it checks nothing):
//
//   bench_rigctld rtt PORT N       N round trips of "f" on 127.0.0.1:PORT;
//                                  prints the median and the 99th
//                                  percentile in microseconds
//   bench_rigctld logger PORT S    asks "f" once a second for S seconds, as
//                                  a logger does
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int Conectar(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int uno = 1;
    if (fd < 0 || setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        fprintf(stderr, "bench_rigctld: 127.0.0.1:%d: %s\n", port, strerror(errno));
        exit(1);
    }
    return fd;
}

// One "f" and its answer line.
void Preguntar(int fd) {
    if (send(fd, "f\n", 2, MSG_NOSIGNAL) != 2) {
        fprintf(stderr, "bench_rigctld: send: %s\n", strerror(errno));
        exit(1);
    }
    char c = 0;
    while (c != '\n') {
        const ssize_t r = recv(fd, &c, 1, 0);
        if (r == 1)
            continue;
        if (r < 0 && errno == EINTR)
            continue;
        fprintf(stderr, "bench_rigctld: the server closed or failed\n");
        exit(1);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 4) {
        fprintf(stderr, "usage: bench_rigctld rtt|logger PORT N\n");
        return 2;
    }
    const std::string modo = argv[1];
    const int port = atoi(argv[2]);
    const int n = atoi(argv[3]);
    const int fd = Conectar(port);
    using reloj = std::chrono::steady_clock;
    if (modo == "rtt") {
        std::vector<double> us;
        for (int i = 0; i < 20; i++) // the first answers warm both ends up
            Preguntar(fd);
        for (int i = 0; i < n; i++) {
            const auto a = reloj::now();
            Preguntar(fd);
            us.push_back(std::chrono::duration<double, std::micro>(reloj::now() - a).count());
        }
        std::sort(us.begin(), us.end());
        printf("%.1f %.1f\n", us[us.size() / 2], us[(us.size() * 99) / 100]);
    } else {
        for (int i = 0; i < n; i++) {
            Preguntar(fd);
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    close(fd);
    return 0;
}
