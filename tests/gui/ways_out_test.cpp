// The ways out that used to leave the receiver playing: no display at all,
// the display going away, standard output a pipe whose reader has gone, and
// a second request to end during the last second. Each one ends with the
// documented status, and each one that had a line open mutes it first.
#include "gui_panel.h"

#include <csignal>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/ioctl.h>

using gui::Panel;

namespace {

// Whether the program would load sdl12-compat: its library names its own
// settings, the original has none (as scripts/sdl12-libs.sh tells them).
bool RunsOnCompat(std::string* why) {
    ts::Child ldd;
    ts::ChildLaunch launch;
    launch.argv = {"sh", "-c",
                   "lib=$(ldd \"$0\" | awk '$1 == \"libSDL-1.2.so.0\" { print $3 }') && "
                   "[ -n \"$lib\" ] && if grep -qa SDL12COMPAT_ \"$lib\"; then echo compat; "
                   "else echo original; fi",
                   ts::env("KELVANE_BIN")};
    if (!ts::child_start(ldd, launch) || ts::child_wait_exit(ldd, 10000).describe() != "exit 0") {
        *why = "cannot tell the SDL 1.2: " + ldd.error + ts::child_stderr(ldd);
        return false;
    }
    *why = ts::child_stdout(ldd);
    return *why == "compat\n";
}

// With no display and no driver named, the original SDL 1.2 would go on to
// a text-mode driver and draw the panel as characters on standard output.
TEST(WaysOut, NoDisplayIsCannotOpenTheWindow) {
    std::string kind;
    const bool compat = RunsOnCompat(&kind);
    if (compat)
        GTEST_SKIP() << "sdl12-compat leaves the choice of driver to SDL 2";
    ASSERT_EQ(kind, "original\n");
    ts::TempDir dir("kelvane-nodisplay");
    ASSERT_TRUE(dir.ok()) << dir.error;
    ts::Child prog;
    ts::ChildLaunch launch;
    launch.argv = {ts::env("KELVANE_BIN")};
    launch.cwd = ts::env("KELVANE_STAGE");
    launch.env = {{"KELVANE_PORT_DIR", dir.path}, {"TERM", "xterm"}};
    // The point is the program's own choice: no driver is named.
    launch.unset = {"DISPLAY", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
    ASSERT_TRUE(ts::child_start(prog, launch)) << prog.error;
    EXPECT_EQ(ts::child_wait_exit(prog, 10000).describe(), "exit 1");
    EXPECT_EQ(ts::child_stdout(prog), "SDL_Kelvane\n");
    EXPECT_EQ(ts::child_stderr(prog).rfind("kelvane: cannot open the window: ", 0), 0u)
        << ts::child_stderr(prog);
}

// The X server ends under the running program: the receiver is muted, the
// line let go, and the program ends with status 1.
TEST(WaysOut, TheDisplayGoingAwayMutesTheReceiver) {
    Panel p;
    ASSERT_TRUE(gui::panel_start(p)) << p.error;
    ts::xvfb_stop(p.x);
    std::string got;
    EXPECT_TRUE(ts::pty_read_until(p.radio, "volume=0\n", 5000, &got)) << "got \"" << got << "\"\n"
                                                                       << gui::panel_output(p);
    EXPECT_EQ(got, "volume=0\n");
    EXPECT_EQ(ts::child_wait_exit(p.prog, 5000).describe(), "exit 1") << gui::panel_output(p);
    EXPECT_NE(ts::child_stderr(p.prog).find("kelvane: lost the connection to the display"),
              std::string::npos)
        << gui::panel_output(p);
    int excl = -1;
    ASSERT_EQ(ioctl(p.radio.slave, TIOCGEXCL, &excl), 0);
    EXPECT_EQ(excl, 0);
}

// Standard output goes to a reader that stops after the start-up's lines
// (kelvane | head): "K_END Programa" then goes nowhere, and the program
// still mutes and ends as Escape ends it.
TEST(WaysOut, AStandardOutputWithNoReaderDoesNotCutTheEndShort) {
    Panel p;
    // The lines up to the reopen after the search, passed on by head.
    p.launcher = {"bash", "-o", "pipefail", "-c", "\"$@\" | head -n 5", "bash"};
    ASSERT_TRUE(gui::panel_start(p)) << p.error;
    ASSERT_TRUE(ts::x_move_pointer(p.xc, p.win, 300, 20));
    ASSERT_TRUE(ts::x_hold_key(p.xc, p.win, XK_Escape, 10)) << p.xc.error;
    std::string got;
    EXPECT_TRUE(ts::pty_read_until(p.radio, "volume=0\n", ts::kAnswerMs, &got))
        << "got \"" << got << "\"\n"
        << gui::panel_output(p);
    EXPECT_EQ(got, "volume=0\n");
    EXPECT_EQ(ts::child_wait_exit(p.prog, 5000).describe(), "exit 0") << gui::panel_output(p);
}

// A second request to end while the program waits its last second: the end
// under way goes on, the line is closed and the status is 0.
struct Twice {
    const char* name;
    int first, second;
};

void PrintTo(const Twice& c, std::ostream* os) {
    *os << c.name;
}

class SecondRequest : public ::testing::TestWithParam<Twice> {};

TEST_P(SecondRequest, DoesNotCutTheEndShort) {
    const Twice& c = GetParam();
    Panel p;
    ASSERT_TRUE(gui::panel_start(p)) << p.error;
    ASSERT_TRUE(ts::child_signal(p.prog, c.first));
    std::string got;
    EXPECT_TRUE(ts::pty_read_until(p.radio, "volume=0\n", ts::kAnswerMs, &got)) << got;
    ASSERT_TRUE(ts::child_signal(p.prog, c.second));
    EXPECT_EQ(ts::child_wait_exit(p.prog, 5000).describe(), "exit 0") << gui::panel_output(p);
    int excl = -1;
    ASSERT_EQ(ioctl(p.radio.slave, TIOCGEXCL, &excl), 0);
    EXPECT_EQ(excl, 0) << "the line was left exclusive";
}

INSTANTIATE_TEST_SUITE_P(Kinds, SecondRequest,
                         ::testing::Values(Twice{"TermTerm", SIGTERM, SIGTERM},
                                           Twice{"IntInt", SIGINT, SIGINT},
                                           Twice{"TermHangup", SIGTERM, SIGHUP}),
                         [](const ::testing::TestParamInfo<Twice>& i) { return i.param.name; });

} // namespace
