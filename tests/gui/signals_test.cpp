// Signals that end the program: SIGTERM (a logout, a window manager's kill),
// SIGHUP (the terminal that started it closed), SIGINT and SIGQUIT (Ctrl+C
// and Ctrl+\ in that terminal) take the normal way out, the receiver muted
// first. A SIGHUP that the user set to be ignored (nohup)
// stays ignored.
#include "gui_panel.h"

#include <csignal>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

using gui::Panel;

namespace {

struct SignalCase {
    const char* name;
    const char* disposition; // for env(1): how the program gets SIGHUP
    int sig;
    bool ends;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class Signals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Signals, EndTheProgramTheNormalWay) {
    const SignalCase& c = GetParam();
    Panel p;
    // Whatever the test itself inherited, the program gets SIGHUP as asked.
    p.launcher = {"env", c.disposition};
    ASSERT_TRUE(gui::panel_start(p)) << p.error;
    ASSERT_TRUE(ts::child_signal(p.prog, c.sig));

    std::string got;
    if (!c.ends) {
        EXPECT_EQ(ts::pty_read_for(p.radio, 1000), "");
        ASSERT_TRUE(ts::child_running(p.prog)) << gui::panel_output(p);
        ASSERT_TRUE(gui::click(p, ts::kVolumeUp)) << p.xc.error;
        EXPECT_TRUE(ts::pty_read_until(p.radio, "volume+\n", ts::kAnswerMs, &got)) << got;
        ASSERT_TRUE(ts::child_signal(p.prog, SIGTERM));
    }
    EXPECT_TRUE(ts::pty_read_until(p.radio, "volume=0\n", ts::kAnswerMs, &got))
        << "got \"" << got << "\"\n"
        << gui::panel_output(p);
    EXPECT_EQ(got, "volume=0\n");
    EXPECT_EQ(ts::child_wait_exit(p.prog, 5000).describe(), "exit 0") << gui::panel_output(p);
    EXPECT_EQ(ts::child_stdout(p.prog).find("K_END Programa"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Signals,
    ::testing::Values(SignalCase{"Term", "--default-signal=HUP", SIGTERM, true},
                      SignalCase{"Hangup", "--default-signal=HUP", SIGHUP, true},
                      SignalCase{"Interrupt", "--default-signal=INT", SIGINT, true},
                      SignalCase{"Quit", "--default-signal=QUIT", SIGQUIT, true},
                      SignalCase{"IgnoredHangup", "--ignore-signal=HUP", SIGHUP, false}),
    [](const ::testing::TestParamInfo<SignalCase>& i) { return i.param.name; });

} // namespace
