// Full screen fills the screen: the panel at the largest whole scale that
// fits, each of its pixels an N x N block, centred on black; the clicks find
// their buttons there and the black around is no button. m gives the window
// back at its own scale.
#include "gui_panel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using gui::Panel;

namespace {

// The panel as it must show at scale n.
ts::Image Grown(const ts::Image& img, int n) {
    ts::Image out = ts::image_make(img.w * n, img.h * n);
    for (int y = 0; y < out.h; y++)
        for (int x = 0; x < out.w; x++)
            ts::image_set(out, x, y, ts::image_pixel(img, x / n, y / n));
    return out;
}

bool OnSdl2(const Panel& p) {
    std::ifstream maps("/proc/" + std::to_string(p.prog.pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libSDL2-2.0.so") != std::string::npos)
            return true;
    return false;
}

struct FillCase {
    const char* name;
    const char* screen; // the X server's
    std::vector<std::string> args;
    int scale; // the full screen's, the largest that fits
    int window_scale;
};

class Fill : public ::testing::TestWithParam<FillCase> {};

TEST_P(Fill, FullScreenIsThePanelAtTheLargestScaleThatFits) {
    const FillCase& c = GetParam();
    Panel p;
    p.screen = c.screen;
    ASSERT_TRUE(gui::panel_start(p, 1, c.args)) << p.error;
    // The panel at scale 1, as the window at its own scale shows it, once
    // the port box names the port.
    const int k = c.window_scale;
    ts::Image window;
    ts::Image panel = ts::image_make(ts::kPanelW, ts::kPanelH);
    ASSERT_TRUE(ts::wait_until(
        [&] {
            if (!gui::shot(p, &window) || window.w != ts::kPanelW * k)
                return false;
            for (int y = 0; y < ts::kPanelH; y++)
                for (int x = 0; x < ts::kPanelW; x++)
                    ts::image_set(panel, x, y, ts::image_pixel(window, x * k, y * k));
            return gui::box_diff(panel, ts::kPortBox, "com1") == 0;
        },
        3000, 100))
        << gui::keep_shot(window, std::string("fill-window-") + c.name);

    const size_t out_before = ts::child_stdout(p.prog).size();
    ASSERT_TRUE(ts::x_move_pointer(p.xc, p.win, 5, 5));
    ASSERT_TRUE(ts::x_hold_key(p.xc, p.win, XK_f, 10)) << p.xc.error;
    const std::string stays = "Full screen needs a window manager here; the window stays\n";
    if (OnSdl2(p) && ts::env("KELVANE_TEST_WM").empty()) {
        EXPECT_TRUE(ts::child_wait_stdout(p.prog, stays, ts::kAnswerMs, out_before))
            << gui::panel_output(p);
        GTEST_SKIP() << "sdl12-compat shows no full screen without a window manager";
    }

    int sw = 0, sh = 0;
    ASSERT_EQ(sscanf(c.screen, "%dx%d", &sw, &sh), 2);
    const int n = c.scale;
    const ts::Rect at{(sw - ts::kPanelW * n) / 2, (sh - ts::kPanelH * n) / 2, ts::kPanelW * n,
                      ts::kPanelH * n};
    const ts::Image want = Grown(panel, n);
    ts::Image screen;
    EXPECT_TRUE(ts::wait_until(
        [&] {
            return gui::screen_shot(p, &screen) &&
                   ts::image_diff_count_at(screen, at, want, 0, 0) == 0;
        },
        5000, 100))
        << gui::keep_shot(screen, std::string("fill-") + c.name) << " "
        << ts::image_difference(ts::image_crop(screen, at), want);
    // Black all round: the bands above, below, left and right of the panel
    // (the pointer is parked in the bottom-right corner).
    for (const ts::Rect band : {ts::Rect{0, 0, sw, at.y}, ts::Rect{0, at.y, at.x, at.h},
                                ts::Rect{at.x + at.w, at.y, sw - at.x - at.w, at.h},
                                ts::Rect{0, at.y + at.h, sw - 40, sh - at.y - at.h}})
        EXPECT_EQ(ts::image_count_colour(screen, band, ts::rgb(0, 0, 0)), band.w * band.h)
            << band.x << "," << band.y << " " << band.w << "x" << band.h << " "
            << gui::keep_shot(screen, std::string("fill-") + c.name);

    // A click finds its button on the big panel; one on the black just left
    // of the panel, level with a button, finds none.
    const auto click_at = [&](int x, int y) {
        return ts::x_park_pointer(p.xc, x, y) && ts::x_button(p.xc, 1, true) &&
               ts::x_button(p.xc, 1, false);
    };
    const int bx = at.x + (ts::kVolumeUp.x + ts::kVolumeUp.w / 2) * n;
    const int by = at.y + (ts::kVolumeUp.y + ts::kVolumeUp.h / 2) * n;
    ASSERT_TRUE(click_at(bx, by)) << p.xc.error;
    std::string got;
    EXPECT_TRUE(ts::pty_read_until(p.radio, "\n", ts::kAnswerMs, &got)) << got;
    EXPECT_EQ(got, "volume+\n");
    if (at.x > 2) {
        ASSERT_TRUE(click_at(at.x - 2, at.y + (ts::kChannelDown.y + ts::kChannelDown.h / 2) * n))
            << p.xc.error;
        EXPECT_EQ(gui::radio_quiet(p, 600), "") << "a click on the black found a button";
    }

    // m: the window at its own scale again.
    p.win = ts::x_find_window(p.xc, ts::kPanelCaption, 3000);
    ASSERT_NE(p.win, 0u) << p.xc.error;
    ASSERT_TRUE(ts::x_park_pointer(p.xc, bx, by));
    ASSERT_TRUE(ts::x_hold_key(p.xc, p.win, XK_m, 10)) << p.xc.error;
    EXPECT_TRUE(ts::wait_until(
        [&] {
            p.win = ts::x_find_window(p.xc, ts::kPanelCaption, 0);
            ts::Geometry w;
            ts::Image img;
            return p.win != 0 && ts::x_geometry(p.xc, p.win, &w) &&
                   w.w == ts::kPanelW * c.window_scale && w.h == ts::kPanelH * c.window_scale &&
                   gui::shot(p, &img) && ts::image_difference(img, window).empty();
        },
        5000, 100))
        << gui::panel_output(p);
    EXPECT_TRUE(ts::child_running(p.prog)) << gui::panel_output(p);
}

INSTANTIATE_TEST_SUITE_P(
    Gui, Fill,
    ::testing::Values(FillCase{"Screen1024", "1024x768x24", {}, 2, 1},
                      FillCase{"Screen1920Window2", "1920x1080x24", {"--scale", "2"}, 4, 2},
                      FillCase{"Screen3840", "3840x2160x24", {}, 9, 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
