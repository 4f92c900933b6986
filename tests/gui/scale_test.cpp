// --scale N: the window is N times the panel, each panel pixel a block of
// N x N pixels of the same colour, and the pointer acts on the panel pixel
// it is over.
#include "gui_panel.h"

#include <gtest/gtest.h>

#include <string>

using gui::Panel;
using ts::Button;

namespace {

// The panel as the program shows it without the option, once its port box
// names the port.
bool PanelAtOne(ts::Image* ref, std::string* err) {
    Panel p;
    if (!gui::panel_start(p)) {
        *err = p.error;
        return false;
    }
    if (!gui::wait_box(p, ts::kPortBox, "com1", 3000, ref)) {
        *err = "the port box never showed com1: " + gui::keep_shot(*ref, "scale1");
        return false;
    }
    return true;
}

// How many pixels of the scaled shot are not the colour of the panel pixel
// they stand for; -1 when the sizes do not fit.
int ScaledDiff(const ts::Image& shot, const ts::Image& ref, int n) {
    if (shot.w != ref.w * n || shot.h != ref.h * n)
        return -1;
    int diff = 0;
    for (int y = 0; y < shot.h; y++)
        for (int x = 0; x < shot.w; x++)
            diff += ts::image_pixel(shot, x, y) != ts::image_pixel(ref, x / n, y / n);
    return diff;
}

// A panel that is the reference scaled, for failure pictures.
ts::Image Scaled(const ts::Image& ref, int n) {
    ts::Image out = ts::image_make(ref.w * n, ref.h * n);
    for (int y = 0; y < out.h; y++)
        for (int x = 0; x < out.w; x++)
            ts::image_set(out, x, y, ts::image_pixel(ref, x / n, y / n));
    return out;
}

class Scale : public ::testing::TestWithParam<int> {};

TEST_P(Scale, EveryPanelPixelIsABlockAndClicksFindTheirButton) {
    const int n = GetParam();
    ts::Image ref;
    std::string err;
    ASSERT_TRUE(PanelAtOne(&ref, &err)) << err;

    Panel p;
    p.screen = "2048x1024x24"; // room for the largest window
    ASSERT_TRUE(gui::panel_start(p, 1, {"--scale", std::to_string(n)})) << p.error;
    ts::Geometry g;
    ASSERT_TRUE(ts::x_geometry(p.xc, p.win, &g)) << p.xc.error;
    EXPECT_EQ(g.w, ts::kPanelW * n);
    EXPECT_EQ(g.h, ts::kPanelH * n);

    ts::Image img;
    EXPECT_TRUE(ts::wait_until([&] { return gui::shot(p, &img) && ScaledDiff(img, ref, n) == 0; },
                               3000, 100))
        << ScaledDiff(img, ref, n)
        << " pixels differ: " << gui::keep_shot(img, "scale" + std::to_string(n)) << " "
        << gui::keep_shot(ts::image_diff_picture(img, Scaled(ref, n)),
                          "scale" + std::to_string(n) + "-diff");

    // The hit area is the inside of the button on the panel, so a window
    // pixel hits when the panel pixel it shows does: the last block of the
    // button's left edge misses, the first block inside hits, and so on.
    const Button b = ts::kChannelUp; // panel x 100..188, gap at 189..191
    const int mid = (b.y + b.h / 2) * n;
    struct Point {
        int x;
        const char* line; // nullptr: nothing is written
    };
    const Point points[] = {
        {(b.x + b.w / 2) * n, "ncanal=1\n"},    // the middle
        {b.x * n + n - 1, nullptr},             // still the button's edge
        {(b.x + 1) * n, "ncanal=2\n"},          // the first pixel inside
        {(b.x + b.w) * n - 1, "ncanal=3\n"},    // the last pixel inside
        {(b.x + b.w) * n, nullptr},             // the right edge
        {(b.x + b.w + 1) * n + n / 2, nullptr}, // beside it, in the gap
    };
    for (const Point& pt : points) {
        SCOPED_TRACE("click at " + std::to_string(pt.x) + "," + std::to_string(mid));
        ASSERT_TRUE(ts::x_click(p.xc, p.win, pt.x, mid)) << p.xc.error;
        if (pt.line != nullptr) {
            std::string got;
            EXPECT_TRUE(ts::pty_read_until(p.radio, "\n", ts::kAnswerMs, &got)) << got;
            EXPECT_EQ(got, pt.line);
        } else {
            EXPECT_EQ(gui::radio_quiet(p, 700), "");
        }
    }
    // The wheel too.
    ASSERT_TRUE(
        ts::x_click(p.xc, p.win, (ts::kVolumeDown.x + 40) * n, (ts::kVolumeDown.y + 12) * n, 5, 0));
    std::string got;
    EXPECT_TRUE(ts::pty_read_until(p.radio, "\n", ts::kAnswerMs, &got)) << got;
    EXPECT_EQ(got, "volume-\n");
}

INSTANTIATE_TEST_SUITE_P(Gui, Scale, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Times" + std::to_string(i.param);
                         });

// One pixel of each n x n block: the panel a scaled shot shows.
ts::Image Shrunk(const ts::Image& img, int n) {
    ts::Image out = ts::image_make(img.w / n, img.h / n);
    for (int y = 0; y < out.h; y++)
        for (int x = 0; x < out.w; x++)
            ts::image_set(out, x, y, ts::image_pixel(img, x * n, y * n));
    return out;
}

// How many pixels of img are the colour c.
int Count(const ts::Image& img, uint32_t c) {
    return ts::image_count_colour(img, ts::image_bounds(img), c);
}

// Full screen and back at scale 2. The two SDL 1.2s differ in full screen:
// one puts the scaled panel as it is in the middle of the screen, the other
// may stretch it to the screen. Either way the panel is on the screen, not
// a blank one; back in a window it is the scaled panel again.
// A window that would not fit on the screen takes the largest scale that
// does, says so once, and keeps it when the window is set again (m).
TEST(ScaleTooLarge, TakesTheLargestThatFits) {
    Panel p;
    p.screen = "800x600x24"; // 3 x 388 is wider, 2 x 388 is not
    ASSERT_TRUE(gui::panel_start(p, 1, {"--scale", "3"})) << p.error;
    ts::Geometry g;
    ASSERT_TRUE(ts::x_geometry(p.xc, p.win, &g)) << p.xc.error;
    EXPECT_EQ(g.w, ts::kPanelW * 2);
    EXPECT_EQ(g.h, ts::kPanelH * 2);
    const std::string line =
        "kelvane: at scale 3 the window does not fit on the 800x600 screen; scale 2\n";
    EXPECT_TRUE(ts::child_wait_stderr(p.prog, line, ts::kAnswerMs)) << gui::panel_output(p);
    // The window set again: the same size, no second line. The repaint
    // that follows m presents the boxes, the port's among them.
    ASSERT_TRUE(ts::x_hold_key(p.xc, p.win, XK_m, 50)) << p.xc.error;
    ASSERT_TRUE(ts::x_hold_key(p.xc, p.win, XK_Right, 50)) << p.xc.error;
    std::string heard;
    EXPECT_TRUE(ts::pty_read_until(p.radio, "ncanal=", ts::kAnswerMs, &heard)) << heard;
    ASSERT_TRUE(ts::x_geometry(p.xc, p.win, &g)) << p.xc.error;
    EXPECT_EQ(g.w, ts::kPanelW * 2);
    EXPECT_EQ(g.h, ts::kPanelH * 2);
    const std::string err = ts::child_stderr(p.prog);
    EXPECT_EQ(err.find(line), err.rfind(line)) << err;
}

TEST(ScaleFullScreen, FullScreenAndBackKeepTheScaledPanel) {
    Panel p;
    ASSERT_TRUE(gui::panel_start(p, 1, {"-s", "2"})) << p.error;
    ts::Image before, screen, after;
    // Once the first refresh has run, the port box names the port.
    ASSERT_TRUE(ts::wait_until(
        [&] {
            return gui::shot(p, &before) &&
                   gui::box_diff(Shrunk(before, 2), ts::kPortBox, "com1") == 0;
        },
        3000, 100))
        << gui::keep_shot(before, "scale-before");
    const int white = Count(before, ts::rgb(255, 255, 255));
    ASSERT_GT(white, 1000);

    ASSERT_TRUE(ts::x_move_pointer(p.xc, p.win, 600, 40));
    ASSERT_TRUE(ts::x_hold_key(p.xc, p.win, XK_f)) << p.xc.error;
    int at_x = -1, at_y = -1;
    bool as_is = false;
    EXPECT_TRUE(ts::wait_until(
        [&] {
            if (!gui::screen_shot(p, &screen))
                return false;
            as_is = gui::find_picture(screen, before, &at_x, &at_y);
            // Stretched, the boxes' white covers at least as much as in
            // the window.
            return as_is || Count(screen, ts::rgb(255, 255, 255)) >= white;
        },
        3000, 100))
        << gui::keep_shot(screen, "scale-full") << " " << gui::keep_shot(before, "scale-before");
    RecordProperty("panel_as_is", as_is ? "yes" : "no");
    ASSERT_TRUE(ts::child_running(p.prog)) << gui::panel_output(p);

    p.win = ts::x_find_window(p.xc, ts::kPanelCaption, 3000);
    ASSERT_NE(p.win, 0u) << p.xc.error;
    ASSERT_TRUE(ts::x_move_pointer(p.xc, p.win, 600, 40));
    ASSERT_TRUE(ts::x_hold_key(p.xc, p.win, XK_m)) << p.xc.error;
    ts::Geometry g;
    EXPECT_TRUE(gui::wait_window_size(p, ts::kPanelW * 2, ts::kPanelH * 2, ts::kAnswerMs, &g))
        << g.w << "x" << g.h << " " << p.xc.error;
    ASSERT_NE(p.win, 0u) << p.xc.error;
    EXPECT_TRUE(ts::wait_until(
        [&] {
            return gui::shot(p, &after) &&
                   ts::image_diff_count(after, before, ts::image_bounds(before)) == 0;
        },
        3000, 100))
        << gui::keep_shot(before, "scale-before") << " " << gui::keep_shot(after, "scale-after");

    ASSERT_TRUE(ts::x_click(p.xc, p.win, (ts::kVolumeUp.x + 40) * 2, (ts::kVolumeUp.y + 12) * 2));
    std::string got;
    EXPECT_TRUE(ts::pty_read_until(p.radio, "\n", ts::kAnswerMs, &got));
    EXPECT_EQ(got, "volume+\n");
}

} // namespace
