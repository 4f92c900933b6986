// The command line: each case's exit status and what it prints. Every run
// has a receiver waiting as com1 in KELVANE_PORT_DIR and no display to open
// a window on, so a case that ended before the program started proves that
// neither was touched: the receiver hears nothing and "SDL_Kelvane" (the
// first thing the running program prints) never appears.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The version as the CMake project states it.
std::string ProjectVersion() {
    // The whole file goes into one string because the pattern may span lines. A file that cannot
    // be opened leaves the string empty, so the function returns "", which the version test
    // rejects before it runs anything.
    std::ifstream in(ts::env("KELVANE_SOURCE") + "/CMakeLists.txt");
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::smatch m;
    // The name must be kelvane with VERSION right after it, though any white space, line ends
    // included, may stand between the parts. "project(kelvane VERSION 1.2.3 LANGUAGES CXX)" would
    // give "1.2.3": the group takes digits and dots and stops at the space.
    if (!std::regex_search(text, m, std::regex(R"(project\s*\(\s*kelvane\s+VERSION\s+([0-9.]+))")))
        return "";
    // The match points into the local text, so the conversion to a string has to copy it here,
    // before the function's locals go away.
    return m[1];
}

// What one run left behind: how it ended, its two output streams kept apart, and what arrived at
// the receiver's end of the port.
struct Outcome {
    ts::ExitStatus status;
    std::string out, err, heard;
};

// Runs the program once with the given arguments and gathers all that the tests compare. The
// checks in here are EXPECT, since gtest's ASSERT macros need a function returning void; after a
// failed setup the run still goes on and returns an Outcome.
Outcome RunWith(const std::vector<std::string>& args) {
    Outcome r;
    ts::TempDir dir("kelvane-cli");
    ts::Pty radio;
    EXPECT_TRUE(dir.ok()) << dir.error;
    // The receiver is opened before the program starts, so that even a byte sent at startup has
    // somewhere to arrive.
    EXPECT_TRUE(ts::pty_open(radio, dir.path, 1)) << radio.error;
    ts::ChildLaunch launch;
    launch.argv = {ts::env("KELVANE_BIN")};
    // The program's own path stays first as argv[0], and the case's words follow it unchanged,
    // empty ones included.
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.cwd = ts::env("KELVANE_STAGE");
    // Naming the x11 driver keeps SDL from choosing another one that works without a display. With
    // DISPLAY unset below, opening the window has to fail, wherever the tests run.
    launch.env = {{"KELVANE_PORT_DIR", dir.path}, {"SDL_VIDEODRIVER", "x11"}};
    launch.unset = {"DISPLAY"};
    ts::Child prog;
    EXPECT_TRUE(ts::child_start(prog, launch)) << prog.error;
    r.status = ts::child_wait_exit(prog, 5000);
    r.out = ts::child_stdout(prog);
    r.err = ts::child_stderr(prog);
    // Read after the program's end, so that a late write to the port counts as well.
    r.heard = ts::pty_read_for(radio, 100);
    return r;
}

// The second and last line of standard error in each wrong usage case.
const char kTry[] = "Try 'kelvane --help'.\n";

struct Case {
    std::vector<std::string> args;
    int status;
    const char* err_line; // the first line on standard error, without its LF
};

// Wrong usage: status 64, the problem in one line, the pointer to --help,
// nothing on standard output.
TEST(Options, WrongUsageNamesTheProblemAndEndsWith64) {
    // An empty value counts as a missing one, whether written "--port=" or as a separate "". The
    // message then names the option without its "=", while an unknown option is quoted whole, as
    // in '--bogus=1'.
    const Case cases[] = {
        {{"--bogus"}, 64, "kelvane: unknown option '--bogus'"},
        {{"-x"}, 64, "kelvane: unknown option '-x'"},
        {{"--bogus=1"}, 64, "kelvane: unknown option '--bogus=1'"},
        {{"--port"}, 64, "kelvane: missing value for '--port'"},
        {{"-p"}, 64, "kelvane: missing value for '-p'"},
        {{"--port="}, 64, "kelvane: missing value for '--port'"},
        {{"-p", ""}, 64, "kelvane: missing value for '-p'"},
        {{"--scale"}, 64, "kelvane: missing value for '--scale'"},
        {{"-s"}, 64, "kelvane: missing value for '-s'"},
        {{"--scale", "0"}, 64, "kelvane: the scale must be a whole number from 1 to 4, not '0'"},
        {{"--scale", "5"}, 64, "kelvane: the scale must be a whole number from 1 to 4, not '5'"},
        {{"-s", "-1"}, 64, "kelvane: the scale must be a whole number from 1 to 4, not '-1'"},
        {{"--scale=2x"}, 64, "kelvane: the scale must be a whole number from 1 to 4, not '2x'"},
        {{"-s", "1.5"}, 64, "kelvane: the scale must be a whole number from 1 to 4, not '1.5'"},
        {{"-s", " 2"}, 64, "kelvane: the scale must be a whole number from 1 to 4, not ' 2'"},
        {{"-s", "two"}, 64, "kelvane: the scale must be a whole number from 1 to 4, not 'two'"},
        {{"-s", "99999999999999999999"},
         64,
         "kelvane: the scale must be a whole number from 1 to 4, not '99999999999999999999'"},
        {{"--rigctld", "0"},
         64,
         "kelvane: --rigctld takes [ADDRESS:]PORT, PORT 1 to 65535, not '0'"},
        {{"--rigctld=localhost:4532"},
         64,
         "kelvane: --rigctld takes [ADDRESS:]PORT, PORT 1 to 65535, not 'localhost:4532'"},
        {{"--rigctld", "::1:4532"},
         64,
         "kelvane: --rigctld takes [ADDRESS:]PORT, PORT 1 to 65535, not '::1:4532'"},
        {{"--rigctld"}, 64, "kelvane: missing value for '--rigctld'"},
        {{"--stations", ""}, 64, "kelvane: missing value for '--stations'"},
        {{"--stations"}, 64, "kelvane: missing value for '--stations'"},
        {{"--export-stations", "xml"},
         64,
         "kelvane: --export-stations takes csv, gqrx or chirp, not 'xml'"},
        {{"--import-stations", "xml", "list.xml"},
         64,
         "kelvane: --import-stations takes csv, gqrx or chirp, not 'xml'"},
        {{"--import-stations", "csv"}, 64, "kelvane: missing file for '--import-stations'"},
        {{"--import-stations", "csv", ""}, 64, "kelvane: missing file for '--import-stations'"},
        {{"--import-stations"}, 64, "kelvane: missing value for '--import-stations'"},
        {{"--help=yes"}, 64, "kelvane: '--help' takes no value"},
        {{"--version=1"}, 64, "kelvane: '--version' takes no value"},
        {{"--demo=yes"}, 64, "kelvane: '--demo' takes no value"},
        {{"--speak=yes"}, 64, "kelvane: '--speak' takes no value"},
        {{"--no-mpris=yes"}, 64, "kelvane: '--no-mpris' takes no value"},
        {{"-M"}, 64, "kelvane: unknown option '-M'"},
        {{"-k"}, 64, "kelvane: unknown option '-k'"},
        {{"--rigctld-vfo=yes"}, 64, "kelvane: '--rigctld-vfo' takes no value"},
        {{"--rigctld-read-only=1"}, 64, "kelvane: '--rigctld-read-only' takes no value"},
        {{"-o"}, 64, "kelvane: unknown option '-o'"},
        {{"stray"}, 64, "kelvane: unexpected argument 'stray'"},
        {{"--scale", "2", "/dev/ttyUSB0"}, 64, "kelvane: unexpected argument '/dev/ttyUSB0'"},
        // A word shows its control characters escaped, so it cannot forge a line.
        {{"--scale", "2\nkelvane: x\x1b[2J\t"},
         64,
         "kelvane: the scale must be a whole number from 1 to 4, not '2\\nkelvane: x\\x1b[2J\\t'"},
        // A bad option ends the program before a good one after it acts.
        {{"--bogus", "--help"}, 64, "kelvane: unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        // The brackets make empty words and blanks visible in a failure: {"-s", " 2"} is shown as
        // "[-s] [ 2] ".
        std::string joined;
        for (const std::string& a : c.args)
            joined += "[" + a + "] ";
        SCOPED_TRACE(joined);
        const Outcome r = RunWith(c.args);
        EXPECT_EQ(r.status.describe(), "exit " + std::to_string(c.status));
        // The whole stream is compared, so a second complaint or a stray warning fails the case
        // too.
        EXPECT_EQ(r.err, std::string(c.err_line) + "\n" + kTry);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.heard, "");
    }
}

TEST(Options, HelpAndVersionPrintAndEndWith0) {
    const std::string version = ProjectVersion();
    ASSERT_FALSE(version.empty()) << "no VERSION in the project's CMakeLists.txt";
    // Options act in the order given: "-h" ends the run before "--bogus" is looked at, the reverse
    // of the last wrong usage case. "--he" checks that a long option may be shortened.
    const std::vector<std::vector<std::string>> help = {
        {"--help"}, {"-h"}, {"--he"}, {"--scale", "3", "--help"}, {"-h", "--bogus"}};
    for (const auto& args : help) {
        SCOPED_TRACE(args[0]);
        const Outcome r = RunWith(args);
        EXPECT_EQ(r.status.describe(), "exit 0");
        // Searching backwards from position 0 can match only at the start, so this tests a prefix.
        EXPECT_EQ(r.out.rfind("Usage: kelvane [OPTION]...\n", 0), 0u) << r.out;
        for (const char* word : {"--port DEVICE", "e.g. /dev/serial/by-id/usb-...\n", "--demo",
                                 "--scale N", "--help", "--version", "Page Up"})
            EXPECT_NE(r.out.find(word), std::string::npos) << word << " missing in\n" << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.heard, "");
    }
    // "-p" has to take "/dev/null" as its value for "-V" to be seen as an option, and the named
    // device does not keep the version from being printed.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--version"}, {"-V"}, {"--vers"}, {"-p", "/dev/null", "-V"}}) {
        SCOPED_TRACE(args[0]);
        const Outcome r = RunWith(args);
        EXPECT_EQ(r.status.describe(), "exit 0");
        EXPECT_EQ(r.out, "kelvane " + version + "\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.heard, "");
    }
}

// Good options let the program start; with no display it then stops where
// it always does, status 1, after its greeting.
TEST(Options, GoodOptionsStartTheProgram) {
    // Values come attached ("-s4"), after "=" or as the next word. "/x" passes because a device
    // path is not checked before the greeting. The IPv6 address needs its brackets: "[::1]:4532"
    // is taken here, while "::1:4532" is wrong usage above.
    const std::vector<std::vector<std::string>> good = {
        {},
        {"--scale", "1"},
        {"-s4"},
        {"--scale=2"},
        {"-p", "/dev/null"},
        {"--port=/x", "-s", "3"},
        {"--demo"},
        {"-d", "-p", "/x"},
        {"--rigctld", "4532"},
        {"--rigctld=[::1]:4532"},
        {"--rigctld", "4532", "--rigctld-vfo", "--rigctld-read-only"}};
    for (const auto& args : good) {
        // The first case has no arguments, and args[0] on an empty vector is undefined.
        SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
        const Outcome r = RunWith(args);
        EXPECT_EQ(r.status.describe(), "exit 1");
        EXPECT_EQ(r.out, "SDL_Kelvane\n");
        // Only the start is compared; the text after the colon, which gives the cause, is left
        // open.
        EXPECT_EQ(r.err.rfind("kelvane: cannot open the window: ", 0), 0u) << r.err;
    }
}

} // namespace
