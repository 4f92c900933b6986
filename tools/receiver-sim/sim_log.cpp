#include "sim_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

struct timespec log_start_time;
bool log_broken = false; // stdout failed once; reported, not retried

long long now_ms() {
    struct timespec t;
    if (clock_gettime(CLOCK_MONOTONIC, &t) != 0)
        return 0;
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void emit(const char* marker, const std::string& text) {
    if (log_broken)
        return;
    const std::string stamp = sim_log_stamp(sim_log_elapsed_ms());
    if (std::printf("%s %s%s\n", stamp.c_str(), marker, text.c_str()) < 0) {
        log_broken = true;
        // Nothing else to do: the simulator keeps serving the line without a log.
        (void)std::fprintf(stderr, "receiver-sim: cannot write the log: %s\n",
                           std::strerror(errno));
    }
}

} // namespace

void sim_log_start() {
    if (clock_gettime(CLOCK_MONOTONIC, &log_start_time) != 0) {
        log_start_time.tv_sec = 0;
        log_start_time.tv_nsec = 0;
    }
    if (std::setvbuf(stdout, nullptr, _IOLBF, 0) != 0)
        (void)std::fprintf(stderr, "receiver-sim: cannot line-buffer stdout\n");
}

std::string sim_log_stamp(long long ms) {
    if (ms < 0)
        ms = 0;
    char buf[40];
    std::snprintf(buf, sizeof buf, "[%5lld.%03lld]", ms / 1000, ms % 1000);
    return buf;
}

long long sim_log_elapsed_ms() {
    const long long start =
        static_cast<long long>(log_start_time.tv_sec) * 1000 + log_start_time.tv_nsec / 1000000;
    return now_ms() - start;
}

void sim_log_received(const std::string& text) {
    emit("<- ", text);
}
void sim_log_sent(const std::string& text) {
    emit("-> ", text);
}
void sim_log_event(const std::string& text) {
    emit("", text);
}
