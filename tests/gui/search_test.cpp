// A search that finds no receiver: a device that did not answer the
// handshake is no receiver of ours, and is left alone afterwards. A search
// of many silent ports can be ended at once, every way the program ends.
#include "gui_panel.h"

#include <csignal>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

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
    EXPECT_TRUE(ts::child_wait_stderr(p.prog, ts::kDemoHint, ts::kAnswerMs))
        << gui::panel_output(p);

    ASSERT_TRUE(gui::panel_window(p)) << p.error;

    // With no port a click's line is lost, and says so. The click redraws
    // the boxes, so the third box shows the state after the search.
    EXPECT_TRUE(gui::click_lost(p, ts::kVolumeUp)) << p.error;
    // The release's redraw.
    ts::Image img;
    EXPECT_TRUE(ts::wait_until(
        [&] { return gui::shot(p, &img) && gui::box_diff(img, ts::kPortBox, "No_radio") == 0; },
        ts::kAnswerMs, 100))
        << gui::keep_shot(img, "no-receiver") << "\n"
        << gui::panel_output(p);
    ASSERT_TRUE(ts::x_send_delete(p.xc, p.win)) << p.xc.error;
    EXPECT_EQ(ts::child_wait_exit(p.prog, 5000).describe(), "exit 0") << gui::panel_output(p);
    EXPECT_EQ(ts::pty_read_for(p.radio, 100), "");

    const std::string out = ts::child_stdout(p.prog);
    EXPECT_EQ(out.find("YES--", out.find(failed)), std::string::npos) << out;
}

// While the search waits on a port, the third box shows that port; once
// none answered, No_radio, as before the search.
TEST(Search, TheThirdBoxShowsThePortTried) {
    Panel p;
    ASSERT_TRUE(p.dir.ok()) << p.dir.error;
    ASSERT_TRUE(ts::pty_open(p.radio, p.dir.path, 2)) << p.radio.error;
    ASSERT_TRUE(ts::xvfb_start(p.x)) << p.x.error;
    ts::ChildLaunch launch;
    launch.argv = {ts::env("KELVANE_BIN")};
    launch.cwd = ts::env("KELVANE_STAGE");
    launch.env = ts::xvfb_env(p.x);
    launch.env.push_back({"KELVANE_PORT_DIR", p.dir.path});
    ASSERT_TRUE(ts::child_start(p.prog, launch)) << p.prog.error;
    ASSERT_TRUE(gui::panel_window(p)) << p.error;
    // com2 hears the handshake and says nothing: some 3 s on it.
    ts::Image img;
    EXPECT_TRUE(gui::wait_box(p, ts::kPortBox, "com2", 8000, &img))
        << gui::keep_shot(img, "search-com2") << "\n"
        << gui::panel_output(p);
    EXPECT_TRUE(gui::wait_box(p, ts::kPortBox, "No_radio", ts::kAnswerMs, &img))
        << gui::keep_shot(img, "search-done") << "\n"
        << gui::panel_output(p);
    EXPECT_NE(ts::child_stdout(p.prog).find("No RADIO -1\n"), std::string::npos)
        << gui::panel_output(p);
    ASSERT_TRUE(ts::x_send_delete(p.xc, p.win)) << p.xc.error;
    EXPECT_EQ(ts::child_wait_exit(p.prog, 5000).describe(), "exit 0") << gui::panel_output(p);
}

// How a request to end reaches the program during the search.
enum class Ask { Signal, Escape, Close };

struct StopCase {
    const char* name;
    Ask ask;
    int sig;    // for Ask::Signal
    bool k_end; // whether "K_END Programa" is printed
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class SearchStop : public ::testing::TestWithParam<StopCase> {};

// Eleven ports that open and never answer would take the search some 40 s.
// A request to end while it waits on the first of them ends the search
// within a second: the port it held is let go, the mute that every end
// sends goes nowhere since no line is open, and the program ends with 0.
TEST_P(SearchStop, EndsTheSearchAtOnce) {
    const StopCase& c = GetParam();
    Panel p;
    ASSERT_TRUE(p.dir.ok()) << p.dir.error;
    std::vector<std::unique_ptr<ts::Pty>> silent;
    for (int n = 1; n <= 11; n++) {
        silent.push_back(std::make_unique<ts::Pty>());
        ASSERT_TRUE(ts::pty_open(*silent.back(), p.dir.path, n)) << silent.back()->error;
    }
    ASSERT_TRUE(ts::xvfb_start(p.x)) << p.x.error;
    ts::ChildLaunch launch;
    launch.argv = {ts::env("KELVANE_BIN")};
    launch.cwd = ts::env("KELVANE_STAGE");
    launch.env = ts::xvfb_env(p.x);
    launch.env.push_back({"KELVANE_PORT_DIR", p.dir.path});
    ASSERT_TRUE(ts::child_start(p.prog, launch)) << p.prog.error;
    ASSERT_TRUE(gui::panel_window(p)) << p.error;
    // The search is on com1, in the middle of its handshake.
    ts::Pty& com1 = *silent.front();
    ASSERT_TRUE(ts::pty_read_until(com1, "RADIO1=\n", 8000)) << gui::panel_output(p);
    ASSERT_TRUE(ts::port_is_locked(com1.link_path));

    const size_t out_before = ts::child_stdout(p.prog).size();
    const int64_t asked = ts::now_ms();
    switch (c.ask) {
    case Ask::Signal:
        ASSERT_TRUE(ts::child_signal(p.prog, c.sig));
        break;
    case Ask::Escape:
        ASSERT_TRUE(ts::x_move_pointer(p.xc, p.win, 300, 20));
        ASSERT_TRUE(ts::x_hold_key(p.xc, p.win, XK_Escape, 10)) << p.xc.error;
        break;
    case Ask::Close:
        ASSERT_TRUE(ts::x_send_delete(p.xc, p.win)) << p.xc.error;
        break;
    }
    // The mute of the shutdown says it went nowhere as soon as the search
    // has ended; the shutdown's own second follows.
    ASSERT_TRUE(
        ts::child_wait_stdout(p.prog, "Error mandado Bytes 0   \n", ts::kAnswerMs, out_before))
        << gui::panel_output(p);
    const int64_t took = ts::now_ms() - asked;
    EXPECT_LT(took, 1000) << "the search went on for " << took << " ms";
    EXPECT_FALSE(ts::port_is_locked(com1.link_path)) << "com1 was left open";
    EXPECT_EQ(ts::child_wait_exit(p.prog, 5000).describe(), "exit 0") << gui::panel_output(p);

    const std::string out = ts::child_stdout(p.prog);
    EXPECT_EQ(out.find("Radio no found"), std::string::npos) << out;
    EXPECT_EQ(out.find("K_END Programa\n") != std::string::npos, c.k_end) << out;
    // Nothing reached a port after the request; com2 was never asked.
    EXPECT_EQ(ts::pty_read_for(*silent[1], 0), "");
}

INSTANTIATE_TEST_SUITE_P(Requests, SearchStop,
                         ::testing::Values(StopCase{"Term", Ask::Signal, SIGTERM, false},
                                           StopCase{"Interrupt", Ask::Signal, SIGINT, false},
                                           StopCase{"Hangup", Ask::Signal, SIGHUP, false},
                                           StopCase{"Escape", Ask::Escape, 0, true},
                                           StopCase{"CloseRequest", Ask::Close, 0, false}),
                         [](const ::testing::TestParamInfo<StopCase>& i) { return i.param.name; });

} // namespace
