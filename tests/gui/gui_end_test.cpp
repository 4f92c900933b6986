// The three ways out of the program: the EXIT button, Escape and the
// window's close request. Each turns the receiver's volume down first.
#include "gui_panel.h"

#include <gtest/gtest.h>

#include <string>

namespace {

enum class Road { ExitButton, Escape, CloseRequest };

struct EndCase {
    const char* name;
    Road road;
    bool says_k_end;
};

class Ending : public ::testing::TestWithParam<EndCase> {};

TEST_P(Ending, TurnsTheVolumeDownWaitsAndExitsZero) {
    const EndCase& c = GetParam();
    SCOPED_TRACE(c.name);
    gui::Panel p;
    ASSERT_TRUE(gui::panel_start(p)) << p.error;

    switch (c.road) {
    case Road::ExitButton:
        ASSERT_TRUE(gui::click(p, ts::kExit)) << p.xc.error;
        break;
    case Road::Escape:
        // The program looks at the keyboard only between its 200 ms naps.
        ASSERT_TRUE(ts::x_move_pointer(p.xc, p.win, 300, 20)) << p.xc.error;
        ASSERT_TRUE(ts::x_hold_key(p.xc, p.win, XK_Escape, 300)) << p.xc.error;
        break;
    case Road::CloseRequest:
        ASSERT_TRUE(ts::x_send_delete(p.xc, p.win)) << p.xc.error;
        break;
    }

    std::string got;
    ASSERT_TRUE(ts::pty_read_until(p.radio, "volume=0\n", ts::kAnswerMs, &got))
        << "got \"" << got << "\"\n"
        << gui::panel_output(p);
    EXPECT_EQ(got, "volume=0\n");
    // It gives the receiver a second before letting go of the port.
    EXPECT_FALSE(ts::wait_until([&] { return !ts::child_running(p.prog); }, 600, 10))
        << "ended at once";
    EXPECT_EQ(ts::child_wait_exit(p.prog, 5000).describe(), "exit 0") << gui::panel_output(p);

    const std::string out = ts::child_stdout(p.prog);
    EXPECT_EQ(out.find("K_END Programa\n") != std::string::npos, c.says_k_end) << out;
    EXPECT_EQ(ts::pty_read_for(p.radio, 100), "");
}

INSTANTIATE_TEST_SUITE_P(Roads, Ending,
                         ::testing::Values(EndCase{"ExitButton", Road::ExitButton, false},
                                           EndCase{"Escape", Road::Escape, true},
                                           EndCase{"CloseRequest", Road::CloseRequest, false}),
                         [](const ::testing::TestParamInfo<EndCase>& i) { return i.param.name; });

} // namespace
