// Trying the panel without a receiver: --demo. The demo receiver inside the
// program answers the search under the name demo, follows the clicks and
// logs what it hears to KELVANE_DEMO_LOG, while a receiver in the port
// folder, where the program would find one without the option, hears
// nothing. The same journey runs the Linux program (e2e_demo_test) and the
// Windows one under Wine (wine_demo_test): see e2e::Target.
#include "e2e_session.h"

#include <string>
#include <vector>

namespace {

using e2e::RadioState;

// How long the boxes may take to follow the receiver: the program reads the
// line about every 600 ms, and a loaded machine stretches that.
constexpr int kFollowMs = 5000;

std::string contents(const std::string& path) {
    std::string text;
    return ts::read_file(path, &text) ? text : std::string();
}

// Waits until the log holds needle after byte from.
::testing::AssertionResult wait_log(const e2e::Session& s, const std::string& log,
                                    const std::string& needle, size_t from, int timeout_ms = 3000) {
    if (ts::wait_until([&] { return contents(log).find(needle, from) != std::string::npos; },
                       timeout_ms))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the demo receiver's log has no \"" << needle << "\"\n--- its log ---\n"
           << contents(log) << e2e::transcript(s);
}

std::vector<std::string> heard(const std::string& log) {
    std::vector<std::string> lines;
    for (const e2e::LogEntry& e : e2e::parse_sim_log(contents(log)))
        if (e.kind == e2e::LogEntry::Received)
            lines.push_back(e.text);
    return lines;
}

TEST(demo, DemoReceiverAnswersFollowsTheClickAndIsMutedAtTheEnd) {
    e2e::Session s;
    // A receiver where the program looks for one: it must hear nothing.
    ASSERT_TRUE(e2e::start_receiver(s, {"--interval", "0.5"}));
    const std::string log = s.home.file("demo.log");
    s.args = {"--demo"};
    ASSERT_TRUE(e2e::launch_program(s, {{"KELVANE_DEMO_LOG", log}}));
    ASSERT_TRUE(ts::x_open(s.xc, s.x.name)) << s.xc.error;
    ASSERT_TRUE(ts::child_wait_stdout(s.prog, e2e::printed(s, "Radio found at demo"), 15000))
        << e2e::transcript(s);
    s.win = ts::x_find_window(s.xc, "Kelvane_sdl", 5000);
    ASSERT_NE(s.win, 0u) << s.xc.error << "\n" << e2e::transcript(s);

    // The demo receiver starts as the simulator does, on channel 5 at
    // 104.3 MHz, and reports that every 2 s.
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, 2000 + kFollowMs, "demo-start", "demo"));

    const size_t from = contents(log).size();
    ASSERT_TRUE(e2e::click(s, ts::kChannelUp));
    ASSERT_TRUE(wait_log(s, log, "<- ncanal=6\n", from));
    ASSERT_TRUE(wait_log(s, log, "] state channel=6 freq=1061 volume=8\n", from));
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{6, 1061, 8}, kFollowMs, "demo-tuned", "demo"));

    ASSERT_TRUE(e2e::escape_and_exit(s));
    // The program has ended, and the log with it.
    const std::vector<std::string> want = {"", "", "RADIO1=", "ncanal=6", "volume=0"};
    EXPECT_EQ(heard(log), want) << contents(log) << e2e::transcript(s);
    EXPECT_NE(contents(log).find("] state channel=6 freq=1061 volume=0\n"), std::string::npos)
        << contents(log);

    // No port was opened but the demo's.
    const std::string out = ts::child_stdout(s.prog);
    EXPECT_EQ(e2e::count_of(out, "YES-- "), 2u) << e2e::transcript(s);
    EXPECT_EQ(e2e::count_of(out, e2e::printed(s, "YES-- demo ")), 2u) << e2e::transcript(s);
    EXPECT_TRUE(e2e::received_lines(s.sim).empty()) << e2e::transcript(s);
}

} // namespace
