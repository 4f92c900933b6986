/*
 * Writes the simulator's conversation log to stdout, each entry stamped with the time since start.
 * The three entry functions pick a marker by event kind and pass through one writer, which stamps,
 * prints and flags the first failure. Start time, program name and failure flag are shared by the
 * whole program, so the name has to be set before any message and the clock started before any
 * entry.
 */
#include "sim_log.h"

#include "receptor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

std::string program_name = "receiver-sim";
struct timespec log_start_time;
bool log_broken = false; // stdout failed once; reported, not retried

long long now_ms() {
    struct timespec t;
    if (clock_gettime(CLOCK_MONOTONIC, &t) != 0)
        return 0;
    // Widened before multiplying so a 32-bit time_t cannot overflow; 12 s and 345678901 ns give
    // 12345.
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void emit(const char* marker, const std::string& text) {
    if (log_broken)
        return;
    const std::string stamp = sim_log_stamp(sim_log_elapsed_ms());
    // Line buffering makes each newline flush, so a write error shows up here.
    if (std::printf("%s %s%s\n", stamp.c_str(), marker, text.c_str()) < 0) {
        log_broken = true;
        // Nothing else to do: the simulator keeps serving the line without a log.
        (void)std::fprintf(stderr, "%s: cannot write the log: %s\n", sim_program_name(),
                           std::strerror(errno));
    }
}

} // namespace

void sim_set_program_name(const char* argv0) {
    if (argv0 == nullptr || *argv0 == '\0')
        return;
    const char* slash = std::strrchr(argv0, '/');
    const char* name = slash != nullptr ? slash + 1 : argv0;
    // A path ending in a slash has no name after it and keeps the default.
    if (*name != '\0')
        program_name = name;
}

const char* sim_program_name() {
    return program_name.c_str();
}

void sim_log_start() {
    if (clock_gettime(CLOCK_MONOTONIC, &log_start_time) != 0) {
        log_start_time.tv_sec = 0;
        log_start_time.tv_nsec = 0;
    }
    if (std::setvbuf(stdout, nullptr, _IOLBF, 0) != 0)
        (void)std::fprintf(stderr, "%s: cannot line-buffer stdout\n", sim_program_name());
}

long long sim_log_elapsed_ms() {
    const long long start =
        static_cast<long long>(log_start_time.tv_sec) * 1000 + log_start_time.tv_nsec / 1000000;
    return now_ms() - start;
}

void sim_log_received(const std::string& text) {
    emit(sim_event_marker(SimEventKind::Received), text);
}
void sim_log_sent(const std::string& text) {
    emit(sim_event_marker(SimEventKind::Sent), text);
}
void sim_log_event(const std::string& text) {
    emit(sim_event_marker(SimEventKind::Note), text);
}
