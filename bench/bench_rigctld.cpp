// A rigctld client for bench/rigctld.sh (it checks nothing):
//
//   bench_rigctld rtt PORT N       N round trips of "f" on 127.0.0.1:PORT;
//                                  prints the median and the 99th
//                                  percentile in microseconds
//   bench_rigctld logger PORT S    asks "f" once a second for S seconds, as
//                                  a logger does
//   bench_rigctld pollers PORT S   8 clients, each asking "f" 10 times a
//                                  second for S seconds; prints the median
//                                  and the longest round trip in
//                                  microseconds
//   bench_rigctld line PORT N LOG  N channel sets ("E"), each timed until
//                                  the receiver-sim writing LOG has heard
//                                  it; prints the median and the longest
//                                  in milliseconds
//   bench_rigctld flood PORT S     one client sending channel sets ("E 20",
//                                  "E 21" in turn) as fast as the server
//                                  takes them, for S seconds
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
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

using reloj = std::chrono::steady_clock;

double Micros(reloj::time_point a) {
    return std::chrono::duration<double, std::micro>(reloj::now() - a).count();
}

// How many times needle stands in the file at ruta.
size_t Veces(const char* ruta, const std::string& needle) {
    std::ifstream f(ruta);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
        n++;
    return n;
}

int Pollers(int port, int segundos) {
    std::mutex m;
    std::vector<double> us;
    std::vector<std::thread> hilos;
    for (int k = 0; k < 8; k++)
        hilos.emplace_back([&, k] {
            const int fd = Conectar(port);
            std::this_thread::sleep_for(std::chrono::milliseconds(12 * k));
            auto siguiente = reloj::now();
            for (int i = 0; i < segundos * 10; i++) {
                const auto a = reloj::now();
                Preguntar(fd);
                const double t = Micros(a);
                {
                    std::lock_guard<std::mutex> l(m);
                    us.push_back(t);
                }
                siguiente += std::chrono::milliseconds(100);
                std::this_thread::sleep_until(siguiente);
            }
            close(fd);
        });
    for (std::thread& h : hilos)
        h.join();
    std::sort(us.begin(), us.end());
    printf("%.1f %.1f\n", us[us.size() / 2], us.back());
    return 0;
}

int Linea(int port, int n, const char* log) {
    const int fd = Conectar(port);
    std::vector<double> ms;
    for (int i = 0; i < n; i++) {
        const int canal = 20 + i % 2;
        const std::string oido = "<- ncanal=" + std::to_string(canal) + "\n";
        const size_t antes = Veces(log, oido);
        const std::string orden = "E " + std::to_string(canal) + "\n";
        const auto a = reloj::now();
        if (send(fd, orden.data(), orden.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(orden.size()))
            return 1;
        while (Veces(log, oido) == antes && Micros(a) < 5e6)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        ms.push_back(Micros(a) / 1000.0);
        char c = 0;
        while (c != '\n' && recv(fd, &c, 1, 0) == 1) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    std::sort(ms.begin(), ms.end());
    printf("%.1f %.1f\n", ms[ms.size() / 2], ms.back());
    close(fd);
    return 0;
}

int Flood(int port, int segundos) {
    const int fd = Conectar(port);
    std::string rafaga;
    for (int i = 0; i < 2000; i++)
        rafaga += i % 2 == 0 ? "E 20\n" : "E 21\n";
    size_t enviado = 0;
    const auto fin = reloj::now() + std::chrono::seconds(segundos);
    while (reloj::now() < fin) {
        pollfd p = {fd, POLLIN | POLLOUT, 0};
        if (poll(&p, 1, 20) < 0 && errno != EINTR)
            return 1;
        if ((p.revents & POLLOUT) != 0) {
            const ssize_t n = send(fd, rafaga.data() + enviado, rafaga.size() - enviado,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            // The burst starts again once it has all gone: the flood never ends.
            enviado = n > 0 ? (enviado + static_cast<size_t>(n)) % rafaga.size() : enviado;
        }
        if ((p.revents & (POLLIN | POLLHUP)) != 0) {
            char buf[4096];
            if (recv(fd, buf, sizeof buf, MSG_DONTWAIT) == 0) {
                fprintf(stderr, "bench_rigctld: the server closed\n");
                return 1;
            }
        }
    }
    close(fd);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 5 && std::string(argv[1]) == "line")
        return Linea(atoi(argv[2]), atoi(argv[3]), argv[4]);
    if (argc != 4) {
        fprintf(stderr, "usage: bench_rigctld rtt|logger|pollers|flood PORT N, line PORT N LOG\n");
        return 2;
    }
    if (std::string(argv[1]) == "pollers")
        return Pollers(atoi(argv[2]), atoi(argv[3]));
    if (std::string(argv[1]) == "flood")
        return Flood(atoi(argv[2]), atoi(argv[3]));
    const std::string modo = argv[1];
    const int port = atoi(argv[2]);
    const int n = atoi(argv[3]);
    const int fd = Conectar(port);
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
