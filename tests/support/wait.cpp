/*
 * Bounded polling on the monotonic clock: wait_until fixes its deadline first and sleeps between
 * tries, at most up to it.
 */
#include "ts_wait.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace ts {

int64_t now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void sleep_ms(int ms) {
    if (ms <= 0)
        return;
    timespec t{};
    t.tv_sec = ms / 1000;
    t.tv_nsec = long(ms % 1000) * 1000000L;
    // After a signal nanosleep leaves the unslept rest in t.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

bool wait_until(const std::function<bool()>& cond, int timeout_ms, int step_ms) {
    const int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
        if (cond())
            return true;
        const int64_t left = deadline - now_ms();
        if (left <= 0)
            return cond();
        // With 4 ms left and a step of 10 it sleeps 4.
        sleep_ms(int(std::min<int64_t>(left, std::max(step_ms, 1))));
    }
}

} // namespace ts
