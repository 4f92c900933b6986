// The console on POSIX: there is no console device to re-open, so the lines
// stay where the user's terminal or pipe has them.
#include "console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

void AbrirConsola() {
    // A line to a pipe whose reader has gone (kelvane | head, a closed log
    // viewer) fails with EPIPE instead of ending the program on the spot,
    // before it has muted the receiver.
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_IGN;
    if (sigemptyset(&sa.sa_mask) != 0 || sigaction(SIGPIPE, &sa, nullptr) != 0)
        fprintf(stderr, "kelvane: SIGPIPE: %s\n", strerror(errno));
    // Each line reaches a pipe as soon as it is printed, as on a terminal.
    if (setvbuf(stdout, nullptr, _IOLBF, 0) != 0)
        fprintf(stderr, "kelvane: standard output stays buffered: %s\n", strerror(errno));
}

// A program started from a desktop menu has its lines in the session's log,
// and the desktop itself tells that it ended.
void AvisarArranque(const char*) {}

int PideAyuda(const char*) {
    return 0;
}
