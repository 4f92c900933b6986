// The keys for the buttons: a key down is a press of its button (its line to
// the receiver, the button drawn pressed), its release the release; every
// other key but f, m and Escape does nothing.
//
// The pointer stays over the window while a key is down: under Xvfb with no
// window manager the focus follows the pointer out of the window, and SDL
// 1.2 then reads the key map afresh and never sees the release. So the shots
// here are taken with the pointer on the panel's background, away from the
// parts compared.
#include "gui_panel.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using gui::Panel;
using ts::Button;

namespace {

constexpr int kRestX = 300, kRestY = 20; // above the buttons, off the boxes

ts::Rect Area(const Button& b) {
    return {b.x, b.y, b.w, b.h};
}

// The rows of buttons.
constexpr ts::Rect kButtons{0, 70, ts::kPanelW, ts::kPanelH - 70};

bool ShotHere(Panel& p, ts::Image* img) {
    return ts::x_move_pointer(p.xc, p.win, kRestX, kRestY) && ts::x_screenshot(p.xc, p.win, img);
}

class KeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gui::panel_start(p)) << p.error;
        ASSERT_TRUE(gui::wait_box(p, ts::kPortBox, "com1", 3000, &released));
    }

    // The button as a held mouse button draws it.
    void PressedByMouse(const Button& b, const char* line) {
        SCOPED_TRACE(std::string("mouse on ") + b.caption);
        ASSERT_TRUE(ts::x_move_pointer(p.xc, p.win, b.x + b.w / 2, b.y + b.h / 2));
        ASSERT_TRUE(ts::x_button(p.xc, 1, true));
        std::string got;
        EXPECT_TRUE(ts::pty_read_until(p.radio, "\n", ts::kAnswerMs, &got)) << got;
        EXPECT_EQ(got, line);
        ts::Image img;
        EXPECT_TRUE(ts::wait_until(
            [&] { return gui::shot(p, &img) && ts::image_diff_count(img, released, Area(b)) > 0; },
            2000, 50))
            << gui::keep_shot(img, "mouse-held");
        pressed[b.caption] = img;
        ASSERT_TRUE(ts::x_move_pointer(p.xc, p.win, b.x + b.w / 2, b.y + b.h / 2));
        ASSERT_TRUE(ts::x_button(p.xc, 1, false));
        EXPECT_TRUE(ts::wait_until(
            [&] {
                return gui::shot(p, &img) && ts::image_diff_count(img, released, kButtons) == 0;
            },
            2000, 50));
    }

    Panel p;
    ts::Image released;
    std::map<std::string, ts::Image> pressed;
};

TEST_F(KeysTest, EachButtonKeyPressesAndReleasesItsButton) {
    PressedByMouse(ts::kChannelUp, "ncanal=1\n");
    PressedByMouse(ts::kChannelDown, "ncanal=0\n");
    PressedByMouse(ts::kSeekDown, "buscar-\n");
    PressedByMouse(ts::kSeekUp, "buscar+\n");
    PressedByMouse(ts::kVolumeUp, "volume+\n");
    PressedByMouse(ts::kVolumeDown, "volume-\n");
    ASSERT_FALSE(HasFailure());

    struct KeyCase {
        const char* name;
        ts::XKeySym key;
        Button button;
        const char* line;
    };
    const KeyCase cases[] = {
        {"Right", XK_Right, ts::kChannelUp, "ncanal=1\n"},
        {"Right", XK_Right, ts::kChannelUp, "ncanal=2\n"},
        {"Left", XK_Left, ts::kChannelDown, "ncanal=1\n"},
        {"Page Up", XK_Prior, ts::kSeekUp, "buscar+\n"},
        {"Page Down", XK_Next, ts::kSeekDown, "buscar-\n"},
        {"+", XK_plus, ts::kVolumeUp, "volume+\n"},
        {"=", XK_equal, ts::kVolumeUp, "volume+\n"},
        {"keypad +", XK_KP_Add, ts::kVolumeUp, "volume+\n"},
        {"-", XK_minus, ts::kVolumeDown, "volume-\n"},
        {"keypad -", XK_KP_Subtract, ts::kVolumeDown, "volume-\n"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ts::x_move_pointer(p.xc, p.win, kRestX, kRestY));
        ASSERT_TRUE(ts::x_focus(p.xc, p.win)) << p.xc.error;
        ASSERT_TRUE(ts::x_key(p.xc, c.key, true)) << p.xc.error;
        std::string got;
        EXPECT_TRUE(ts::pty_read_until(p.radio, "\n", ts::kAnswerMs, &got)) << got;
        EXPECT_EQ(got, c.line);
        const ts::Image& want = pressed[c.button.caption];
        ts::Image img;
        EXPECT_TRUE(ts::wait_until(
            [&] {
                return ShotHere(p, &img) && ts::image_diff_count(img, want, Area(c.button)) == 0;
            },
            2000, 50))
            << gui::keep_shot(img, "key-held") << " " << gui::keep_shot(want, "mouse-held");
        // Held, the key's button stays pressed and the others released.
        for (const Button& other : {ts::kChannelUp, ts::kChannelDown, ts::kSeekDown, ts::kSeekUp,
                                    ts::kVolumeUp, ts::kVolumeDown})
            if (std::string(other.caption) != c.button.caption) {
                EXPECT_EQ(ts::image_diff_count(img, released, Area(other)), 0) << other.caption;
            }

        ASSERT_TRUE(ts::x_key(p.xc, c.key, false)) << p.xc.error;
        EXPECT_TRUE(ts::wait_until(
            [&] { return ShotHere(p, &img) && ts::image_diff_count(img, released, kButtons) == 0; },
            2000, 50))
            << gui::keep_shot(img, "key-released");
        EXPECT_EQ(gui::radio_quiet(p, 0), "");
    }
}

TEST_F(KeysTest, OtherKeysDoNothing) {
    for (ts::XKeySym key : {XK_a, XK_Up, XK_Down, XK_space, XK_Return, XK_Home, XK_KP_Multiply,
                            XK_greater, XK_less}) {
        SCOPED_TRACE("keysym " + std::to_string(key));
        ASSERT_TRUE(ts::x_move_pointer(p.xc, p.win, kRestX, kRestY));
        ASSERT_TRUE(ts::x_focus(p.xc, p.win)) << p.xc.error;
        ASSERT_TRUE(ts::x_key(p.xc, key, true)) << p.xc.error;
        EXPECT_EQ(gui::radio_quiet(p, 500), "");
        ts::Image img;
        ASSERT_TRUE(ShotHere(p, &img)) << p.xc.error;
        EXPECT_EQ(ts::image_diff_count(img, released, kButtons), 0) << gui::keep_shot(img, "other");
        ASSERT_TRUE(ts::x_key(p.xc, key, false)) << p.xc.error;
    }
    EXPECT_EQ(gui::radio_quiet(p, 300), "");
    EXPECT_TRUE(ts::child_running(p.prog)) << gui::panel_output(p);
}

} // namespace
