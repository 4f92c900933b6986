/*
 * Launches a receiver simulator and the program under test as child processes, drives the
 * program's window through X, and checks the outcome in two places: the window's pixels and the
 * simulator's log. The Session carries the state between the steps, and the order matters:
 * start_receiver brings up the target, the X server and the simulator, start_program needs all
 * three, and the click, wait and exit helpers need the window it finds. Whatever differs between
 * platforms goes through the session's Target, whose Linux version is defined here. Steps that can
 * fail return an AssertionResult, mostly with the tail of the processes' output in its message.
 */
#include "e2e_session.h"

#include "receptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace e2e {

namespace {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

// Turns an unset variable into "", because building a std::string from a null pointer is
// undefined. Callers therefore cannot tell unset from empty.
const char* env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// The end of a long output, which is where a failure shows.
std::string tail(const std::string& text, size_t n = 6000) {
    return text.size() <= n ? text : "[...]\n" + text.substr(text.size() - n);
}

// stat follows links, so a link whose target is gone counts as absent, as does a path that cannot
// be looked up.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

} // namespace

// The division is done in float on purpose, then widened for printf: 1061 gives "106.10" and 0
// gives "0.00".
std::string frequency_text(int tenths) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(static_cast<float>(tenths) / 10.0f));
    return buf;
}

// Turns "[12.345] <- ncanal=6" into ms 12345, kind Received and text "ncanal=6". Only finished
// lines are parsed, so it can be called on a log that is still growing.
std::vector<LogEntry> parse_sim_log(const std::string& log) {
    std::vector<LogEntry> entries;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos)
            break; // a line still being written
        const std::string line = log.substr(start, end - start);
        start = end + 1;
        const size_t close = line.find("] ");
        // Lines without the "[time] " prefix are dropped, not kept as Other.
        if (line.empty() || line[0] != '[' || close == std::string::npos)
            continue;
        LogEntry e;
        long long sec = 0;
        long long msec = 0;
        // The digits after the point are read as a whole number of milliseconds, which is right
        // only with three of them: "1.050" gives 1050, but "1.05" would give 1005. An unreadable
        // time leaves ms at 0 and the entry is still kept.
        if (std::sscanf(line.c_str() + 1, "%lld.%lld", &sec, &msec) == 2)
            e.ms = sec * 1000 + msec;
        const std::string text = line.substr(close + 2);
        if (text.compare(0, 3, "<- ") == 0) {
            e.kind = LogEntry::Received;
            e.text = text.substr(3);
        } else if (text == "<-") {
            e.kind = LogEntry::Received; // an empty line, should a tool strip the blank
        } else if (text.compare(0, 3, "-> ") == 0) {
            e.kind = LogEntry::Sent;
            e.text = text.substr(3);
        } else if (text.compare(0, 6, "state ") == 0) {
            e.kind = LogEntry::State;
            e.text = text.substr(6);
        } else {
            e.text = text;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<std::string> received_lines(const ts::Child& sim) {
    std::vector<std::string> lines;
    for (const LogEntry& e : parse_sim_log(ts::child_stdout(sim)))
        if (e.kind == LogEntry::Received)
            lines.push_back(e.text);
    return lines;
}

// The search resumes one character after each hit, so overlapping matches count: "aa" stands twice
// in "aaa".
size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// Scans into a local first, so *st keeps its old value when fewer than three numbers are found.
// Text after the volume is ignored.
bool parse_state(const std::string& text, RadioState* st) {
    RadioState r;
    if (std::sscanf(text.c_str(), "channel=%d freq=%d volume=%d", &r.channel, &r.freq, &r.volume) !=
        3)
        return false;
    *st = r;
    return true;
}

std::string describe(const RadioState& st) {
    return "channel " + std::to_string(st.channel) + ", " + std::to_string(st.freq) +
           " tenths of MHz, volume " + std::to_string(st.volume);
}

std::string stage_file(const std::string& name) {
    return std::string(env_or_empty("KELVANE_STAGE")) + "/" + name;
}

BoxPainter::BoxPainter(std::string font_path) : font_(std::move(font_path)) {}

// The key is the text and the box size, such as "6@40x20", without the position, as the picture
// does not depend on it. The painter owns the picture; the pointer stays valid while more are
// added because std::map does not move its elements. A failed rendering is not cached, so the next
// call tries again.
const ts::Image* BoxPainter::expected(ts::Rect box, const std::string& text) {
    const std::string key = text + "@" + std::to_string(box.w) + "x" + std::to_string(box.h);
    auto found = cache_.find(key);
    if (found != cache_.end())
        return &found->second;
    ts::Image img;
    if (!ts::box_picture(font_, text, box.w, box.h, &img, &error))
        return nullptr;
    return &cache_.emplace(key, std::move(img)).first->second;
}

// False means either that the text could not be rendered or that at least one pixel differs; why
// tells which. It is filled on a match too, with a count of 0, so the return value is what
// decides.
bool BoxPainter::shows(const ts::Image& shot, ts::Rect box, const std::string& text,
                       std::string* why) {
    const ts::Image* want = expected(box, text);
    if (want == nullptr) {
        if (why != nullptr)
            *why = error;
        return false;
    }
    const int wrong = ts::image_diff_count_at(shot, box, *want, 0, 0);
    if (why != nullptr)
        *why = std::to_string(wrong) + " of " + std::to_string(box.w * box.h) +
               " pixels differ from \"" + text + "\"";
    return wrong == 0;
}

// The first match in the order of candidates wins. An empty candidate that matches looks the same
// as no match.
std::string BoxPainter::reading(const ts::Image& shot, ts::Rect box,
                                const std::vector<std::string>& candidates) {
    const auto found =
        std::find_if(candidates.begin(), candidates.end(),
                     [&](const std::string& t) { return shows(shot, box, t, nullptr); });
    return found != candidates.end() ? *found : std::string();
}

std::vector<std::string> channel_texts() {
    std::vector<std::string> texts;
    for (int c = SIM_CHANNEL_MIN; c <= SIM_CHANNEL_MAX; ++c)
        texts.push_back(std::to_string(c));
    return texts;
}

std::vector<std::string> frequency_texts() {
    // Before the first status the program shows 0.00; after it, only what
    // some channel of the receiver tunes to.
    std::vector<std::string> texts = {frequency_text(0)};
    // Channels that tune to the same frequency add one text between them, so each text is listed
    // once, in order of first appearance.
    for (int c = SIM_CHANNEL_MIN; c <= SIM_CHANNEL_MAX; ++c) {
        const std::string t = frequency_text(sim_channel_freq(c));
        bool known = false;
        for (const std::string& k : texts)
            known = known || k == t;
        if (!known)
            texts.push_back(t);
    }
    return texts;
}

std::string run_as_ordinary_user(Session& s, std::string* why) {
    // Without root there is nothing to switch from: run_as stays empty and both command lines run
    // unchanged.
    if (geteuid() != 0)
        return "uid " + std::to_string(geteuid());
    constexpr uid_t kNobody = 65534;
    // The folder changes owner because the simulator, once it runs as nobody, has to create its
    // ready file in there.
    if (!s.ports.ok() || chown(s.ports.path.c_str(), kNobody, kNobody) != 0) {
        *why = "cannot hand the port folder to nobody: " + std::string(std::strerror(errno));
        return std::string();
    }
    // setpriv sets the death signal after the switch, which would clear one
    // set before it: a test that dies still takes both processes along.
    s.run_as = {"setpriv",
                "--reuid=" + std::to_string(kNobody),
                "--regid=" + std::to_string(kNobody),
                "--clear-groups",
                "--pdeathsig",
                "SIGKILL"};
    return "nobody";
}

namespace {

AssertionResult linux_prepare(Session& s) {
    s.port_dir = s.ports.path;
    return AssertionSuccess();
}

AssertionResult linux_launch(Session& s, ts::ChildLaunch* launch) {
    const std::string bin = env_or_empty("KELVANE_BIN");
    const std::string stage = env_or_empty("KELVANE_STAGE");
    if (bin.empty() || stage.empty())
        return AssertionFailure() << "KELVANE_BIN and KELVANE_STAGE must be set (CTest sets them)";
    // The order is the user switch, the binary, then the options, since setpriv takes what follows
    // its own options as the command.
    launch->argv = s.run_as;
    launch->argv.push_back(bin);
    launch->argv.insert(launch->argv.end(), s.args.begin(), s.args.end());
    launch->cwd = s.cwd.empty() ? stage : s.cwd;
    // A session that started its simulators itself has the port folder.
    launch->env.emplace_back("KELVANE_PORT_DIR", s.port_dir.empty() ? s.ports.path : s.port_dir);
    // The station list of the session's own, never the user's.
    launch->env.emplace_back("XDG_DATA_HOME", s.home.path);
    launch->env.emplace_back("XDG_STATE_HOME", s.home.path);
    return AssertionSuccess();
}

// Has to exist although it does nothing, because Finish calls the pointer without checking it for
// null.
void linux_finish(Session&) {}

} // namespace

const Target& linux_target() {
    // The values follow Target's member order; the last two are other_users and
    // hangup_fails_reads. Being static, the object outlives the sessions that point to it.
    static const Target t = {"linux", linux_prepare, linux_launch, linux_finish, "\n", true, true};
    return t;
}

std::string printed(const Session& s, const std::string& text) {
    return text + s.target->newline;
}

// Members are destroyed in reverse order, so at this point the session's members declared after
// finish (sim, prog, xc, painter, run_as) are already gone. A target's finish may use only those
// declared before it, such as home, ports and port_dir.
Finish::~Finish() {
    if (s != nullptr)
        s->target->finish(*s);
}

AssertionResult start_sim(Session& s, ts::Child& sim, const std::vector<std::string>& args,
                          const std::string& ready_file) {
    const std::string bin = env_or_empty("KELVANE_SIM");
    if (bin.empty())
        return AssertionFailure() << "KELVANE_SIM is not set (CTest sets it)";
    // A leftover file would end the wait below at once, before the new simulator is up.
    if (exists(ready_file))
        return AssertionFailure() << ready_file << " is there already";
    ts::ChildLaunch launch;
    launch.argv = s.run_as;
    launch.argv.push_back(bin);
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.argv.emplace_back("--ready-file");
    launch.argv.push_back(ready_file);
    if (!ts::child_start(sim, launch))
        return AssertionFailure() << sim.error;
    // The wait also ends when the simulator exits, so a bad option fails right away instead of
    // after 5 s. The second check tells the two endings apart.
    if (!ts::wait_until([&] { return exists(ready_file) || !ts::child_running(sim); }, 5000) ||
        !exists(ready_file))
        return AssertionFailure() << "receiver-sim did not get ready\n"
                                  << tail(ts::child_stdout(sim)) << tail(ts::child_stderr(sim));
    return AssertionSuccess();
}

AssertionResult start_receiver(Session& s, const std::vector<std::string>& options) {
    if (!s.ports.ok())
        return AssertionFailure() << "port folder: " << s.ports.error;
    if (!s.home.ok())
        return AssertionFailure() << "home folder: " << s.home.error;
    // Must come before the arguments are built, because prepare is what sets s.port_dir.
    const AssertionResult prepared = s.target->prepare(s);
    if (!prepared)
        return prepared;
    if (!ts::xvfb_start(s.x))
        return AssertionFailure() << s.x.error;
    std::vector<std::string> args = {"--port-dir", s.port_dir, "--as", "com3"};
    args.insert(args.end(), options.begin(), options.end());
    return start_sim(s, s.sim, args, s.ports.file("ready"));
}

AssertionResult launch_program(Session& s,
                               const std::vector<std::pair<std::string, std::string>>& env) {
    ts::ChildLaunch launch;
    // The environment is built in layers: the X server's, then the target's, then the caller's
    // pairs at the end.
    launch.env = ts::xvfb_env(s.x);
    const AssertionResult made = s.target->launch(s, &launch);
    if (!made)
        return made;
    launch.env.insert(launch.env.end(), env.begin(), env.end());
    if (s.program_stderr >= 0) {
        launch.pass_fd = s.program_stderr;
        // The shell moves the passed descriptor 3 onto standard error, closes the spare copy and
        // replaces itself with the real command, so the child is still the program and its exit
        // status is its own. After -c the first argument becomes $0 and the rest "$@", which is
        // why the command can simply be appended.
        std::vector<std::string> argv = {"sh", "-c", "exec 2>&3 3>&-; exec \"$0\" \"$@\""};
        argv.insert(argv.end(), launch.argv.begin(), launch.argv.end());
        launch.argv = argv;
    }
    if (!ts::child_start(s.prog, launch))
        return AssertionFailure() << s.prog.error;
    return AssertionSuccess();
}

AssertionResult start_program(Session& s) {
    // The line end is part of the awaited text, so the wait is over only once the whole line has
    // been printed.
    return start_program(s, {}, printed(s, "Radio found at com3"));
}

AssertionResult start_program(Session& s, const std::vector<std::string>& args,
                              const std::string& found) {
    // The arguments are added to those the session already has, so options put in s.args
    // beforehand stay in front.
    s.args.insert(s.args.end(), args.begin(), args.end());
    const AssertionResult launched = launch_program(s);
    if (!launched)
        return launched;
    if (!ts::x_open(s.xc, s.x.name))
        return AssertionFailure() << s.xc.error;
    // The search waits a second on every port that opens before it asks.
    if (!found.empty() && !ts::child_wait_stdout(s.prog, found, 15000))
        return AssertionFailure() << "no \"" << found << "\"\n" << transcript(s);
    // With no text to wait for, this wait has to cover the program's whole start, hence the longer
    // limit.
    s.win = ts::x_find_window(s.xc, ts::kPanelCaption, found.empty() ? 15000 : 5000);
    if (s.win == 0)
        return AssertionFailure() << s.xc.error << "\n" << transcript(s);
    return AssertionSuccess();
}

AssertionResult click(Session& s, const ts::Button& b) {
    // Halves round down: a button at x 10 with width 25 is clicked at 22. A failed click skips the
    // parking, and s.xc.error explains either failure.
    if (!ts::x_click(s.xc, s.win, b.x + b.w / 2, b.y + b.h / 2) || !ts::x_park_pointer(s.xc))
        return AssertionFailure() << "clicking \"" << b.caption << "\": " << s.xc.error;
    return AssertionSuccess();
}

AssertionResult screenshot(Session& s, ts::Image* shot) {
    if (!ts::x_park_pointer(s.xc) || !ts::x_screenshot(s.xc, s.win, shot))
        return AssertionFailure() << "screenshot: " << s.xc.error;
    return AssertionSuccess();
}

// The volume has no box, so a wrong st.volume goes unnoticed here and appears only in the failure
// message. Tests that care about it compare the state from wait_received.
AssertionResult wait_boxes(Session& s, const RadioState& st, int timeout_ms,
                           const std::string& file_name, const std::string& port) {
    const struct {
        const char* name;
        ts::Rect box;
        std::string text;
    } boxes[] = {
        {"frequency", ts::kFrequencyBox, frequency_text(st.freq)},
        {"channel", ts::kChannelBox, std::to_string(st.channel)},
        {"port", ts::kPortBox, port},
    };
    ts::Image shot;
    std::string problem;
    // All three boxes must match in the same screenshot. A screenshot that fails is noted and
    // tried again on the next round, not treated as final.
    const bool ok = ts::wait_until(
        [&] {
            const AssertionResult taken = screenshot(s, &shot);
            if (!taken) {
                problem = taken.message();
                return false;
            }
            // Starting afresh each round makes the failure message describe the last attempt only,
            // in line with the saved picture.
            problem.clear();
            for (const auto& b : boxes) {
                std::string why;
                if (!s.painter.shows(shot, b.box, b.text, &why))
                    problem += std::string(b.name) + " box: " + why + "\n";
            }
            return problem.empty();
        },
        timeout_ms, 50);
    if (ok)
        return AssertionSuccess();
    std::string saved;
    if (shot.w > 0 && ts::image_save_png(shot, file_name + ".png"))
        saved = "screenshot saved as " + file_name + ".png\n";
    return AssertionFailure() << "after " << timeout_ms << " ms the boxes do not show "
                              << describe(st) << " on " << port << ":\n"
                              << problem << saved << transcript(s);
}

AssertionResult wait_received(Session& s, const std::string& line, size_t from, RadioState* st,
                              int timeout_ms) {
    return wait_received(s, s.sim, line, from, st, timeout_ms);
}

// Take from as the log's size before the action that causes the line. The same command can come
// twice in a row, as two clicks on one seek button do, and an older offset would match the first
// of them.
AssertionResult wait_received(Session& s, ts::Child& sim, const std::string& line, size_t from,
                              RadioState* st, int timeout_ms) {
    // The newline keeps "ncanal=1" from matching the start of "ncanal=12".
    const std::string needle = "<- " + line + "\n";
    if (!ts::child_wait_stdout(sim, needle, timeout_ms, from))
        return AssertionFailure() << "receiver-sim did not receive \"" << line << "\"\n"
                                  << transcript(s) << "--- that receiver ---\n"
                                  << tail(ts::child_stdout(sim));
    // Just past the newline of the matched line, so both the search and the parsing below begin at
    // the start of a log line.
    const size_t at = ts::child_stdout(sim).find(needle, from) + needle.size();
    // The simulator logs its new state right after the command; the whole
    // line is waited for, not only its start.
    if (!ts::wait_until(
            [&] {
                const std::string log = ts::child_stdout(sim);
                const size_t state = log.find("] state ", at);
                return state != std::string::npos && log.find('\n', state) != std::string::npos;
            },
            ts::kAnswerMs))
        return AssertionFailure() << "receiver-sim logged no state after \"" << line << "\"\n"
                                  << transcript(s) << "--- that receiver ---\n"
                                  << tail(ts::child_stdout(sim));
    // The first state after the command is its answer.
    const std::vector<LogEntry> log = parse_sim_log(ts::child_stdout(sim).substr(at));
    // parse_state fills *st from inside the predicate, and any_of stops at the first state it can
    // read, so later states do not overwrite it.
    if (std::any_of(log.begin(), log.end(), [&](const LogEntry& e) {
            return e.kind == LogEntry::State && parse_state(e.text, st);
        }))
        return AssertionSuccess();
    return AssertionFailure() << "unreadable state after \"" << line << "\"\n"
                              << transcript(s) << "--- that receiver ---\n"
                              << tail(ts::child_stdout(sim));
}

AssertionResult escape_and_exit(Session& s, int timeout_ms) {
    if (!ts::x_hold_key(s.xc, s.win, XK_Escape, 300))
        return AssertionFailure() << "holding Escape: " << s.xc.error;
    const ts::ExitStatus end = ts::child_wait_exit(s.prog, timeout_ms);
    // Only a normal end with status 0 passes; any other description becomes the failure message.
    if (end.describe() != "exit 0")
        return AssertionFailure() << "the program ended with " << end.describe() << "\n"
                                  << transcript(s);
    return AssertionSuccess();
}

// Each stream is cut on its own, so a long one cannot push out the others. Only the session's own
// simulator is covered, which is why wait_received adds the log of the one it was given.
std::string transcript(const Session& s) {
    return "--- program stdout ---\n" + tail(ts::child_stdout(s.prog)) +
           "--- program stderr ---\n" + tail(ts::child_stderr(s.prog)) +
           "--- receiver-sim log ---\n" + tail(ts::child_stdout(s.sim)) +
           "--- receiver-sim stderr ---\n" + tail(ts::child_stderr(s.sim));
}

std::string Rig::show() const {
    return "rigctl: " + end.describe() + "\n--- stdout ---\n" + out + "--- stderr ---\n" + err;
}

Rig run_rigctl(const std::vector<std::string>& argv) {
    ts::ChildLaunch launch;
    launch.argv = argv;
    ts::Child c;
    Rig r;
    // A command that cannot be started is reported through err with end left at its default, so
    // callers have to check the result themselves.
    if (!ts::child_start(c, launch)) {
        r.err = c.error;
        return r;
    }
    r.end = ts::child_wait_exit(c, 20000);
    r.out = ts::child_stdout(c);
    r.err = ts::child_stderr(c);
    return r;
}

Rig rigctl(int port, const std::vector<std::string>& commands) {
    // Model 2 is Hamlib's network client, which talks to a rigctld-style server instead of a
    // radio. Each element of commands becomes one argument, so a command and its value are
    // separate elements; with none, rigctl reads its commands from standard input.
    std::vector<std::string> argv = {"rigctl", "-m", "2", "-r",
                                     "127.0.0.1:" + std::to_string(port)};
    argv.insert(argv.end(), commands.begin(), commands.end());
    return run_rigctl(argv);
}

} // namespace e2e
