// Calls the program's repaint and its tick a known number of times, each
// kind between two callgrind dumps, so that bench/program.sh can divide the
// instructions of a dump by its calls. Run under
//   valgrind --tool=callgrind --collect-atstart=no
// from the build folder (the assets are read from the working folder).
// Without valgrind it just runs the calls.
//
// The receiver is a pseudo-terminal the harness holds itself, linked as
// com1 in a folder of its own, so the tick reads from a real port.
#include "enlace.h"
#include "kelvane.h"
#include "port.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(x) ((void)(x))
#endif

namespace {

const char status_pair[] = "Frecuencia=1043\r\nCanal=12\r\n";

struct Receiver {
    int master = -1;
    std::string dir;
    std::string link;
};

bool open_receiver(Receiver& r) {
    char dir[] = "/tmp/kelvane-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        perror("mkdtemp");
        return false;
    }
    r.dir = dir;
    r.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (r.master < 0 || grantpt(r.master) != 0 || unlockpt(r.master) != 0) {
        perror("posix_openpt");
        return false;
    }
    const char* slave = ptsname(r.master);
    if (slave == nullptr) {
        perror("ptsname");
        return false;
    }
    r.link = r.dir + "/com1";
    if (symlink(slave, r.link.c_str()) != 0) {
        perror("symlink");
        return false;
    }
    if (setenv("KELVANE_PORT_DIR", r.dir.c_str(), 1) != 0) {
        perror("setenv");
        return false;
    }
    int fl = fcntl(r.master, F_GETFL);
    if (fl == -1 || fcntl(r.master, F_SETFL, fl | O_NONBLOCK) == -1) {
        perror("fcntl");
        return false;
    }
    return true;
}

void close_receiver(Receiver& r) {
    if (!r.link.empty())
        unlink(r.link.c_str());
    if (r.master >= 0)
        close(r.master);
    if (!r.dir.empty())
        rmdir(r.dir.c_str());
}

// Whatever the program wrote goes, so the line never fills up.
void drain(const Receiver& r) {
    char buf[256];
    while (read(r.master, buf, sizeof buf) > 0) {
    }
}

bool send(const Receiver& r, const char* text) {
    size_t n = strlen(text);
    ssize_t w = write(r.master, text, n);
    if (w != static_cast<ssize_t>(n)) {
        perror("write to the receiver line");
        return false;
    }
    return true;
}

// One callgrind dump per kind of call; its name carries the call count.
void dump(const char* what, int calls) {
    char name[96];
    snprintf(name, sizeof name, "%s calls=%d", what, calls);
    CALLGRIND_DUMP_STATS_AT(name);
    printf("%s\n", name);
}

} // namespace

int main() {
    // The repaint is measured on whatever SDL draws on; dummy unless asked.
    if (setenv("SDL_VIDEODRIVER", "dummy", 0) != 0) {
        perror("setenv");
        return 1;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Receiver rx;
    if (!open_receiver(rx)) {
        close_receiver(rx);
        return 1;
    }
    Initextos();
    Inibotones();
    IniLuces();
    Inientradas();
    if (!init() || !load_files()) {
        fprintf(stderr, "bench_program_calls: no screen or no assets (run in the build folder)\n");
        close_receiver(rx);
        return 1;
    }
    MODEMDEVICE = myport[0];
    portok = IniRs232() == 0 ? 1 : 0;
    if (portok != 1) {
        fprintf(stderr, "bench_program_calls: cannot open the receiver line\n");
        clean_up();
        close_receiver(rx);
        return 1;
    }
    // The first repaint renders every glyph for the first time; the program
    // pays that once at start-up.
    RepintarPantalla();

    const int repaints = 50;
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < repaints; i++) {
        CALLGRIND_TOGGLE_COLLECT;
        RepintarPantalla();
        CALLGRIND_TOGGLE_COLLECT;
    }
    dump("RepintarPantalla", repaints);

    // A tick that only counts down.
    const int plain = 1000;
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < plain; i++) {
        tiempo1 = 100;
        tiempo2 = 100;
        CALLGRIND_TOGGLE_COLLECT;
        MiTimer();
        CALLGRIND_TOGGLE_COLLECT;
    }
    dump("MiTimer plain", plain);

    // A tick that reads the port and finds nothing (it waits out the read
    // time-out, which costs time but no instructions).
    const int empty = 20;
    drain(rx);
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < empty; i++) {
        tiempo1 = 100;
        tiempo2 = 0;
        CALLGRIND_TOGGLE_COLLECT;
        MiTimer();
        CALLGRIND_TOGGLE_COLLECT;
    }
    dump("MiTimer read-nothing", empty);

    // A tick that reads a status pair: two lines, two redraws of the boxes.
    const int busy = 20;
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < busy; i++) {
        if (!send(rx, status_pair))
            break;
        usleep(20000); // let the line deliver it before the read
        tiempo1 = 100;
        tiempo2 = 0;
        CALLGRIND_TOGGLE_COLLECT;
        MiTimer();
        CALLGRIND_TOGGLE_COLLECT;
    }
    dump("MiTimer read-status", busy);

    // The ticks as they come with a silent receiver: a read every third,
    // the boxes redrawn every 21st. 21 ticks make one whole round.
    const int rounds = 10;
    tiempo1 = 20;
    tiempo2 = 2;
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < rounds * 21; i++) {
        CALLGRIND_TOGGLE_COLLECT;
        MiTimer();
        CALLGRIND_TOGGLE_COLLECT;
    }
    dump("MiTimer silent-round-average", rounds * 21);

    drain(rx);
    CloseRs232();
    clean_up();
    close_receiver(rx);
    return 0;
}
