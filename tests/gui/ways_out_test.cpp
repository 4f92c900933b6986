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
#include <sys/stat.h>

using gui::Panel;

namespace {

// A display number with no X server behind it: neither its socket nor
// its lock file is there.
std::string UnusedDisplay() {
    for (int n = 190; n < 290; n++) {
        const std::string num = std::to_string(n);
        struct stat st;
        if (stat(("/tmp/.X11-unix/X" + num).c_str(), &st) != 0 &&
            stat(("/tmp/.X" + num + "-lock").c_str(), &st) != 0)
            return ":" + num;
    }
    return "";
}

// With no display and no driver named, the original SDL 1.2 would go on to
// a text-mode driver and draw the panel as characters on standard output;
// SDL 2 under sdl12-compat would go on to a driver that draws nowhere, and
// the program would hold its port for ever. Either way the window cannot
// be had: one line and status 1, on both SDL 1.2s.
class NoDriverNamed : public ::testing::TestWithParam<const char*> {};

TEST_P(NoDriverNamed, NoDisplayIsCannotOpenTheWindow) {
    ts::TempDir dir("kelvane-nodisplay");
    ASSERT_TRUE(dir.ok()) << dir.error;
    ts::Child prog;
    ts::ChildLaunch launch;
    launch.argv = {ts::env("KELVANE_BIN")};
    launch.cwd = ts::env("KELVANE_STAGE");
    launch.env = {{"KELVANE_PORT_DIR", dir.path}, {"TERM", "xterm"}};
    // The point is the program's own choice: no driver is named.
    launch.unset = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
    if (std::string(GetParam()) == "unset") {
        launch.unset.push_back("DISPLAY");
    } else {
        const std::string display = UnusedDisplay();
        ASSERT_FALSE(display.empty()) << "every display number is in use";
        launch.env.emplace_back("DISPLAY", display);
    }
    ASSERT_TRUE(ts::child_start(prog, launch)) << prog.error;
    EXPECT_EQ(ts::child_wait_exit(prog, 10000).describe(), "exit 1");
    EXPECT_EQ(ts::child_stdout(prog), "SDL_Kelvane\n");
    const std::string err = ts::child_stderr(prog);
    EXPECT_NE(err.find("kelvane: cannot open the window: no display (DISPLAY is unset or "
                       "unusable)\n"),
              std::string::npos)
        << err;
}

INSTANTIATE_TEST_SUITE_P(Displays, NoDriverNamed, ::testing::Values("unset", "nobody"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param);
                         });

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
