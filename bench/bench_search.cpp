// How long the search spends on each kind of port name: one that has no
// device, one another program holds, one that opens and never answers, and
// the searches made of them. Prints figures; it judges nothing.
//
//   bench_search [repetitions]   (default 1000 for the quick cases)
#include "enlace.h"
#include "port.h"
#include "ts_pty.h"
#include "ts_tempdir.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using Reloj = std::chrono::steady_clock;

FILE* salida = stdout; // the figures; what the program prints goes to /dev/null

// Average milliseconds of one call of f over n calls.
double Medir(int n, const std::function<void()>& f) {
    const Reloj::time_point t0 = Reloj::now();
    for (int i = 0; i < n; i++)
        f();
    const std::chrono::duration<double, std::milli> d = Reloj::now() - t0;
    return d.count() / n;
}

void Cifra(const char* que, double ms, int n) {
    fprintf(salida, "%-44s %10.3f ms   (mean of %d)\n", que, ms, n);
    fflush(salida);
}

// Points the program at dir and starts every search from the first name.
void Apuntar(const std::string& dir) {
    setenv("KELVANE_PORT_DIR", dir.c_str(), 1);
    CloseRs232();
    MODEMDEVICE = myport[0];
}

// Quiets the program's prints (stdout, and the search's reasons on stderr):
// both go to /dev/null, the figures to a copy of the old stdout.
bool SinMensajes() {
    fflush(stdout);
    fflush(stderr);
    int copia = dup(STDOUT_FILENO);
    int nulo = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (copia < 0 || nulo < 0 || dup2(nulo, STDOUT_FILENO) < 0 || dup2(nulo, STDERR_FILENO) < 0)
        return false;
    close(nulo);
    salida = fdopen(copia, "w");
    return salida != nullptr;
}

} // namespace

int main(int argc, char* argv[]) {
    int n = argc > 1 ? atoi(argv[1]) : 1000;
    if (n < 1)
        n = 1;
    ts::TempDir vacio("kelvane-bench");
    ts::TempDir ocupado("kelvane-bench");
    ts::TempDir libre("kelvane-bench");
    ts::TempDir mudo("kelvane-bench");
    ts::TempDir contesta("kelvane-bench");
    if (!vacio.ok() || !ocupado.ok() || !libre.ok() || !mudo.ok() || !contesta.ok()) {
        fprintf(stderr, "bench_search: %s\n", vacio.error.c_str());
        return 1;
    }
    ts::Pty ptyOcupado, ptyLibre, ptyMudo, ptyContesta;
    ts::PortLock otro;
    if (!ts::pty_open(ptyOcupado, ocupado.path, 1) || !ts::pty_open(ptyLibre, libre.path, 1) ||
        !ts::pty_open(ptyMudo, mudo.path, 1) || !ts::pty_open(ptyContesta, contesta.path, 1) ||
        !ts::port_lock(otro, ptyOcupado.link_path)) {
        fprintf(stderr, "bench_search: cannot set up the pseudo-terminals\n");
        return 1;
    }

    if (!SinMensajes()) {
        perror("bench_search: /dev/null");
        return 1;
    }

    // One name at a time, as each turn of the search loop opens it.
    Apuntar(vacio.path);
    Cifra("missing port: IniRs232", Medir(n, [] { IniRs232(); }), n);
    Apuntar(ocupado.path);
    Cifra("busy port: IniRs232", Medir(n, [] { IniRs232(); }), n);
    Apuntar(libre.path);
    Cifra("free port: IniRs232 + CloseRs232",
          Medir(n,
                [] {
                    IniRs232();
                    CloseRs232();
                }),
          n);
    IniRs232();
    const int lecturas = 20;
    Cifra("free port: ReadSerie of 1 byte, none coming",
          Medir(lecturas,
                [] {
                    char b;
                    ReadSerie(hSerial, &b, 1);
                }),
          lecturas);
    CloseRs232();

    // Whole searches. Eleven missing names, and the same with com1 busy.
    const int busquedas = n / 10 > 0 ? n / 10 : 1;
    Apuntar(vacio.path);
    Cifra("search, 11 missing ports", Medir(busquedas, [] { SearchPort(); }), busquedas);
    Apuntar(ocupado.path);
    Cifra("search, com1 busy, 10 missing", Medir(busquedas, [] { SearchPort(); }), busquedas);

    // A receiver on com1 that answers as soon as it has the handshake.
    Apuntar(contesta.path);
    std::thread receptor([&] {
        if (ts::pty_read_until(ptyContesta, "RADIO1=\n", 10000))
            ts::pty_write(ptyContesta, "OK\n");
    });
    Cifra("search, receiver answering on com1", Medir(1, [] { SearchPort(); }), 1);
    receptor.join();

    // The one expensive name: it opens, gets the handshake, and stays silent
    // through all ten polls; the ten missing names after it cost nothing.
    Apuntar(mudo.path);
    Cifra("search, com1 silent, 10 missing", Medir(1, [] { SearchPort(); }), 1);
    return 0;
}
