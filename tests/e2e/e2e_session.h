// What the end-to-end tests share: the real program under its own Xvfb,
// talking to the real receiver-sim through a port folder, watched the way a
// user watches it (the pixels of the window) and the way the receiver hears
// it (the simulator's log).
#ifndef KELVANE_E2E_SESSION_H
#define KELVANE_E2E_SESSION_H

#include "testsupport.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// The text the frequency box shows for a frequency in tenths of MHz: the
// program divides as float and prints with two decimals.
std::string frequency_text(int tenths);

// One line of the simulator's log.
struct LogEntry {
    enum Kind { Received, Sent, State, Other };
    long long ms = 0; // since the simulator started
    Kind kind = Other;
    std::string text; // without the "<- ", "-> " or "state " marker
};
std::vector<LogEntry> parse_sim_log(const std::string& log);
// The lines a simulator heard, in order, from its log on its stdout.
std::vector<std::string> received_lines(const ts::Child& sim);
// How many times needle stands in text.
size_t count_of(const std::string& text, const std::string& needle);

// What the simulator says its state is ("state channel=6 freq=1061 volume=8").
struct RadioState {
    int channel = -1;
    int freq = -1;
    int volume = -1;
};
bool parse_state(const std::string& text, RadioState* st);
std::string describe(const RadioState& st);

// Expected pictures of the boxes: white, the text rendered with the
// program's font, size and colour at (2, 2), cut to the box.
class BoxPainter {
  public:
    explicit BoxPainter(std::string font_path);
    // Does the box of shot show text? why gets the number of wrong pixels.
    bool shows(const ts::Image& shot, ts::Rect box, const std::string& text, std::string* why);
    // The candidate the box shows, or "" when it shows none of them.
    std::string reading(const ts::Image& shot, ts::Rect box,
                        const std::vector<std::string>& candidates);
    std::string error; // why a text could not be rendered

  private:
    const ts::Image* expected(ts::Rect box, const std::string& text);
    std::string font_;
    std::map<std::string, ts::Image> cache_;
};

// A file of the program's stage folder (KELVANE_STAGE).
std::string stage_file(const std::string& name);

// Every text the channel box and the frequency box can show.
std::vector<std::string> channel_texts();
std::vector<std::string> frequency_texts();

struct Session;

// Where the program under test runs: how it is started and where its ports
// are. The Linux program reads its ports from a folder (KELVANE_PORT_DIR);
// kelvane.exe runs under Wine, its ports in its prefix (tests/wine).
struct Target {
    const char* name;
    // Makes what the session needs before the receiver starts, s.port_dir
    // at least (where the receiver's comN link goes).
    ::testing::AssertionResult (*prepare)(Session& s);
    // The program's command line, folder and environment, once the receiver
    // is up; the environment has the X server's already, which it may
    // override.
    ::testing::AssertionResult (*launch)(Session& s, ts::ChildLaunch* launch);
    // Ends what the program left behind; runs after the program is gone.
    void (*finish)(Session& s);
    // What ends each line the program prints.
    const char* newline;
    // Whether the program can be run as another user than the test's.
    bool other_users;
    // Whether reads fail once the far end hangs up the line (on Wine too:
    // the program's overlapped reads of a pseudo-terminal that was hung up
    // fail, where plain ones would just find nothing).
    bool hangup_fails_reads;
};
const Target& linux_target();
// The target of the journeys in this test program: each test program links
// one file that says (target_linux.cpp, tests/wine/target_wine.cpp).
const Target& journey_target();

// The line as the program prints it: text and the target's line end.
std::string printed(const Session& s, const std::string& text);

// Runs the target's finish when it goes, so that it comes after the program.
struct Finish {
    Session* s = nullptr;
    ~Finish();
};

// A running simulator, program and X server. Members go in reverse order:
// the program before the simulator before the X server.
struct Session {
    const Target* target = &journey_target();
    ts::Xvfb x;
    ts::TempDir ports{"kelvane-e2e"};
    ts::TempDir home{"kelvane-e2e-home"}; // the target's own files
    std::string port_dir;                 // where the receiver's link goes
    std::string cwd;               // when set, the program runs here instead of beside its assets
    std::vector<std::string> args; // the program's command line options
    Finish finish{this};
    ts::Child sim;
    ts::Child prog;
    ts::XConn xc;
    ts::XWindow win = 0;
    BoxPainter painter{stage_file("seta.ttf")};
    // Put in front of the simulator's and the program's command lines.
    std::vector<std::string> run_as;
    // When >= 0, the program's standard error is this descriptor of the
    // test's instead of a pipe the test reads.
    int program_stderr = -1;
};

// Makes the session run the simulator and the program as an ordinary user:
// as nobody when the test runs as root (whom no exclusive lock on a
// terminal keeps out), else as the test's own user. Call it before
// start_receiver. Returns who that is, or "" with why on failure.
std::string run_as_ordinary_user(Session& s, std::string* why);

// Prepares the target, starts Xvfb and the simulator on com3 of a fresh
// port folder, with extra options, and waits for its ready file.
::testing::AssertionResult start_receiver(Session& s, const std::vector<std::string>& options);

// Starts one more simulator as sim, with args saying where it plays
// ("--port-dir", DIR, "--as", NAME or "--link", PATH) and its options, and
// waits for its ready file, which must not exist yet.
::testing::AssertionResult start_sim(Session& s, ts::Child& sim,
                                     const std::vector<std::string>& args,
                                     const std::string& ready_file);

// Starts the program the way the README does (in its stage folder, with
// KELVANE_PORT_DIR; the Windows program in its folder under Wine) and waits
// for "Radio found at com3" and its window.
::testing::AssertionResult start_program(Session& s);
// The same with arguments for the program, waiting for found on its
// standard output (nothing when found is empty) and for its window.
::testing::AssertionResult start_program(Session& s, const std::vector<std::string>& args,
                                         const std::string& found);
// Only starts it, with extra environment.
::testing::AssertionResult
launch_program(Session& s, const std::vector<std::pair<std::string, std::string>>& env = {});

// Clicks the middle of a button, then parks the pointer off the window.
::testing::AssertionResult click(Session& s, const ts::Button& b);

// A screenshot of the window, the pointer parked off it first.
::testing::AssertionResult screenshot(Session& s, ts::Image* shot);

// Waits until the three boxes show what the user expects of this state on
// port (com3 unless said). On failure the last screenshot goes to
// FILE_NAME.png in the test's working folder.
::testing::AssertionResult wait_boxes(Session& s, const RadioState& st, int timeout_ms,
                                      const std::string& file_name,
                                      const std::string& port = "com3");

// Waits until the simulator has logged the line as received at or after
// byte from of its log, then for the state it answered with.
::testing::AssertionResult wait_received(Session& s, const std::string& line, size_t from,
                                         RadioState* st, int timeout_ms = 3000);
// The same for another simulator than the session's.
::testing::AssertionResult wait_received(Session& s, ts::Child& sim, const std::string& line,
                                         size_t from, RadioState* st, int timeout_ms = 3000);

// Holds Escape on the focused window and waits for the program to end.
::testing::AssertionResult escape_and_exit(Session& s, int timeout_ms = 8000);

// Everything the two processes printed, for failure messages.
std::string transcript(const Session& s);

// What Hamlib's rigctl printed, and how it ended.
struct Rig {
    ts::ExitStatus end;
    std::string out, err;
    std::string show() const;
};
// Runs argv (rigctl, or a shell that feeds it) and waits for its end.
Rig run_rigctl(const std::vector<std::string>& argv);
// rigctl -m 2 on the program's server at 127.0.0.1:port, with commands.
Rig rigctl(int port, const std::vector<std::string>& commands);

} // namespace e2e

#endif
