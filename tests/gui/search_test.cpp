// A search that finds no receiver: a device that did not answer the
// handshake is no receiver of ours, and is left alone afterwards.
#include "gui_panel.h"

#include <gtest/gtest.h>

#include <string>

using gui::Panel;

namespace {

// A silent device as the last name searched (\\.\COM11): it hears the
// handshake and then nothing, not the clicks and not the last volume=0, and
// the third box says No_radio.
TEST(Search, ADeviceThatDidNotAnswerIsNotOpened) {
    Panel p;
    ASSERT_TRUE(p.dir.ok()) << p.dir.error;
    ASSERT_TRUE(ts::pty_open(p.radio, p.dir.path, 11)) << p.radio.error;
    ASSERT_TRUE(ts::xvfb_start(p.x)) << p.x.error;
    ts::ChildLaunch launch;
    launch.argv = {ts::env("KELVANE_BIN")};
    launch.cwd = ts::env("KELVANE_STAGE");
    launch.env = ts::xvfb_env(p.x);
    launch.env.push_back({"KELVANE_PORT_DIR", p.dir.path});
    ASSERT_TRUE(ts::child_start(p.prog, launch)) << p.prog.error;

    std::string heard;
    EXPECT_TRUE(ts::pty_read_until(p.radio, "RADIO1=\n", 8000, &heard)) << heard;
    EXPECT_EQ(heard, "\n\nRADIO1=\n");
    const std::string failed = "Radio no found \nNo RADIO -1\n";
    ASSERT_TRUE(ts::child_wait_stdout(p.prog, failed, 8000)) << gui::panel_output(p);
    EXPECT_FALSE(ts::port_is_locked(p.radio.link_path)) << "the port was left open";
    // Then a pointer for a user with no receiver at hand.
    EXPECT_TRUE(ts::child_wait_stderr(p.prog, ts::kDemoHint, 3000)) << gui::panel_output(p);

    ASSERT_TRUE(gui::panel_window(p)) << p.error;

    // With no port a click's line is lost, and says so. The click redraws
    // the boxes, so the third box shows the state after the search.
    EXPECT_TRUE(gui::click_lost(p, ts::kVolumeUp)) << p.error;
    ts::sleep_ms(300); // the release's redraw
    ts::Image img;
    ASSERT_TRUE(gui::shot(p, &img)) << p.xc.error;
    EXPECT_EQ(gui::box_diff(img, ts::kPortBox, "No_radio"), 0)
        << gui::keep_shot(img, "no-receiver") << "\n"
        << gui::panel_output(p);
    ASSERT_TRUE(ts::x_send_delete(p.xc, p.win)) << p.xc.error;
    EXPECT_EQ(ts::child_wait_exit(p.prog, 5000).describe(), "exit 0") << gui::panel_output(p);
    EXPECT_EQ(ts::pty_read_for(p.radio, 100), "");

    const std::string out = ts::child_stdout(p.prog);
    EXPECT_EQ(out.find("YES--", out.find(failed)), std::string::npos) << out;
}

} // namespace
