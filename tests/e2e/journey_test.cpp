// A new user's journeys: the bundled receiver simulator on com3, the program
// started on it, the buttons clicked, the receiver unplugged, Escape. What
// the program shows is read from the pixels of its window; what it says to
// the receiver, from the simulator's log. The same journeys run the Linux
// program (e2e_journey_test) and the Windows one under Wine
// (wine_journey_test): see e2e::Target.
#include "e2e_session.h"

#include <algorithm>
#include <iterator>

namespace {

using e2e::RadioState;

// How long the boxes may take to follow the receiver: the program reads the
// line about every 600 ms, and a loaded machine stretches that.
constexpr int kFollowMs = 5000;

TEST(journey, FirstRunFindsTheRadioAndShowsWhatItIsTunedTo) {
    e2e::Session s;
    ASSERT_TRUE(e2e::start_receiver(s, {}));
    ASSERT_TRUE(e2e::start_program(s));

    // The search woke the line up and asked who is there, once.
    ASSERT_TRUE(ts::child_wait_stdout(s.sim, "-> OK\n", ts::kAnswerMs)) << e2e::transcript(s);
    const std::vector<std::string> asked = e2e::received_lines(s.sim);
    const std::vector<std::string> greeting = {"", "", "RADIO1="};
    EXPECT_EQ(asked, greeting) << e2e::transcript(s);

    // The receiver starts on channel 5, 104.3 MHz; it reports that every 2 s.
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, 2000 + kFollowMs, "first-run"));

    ASSERT_TRUE(e2e::escape_and_exit(s));
    EXPECT_TRUE(ts::child_wait_stdout(s.sim, "<- volume=0\n", ts::kAnswerMs)) << e2e::transcript(s);
    const std::vector<std::string> all = e2e::received_lines(s.sim);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), "volume=0") << "the program's last word is to mute the receiver";
}

TEST(journey, EveryButtonDrivesTheReceiverAndTheBoxesFollow) {
    e2e::Session s;
    ASSERT_TRUE(e2e::start_receiver(s, {"--interval", "0.5"}));
    ASSERT_TRUE(e2e::start_program(s));
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, kFollowMs, "buttons-start"));

    // One user's session from channel 5, 104.3 MHz, volume 8. Seeks go to
    // the next station of the receiver's table (96.8 104.3 106.1 107.2 ...),
    // so every step lands where no other step of the same kind would.
    const struct {
        ts::Button button;
        const char* line; // what the receiver must hear
        RadioState after;
    } steps[] = {
        {ts::kChannelUp, "ncanal=6", {6, 1061, 8}},  {ts::kChannelUp, "ncanal=7", {7, 1072, 8}},
        {ts::kSeekDown, "buscar-", {6, 1061, 8}},    {ts::kSeekDown, "buscar-", {5, 1043, 8}},
        {ts::kChannelDown, "ncanal=4", {4, 968, 8}}, {ts::kSeekUp, "buscar+", {5, 1043, 8}},
        {ts::kSeekUp, "buscar+", {6, 1061, 8}},      {ts::kVolumeUp, "volume+", {6, 1061, 9}},
        {ts::kVolumeUp, "volume+", {6, 1061, 10}},   {ts::kVolumeDown, "volume-", {6, 1061, 9}},
    };
    int n = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string("step ") + std::to_string(++n) + ": \"" + step.button.caption +
                     "\"");
        const size_t from = ts::child_stdout(s.sim).size();
        ASSERT_TRUE(e2e::click(s, step.button));
        RadioState st;
        ASSERT_TRUE(e2e::wait_received(s, step.line, from, &st));
        EXPECT_EQ(e2e::describe(st), e2e::describe(step.after));
        ASSERT_TRUE(e2e::wait_boxes(s, st, kFollowMs, "buttons-step-" + std::to_string(n)));
    }

    // Nothing but the clicks and the final mute reached the receiver.
    ASSERT_TRUE(e2e::escape_and_exit(s));
    ASSERT_TRUE(ts::child_wait_stdout(s.sim, "<- volume=0\n", ts::kAnswerMs)) << e2e::transcript(s);
    std::vector<std::string> want = {"", "", "RADIO1="};
    std::transform(std::begin(steps), std::end(steps), std::back_inserter(want),
                   [](const auto& step) { return std::string(step.line); });
    want.emplace_back("volume=0");
    EXPECT_EQ(e2e::received_lines(s.sim), want) << e2e::transcript(s);
}

// Users do not run the panel as root, and root is the one user that a port
// held exclusively does not keep out. The program opens the port twice,
// once to search and once to stay, while the simulator keeps the line open
// all along, so the second open has to find the port free again.
TEST(journey, OrdinaryUserFindsTheRadioAndTunesIt) {
    e2e::Session s;
    if (!s.target->other_users)
        GTEST_SKIP() << "the " << s.target->name << " program runs as the test's user only";
    std::string why;
    const std::string who = e2e::run_as_ordinary_user(s, &why);
    ASSERT_FALSE(who.empty()) << why;
    SCOPED_TRACE("running as " + who);
    ASSERT_TRUE(e2e::start_receiver(s, {"--interval", "0.5"}));
    ASSERT_TRUE(e2e::start_program(s));
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, kFollowMs, "ordinary-user-start"));

    const size_t from = ts::child_stdout(s.sim).size();
    ASSERT_TRUE(e2e::click(s, ts::kChannelUp));
    RadioState st;
    ASSERT_TRUE(e2e::wait_received(s, "ncanal=6", from, &st));
    ASSERT_TRUE(e2e::wait_boxes(s, st, kFollowMs, "ordinary-user-tuned"));

    ASSERT_TRUE(e2e::escape_and_exit(s));
    EXPECT_TRUE(ts::child_wait_stdout(s.sim, "<- volume=0\n", ts::kAnswerMs)) << e2e::transcript(s);
}

TEST(journey, UnpluggedReceiverLeavesTheProgramRunningUntilEscape) {
    e2e::Session s;
    // Long enough for a slow machine to find the receiver and show its
    // state before the line goes.
    ASSERT_TRUE(e2e::start_receiver(s, {"--interval", "0.5", "--hangup-after", "10"}));
    ASSERT_TRUE(e2e::start_program(s));
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, kFollowMs, "unplug-before"));
    ASSERT_EQ(ts::child_stdout(s.sim).find("hangup:"), std::string::npos)
        << "the line went before the test could look at the panel; the machine is too slow "
           "for a 10 s --hangup-after";

    const size_t from = ts::child_stdout(s.prog).size();
    ASSERT_TRUE(ts::child_wait_stdout(s.sim, "hangup: line closed", 10000)) << e2e::transcript(s);
    const std::string error = e2e::printed(s, "Error leyendo Bytes 0 ");
    if (s.target->hangup_fails_reads) {
        ASSERT_TRUE(ts::child_wait_stdout(s.prog, error, ts::kAnswerMs, from))
            << e2e::transcript(s);
        // It goes on: reading (and failing) on every tick, its window up, the
        // last values still shown.
        ASSERT_TRUE(ts::wait_until(
            [&] { return e2e::count_of(ts::child_stdout(s.prog).substr(from), error) >= 3; }, 6000))
            << e2e::transcript(s);
    } else {
        // The line only falls silent: the reads time out without a line.
        ts::sleep_ms(3000);
        EXPECT_EQ(ts::child_stdout(s.prog).find(error, from), std::string::npos)
            << e2e::transcript(s);
    }
    EXPECT_TRUE(ts::child_running(s.prog));
    EXPECT_TRUE(ts::x_window_viewable(s.xc, s.win));
    EXPECT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, kFollowMs, "unplug-after"));

    ASSERT_TRUE(e2e::escape_and_exit(s));
}

} // namespace
