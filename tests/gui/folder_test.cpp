// The program started by its full path from a folder that has none of its
// files, as from a menu, a shortcut or PATH: it finds its pictures and font
// beside itself, and every relative path the user gives is taken from the
// folder the user is in.
#include "gui_panel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

TEST(AnyFolder, FindsItsPicturesAndFontBesideItself) {
    ts::TempDir home("kelvane-home");
    ASSERT_TRUE(home.ok()) << home.error;
    gui::Panel p;
    p.cwd = home.path;
    ASSERT_TRUE(gui::panel_start(p)) << p.error;
    // The port box in the panel's own picture, in its own font.
    EXPECT_TRUE(gui::wait_box(p, ts::kPortBox, "com1", 8000)) << gui::panel_output(p);
    ASSERT_TRUE(ts::x_hold_key(p.xc, p.win, XK_Escape, 300)) << p.xc.error;
    EXPECT_EQ(ts::child_wait_exit(p.prog, 8000).describe(), "exit 0") << gui::panel_output(p);
    // The window icon was found as well.
    EXPECT_EQ(ts::child_stderr(p.prog), "");
}

// A port named by a relative path: a link in the user's folder to the
// receiver's line.
TEST(AnyFolder, APortGivenRelativeIsInTheUsersFolder) {
    ts::TempDir home("kelvane-home");
    ASSERT_TRUE(home.ok()) << home.error;
    gui::Panel p;
    p.cwd = home.path;
    ASSERT_TRUE(ts::pty_open(p.radio, p.dir.path, 7)) << p.radio.error;
    ASSERT_EQ(symlink(p.radio.slave_path.c_str(), home.file("radio").c_str()), 0)
        << strerror(errno);
    ASSERT_TRUE(gui::panel_launch(p, {"--port", "radio"}, "radio")) << p.error;
    ASSERT_TRUE(ts::x_hold_key(p.xc, p.win, XK_Escape, 300)) << p.xc.error;
    std::string got;
    EXPECT_TRUE(ts::pty_read_until(p.radio, "volume=0\n", 5000, &got)) << got;
    EXPECT_EQ(ts::child_wait_exit(p.prog, 8000).describe(), "exit 0") << gui::panel_output(p);
}

// The demo's log named by a relative path lands in the user's folder.
TEST(AnyFolder, TheDemoLogGivenRelativeIsInTheUsersFolder) {
    ts::TempDir home("kelvane-home");
    ASSERT_TRUE(home.ok()) << home.error;
    ts::Xvfb x;
    ASSERT_TRUE(ts::xvfb_start(x)) << x.error;
    ts::ChildLaunch launch;
    launch.argv = {ts::env("KELVANE_BIN"), "--demo"};
    launch.cwd = home.path;
    launch.env = ts::xvfb_env(x);
    launch.env.push_back({"KELVANE_DEMO_LOG", "demo.log"});
    ts::Child prog;
    ASSERT_TRUE(ts::child_start(prog, launch)) << prog.error;
    ASSERT_TRUE(ts::child_wait_stdout(prog, "Radio found at demo\n", 10000))
        << ts::child_stdout(prog) << ts::child_stderr(prog);
    ts::XConn xc;
    ASSERT_TRUE(ts::x_open(xc, x.name)) << xc.error;
    const ts::XWindow win = ts::x_find_window(xc, ts::kPanelCaption, 5000);
    ASSERT_NE(win, 0u) << xc.error;
    ASSERT_TRUE(ts::x_hold_key(xc, win, XK_Escape, 300)) << xc.error;
    EXPECT_EQ(ts::child_wait_exit(prog, 8000).describe(), "exit 0") << ts::child_stderr(prog);
    EXPECT_EQ(ts::child_stderr(prog), "");
    std::string log;
    ASSERT_TRUE(ts::read_file(home.file("demo.log"), &log)) << "no demo.log in the user's folder";
    EXPECT_NE(log.find("volume=0"), std::string::npos) << log;
}

} // namespace
