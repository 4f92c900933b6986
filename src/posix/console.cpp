// The console on POSIX: there is no console device to re-open, so the lines
// stay where the user's terminal or pipe has them.
#include "console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void AbrirConsola() {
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
