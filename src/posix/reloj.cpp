// The clock on POSIX: the monotonic clock, which no change of the date moves.
#include "reloj.h"

#include <cerrno>
#include <time.h>

uint32_t RelojMs() {
    struct timespec t;
    if (clock_gettime(CLOCK_MONOTONIC, &t) != 0)
        return 0;
    return static_cast<uint32_t>(static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
}

void DelayMs(int ms) {
    struct timespec resto = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&resto, &resto) != 0 && errno == EINTR) {
    }
}
