// The real program under Xvfb, driven with the mouse and the keyboard the way
// a user drives it, with the test playing the receiver.
#include "gui_panel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using gui::Panel;
using ts::Button;

namespace {

// Each test gets a program that has found its receiver and shows its
// window; a test whose program did not come up stops before its body.
class PanelTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(gui::panel_start(p)) << p.error; }
    Panel p;
};
using Startup = PanelTest;
using Buttons = PanelTest;
using Boxes = PanelTest;
using Captions = PanelTest;
using Keys = PanelTest;

TEST_F(Startup, GreetsFindsTheReceiverAndShowsItsWindow) {
    const std::string out = ts::child_stdout(p.prog);
    EXPECT_EQ(out.rfind("SDL_Kelvane\n", 0), 0u) << out;
    // Opened for the search, found, opened again for the session.
    const size_t first = out.find("YES-- com1 \n");
    const size_t found = out.find("Radio found at com1\n");
    const size_t second = out.find("YES-- com1 \n", found);
    EXPECT_LT(first, found) << out;
    EXPECT_NE(second, std::string::npos) << out;

    ts::Geometry g;
    ASSERT_TRUE(ts::x_geometry(p.xc, p.win, &g)) << p.xc.error;
    EXPECT_EQ(g.w, ts::kPanelW);
    EXPECT_EQ(g.h, ts::kPanelH);
    // With a port found the third box names it.
    ts::Image img;
    EXPECT_TRUE(gui::wait_box(p, ts::kPortBox, "com1", 3000, &img))
        << gui::keep_shot(img, "startup") << "\n"
        << gui::panel_output(p);
}

struct Press {
    Button button;
    unsigned mouse; // 1 left click, 4/5 wheel
    const char* line;
};

// Each press must write exactly its line and nothing else.
void expect_lines(Panel& p, const std::vector<Press>& presses) {
    for (const Press& press : presses) {
        SCOPED_TRACE(std::string(press.button.caption) + " with mouse button " +
                     std::to_string(press.mouse));
        ASSERT_TRUE(gui::click(p, press.button, press.mouse)) << p.xc.error;
        std::string got;
        EXPECT_TRUE(ts::pty_read_until(p.radio, "\n", ts::kAnswerMs, &got))
            << "got \"" << got << "\"";
        EXPECT_EQ(got, press.line);
    }
    EXPECT_EQ(gui::radio_quiet(p, 300), "");
}

TEST_F(Buttons, EachClickWritesItsCommand) {
    expect_lines(p, {
                        {ts::kChannelUp, 1, "ncanal=1\n"},
                        {ts::kChannelUp, 1, "ncanal=2\n"},
                        {ts::kChannelDown, 1, "ncanal=1\n"},
                        {ts::kChannelDown, 1, "ncanal=0\n"},
                        {ts::kChannelDown, 1, "ncanal=0\n"}, // no channel below 0
                        {ts::kSeekDown, 1, "buscar-\n"},
                        {ts::kSeekUp, 1, "buscar+\n"},
                        {ts::kVolumeUp, 1, "volume+\n"},
                        {ts::kVolumeDown, 1, "volume-\n"},
                    });

    // The channel comes from the receiver too; at the top it stays there.
    ASSERT_TRUE(ts::pty_write(p.radio, "Canal=210\r\n"));
    ts::Image img;
    ASSERT_TRUE(gui::wait_box(p, ts::kChannelBox, "210", 3000, &img))
        << gui::keep_shot(img, "canal210");
    expect_lines(p, {
                        {ts::kChannelUp, 1, "ncanal=210\n"},
                        {ts::kChannelDown, 1, "ncanal=209\n"},
                        {ts::kChannelUp, 1, "ncanal=210\n"},
                        {ts::kChannelUp, 1, "ncanal=210\n"},
                    });
}

// Whatever channel the receiver reports, the buttons send one of its own,
// 0 to 210: the reported channel held to that range, then moved by one.
TEST_F(Buttons, OutOfRangeChannelsAreHeldToTheReceiversOwn) {
    struct Case {
        const char* shown; // the receiver's "Canal=" value, as the box shows it
        Button button;
        const char* line;
    };
    // clang-format off
    const Case cases[] = {
        /* shown    button           line */
        { "-5",     ts::kChannelUp,   "ncanal=1\n"   },
        { "-5",     ts::kChannelDown, "ncanal=0\n"   },
        { "211",    ts::kChannelUp,   "ncanal=210\n" },
        { "9999",   ts::kChannelDown, "ncanal=209\n" },
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Canal=") + c.shown + ", " + c.button.caption);
        ASSERT_TRUE(ts::pty_write(p.radio, std::string("Canal=") + c.shown + "\r\n"));
        ts::Image img;
        ASSERT_TRUE(gui::wait_box(p, ts::kChannelBox, c.shown, 3000, &img))
            << gui::keep_shot(img, "canal-out-of-range");
        expect_lines(p, {{c.button, 1, c.line}});
    }
}

TEST_F(Buttons, TheWheelOverAButtonActsLikeAClick) {
    expect_lines(p, {
                        {ts::kSeekUp, 4, "buscar+\n"},
                        {ts::kSeekDown, 5, "buscar-\n"},
                        {ts::kVolumeUp, 5, "volume+\n"},
                        {ts::kVolumeDown, 4, "volume-\n"},
                        {ts::kChannelUp, 4, "ncanal=1\n"},
                        {ts::kChannelDown, 5, "ncanal=0\n"},
                    });
}

// The hit area is the inside of the button's rectangle: its edges and the
// gaps between buttons do nothing.
TEST_F(Buttons, OnlyTheInsideOfAButtonIsHit) {
    const Button b = ts::kChannelUp; // x 100..188 y 104..127 drawn
    struct Point {
        int x, y;
        bool hit;
    };
    const Point points[] = {
        {b.x, b.y + 12, false},
        {b.x + 1, b.y + 12, true},
        {b.x + b.w - 1, b.y + 12, true},
        {b.x + b.w, b.y + 12, false},
        {b.x + 44, b.y, false},
        {b.x + 44, b.y + 1, true},
        {b.x + 44, b.y + b.h - 1, true},
        {b.x + 44, b.y + b.h, false},
        {b.x + b.w + 1, b.y + 12, false}, // the gap before <vol's column
        {300, 20, false},                 // the panel's background
    };
    int canal = 0;
    for (const Point& pt : points) {
        SCOPED_TRACE("click at " + std::to_string(pt.x) + "," + std::to_string(pt.y));
        ASSERT_TRUE(ts::x_click(p.xc, p.win, pt.x, pt.y)) << p.xc.error;
        if (pt.hit) {
            std::string got;
            EXPECT_TRUE(ts::pty_read_until(p.radio, "\n", ts::kAnswerMs, &got)) << got;
            EXPECT_EQ(got, "ncanal=" + std::to_string(++canal) + "\n");
        } else {
            EXPECT_EQ(gui::radio_quiet(p, 700), "");
        }
    }
}

// A release counts only after a press on a button; a press elsewhere
// forgets the button pressed before it.
TEST_F(Buttons, AReleaseWithoutAPressOnAButtonDoesNothing) {
    const Button b = ts::kChannelUp;
    const int bx = b.x + b.w / 2, by = b.y + b.h / 2;

    // Pressed on the background, released over a button.
    ASSERT_TRUE(ts::x_move_pointer(p.xc, p.win, 300, 20));
    ASSERT_TRUE(ts::x_button(p.xc, 1, true));
    ASSERT_TRUE(ts::x_move_pointer(p.xc, p.win, bx, by));
    ts::sleep_ms(300);
    ASSERT_TRUE(ts::x_button(p.xc, 1, false));
    EXPECT_EQ(gui::radio_quiet(p, 700), "");

    // Pressed on the button: it acts and shows pressed. A second mouse
    // button pressed on the background makes the program forget it, so the
    // releases that follow do not repaint it released.
    ts::Image released, pressed, after;
    ASSERT_TRUE(gui::shot(p, &released)) << p.xc.error;
    ASSERT_TRUE(ts::x_move_pointer(p.xc, p.win, bx, by));
    ASSERT_TRUE(ts::x_button(p.xc, 1, true));
    std::string got;
    EXPECT_TRUE(ts::pty_read_until(p.radio, "\n", ts::kAnswerMs, &got));
    EXPECT_EQ(got, "ncanal=1\n");
    const ts::Rect area{b.x, b.y, b.w, b.h};
    // The shot parks the pointer off the window; the button stays held.
    EXPECT_TRUE(ts::wait_until(
        [&] { return gui::shot(p, &pressed) && ts::image_diff_count(pressed, released, area) > 0; },
        2000, 50))
        << gui::keep_shot(pressed, "held");
    ASSERT_TRUE(ts::x_move_pointer(p.xc, p.win, 300, 20));
    ASSERT_TRUE(ts::x_button(p.xc, 3, true));
    ts::sleep_ms(300);
    ASSERT_TRUE(ts::x_button(p.xc, 3, false));
    ASSERT_TRUE(ts::x_button(p.xc, 1, false));
    ts::sleep_ms(700);
    ASSERT_TRUE(gui::shot(p, &after)) << p.xc.error;
    EXPECT_EQ(ts::image_diff_count(after, pressed, area), 0) << gui::keep_shot(after, "forgotten");
    EXPECT_EQ(gui::radio_quiet(p, 300), "");
}

TEST_F(Boxes, AStatusLineShowsInTheBoxes) {
    ASSERT_TRUE(ts::pty_write(p.radio, "Frecuencia=1043\r\nCanal=12\r\n"));
    ts::Image img;
    ASSERT_TRUE(gui::wait_box(p, ts::kChannelBox, "12", 3000, &img))
        << gui::keep_shot(img, "status") << "\n"
        << gui::panel_output(p);
    EXPECT_EQ(gui::box_diff(img, ts::kFrequencyBox, "104.30"), 0) << gui::keep_shot(img, "status");
    EXPECT_EQ(gui::box_diff(img, ts::kChannelBox, "12"), 0);
    EXPECT_EQ(gui::box_diff(img, ts::kPortBox, "com1"), 0);
    // The comparison itself tells texts apart.
    EXPECT_GT(gui::box_diff(img, ts::kFrequencyBox, "104.31"), 0);
    EXPECT_GT(gui::box_diff(img, ts::kChannelBox, "13"), 0);
}

// The captions are drawn straight on the background: every pixel of the
// rendered text's glyphs is ink on the screen, every other pixel of its
// rectangle is the background picture.
TEST_F(Captions, MHzAndCanalSitOnTheBackground) {
    ts::Image background;
    std::string err;
    ASSERT_TRUE(ts::image_load_png(gui::stage_file("modelo2.png"), &background, &err)) << err;
    ts::Image img;
    ASSERT_TRUE(gui::shot(p, &img)) << p.xc.error;

    struct Caption {
        const char* text;
        int x, y;
    };
    for (const Caption& c : {Caption{"MHz", 100, 8}, Caption{"Canal", 100, 40}}) {
        SCOPED_TRACE(c.text);
        // A background colour the font never draws tells glyph from gap.
        const uint32_t gap = ts::rgb(255, 0, 255);
        ts::Image glyphs;
        ASSERT_TRUE(ts::render_text(gui::stage_file("seta.ttf"), ts::kFontSize, c.text, ts::kInk,
                                    gap, ts::TextMode::Solid, &glyphs, &err))
            << err;
        int ink = 0, wrong_ink = 0, wrong_gap = 0;
        for (int y = 0; y < glyphs.h; y++)
            for (int x = 0; x < glyphs.w; x++) {
                const uint32_t seen = ts::image_pixel(img, c.x + x, c.y + y);
                if (ts::image_pixel(glyphs, x, y) == ts::kInk) {
                    ink++;
                    wrong_ink += seen != ts::kInk;
                } else {
                    wrong_gap += seen != ts::image_pixel(background, c.x + x, c.y + y);
                }
            }
        EXPECT_GT(ink, 20);
        EXPECT_EQ(wrong_ink, 0) << gui::keep_shot(img, "captions");
        EXPECT_EQ(wrong_gap, 0) << gui::keep_shot(img, "captions");
    }
}

// Whether the program runs on sdl12-compat, which brings SDL 2 along.
bool on_sdl2(const Panel& p) {
    std::ifstream maps("/proc/" + std::to_string(p.prog.pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libSDL2-2.0.so") != std::string::npos)
            return true;
    return false;
}

TEST_F(Keys, FullScreenAndBackKeepsThePanel) {
    ts::Image before, after;
    ASSERT_TRUE(gui::wait_box(p, ts::kPortBox, "com1", 3000, &before));
    const size_t out_before = ts::child_stdout(p.prog).size();
    const size_t err_before = ts::child_stderr(p.prog).size();

    ASSERT_TRUE(ts::x_move_pointer(p.xc, p.win, 300, 20));
    ASSERT_TRUE(ts::x_hold_key(p.xc, p.win, XK_f)) << p.xc.error;
    // Full screen or not, the whole panel is repainted on the screen: the
    // original SDL 1.2 centres it in a screen-sized window, sdl12-compat
    // scales it to fill the screen, and where full screen would stay black
    // (sdl12-compat with no window manager) the window stays.
    ts::Image screen;
    ts::Rect at;
    int mismatched = 0;
    EXPECT_TRUE(ts::wait_until(
        [&] {
            return gui::screen_shot(p, &screen) &&
                   gui::find_panel(screen, before, &at, &mismatched);
        },
        3000, 100))
        << gui::keep_shot(screen, "full-screen") << " " << gui::keep_shot(before, "before-f")
        << " lit " << at.w << "x" << at.h << "+" << at.x << "+" << at.y << ", " << mismatched
        << " pixels wrong";
    RecordProperty("panel_at", std::to_string(at.w) + "x" + std::to_string(at.h) + "+" +
                                   std::to_string(at.x) + "+" + std::to_string(at.y));
    RecordProperty("panel_pixels_wrong", mismatched);
    ASSERT_TRUE(ts::child_running(p.prog)) << gui::panel_output(p);

    // Full screen may have moved or replaced the window: find it again.
    p.win = ts::x_find_window(p.xc, ts::kPanelCaption, 3000);
    ASSERT_NE(p.win, 0u) << p.xc.error;
    ASSERT_TRUE(ts::x_move_pointer(p.xc, p.win, 300, 20));
    ASSERT_TRUE(ts::x_hold_key(p.xc, p.win, XK_m)) << p.xc.error;
    ts::Geometry g;
    EXPECT_TRUE(gui::wait_window_size(p, ts::kPanelW, ts::kPanelH, ts::kAnswerMs, &g))
        << g.w << "x" << g.h << " " << p.xc.error;
    ASSERT_TRUE(ts::child_running(p.prog)) << gui::panel_output(p);
    ASSERT_NE(p.win, 0u) << p.xc.error;
    EXPECT_TRUE(ts::wait_until(
        [&] {
            return gui::shot(p, &after) &&
                   ts::image_diff_count(after, before, ts::image_bounds(before)) == 0;
        },
        3000, 100))
        << gui::keep_shot(before, "before-f") << " " << gui::keep_shot(after, "after-m");

    // Nothing to report, unless SDL could not do full screen here: then its
    // one message, and the program went on in its window. sdl12-compat with
    // no window manager would show black, and the program says so instead.
    const std::string said = ts::child_stdout(p.prog).substr(out_before);
    if (on_sdl2(p) && ts::env("KELVANE_TEST_WM").empty())
        EXPECT_EQ(said, "Full screen needs a window manager here; the window stays\n");
    else
        EXPECT_TRUE(said.empty() || (said.find('\n') == said.size() - 1)) << said;
    EXPECT_EQ(ts::child_stderr(p.prog).substr(err_before), "");

    // And it still works.
    ASSERT_TRUE(gui::click(p, ts::kVolumeUp));
    std::string got;
    EXPECT_TRUE(ts::pty_read_until(p.radio, "\n", ts::kAnswerMs, &got));
    EXPECT_EQ(got, "volume+\n");
}

} // namespace
