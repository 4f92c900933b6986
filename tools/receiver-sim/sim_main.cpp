// receiver-sim: plays the radio receiver on a pseudo-terminal so that the
// panel, and its tests, can talk to something without real hardware.
#include "receptor.h"
#include "sim_log.h"
#include "sim_pty.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// After "Usage: NAME".
const char usage_text[] =
    " [OPTION]...\n"
    "Plays the radio receiver on a pseudo-terminal.\n"
    "\n"
    "Where clients find it:\n"
    "  --port-dir DIR      make the link DIR/NAME -> the slave (NAME from --as),\n"
    "                      and DIR first when it is not there\n"
    "  --as NAME           name of the link in --port-dir, e.g. com3 (default com1)\n"
    "  --link PATH         make the link PATH -> the slave instead\n"
    "  --ready-file PATH   once the link exists, write the slave path into PATH\n"
    "                      (atomically)\n"
    "  Without a link the slave path is only logged (\"slave PATH\").\n"
    "  The link is removed on exit, SIGTERM, SIGINT and SIGHUP.\n"
    "\n"
    "Behaviour:\n"
    "  --interval SECONDS  status pair period, default 2\n"
    "  --silent            never send anything\n"
    "  --bare-lf           end sent lines with LF instead of CR LF\n"
    "  --long-lines        send a 300-byte junk line before each status pair\n"
    "  --garbage           send binary noise (NUL and 0xFF, never LF) before each line\n"
    "  --flood             send status pairs nonstop, as fast as the line takes them\n"
    "  --stop-reading-on LINE\n"
    "                      once LINE is received, read nothing more from the line\n"
    "                      for --stop-reading-for SECONDS (default 3), as a\n"
    "                      receiver that is busy: what the client writes waits\n"
    "  --hangup-after SECONDS\n"
    "                      then remove the link and close the line so the client\n"
    "                      sees a hangup, and wait for a signal\n"
    "  --no-answer         ignore RADIO1= (status pairs still flow)\n"
    "  --seek-delay SECONDS\n"
    "                      report where a seek stopped only this long after it\n"
    "  --deaf-seek         never report where a seek stopped\n"
    "  --one-station       a band of a single station (channel 5, 104.3 MHz)\n"
    "  --help              show this text\n"
    "\n"
    "Protocol: receives LF-terminated lines (a CR before the LF is dropped,\n"
    "lines over 128 bytes are dropped whole): RADIO1= (answer OK), ncanal=N\n"
    "(0..210), buscar+, buscar-, volume+, volume-, volume=N (0..15). Sends\n"
    "Canal=N and Frecuencia=N (tenths of MHz) after every command and every\n"
    "interval. Starts on channel 5, 104.3 MHz, volume 8.\n"
    "\n"
    "Log on stdout, one entry a line:\n"
    "  [   12.345] <- ncanal=6      line received\n"
    "  [   12.346] -> Canal=6       line sent (terminator not shown)\n"
    "  [   12.346] state channel=6 freq=1061 volume=8\n"
    "  [    0.001] link DIR/com3 -> /dev/pts/5\n"
    "Seconds since start with milliseconds; bytes outside printable ASCII as\n"
    "\\xNN.\n"
    "\n"
    "Exit status: 0 when stopped by a signal, 1 on a system error, 2 on bad usage.\n";

// Zero means keep running, as no signal has that number. It is volatile and a sig_atomic_t because
// a handler writes it while the main loop reads it.
volatile sig_atomic_t stop_signal = 0;

// Only stores the number: printing or touching a std::string is not allowed in a signal handler.
// The log entry and the cleanup happen in main once serve has seen the flag.
void on_signal(int sig) {
    stop_signal = sig;
}

// What the command line asked for, with the defaults in place before parsing. After parse_options,
// link holds the full path whichever way it was given, so later code tests link alone and needs
// port_dir only to create the folder.
struct Options {
    std::string port_dir;
    std::string as_name;
    std::string link;
    std::string ready_file;
    double interval = SIM_STATUS_INTERVAL_MS / 1000.0;
    double seek_delay = 0;      // seconds before a seek's report goes out
    double hangup_after = -1.0; // negative: never
    bool flood = false;
    std::string stop_reading_on; // empty: always reads
    double stop_reading_for = 3.0;
    SimFaults faults;
};

// Ceiling for the bytes queued towards the client. An event that would pass it is dropped whole.
const size_t OUT_CAP = SIM_OUT_CAP;
// A periodic pair is skipped while at least this much is still queued, so a client that does not
// read meets fewer stale pairs when it returns.
const size_t STATUS_BACKLOG = SIM_STATUS_BACKLOG;
// The flood keeps this much queued so the line never runs dry.
const size_t FLOOD_FILL = 512;
// The loop wakes up at least this often to look at the stop flag.
const int POLL_MS = 50;

// Accepts a number only if it fills the whole text: "2s" stops at the s, "" converts nothing, and
// "inf" or "nan" fails the finite test. The cap of 1e6 seconds keeps the later milliseconds at 1e9
// or below. On failure *out keeps its old value.
bool parse_seconds(const char* text, double min, double* out) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v) || v < min || v > 1e6)
        return false;
    *out = v;
    return true;
}

// Returns the exit status for bad usage, so parse_options can report and leave in one statement.
int usage_error(const std::string& message) {
    (void)std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", sim_program_name(), message.c_str(),
                       sim_program_name());
    return 2;
}

// Returns -1 when the options are good, else the exit status.
int parse_options(int argc, char** argv, Options& o) {
    // Values start at 256, above every character code, so none can be mistaken for the '?' that
    // getopt_long returns on an error.
    enum {
        OPT_PORT_DIR = 256,
        OPT_AS,
        OPT_LINK,
        OPT_READY,
        OPT_INTERVAL,
        OPT_SILENT,
        OPT_BARE_LF,
        OPT_LONG,
        OPT_GARBAGE,
        OPT_FLOOD,
        OPT_HANGUP,
        OPT_NO_ANSWER,
        OPT_SEEK_DELAY,
        OPT_DEAF_SEEK,
        OPT_ONE_STATION,
        OPT_STOP_ON,
        OPT_STOP_FOR,
        OPT_HELP,
    };
    static const struct option longopts[] = {
        {"port-dir", required_argument, nullptr, OPT_PORT_DIR},
        {"as", required_argument, nullptr, OPT_AS},
        {"link", required_argument, nullptr, OPT_LINK},
        {"ready-file", required_argument, nullptr, OPT_READY},
        {"interval", required_argument, nullptr, OPT_INTERVAL},
        {"silent", no_argument, nullptr, OPT_SILENT},
        {"bare-lf", no_argument, nullptr, OPT_BARE_LF},
        {"long-lines", no_argument, nullptr, OPT_LONG},
        {"garbage", no_argument, nullptr, OPT_GARBAGE},
        {"flood", no_argument, nullptr, OPT_FLOOD},
        {"hangup-after", required_argument, nullptr, OPT_HANGUP},
        {"no-answer", no_argument, nullptr, OPT_NO_ANSWER},
        {"seek-delay", required_argument, nullptr, OPT_SEEK_DELAY},
        {"deaf-seek", no_argument, nullptr, OPT_DEAF_SEEK},
        {"one-station", no_argument, nullptr, OPT_ONE_STATION},
        {"stop-reading-on", required_argument, nullptr, OPT_STOP_ON},
        {"stop-reading-for", required_argument, nullptr, OPT_STOP_FOR},
        {"help", no_argument, nullptr, OPT_HELP},
        {nullptr, 0, nullptr, 0},
    };
    // Silences getopt's own message, leaving usage_error to print the only one.
    opterr = 0;
    int c;
    // The empty string means there are no short options. getopt_long also takes any unambiguous
    // beginning of a long name, so "--hang 5" works as --hangup-after, and a new option can make
    // such a shortening ambiguous.
    while ((c = getopt_long(argc, argv, "", longopts, nullptr)) != -1) {
        switch (c) {
        case OPT_PORT_DIR:
            o.port_dir = optarg;
            break;
        case OPT_AS:
            o.as_name = optarg;
            break;
        case OPT_LINK:
            o.link = optarg;
            break;
        case OPT_READY:
            o.ready_file = optarg;
            break;
        case OPT_INTERVAL:
            if (!parse_seconds(optarg, 0.01, &o.interval))
                return usage_error("--interval needs seconds, at least 0.01");
            break;
        case OPT_SILENT:
            o.faults.silent = true;
            break;
        case OPT_BARE_LF:
            o.faults.bare_lf = true;
            break;
        case OPT_LONG:
            o.faults.long_lines = true;
            break;
        case OPT_GARBAGE:
            o.faults.garbage = true;
            break;
        case OPT_FLOOD:
            o.flood = true;
            break;
        case OPT_HANGUP:
            // The minimum of 0 keeps users from entering a negative value, which serve reads as
            // "never hang up".
            if (!parse_seconds(optarg, 0.0, &o.hangup_after))
                return usage_error("--hangup-after needs seconds, at least 0");
            break;
        case OPT_SEEK_DELAY:
            if (!parse_seconds(optarg, 0.0, &o.seek_delay))
                return usage_error("--seek-delay needs seconds");
            break;
        case OPT_DEAF_SEEK:
            o.faults.deaf_seek = true;
            break;
        case OPT_ONE_STATION:
            o.faults.one_station = true;
            break;
        case OPT_NO_ANSWER:
            o.faults.no_answer = true;
            break;
        case OPT_STOP_ON:
            o.stop_reading_on = optarg;
            break;
        case OPT_STOP_FOR:
            if (!parse_seconds(optarg, 0.0, &o.stop_reading_for))
                return usage_error("--stop-reading-for needs seconds, at least 0");
            break;
        case OPT_HELP:
            // Help goes to stdout and ends with status 0. It is not negative, so main leaves
            // before any pseudo-terminal is opened.
            if (std::printf("Usage: %s", sim_program_name()) < 0 ||
                std::fputs(usage_text, stdout) < 0)
                return 1;
            return 0;
        default:
            return usage_error(std::string("unknown option or missing value: ") + argv[optind - 1]);
        }
    }
    if (optind < argc)
        return usage_error(std::string("unexpected argument: ") + argv[optind]);
    // Without this test the path built from --port-dir below would silently replace the one from
    // --link.
    if (!o.link.empty() && !o.port_dir.empty())
        return usage_error("--link and --port-dir exclude each other");
    // Has to come before the default name is filled in, or it could not tell a given --as from
    // "com1".
    if (!o.as_name.empty() && o.port_dir.empty())
        return usage_error("--as needs --port-dir");
    if (!o.port_dir.empty()) {
        if (o.as_name.empty())
            o.as_name = "com1";
        // A slash would place the link in some other folder, and "." and ".." already name
        // folders.
        if (o.as_name.find('/') != std::string::npos || o.as_name == "." || o.as_name == "..")
            return usage_error("--as takes a plain name such as com3");
        // DIR "/tmp/p" with "com3" becomes "/tmp/p/com3"; from here on both ways of asking for a
        // link look the same.
        o.link = o.port_dir + "/" + o.as_name;
    }
    return -1;
}

// On false, errno still tells why, and main prints it.
bool install_signals() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    // No SA_RESTART: poll returns EINTR and the loop sees the flag at once.
    sa.sa_flags = 0;
    if (sigemptyset(&sa.sa_mask) != 0)
        return false;
    // These three share one handler, so whichever arrives leads to the same orderly exit with the
    // link removed.
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        if (sigaction(sig, &sa, nullptr) != 0)
            return false;
    }
    struct sigaction ign;
    std::memset(&ign, 0, sizeof ign);
    ign.sa_handler = SIG_IGN;
    if (sigemptyset(&ign.sa_mask) != 0)
        return false;
    // A closed log pipe must not kill the simulator before it removes its link.
    return sigaction(SIGPIPE, &ign, nullptr) == 0;
}

// The simulator's end of the line and all that is pending on it. serve, read_master and
// write_master share it; out is a plain byte queue, filled at the back by run_events and emptied
// from the front by write_master.
struct Line {
    SimPty pty;
    bool hung_up = false;
    std::string out;            // bytes waiting for the master to take them
    bool backlog_noted = false; // "output dropped" said once per stall
    std::vector<SimEvent> held; // a seek's report, until held_until
    long long held_until = 0;
    bool stopped_once = false;     // --stop-reading-on has been met
    // On the sim_log_elapsed_ms clock; -1 means the line is being read as usual.
    long long reads_again_at = -1; // while the line is not read
};

// Logs each event and queues the bytes of the sent ones.
void run_events(Line& line, const std::vector<SimEvent>& events, bool log_sent) {
    for (const SimEvent& e : events) {
        switch (e.kind) {
        case SimEventKind::Received:
            sim_log_received(e.text);
            break;
        case SimEventKind::Note:
            sim_log_event(e.text);
            break;
        case SimEventKind::Sent:
            // Tested for the whole wire text, so a line is queued complete or not at all and the
            // client never gets half of one. The break below leaves the switch, not the loop: a
            // shorter event after this one may still fit.
            if (line.out.size() + e.wire.size() > OUT_CAP) {
                if (!line.backlog_noted)
                    sim_log_event("output dropped: " + std::to_string(line.out.size()) +
                                  " bytes wait for a reader");
                // Stays set until write_master has emptied the queue, so one long stall gives one
                // log entry instead of one for each lost line.
                line.backlog_noted = true;
                break;
            }
            // Logged when queued, not when the client takes it. A hangup can still throw away
            // lines that the log shows as sent.
            if (log_sent)
                sim_log_sent(e.text);
            line.out += e.wire;
            break;
        }
    }
}

// Rounds to the nearest millisecond: 2.5 gives 2500, while 0.0004 gives 0, which for the seek
// delay means no delay at all.
long long seconds_to_ms(double s) {
    return static_cast<long long>(std::llround(s * 1000.0));
}

// false on an error the simulator cannot go on after.
bool read_master(Line& line, SimSession& session, long long seek_delay_ms, const Options& o) {
    // One read per call; whatever does not fit stays in the terminal and makes the next poll
    // return at once.
    char buf[4096];
    const ssize_t n = read(line.pty.master, buf, sizeof buf);
    // Nothing to read after all, or a signal came in. Neither is a failure, and the loop polls
    // again after checking the stop flag.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return true;
    if (n <= 0) {
        (void)std::fprintf(stderr, "%s: read from the master: %s\n", sim_program_name(),
                           n == 0 ? "end of file" : std::strerror(errno));
        return false;
    }
    std::vector<SimEvent> events;
    // One chunk can hold several commands, so the events of all of them come back in one list, in
    // order.
    sim_feed(session, buf, static_cast<size_t>(n), events);
    // A seek takes its time: what follows it waits, the rest goes at once.
    std::vector<SimEvent> now;
    bool seeking = false;
    for (const SimEvent& e : events) {
        // Each received line decides for the events up to the next one. With a delay set,
        // "buscar+" then "volume+" in one read holds back what follows the first, while the answer
        // to the second goes out at once, ahead of it. The received line itself is always logged
        // immediately.
        if (e.kind == SimEventKind::Received)
            seeking = seek_delay_ms > 0 && e.text.compare(0, 6, "buscar") == 0;
        if (seeking && e.kind != SimEventKind::Received) {
            line.held.push_back(e);
            // A single deadline serves everything held. With a delay of 500 ms, a seek at 0 and
            // another at 300 are both reported at 800.
            line.held_until = sim_log_elapsed_ms() + seek_delay_ms;
        } else {
            now.push_back(e);
        }
    }
    run_events(line, now, true);
    // Runs after run_events, so the log shows the trigger line and its answer before the note that
    // reading stopped. Commands that came in the same chunk as the trigger have been carried out
    // by then too.
    for (const SimEvent& e : events) {
        if (!line.stopped_once && !o.stop_reading_on.empty() && e.kind == SimEventKind::Received &&
            e.text == o.stop_reading_on) {
            // The stop happens once per run; a later copy of the same line is treated as any other
            // command.
            line.stopped_once = true;
            line.reads_again_at = sim_log_elapsed_ms() + seconds_to_ms(o.stop_reading_for);
            sim_log_event("reading stopped for " + std::to_string(o.stop_reading_for) + " s");
        }
    }
    return true;
}

// Called only when poll reports room, which is asked for only while out has bytes, so the write is
// never empty.
bool write_master(Line& line) {
    const ssize_t n = write(line.pty.master, line.out.data(), line.out.size());
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return true;
    if (n < 0) {
        (void)std::fprintf(stderr, "%s: write to the master: %s\n", sim_program_name(),
                           std::strerror(errno));
        return false;
    }
    // The terminal may take only part: of 512 bytes with 100 taken, 412 stay in front for the next
    // turn.
    line.out.erase(0, static_cast<size_t>(n));
    // The client has caught up, so a later stall deserves its own log entry.
    if (line.out.empty())
        line.backlog_noted = false;
    return true;
}

// Runs until a signal; false on a system error.
bool serve(const Options& o, Line& line) {
    SimSession session = sim_start(o.faults);
    const long long interval_ms = seconds_to_ms(o.interval);
    // The first periodic pair is due one full interval from now, not at once.
    long long next_status = sim_log_elapsed_ms() + interval_ms;
    // Compared with the log clock, so the delay counts from sim_log_start rather than from the
    // moment a client opens the line.
    const long long hangup_at = o.hangup_after < 0 ? -1 : seconds_to_ms(o.hangup_after);
    long long flood_pairs = 0;
    long long flood_reported = 0;
    sim_log_event("state " + sim_state_text(session.state));

    while (stop_signal == 0) {
        const long long now = sim_log_elapsed_ms();
        if (!line.hung_up && hangup_at >= 0 && now >= hangup_at) {
            std::string err;
            // A device that is pulled out takes its node and its by-id link
            // along. A link left dangling here would point at whatever
            // pseudo-terminal gets this number next, someone else's.
            if (!o.link.empty() && !sim_remove_link(o.link, line.pty.slave_path, err)) {
                (void)std::fprintf(stderr, "%s: %s\n", sim_program_name(), err.c_str());
                return false;
            }
            // Comes after the link's removal, so no client can follow the link to a line already
            // closed.
            const bool closed = sim_close_pty(line.pty, err);
            line.hung_up = true;
            // Nobody is left to take these bytes.
            line.out.clear();
            if (!closed) {
                (void)std::fprintf(stderr, "%s: %s\n", sim_program_name(), err.c_str());
                return false;
            }
            sim_log_event("hangup: line closed, waiting for a signal");
        }
        // With no descriptor left to watch, poll serves as a short sleep that a signal can
        // interrupt. The continue keeps the rest of the loop away from the closed master.
        if (line.hung_up) {
            if (poll(nullptr, 0, POLL_MS) < 0 && errno != EINTR) {
                (void)std::fprintf(stderr, "%s: poll: %s\n", sim_program_name(),
                                   std::strerror(errno));
                return false;
            }
            continue;
        }

        // Each turn tops the queue up and then lets poll and write_master drain it. --silent has
        // to skip the filling, because a queue that gets nothing would never reach FLOOD_FILL and
        // the inner loop would not end.
        if (o.flood) {
            // Flood lines are counted, not logged one by one: the log would
            // outgrow the line.
            while (line.out.size() < FLOOD_FILL && !o.faults.silent) {
                std::vector<SimEvent> events;
                sim_status(session, events);
                run_events(line, events, false);
                ++flood_pairs;
            }
            // In a flood next_status times the log summary instead of the pairs, and an interval
            // without new pairs logs nothing.
            if (now >= next_status) {
                if (flood_pairs != flood_reported)
                    sim_log_event("flood: " + std::to_string(flood_pairs) + " status pairs sent");
                flood_reported = flood_pairs;
                next_status = now + interval_ms;
            }
        } else if (now >= next_status && !line.held.empty()) {
            // A receiver busy with a seek says nothing of its own.
            next_status = now + interval_ms;
        } else if (now >= next_status) {
            if (line.out.size() < STATUS_BACKLOG) {
                std::vector<SimEvent> events;
                sim_status(session, events);
                run_events(line, events, true);
            }
            // Steps from the planned time, not from now, so small delays do not add up: with a
            // 2000 ms interval, a pair due at 2000 but sent at 2030 is followed by one at 4000.
            next_status += interval_ms;
            // After a long pause the missed pairs are not made up in a burst. Due at 2000 but
            // reached at 9000, the step gives 4000, already past, so the next is set to 11000.
            if (next_status <= now)
                next_status = now + interval_ms;
        }

        // Stands after the status step on purpose: a pair falling due in this same turn still sees
        // held filled and is put off, so the report goes out alone. run_events changes only out
        // and backlog_noted, so it can walk line.held by reference.
        if (!line.held.empty() && now >= line.held_until) {
            run_events(line, line.held, true);
            line.held.clear();
        }
        // Ends up as the time to the nearest deadline, capped at POLL_MS. At 1000 with a status
        // due at 2000 and a report due at 1030, it goes from 50 to 30. A new timed action needs
        // its own step here, or it may run up to 50 ms late.
        long long wait = POLL_MS;
        if (next_status - now < wait)
            wait = next_status - now;
        if (!line.held.empty() && line.held_until - now < wait)
            wait = line.held_until - now;
        if (hangup_at >= 0 && hangup_at - now < wait)
            wait = hangup_at - now;
        // Computed once, from the same now as the deadlines, so the wait, the log entry and the
        // poll flags below agree.
        const bool reading = line.reads_again_at < 0 || now >= line.reads_again_at;
        if (!reading && line.reads_again_at - now < wait)
            wait = line.reads_again_at - now;
        if (reading && line.reads_again_at >= 0) {
            line.reads_again_at = -1;
            sim_log_event("reading again");
        }
        // poll takes a negative timeout as "wait forever", which would stop every timed action.
        if (wait < 0)
            wait = 0;

        struct pollfd pfd;
        pfd.fd = line.pty.master;
        // POLLOUT is asked for only with bytes queued; a terminal with room is always writable,
        // and poll would return at once in a busy loop. Leaving POLLIN out while reading is
        // stopped makes the client's bytes wait in the terminal.
        pfd.events = static_cast<short>((reading ? POLLIN : 0) | (line.out.empty() ? 0 : POLLOUT));
        pfd.revents = 0;
        const int r = poll(&pfd, 1, static_cast<int>(wait));
        if (r < 0) {
            // Back to the loop's condition, where a stop signal ends the run.
            if (errno == EINTR)
                continue;
            (void)std::fprintf(stderr, "%s: poll: %s\n", sim_program_name(), std::strerror(errno));
            return false;
        }
        // Time ran out with nothing on the line; the next turn handles whatever fell due.
        if (r == 0)
            continue;
        // Answers queued here go out in this turn only if bytes were already waiting, since
        // POLLOUT was chosen before the read. Otherwise the next poll sends them.
        if ((pfd.revents & POLLIN) != 0 &&
            !read_master(line, session, seconds_to_ms(o.seek_delay), o))
            return false;
        if ((pfd.revents & POLLOUT) != 0 && !write_master(line))
            return false;
        if ((pfd.revents & (POLLERR | POLLNVAL)) != 0) {
            (void)std::fprintf(stderr, "%s: the master reports an error\n", sim_program_name());
            return false;
        }
        if ((pfd.revents & POLLHUP) != 0 && (pfd.revents & POLLIN) == 0) {
            // Cannot happen while the simulator holds its own slave fd; if it
            // does, the line is gone and waiting would only spin.
            (void)std::fprintf(stderr, "%s: the master hung up\n", sim_program_name());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // First of all, because usage errors and the help text already print the name. argc can be 0,
    // and then the built-in name stays.
    sim_set_program_name(argc > 0 ? argv[0] : nullptr);
    Options o;
    const int bad = parse_options(argc, argv, o);
    if (bad >= 0)
        return bad;

    sim_log_start();
    // Before the link is made, so a signal arriving during the setup only sets the flag: serve
    // then returns without a turn and the cleanup below still runs.
    if (!install_signals()) {
        (void)std::fprintf(stderr, "%s: sigaction: %s\n", sim_program_name(), std::strerror(errno));
        return 1;
    }

    Line line;
    std::string err;
    // The close after a failed open gives back whatever had been opened. The reason is printed
    // first because the close may overwrite err.
    if (!sim_open_pty(line.pty, err)) {
        (void)std::fprintf(stderr, "%s: %s\n", sim_program_name(), err.c_str());
        (void)sim_close_pty(line.pty, err);
        return 1;
    }
    sim_log_event("slave " + line.pty.slave_path);

    // Set only when this run made the link, so a failure before that, such as in creating the
    // folder, leaves an existing link at that path alone.
    bool linked = false;
    bool ok = true;
    if (!o.port_dir.empty())
        ok = sim_make_folders(o.port_dir, err);
    if (ok && !o.link.empty()) {
        ok = sim_make_link(o.link, line.pty.slave_path, err);
        if (ok) {
            linked = true;
            sim_log_event("link " + o.link + " -> " + line.pty.slave_path);
        }
    }
    // Written after the link, so a client waiting for this file finds the link in place.
    if (ok && !o.ready_file.empty()) {
        ok = sim_write_file_atomic(o.ready_file, line.pty.slave_path + "\n", err);
        if (ok)
            sim_log_event("ready " + o.ready_file);
    }
    if (ok) {
        ok = serve(o, line);
        // serve prints its own errors, so err is emptied to keep the shared message below for the
        // setup steps.
        err.clear();
    }
    if (!ok && !err.empty())
        (void)std::fprintf(stderr, "%s: %s\n", sim_program_name(), err.c_str());

    if (stop_signal != 0)
        sim_log_event("signal " + std::to_string(static_cast<int>(stop_signal)) + ", exiting");
    if (linked && !sim_remove_link(o.link, line.pty.slave_path, err)) {
        (void)std::fprintf(stderr, "%s: %s\n", sim_program_name(), err.c_str());
        ok = false;
    }
    // Reached after a failed setup or run as well, so the terminal is closed on every path from
    // here.
    if (!sim_close_pty(line.pty, err)) {
        (void)std::fprintf(stderr, "%s: %s\n", sim_program_name(), err.c_str());
        ok = false;
    }
    sim_log_event("exit");
    // 0 takes a run ended by a signal and a cleanup without errors; a failure in either gives 1.
    return ok ? 0 : 1;
}
