// t keeps the window above the others, and t again lets it go; the settings
// file's on_top = yes does it from the start. The window manager keeps the
// state (_NET_WM_STATE_ABOVE), so with one these tests run under it, and
// without one the program says that nothing keeps the window on top.
#include "gui_panel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using gui::Panel;

namespace {

constexpr const char* kNoWm = "kelvane: no window manager here keeps a window on top\n";

bool Tap(Panel& p, ts::XKeySym key) {
    return ts::x_move_pointer(p.xc, p.win, 300, 20) && ts::x_hold_key(p.xc, p.win, key, 10);
}

// Waits until the window manager shows the window above the others, or not.
bool Above(Panel& p, bool want) {
    bool has = !want;
    return ts::wait_until(
               [&] {
                   return ts::x_wm_state_has(p.xc, p.win, "_NET_WM_STATE_ABOVE", &has) &&
                          has == want;
               },
               3000, 50) &&
           has == want;
}

// A window manager for the test: the one the run has, else openbox.
bool WithWindowManager() {
    if (!ts::env("KELVANE_TEST_WM").empty())
        return true;
    if (access("/usr/bin/openbox", X_OK) != 0)
        return false;
    return setenv("KELVANE_TEST_WM", "openbox", 1) == 0;
}

bool WriteSettings(const ts::TempDir& dir, const std::string& content, std::string* err) {
    if (mkdir(dir.file("kelvane").c_str(), 0755) != 0 && errno != EEXIST) {
        *err = dir.file("kelvane") + ": " + strerror(errno);
        return false;
    }
    if (!ts::write_file(dir.file("kelvane/kelvane.conf"), content)) {
        *err = "cannot write the settings file";
        return false;
    }
    return true;
}

TEST(OnTop, TTurnsItOnAndOff) {
    if (!WithWindowManager())
        GTEST_SKIP() << "no window manager (openbox) to keep a window on top";
    Panel p;
    ASSERT_TRUE(gui::panel_start(p)) << p.error;
    EXPECT_TRUE(Above(p, false)) << "on top before anyone asked";
    for (bool want : {true, false, true}) {
        SCOPED_TRACE(want ? "on" : "off");
        ASSERT_TRUE(Tap(p, XK_t)) << p.xc.error;
        EXPECT_TRUE(Above(p, want)) << gui::panel_output(p);
    }
    // t is no button's key: the receiver heard nothing.
    EXPECT_EQ(gui::radio_quiet(p, 300), "");
    EXPECT_EQ(ts::child_stderr(p.prog), "");
}

TEST(OnTop, TheSettingsFileAsksForItAndAFullScreenKeepsIt) {
    if (!WithWindowManager())
        GTEST_SKIP() << "no window manager (openbox) to keep a window on top";
    Panel p;
    ts::TempDir config{"kelvane-config"};
    ASSERT_TRUE(config.ok()) << config.error;
    std::string err;
    ASSERT_TRUE(WriteSettings(config, "on_top = yes\n", &err)) << err;
    p.env = {{"XDG_CONFIG_HOME", config.path}};
    ASSERT_TRUE(gui::panel_start(p)) << p.error;
    EXPECT_TRUE(Above(p, true)) << gui::panel_output(p);

    // Back from full screen, the window is on top again.
    ASSERT_TRUE(Tap(p, XK_f)) << p.xc.error;
    EXPECT_TRUE(ts::wait_until(
        [&] {
            p.win = ts::x_find_window(p.xc, ts::kPanelCaption, 0);
            ts::Geometry g;
            return p.win != 0 && ts::x_geometry(p.xc, p.win, &g) && g.w > ts::kPanelW;
        },
        5000, 100))
        << "no full screen";
    ASSERT_TRUE(Tap(p, XK_m)) << p.xc.error;
    EXPECT_TRUE(ts::wait_until(
        [&] {
            p.win = ts::x_find_window(p.xc, ts::kPanelCaption, 0);
            ts::Geometry g;
            return p.win != 0 && ts::x_geometry(p.xc, p.win, &g) && g.w == ts::kPanelW;
        },
        5000, 100));
    EXPECT_TRUE(Above(p, true)) << gui::panel_output(p);
    ASSERT_TRUE(Tap(p, XK_t)) << p.xc.error;
    EXPECT_TRUE(Above(p, false)) << gui::panel_output(p);
    EXPECT_EQ(ts::child_stderr(p.prog), "");
}

TEST(OnTop, WithoutAWindowManagerItSaysSo) {
    if (!ts::env("KELVANE_TEST_WM").empty())
        GTEST_SKIP() << "a window manager runs";
    Panel p;
    ASSERT_TRUE(gui::panel_start(p)) << p.error;
    ASSERT_TRUE(Tap(p, XK_t)) << p.xc.error;
    EXPECT_TRUE(ts::child_wait_stderr(p.prog, kNoWm, ts::kAnswerMs)) << gui::panel_output(p);
    // Only asking for it is told; letting it go is not.
    ASSERT_TRUE(Tap(p, XK_t)) << p.xc.error;
    ASSERT_TRUE(Tap(p, XK_Right)) << p.xc.error;
    std::string got;
    EXPECT_TRUE(ts::pty_read_until(p.radio, "\n", ts::kAnswerMs, &got)) << got;
    EXPECT_EQ(got, "ncanal=1\n");
    EXPECT_EQ(ts::child_stderr(p.prog), kNoWm);
}

} // namespace
