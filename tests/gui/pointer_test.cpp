// Back in a window after full screen (f, then m) the pointer is free again:
// it leaves the window wherever it is moved, and the window is where it was.
#include "gui_panel.h"

#include <gtest/gtest.h>

#include <string>

using gui::Panel;

namespace {

// Holds key down over the window and lets the mode change settle.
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
    // Back in its window, which may take a loaded machine longer.
    ts::Geometry after;
    EXPECT_TRUE(gui::wait_window_size(p, ts::kPanelW, ts::kPanelH, ts::kAnswerMs, &after))
        << after.w << "x" << after.h << " " << p.xc.error;
    ASSERT_NE(p.win, 0u) << p.xc.error;

    // Corners of the screen on both sides of the window, wherever the window
    // manager put it.
    struct Spot {
        int x, y;
    };
    for (const Spot s : {Spot{5, 760}, Spot{1000, 10}, Spot{5, 10}}) {
        SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
        ASSERT_TRUE(ts::x_park_pointer(p.xc, s.x, s.y)) << p.xc.error;
        // A grab would hold the pointer back; the move takes a moment.
        int x = -1, y = -1;
        EXPECT_TRUE(ts::wait_until(
            [&] { return ts::x_pointer(p.xc, &x, &y) && x == s.x && y == s.y; }, ts::kAnswerMs, 50))
            << p.xc.error;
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
