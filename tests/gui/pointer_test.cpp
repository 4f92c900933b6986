// Back in a window after full screen (f, then m) the pointer is free again:
// it leaves the window wherever it is moved, and the window is where it was.
#include "gui_panel.h"

#include <gtest/gtest.h>

#include <string>

using gui::Panel;

namespace {

// Holds key down over the window and waits for the mode change to settle.
void Mode(Panel& p, ts::XKeySym key) {
    p.win = ts::x_find_window(p.xc, ts::kPanelCaption, 3000);
    ASSERT_NE(p.win, 0u) << p.xc.error;
    ASSERT_TRUE(ts::x_move_pointer(p.xc, p.win, 300, 20)) << p.xc.error;
    ASSERT_TRUE(ts::x_hold_key(p.xc, p.win, key)) << p.xc.error;
    ts::sleep_ms(1000);
    ASSERT_TRUE(ts::child_running(p.prog)) << gui::panel_output(p);
}

TEST(Pointer, LeavesTheWindowAfterFullScreenAndBack) {
    Panel p;
    ASSERT_TRUE(gui::panel_start(p)) << p.error;
    ts::Geometry before;
    ASSERT_TRUE(ts::x_geometry(p.xc, p.win, &before)) << p.xc.error;
    Mode(p, XK_f);
    Mode(p, XK_m);
    p.win = ts::x_find_window(p.xc, ts::kPanelCaption, 3000);
    ASSERT_NE(p.win, 0u) << p.xc.error;
    ts::Geometry after;
    ASSERT_TRUE(ts::x_geometry(p.xc, p.win, &after)) << p.xc.error;

    // Corners of the screen on both sides of the window, wherever the window
    // manager put it.
    struct Spot {
        int x, y;
    };
    for (const Spot s : {Spot{5, 760}, Spot{1000, 10}, Spot{5, 10}}) {
        SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
        ASSERT_TRUE(ts::x_park_pointer(p.xc, s.x, s.y)) << p.xc.error;
        ts::sleep_ms(200);
        int x = -1, y = -1;
        ASSERT_TRUE(ts::x_pointer(p.xc, &x, &y)) << p.xc.error;
        EXPECT_EQ(x, s.x);
        EXPECT_EQ(y, s.y);
    }
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(after.w, ts::kPanelW);
    EXPECT_EQ(after.h, ts::kPanelH);
    // And the program still takes the mouse.
    ASSERT_TRUE(gui::click(p, ts::kVolumeUp)) << p.xc.error;
    std::string got;
    EXPECT_TRUE(ts::pty_read_until(p.radio, "\n", ts::kAnswerMs, &got));
    EXPECT_EQ(got, "volume+\n");
}

} // namespace
