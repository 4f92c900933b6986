// Keys tapped as quickly as people tap them: down and up again within 10 ms,
// both inside one 200 ms pass of the program's loop, so that the key is up
// again by the time the program looks at the keyboard. Each key must act on
// its own key-down event.
#include "gui_panel.h"

#include <gtest/gtest.h>

#include <string>

using gui::Panel;

namespace {

constexpr int kTapMs = 10;

bool Tap(Panel& p, ts::XKeySym key) {
    return ts::x_move_pointer(p.xc, p.win, 300, 20) && ts::x_hold_key(p.xc, p.win, key, kTapMs);
}

TEST(Taps, EscapeEndsTheProgramEveryTime) {
    for (int run = 0; run < 5; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        Panel p;
        ASSERT_TRUE(gui::panel_start(p)) << p.error;
        ASSERT_TRUE(Tap(p, XK_Escape)) << p.xc.error;
        std::string got;
        EXPECT_TRUE(ts::pty_read_until(p.radio, "volume=0\n", ts::kAnswerMs, &got))
            << "got \"" << got << "\"\n"
            << gui::panel_output(p);
        EXPECT_EQ(ts::child_wait_exit(p.prog, 5000).describe(), "exit 0") << gui::panel_output(p);
        EXPECT_NE(ts::child_stdout(p.prog).find("K_END Programa\n"), std::string::npos)
            << gui::panel_output(p);
    }
}

TEST(Taps, EachButtonKeySendsItsLine) {
    Panel p;
    ASSERT_TRUE(gui::panel_start(p)) << p.error;
    struct KeyCase {
        ts::XKeySym key;
        const char* line;
    };
    // clang-format off
    const KeyCase cases[] = {
        /* key          line */
        { XK_Right,     "ncanal=1\n" },
        { XK_Left,      "ncanal=0\n" },
        { XK_Prior,     "buscar+\n"  },
        { XK_Next,      "buscar-\n"  },
        { XK_plus,      "volume+\n"  },
        { XK_minus,     "volume-\n"  },
    };
    // clang-format on
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(Tap(p, c.key)) << p.xc.error;
        std::string got;
        EXPECT_TRUE(ts::pty_read_until(p.radio, "\n", ts::kAnswerMs, &got)) << got;
        EXPECT_EQ(got, c.line);
    }
    EXPECT_EQ(gui::radio_quiet(p, 300), "");
}

// f and m change the mode on a tap: the panel leaves its window's place (or,
// where full screen would stay black, the program says the window stays) and
// comes back to a window of its own size.
TEST(Taps, FullScreenAndBack) {
    Panel p;
    ASSERT_TRUE(gui::panel_start(p)) << p.error;
    ts::Image before;
    ASSERT_TRUE(gui::wait_box(p, ts::kPortBox, "com1", 3000, &before));
    ts::Geometry windowed;
    ASSERT_TRUE(ts::x_geometry(p.xc, p.win, &windowed)) << p.xc.error;
    const std::string stays = "Full screen needs a window manager here; the window stays\n";

    const size_t out_before = ts::child_stdout(p.prog).size();
    ASSERT_TRUE(Tap(p, XK_f)) << p.xc.error;
    ts::Image screen;
    ts::Rect at;
    int mismatched = 0;
    EXPECT_TRUE(ts::wait_until(
        [&] {
            if (ts::child_stdout(p.prog).find(stays, out_before) != std::string::npos)
                return true;
            return gui::screen_shot(p, &screen) &&
                   gui::find_panel(screen, before, &at, &mismatched) &&
                   (at.x != windowed.x || at.y != windowed.y || at.w != windowed.w);
        },
        3000, 100))
        << gui::keep_shot(screen, "tap-f") << "\n"
        << gui::panel_output(p);

    p.win = ts::x_find_window(p.xc, ts::kPanelCaption, 3000);
    ASSERT_NE(p.win, 0u) << p.xc.error;
    ASSERT_TRUE(Tap(p, XK_m)) << p.xc.error;
    ts::Image after;
    EXPECT_TRUE(ts::wait_until(
        [&] {
            p.win = ts::x_find_window(p.xc, ts::kPanelCaption, 0);
            ts::Geometry g;
            return p.win != 0 && ts::x_geometry(p.xc, p.win, &g) && g.w == ts::kPanelW &&
                   g.h == ts::kPanelH && gui::screen_shot(p, &screen) &&
                   gui::find_panel(screen, before, &at, &mismatched) && at.x == g.x &&
                   at.y == g.y && at.w == g.w;
        },
        3000, 100))
        << gui::keep_shot(screen, "tap-m") << "\n"
        << gui::panel_output(p);
    EXPECT_TRUE(ts::child_running(p.prog)) << gui::panel_output(p);
}

} // namespace
