// How soon the running program answers, as figures to read (it checks
// nothing), for bench/loop.sh. It plays the receiver itself on a
// pseudo-terminal, so that it knows when each byte of the program's commands
// arrives, and presses keys through XTEST on a private Xvfb:
//
//   - a key to the line at rest: from the key's press (a tap as short as
//     people's, = and - in turn, at random gaps that fall on every phase of
//     any tick) to the first byte of its command on the line;
//   - the same while 8 rigctld clients ask "f" ten times a second and one
//     floods channel sets (bench_rigctld pollers and flood);
//   - a report to a client's "f": from the receiver writing a new
//     "Canal="/"Frecuencia=" pair to a client, asking "f" every millisecond,
//     being given the new frequency;
//   - the program's wake-ups a second (context switches of all its threads)
//     during a scan whose seeks take 1.5 s each.
//
// Nothing here assumes how often the program looks at the window or reads
// the line: every figure is timed from outside.
//
// Usage: bench_loop BUILD_DIR [PRESSES] [SCAN_SECONDS]
//   BUILD_DIR holds kelvane_sdl, its assets and bench/bench_rigctld; the SDL
//   1.2 is the one the program finds (LD_LIBRARY_PATH chooses). PRESSES keys
//   and reports of each kind, default 30; SCAN_SECONDS, default 10.
//   Prints one figure a line: its name, a tab, its value.
#include "receptor.h"
#include "ts_child.h"
#include "ts_panel.h"
#include "ts_pty.h"
#include "ts_tempdir.h"
#include "ts_wait.h"
#include "ts_x11.h"
#include "ts_xvfb.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t kSeekUs = 1500000;   // a seek's time, as a real receiver takes
constexpr int64_t kStatusUs = 2000000; // the receiver's own report, when nothing asks
constexpr int kTapMs = 70;             // how long a person's tap holds a key
constexpr int kHeardMs = 5000;         // a command not on the line by then counts as lost

int64_t AhoraUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A line the program wrote, with the time its first byte arrived.
struct Oida {
    std::string texto;
    int64_t us;
};

// The receiver: the simulator's protocol on the master side of the pty.
struct Receptor {
    ts::Pty pty;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Oida> oidas;
    SimSession sesion = sim_start(SimFaults{});
    std::string parcial;
    int64_t empezada = -1; // first byte of the line in parcial
    std::string salida;    // bytes for the program the line has not taken yet
    std::vector<std::pair<int64_t, std::string>> retenidas; // a seek's answer and when it is due
    int64_t proximo_estado = 0;
    std::atomic<bool> parar{false};
    std::thread hilo;
};

void Escribir(Receptor& r) {
    while (!r.salida.empty()) {
        const ssize_t n = write(r.pty.master, r.salida.data(), r.salida.size());
        if (n <= 0)
            return;
        r.salida.erase(0, static_cast<size_t>(n));
    }
}

void Tomar(Receptor& r, const char* buf, size_t n, int64_t llegada) {
    for (size_t i = 0; i < n; i++) {
        if (r.empezada < 0)
            r.empezada = llegada;
        if (buf[i] != '\n') {
            r.parcial += buf[i];
            continue;
        }
        if (!r.parcial.empty() && r.parcial.back() == '\r')
            r.parcial.pop_back();
        r.oidas.push_back({r.parcial, r.empezada});
        r.parcial.clear();
        r.empezada = -1;
    }
    std::vector<SimEvent> eventos;
    sim_feed(r.sesion, buf, n, eventos);
    bool buscando = false;
    for (const SimEvent& e : eventos) {
        if (e.kind == SimEventKind::Received)
            buscando = e.text.compare(0, 6, "buscar") == 0;
        else if (e.kind == SimEventKind::Sent && buscando)
            r.retenidas.emplace_back(llegada + kSeekUs, e.wire);
        else if (e.kind == SimEventKind::Sent)
            r.salida += e.wire;
    }
}

void Servir(Receptor& r) {
    r.proximo_estado = AhoraUs() + kStatusUs;
    while (!r.parar) {
        int espera = 10;
        {
            std::lock_guard<std::mutex> l(r.mu);
            const int64_t ahora = AhoraUs();
            int64_t siguiente = r.proximo_estado;
            for (const auto& h : r.retenidas)
                siguiente = std::min(siguiente, h.first);
            espera = static_cast<int>(std::clamp<int64_t>((siguiente - ahora) / 1000, 0, 10));
        }
        pollfd p = {r.pty.master, POLLIN, 0};
        const int listos = poll(&p, 1, espera);
        std::lock_guard<std::mutex> l(r.mu);
        const int64_t ahora = AhoraUs();
        if (listos > 0 && (p.revents & POLLIN) != 0) {
            char buf[4096];
            const ssize_t n = read(r.pty.master, buf, sizeof buf);
            if (n > 0) {
                Tomar(r, buf, static_cast<size_t>(n), ahora);
                r.cv.notify_all();
            }
        }
        // A receiver busy with a seek says nothing of its own.
        if (ahora >= r.proximo_estado && r.retenidas.empty()) {
            std::vector<SimEvent> eventos;
            sim_status(r.sesion, eventos);
            for (const SimEvent& e : eventos)
                r.salida += e.wire;
        }
        if (ahora >= r.proximo_estado)
            r.proximo_estado = ahora + kStatusUs;
        for (size_t i = 0; i < r.retenidas.size();) {
            if (r.retenidas[i].first <= ahora) {
                r.salida += r.retenidas[i].second;
                r.retenidas.erase(r.retenidas.begin() + static_cast<long>(i));
            } else {
                i++;
            }
        }
        Escribir(r);
    }
}

// The receiver tuned to canal by hand: it says so at once. Returns when the
// pair was handed to the line.
int64_t Informar(Receptor& r, int canal) {
    std::lock_guard<std::mutex> l(r.mu);
    r.sesion.state.channel = canal;
    r.sesion.state.freq = sim_channel_freq(canal);
    std::vector<SimEvent> eventos;
    sim_status(r.sesion, eventos);
    for (const SimEvent& e : eventos)
        r.salida += e.wire;
    const int64_t t = AhoraUs();
    Escribir(r);
    return t;
}

// The first line after the desde'th that is texto, or -1 when none came by
// hasta.
int64_t Esperar(Receptor& r, size_t desde, const std::string& texto, int64_t hasta) {
    std::unique_lock<std::mutex> l(r.mu);
    for (;;) {
        for (size_t i = desde; i < r.oidas.size(); i++)
            if (r.oidas[i].texto == texto)
                return r.oidas[i].us;
        const int64_t ahora = AhoraUs();
        if (ahora >= hasta)
            return -1;
        r.cv.wait_for(l, std::chrono::microseconds(hasta - ahora));
    }
}

size_t Oidas(Receptor& r) {
    std::lock_guard<std::mutex> l(r.mu);
    return r.oidas.size();
}

size_t Cuantas(Receptor& r, size_t desde, const std::string& prefijo) {
    std::lock_guard<std::mutex> l(r.mu);
    size_t n = 0;
    for (size_t i = desde; i < r.oidas.size(); i++)
        n += r.oidas[i].texto.compare(0, prefijo.size(), prefijo) == 0 ? 1 : 0;
    return n;
}

// Context switches, voluntary and not, of every thread of pid.
long long Despertares(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(base.c_str());
    if (d == nullptr)
        return -1;
    long long total = 0;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream f(base + "/" + e->d_name + "/status");
        std::string linea;
        while (std::getline(f, linea)) {
            long long n = 0;
            if (std::sscanf(linea.c_str(), "voluntary_ctxt_switches: %lld", &n) == 1 ||
                std::sscanf(linea.c_str(), "nonvoluntary_ctxt_switches: %lld", &n) == 1)
                total += n;
        }
    }
    closedir(d);
    return total;
}

int PuertoLibre() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0;
    if (fd >= 0)
        close(fd);
    return ok ? ntohs(a.sin_port) : 0;
}

int Conectar(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int uno = 1;
    if (fd < 0 || setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// The server's answer to one "f", or "" when it gave none.
std::string PreguntarF(int fd) {
    if (send(fd, "f\n", 2, MSG_NOSIGNAL) != 2)
        return "";
    std::string linea;
    char c = 0;
    while (recv(fd, &c, 1, 0) == 1) {
        if (c == '\n')
            return linea;
        linea += c;
    }
    return "";
}

// Median, 95th percentile (nearest rank) and worst of v, in ms, with how
// many of the n tried never came.
void Cifras(const char* que, std::vector<double> v, int n) {
    std::sort(v.begin(), v.end());
    if (v.empty()) {
        printf("%s, median (ms)\tnone of %d came\n", que, n);
        return;
    }
    const size_t k = v.size();
    const size_t p95 = std::max<size_t>(1, (k * 95 + 99) / 100) - 1;
    printf("%s, median (ms)\t%.1f\n", que, v[(k - 1) / 2]);
    printf("%s, p95 (ms)\t%.1f\n", que, v[p95]);
    printf("%s, worst (ms)\t%.1f\n", que, v.back());
    if (static_cast<int>(k) < n)
        printf("%s, lost\t%d of %d\n", que, n - static_cast<int>(k), n);
    fflush(stdout);
}

struct Banco {
    Receptor& rx;
    ts::XConn& xc;
    ts::XWindow win;
    std::mt19937& azar;
};

void Pausa(Banco& b, int de_ms, int a_ms) {
    ts::sleep_ms(std::uniform_int_distribution<int>(de_ms, a_ms)(b.azar));
}

// n taps, = and - in turn; the times from each press to its command's first
// byte.
std::vector<double> Teclas(Banco& b, int n) {
    std::vector<double> ms;
    for (int i = 0; i < n; i++) {
        const bool sube = i % 2 == 0;
        const std::string orden = sube ? "volume+" : "volume-";
        const ts::XKeySym tecla = sube ? XK_equal : XK_minus;
        if (!ts::x_focus(b.xc, b.win)) {
            fprintf(stderr, "bench_loop: focus: %s\n", b.xc.error.c_str());
            break;
        }
        const size_t desde = Oidas(b.rx);
        const int64_t t0 = AhoraUs();
        if (!ts::x_key(b.xc, tecla, true)) {
            fprintf(stderr, "bench_loop: key: %s\n", b.xc.error.c_str());
            break;
        }
        int64_t oida = Esperar(b.rx, desde, orden, t0 + kTapMs * 1000LL);
        const int64_t suelta = t0 + kTapMs * 1000LL - AhoraUs();
        if (suelta > 0)
            ts::sleep_ms(static_cast<int>(suelta / 1000));
        if (!ts::x_key(b.xc, tecla, false)) {
            fprintf(stderr, "bench_loop: key: %s\n", b.xc.error.c_str());
            break;
        }
        if (oida < 0)
            oida = Esperar(b.rx, desde, orden, t0 + kHeardMs * 1000LL);
        if (oida >= 0)
            ms.push_back(static_cast<double>(oida - t0) / 1000.0);
        Pausa(b, 200, 600);
    }
    return ms;
}

// n reports of channels 7 and 5 in turn; the times from each to a client's
// "f" giving its frequency.
std::vector<double> Informes(Banco& b, int port, int n) {
    std::vector<double> ms;
    const int fd = Conectar(port);
    if (fd < 0) {
        fprintf(stderr, "bench_loop: 127.0.0.1:%d: %s\n", port, strerror(errno));
        return ms;
    }
    for (int i = 0; i < n; i++) {
        const int canal = i % 2 == 0 ? 7 : 5;
        const std::string hz = std::to_string(sim_channel_freq(canal) * 100000LL);
        const int64_t t0 = Informar(b.rx, canal);
        for (;;) {
            const std::string f = PreguntarF(fd);
            if (f.empty()) {
                fprintf(stderr, "bench_loop: no answer to f\n");
                close(fd);
                return ms;
            }
            const int64_t t = AhoraUs();
            if (f == hz) {
                ms.push_back(static_cast<double>(t - t0) / 1000.0);
                break;
            }
            if (t - t0 > kHeardMs * 1000LL)
                break;
            ts::sleep_ms(1);
        }
        Pausa(b, 200, 800);
    }
    close(fd);
    return ms;
}

bool Tocar(Banco& b, ts::XKeySym tecla) {
    if (!ts::x_focus(b.xc, b.win) || !ts::x_key(b.xc, tecla, true)) {
        fprintf(stderr, "bench_loop: key: %s\n", b.xc.error.c_str());
        return false;
    }
    ts::sleep_ms(kTapMs);
    if (!ts::x_key(b.xc, tecla, false)) {
        fprintf(stderr, "bench_loop: key: %s\n", b.xc.error.c_str());
        return false;
    }
    return true;
}

// s, the wake-ups while the scan's seeks run, and a key that stops it.
bool Escanear(Banco& b, ts::Child& prog, int segundos) {
    const size_t desde = Oidas(b.rx);
    const size_t impreso = ts::child_stdout(prog).size();
    if (!Tocar(b, XK_s))
        return false;
    if (Esperar(b.rx, desde, "buscar+", AhoraUs() + ts::kAnswerMs * 1000LL) < 0) {
        fprintf(stderr, "bench_loop: the scan did not start:\n%s%s", ts::child_stdout(prog).c_str(),
                ts::child_stderr(prog).c_str());
        return false;
    }
    const long long w0 = Despertares(prog.pid);
    const int64_t t0 = AhoraUs();
    const size_t seeks0 = Cuantas(b.rx, desde, "buscar");
    ts::sleep_ms(segundos * 1000);
    const long long w1 = Despertares(prog.pid);
    const int64_t t1 = AhoraUs();
    const size_t seeks = Cuantas(b.rx, desde, "buscar") - seeks0;
    const bool acabado = ts::child_stdout(prog).find("Scan", impreso) != std::string::npos;
    printf("wake-ups a second during a scan (1.5 s seeks)\t%.1f\n",
           static_cast<double>(w1 - w0) * 1e6 / static_cast<double>(t1 - t0));
    printf("seeks in that time\t%zu%s\n", seeks, acabado ? " (the scan ended early)" : "");
    fflush(stdout);
    if (!Tocar(b, XK_space))
        return false;
    if (!ts::child_wait_stdout(prog, "Scan", ts::kAnswerMs, impreso)) {
        fprintf(stderr, "bench_loop: the scan did not stop\n");
        return false;
    }
    ts::sleep_ms(1000); // the tune back
    return true;
}

// n keys while 8 clients poll "f" and one floods channel sets.
bool Cargado(Banco& b, const std::string& build, int port, int n) {
    const std::string cliente = build + "/bench/bench_rigctld";
    // Long enough for the keys at their slowest; they are stopped after.
    const std::string segundos = std::to_string(n + 10);
    ts::ChildLaunch sondeo, riada;
    sondeo.argv = {cliente, "pollers", std::to_string(port), segundos};
    riada.argv = {cliente, "flood", std::to_string(port), segundos};
    ts::Child pollers, flood;
    if (!ts::child_start(pollers, sondeo) || !ts::child_start(flood, riada)) {
        fprintf(stderr, "bench_loop: %s: %s%s\n", cliente.c_str(), pollers.error.c_str(),
                flood.error.c_str());
        return false;
    }
    ts::sleep_ms(1500);
    const std::vector<double> ms = Teclas(b, n);
    const bool vivos = ts::child_running(pollers) && ts::child_running(flood);
    (void)ts::child_signal(pollers, SIGTERM);
    (void)ts::child_signal(flood, SIGTERM);
    (void)ts::child_wait_exit(pollers, 5000);
    (void)ts::child_wait_exit(flood, 5000);
    Cifras("a key to the line, 8 pollers and a flood", ms, n);
    if (!vivos)
        fprintf(stderr, "bench_loop: a client ended early:\n%s%s",
                ts::child_stderr(pollers).c_str(), ts::child_stderr(flood).c_str());
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2 || argc > 4) {
        fprintf(stderr, "usage: bench_loop BUILD_DIR [PRESSES] [SCAN_SECONDS]\n");
        return 2;
    }
    char* absoluta = realpath(argv[1], nullptr);
    if (absoluta == nullptr) {
        fprintf(stderr, "bench_loop: %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    const std::string build = absoluta;
    free(absoluta);
    const int n = argc > 2 ? std::max(1, atoi(argv[2])) : 30;
    const int escaneo = argc > 3 ? std::max(1, atoi(argv[3])) : 10;
    signal(SIGPIPE, SIG_IGN);

    ts::TempDir puertos("kelvane-bench-loop");
    ts::TempDir casa("kelvane-bench-loop");
    if (!puertos.ok() || !casa.ok()) {
        fprintf(stderr, "bench_loop: %s\n", puertos.error.c_str());
        return 1;
    }
    Receptor rx;
    if (!ts::pty_open(rx.pty, puertos.path, 1)) {
        fprintf(stderr, "bench_loop: pty: %s\n", rx.pty.error.c_str());
        return 1;
    }
    rx.hilo = std::thread(Servir, std::ref(rx));
    struct Parar {
        Receptor& r;
        ~Parar() {
            r.parar = true;
            r.hilo.join();
        }
    } parar{rx};

    ts::Xvfb x;
    if (!ts::xvfb_start(x)) {
        fprintf(stderr, "bench_loop: Xvfb: %s\n", x.error.c_str());
        return 1;
    }
    const int port = PuertoLibre();
    ts::ChildLaunch lanzar;
    lanzar.argv = {build + "/kelvane_sdl", "--rigctld", std::to_string(port)};
    lanzar.cwd = build;
    lanzar.env = ts::xvfb_env(x);
    lanzar.env.emplace_back("KELVANE_PORT_DIR", puertos.path);
    lanzar.env.emplace_back("XDG_DATA_HOME", casa.path);
    lanzar.env.emplace_back("XDG_CONFIG_HOME", casa.path);
    ts::Child prog;
    if (port == 0 || !ts::child_start(prog, lanzar)) {
        fprintf(stderr, "bench_loop: %s\n", port == 0 ? "no free port" : prog.error.c_str());
        return 1;
    }
    if (!ts::child_wait_stdout(prog, "Radio found at com1", 30000) ||
        !ts::child_wait_stdout(prog, "rigctld listening", 10000)) {
        fprintf(stderr, "bench_loop: the program did not start:\n%s%s",
                ts::child_stdout(prog).c_str(), ts::child_stderr(prog).c_str());
        return 1;
    }
    ts::XConn xc;
    ts::XWindow win = 0;
    if (!ts::x_open(xc, x.name) || (win = ts::x_find_window(xc, ts::kPanelCaption, 10000)) == 0) {
        fprintf(stderr, "bench_loop: no window: %s\n", xc.error.c_str());
        return 1;
    }
    ts::sleep_ms(3000); // past the reopening of the port and the first reports
    std::random_device semilla;
    std::mt19937 azar(semilla());
    Banco b{rx, xc, win, azar};

    Cifras("a key to the line, at rest", Teclas(b, n), n);
    Cifras("a report to a client's f", Informes(b, port, n), n);
    // The scan before the flood: after one, this program's scan sent
    // "ncanal=0" and never its first seek.
    if (!Escanear(b, prog, escaneo))
        return 1;
    if (!Cargado(b, build, port, n))
        return 1;

    (void)ts::child_signal(prog, SIGTERM);
    const ts::ExitStatus fin = ts::child_wait_exit(prog, 10000);
    if (fin.describe() != "exit 0")
        fprintf(stderr, "bench_loop: the program ended with %s\n", fin.describe().c_str());
    return 0;
}
