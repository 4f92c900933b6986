// A channel typed on the keyboard: the digits of the main row and of the
// keypad show in the channel box as they are typed, Enter (or keypad Enter)
// sends the channel's line, Backspace takes a digit back, a number above
// the channels is refused and a number left alone is dropped. The keys are
// tapped as quickly as people tap them.
#include "gui_panel.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

using gui::Panel;

namespace {

constexpr int kTapMs = 10;

bool Tap(Panel& p, ts::XKeySym key) {
    return ts::x_move_pointer(p.xc, p.win, 300, 20) && ts::x_hold_key(p.xc, p.win, key, kTapMs);
}

// Keys one after another, as a person types them: the next key goes down
// some tens of milliseconds after the last came up. Sooner, within the same
// millisecond, SDL 2 (under sdl12-compat) takes a release and a press of one
// key for that key's auto-repeat, which no fingers make.
constexpr int kBetweenKeysMs = 60;

bool Type(Panel& p, std::initializer_list<ts::XKeySym> keys) {
    for (ts::XKeySym k : keys) {
        if (!Tap(p, k))
            return false;
        ts::sleep_ms(kBetweenKeysMs);
    }
    return true;
}

class Typing : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gui::panel_start(p)) << p.error;
        ASSERT_TRUE(gui::wait_box(p, ts::kChannelBox, "0", 3000)) << gui::panel_output(p);
    }

    // The channel box shows text within a couple of the program's passes.
    void Shows(const std::string& text) {
        ts::Image img;
        EXPECT_TRUE(gui::wait_box(p, ts::kChannelBox, text, 3000, &img))
            << "the channel box does not show \"" << text << "\" "
            << gui::keep_shot(img, "channel-box-" + text) << "\n"
            << gui::panel_output(p);
    }

    // The next line the receiver hears.
    void Hears(const std::string& line) {
        std::string got;
        EXPECT_TRUE(ts::pty_read_until(p.radio, "\n", ts::kAnswerMs, &got)) << got;
        EXPECT_EQ(got, line);
    }

    Panel p;
};

TEST_F(Typing, TheMainRowAndTheKeypadTypeAChannel) {
    struct Case {
        const char* what;
        std::initializer_list<ts::XKeySym> digits;
        const char* shown;
        ts::XKeySym enter;
        const char* line;
    };
    const Case cases[] = {
        {"main row, Enter", {XK_5, XK_7}, "57", XK_Return, "ncanal=57\n"},
        {"keypad, keypad Enter", {XK_KP_1, XK_KP_2, XK_KP_9}, "129", XK_KP_Enter, "ncanal=129\n"},
        {"both rows", {XK_2, XK_KP_1, XK_0}, "210", XK_Return, "ncanal=210\n"},
        {"a lone zero", {XK_0}, "0", XK_KP_Enter, "ncanal=0\n"},
        {"zeros in front", {XK_0, XK_0, XK_8}, "8", XK_Return, "ncanal=8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Type(p, c.digits)) << p.xc.error;
        Shows(c.shown);
        // Nothing goes to the receiver before Enter.
        EXPECT_EQ(gui::radio_quiet(p, 0), "");
        ASSERT_TRUE(Tap(p, c.enter)) << p.xc.error;
        Hears(c.line);
        Shows(c.shown);
    }
    // The buttons go on from the channel typed.
    ASSERT_TRUE(Tap(p, XK_Left)) << p.xc.error;
    Hears("ncanal=7\n");
    EXPECT_EQ(gui::radio_quiet(p, 300), "");
}

TEST_F(Typing, BackspaceTakesADigitBack) {
    ASSERT_TRUE(Type(p, {XK_1, XK_9, XK_9})) << p.xc.error;
    Shows("199");
    ASSERT_TRUE(Tap(p, XK_BackSpace)) << p.xc.error;
    Shows("19");
    ASSERT_TRUE(Type(p, {XK_BackSpace, XK_BackSpace, XK_BackSpace, XK_4, XK_2})) << p.xc.error;
    Shows("42");
    ASSERT_TRUE(Tap(p, XK_Return)) << p.xc.error;
    Hears("ncanal=42\n");
    // With nothing typed, Backspace and Enter do nothing.
    ASSERT_TRUE(Type(p, {XK_BackSpace, XK_Return, XK_KP_Enter})) << p.xc.error;
    EXPECT_EQ(gui::radio_quiet(p, 600), "");
    Shows("42");
}

TEST_F(Typing, ANumberAboveTheChannelsIsRefused) {
    for (auto digits : {std::initializer_list<ts::XKeySym>{XK_2, XK_1, XK_1},
                        std::initializer_list<ts::XKeySym>{XK_9, XK_9, XK_9, XK_9, XK_9}}) {
        ASSERT_TRUE(Type(p, digits)) << p.xc.error;
        Shows(digits.size() == 3 ? "211" : "9999");
        ASSERT_TRUE(Tap(p, XK_Return)) << p.xc.error;
        Shows("0");
        EXPECT_EQ(gui::radio_quiet(p, 600), "");
    }
    EXPECT_TRUE(ts::child_running(p.prog)) << gui::panel_output(p);
}

TEST_F(Typing, ANumberLeftAloneIsDropped) {
    ASSERT_TRUE(Type(p, {XK_6, XK_4})) << p.xc.error;
    Shows("64");
    // Dropped after about 3 s: the box shows the channel, and Enter then has
    // nothing to send.
    ts::Image img;
    EXPECT_TRUE(gui::wait_box(p, ts::kChannelBox, "0", 8000, &img))
        << gui::keep_shot(img, "not-dropped");
    ASSERT_TRUE(Tap(p, XK_Return)) << p.xc.error;
    EXPECT_EQ(gui::radio_quiet(p, 600), "");
}

// A typed number leaves the other keys their meaning: Escape ends the
// program and mutes the receiver, typed digits or not.
TEST_F(Typing, EscapeStillEnds) {
    ASSERT_TRUE(Type(p, {XK_1, XK_2})) << p.xc.error;
    Shows("12");
    ASSERT_TRUE(Tap(p, XK_Escape)) << p.xc.error;
    std::string got;
    EXPECT_TRUE(ts::pty_read_until(p.radio, "volume=0\n", ts::kAnswerMs, &got)) << got;
    EXPECT_EQ(got, "volume=0\n");
    EXPECT_EQ(ts::child_wait_exit(p.prog, 5000).describe(), "exit 0") << gui::panel_output(p);
}

} // namespace
