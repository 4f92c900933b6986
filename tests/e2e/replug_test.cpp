// The receiver pulled out and plugged back in while the panel runs: the
// panel keeps its last values while the line is away and follows the
// receiver on the new line once it is back, without a restart, and never
// goes near a port it was not using.
#include "e2e_session.h"

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using e2e::RadioState;

constexpr int kFollowMs = 5000;
// From a new line at the link to the panel on it: a try a second, and a
// loaded machine.
constexpr int kBackMs = 4000;
// The most wake-ups a second the panel may have while the line is away.
constexpr double kMaxWakeupsPerSecond = 20.0;

// Context switches of all the threads of a process, each one a wake-up;
// -1 when they cannot be read.
long long switches(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr)
        return -1;
    long long total = 0;
    while (const dirent* d = readdir(dir)) {
        if (d->d_name[0] == '.')
            continue;
        std::ifstream in(tasks + "/" + d->d_name + "/status");
        std::string line;
        while (std::getline(in, line)) {
            long long n = 0;
            if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %lld", &n) == 1 ||
                std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %lld", &n) == 1)
                total += n;
        }
    }
    closedir(dir);
    return total;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST(replug, ReceiverPulledAndPluggedBackIsFollowedWithoutARestart) {
    e2e::Session s;
    ASSERT_TRUE(e2e::start_receiver(s, {"--interval", "0.5"}));
    // A second receiver on a name after com3: the search never gets to it,
    // and nothing later may either.
    ts::Child decoy;
    ASSERT_TRUE(e2e::start_sim(s, decoy,
                               {"--port-dir", s.ports.path, "--as", "com4", "--interval", "0.5"},
                               s.ports.file("ready-decoy")));
    ts::OpenWatch decoy_opens;
    ASSERT_TRUE(ts::open_watch_start(decoy_opens, s.ports.file("com4"))) << decoy_opens.error;

    ASSERT_TRUE(e2e::start_program(s));
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, kFollowMs, "replug-start"));
    for (const char* line : {"ncanal=6", "ncanal=7"}) {
        const size_t from = ts::child_stdout(s.sim).size();
        ASSERT_TRUE(e2e::click(s, ts::kChannelUp));
        RadioState st;
        ASSERT_TRUE(e2e::wait_received(s, line, from, &st));
    }
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{7, 1072, 8}, kFollowMs, "replug-tuned"));

    // Pulled out: the line hangs up and its link goes.
    const std::string link = s.ports.file("com3");
    const std::string gone =
        "kelvane: com3 (" + link + "): the line is gone; trying to open it again every second\n";
    const std::string back = "kelvane: com3 (" + link + "): the line is back\n";
    const size_t out_from = ts::child_stdout(s.prog).size();
    ASSERT_TRUE(ts::child_signal(s.sim, SIGTERM));
    ASSERT_EQ(ts::child_wait_exit(s.sim, 5000).describe(), "exit 0");
    ASSERT_FALSE(exists(link));
    ASSERT_TRUE(ts::child_wait_stderr(s.prog, gone, ts::kAnswerMs)) << e2e::transcript(s);

    // Away: as before, a read error a status read, the link up and the last
    // values shown; a click only fails to write. The loop keeps its pace.
    const long long before = switches(s.prog.pid);
    const int64_t t0 = ts::now_ms();
    ASSERT_TRUE(e2e::click(s, ts::kSeekUp));
    ASSERT_TRUE(
        ts::child_wait_stdout(s.prog, "Error mandado Bytes 0   \n", ts::kAnswerMs, out_from))
        << e2e::transcript(s);
    ts::sleep_ms(3000);
    const long long after = switches(s.prog.pid);
    const double seconds = static_cast<double>(ts::now_ms() - t0) / 1000.0;
    ASSERT_GE(before, 0);
    ASSERT_GE(after, before);
    const double rate = static_cast<double>(after - before) / seconds;
    RecordProperty("wakeups_per_second_away", std::to_string(rate));
    EXPECT_LE(rate, kMaxWakeupsPerSecond) << (after - before) << " in " << seconds << " s";
    // A loaded machine may run the loop's ticks late; they still come.
    EXPECT_TRUE(ts::wait_until(
        [&] {
            return e2e::count_of(ts::child_stdout(s.prog).substr(out_from),
                                 "Error leyendo Bytes 0 \n") >= 4;
        },
        ts::kAnswerMs))
        << ts::child_stdout(s.prog).substr(out_from);
    const std::string away = ts::child_stdout(s.prog).substr(out_from);
    EXPECT_EQ(e2e::count_of(away, "YES--"), 0u) << away;
    EXPECT_TRUE(ts::child_running(s.prog));
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{7, 1072, 8}, kFollowMs, "replug-away"));

    // Plugged back in: a new line at the same link, a receiver on channel 5
    // again. No restart, no search, no greeting: the panel just follows it.
    ts::Child again;
    ASSERT_TRUE(e2e::start_sim(s, again,
                               {"--port-dir", s.ports.path, "--as", "com3", "--interval", "0.5"},
                               s.ports.file("ready-again")));
    ASSERT_TRUE(ts::child_wait_stderr(s.prog, back, kBackMs)) << e2e::transcript(s);
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, kFollowMs, "replug-back"));
    const size_t from = ts::child_stdout(again).size();
    ASSERT_TRUE(e2e::click(s, ts::kChannelUp));
    RadioState st;
    ASSERT_TRUE(e2e::wait_received(s, again, "ncanal=6", from, &st));
    ASSERT_TRUE(e2e::wait_boxes(s, st, kFollowMs, "replug-clicked"));

    ASSERT_TRUE(e2e::escape_and_exit(s));
    ASSERT_TRUE(ts::child_wait_stdout(again, "<- volume=0\n", ts::kAnswerMs)) << e2e::transcript(s);
    const std::vector<std::string> want = {"ncanal=6", "volume=0"};
    EXPECT_EQ(e2e::received_lines(again), want) << ts::child_stdout(again);
    EXPECT_TRUE(e2e::received_lines(decoy).empty()) << ts::child_stdout(decoy);
    EXPECT_EQ(ts::open_watch_count(decoy_opens), 0) << "the panel opened com4";
    const std::string err = ts::child_stderr(s.prog);
    EXPECT_EQ(e2e::count_of(err, gone), 1u) << err;
    EXPECT_EQ(e2e::count_of(err, back), 1u) << err;
}

// Users start the panel first and plug the receiver in after: a device named
// with --port that is not there at start is opened once it appears.
TEST(replug, DeviceNamedWithPortIsOpenedWhenItTurnsUpAfterTheStart) {
    e2e::Session s;
    ASSERT_TRUE(s.ports.ok()) << s.ports.error;
    ASSERT_TRUE(ts::xvfb_start(s.x)) << s.x.error;
    // A receiver on a port name of the table, which --port leaves alone.
    ts::Child decoy;
    ASSERT_TRUE(e2e::start_sim(s, decoy, {"--port-dir", s.ports.path, "--as", "com1"},
                               s.ports.file("ready-decoy")));
    ts::OpenWatch decoy_opens;
    ASSERT_TRUE(ts::open_watch_start(decoy_opens, s.ports.file("com1"))) << decoy_opens.error;

    const std::string device = s.ports.file("radio");
    ASSERT_TRUE(e2e::start_program(s, {"--port", device}, "No RADIO -1\n"));
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{0, 0, 0}, kFollowMs, "late-absent", "No_radio"));
    ASSERT_TRUE(ts::child_wait_stderr(
        s.prog, "kelvane: " + device + ": not there yet; trying to open it every second\n", 3000))
        << e2e::transcript(s);
    ts::sleep_ms(1500);
    EXPECT_TRUE(ts::child_running(s.prog));
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{0, 0, 0}, kFollowMs, "late-waiting", "No_radio"));

    // Plugged in.
    ASSERT_TRUE(
        e2e::start_sim(s, s.sim, {"--link", device, "--interval", "0.5"}, s.ports.file("ready")));
    ASSERT_TRUE(ts::child_wait_stderr(s.prog, "kelvane: " + device + ": open\n", kBackMs))
        << e2e::transcript(s);
    // The box shows the device by its file name.
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, kFollowMs, "late-open", "radio"));
    const size_t from = ts::child_stdout(s.sim).size();
    ASSERT_TRUE(e2e::click(s, ts::kChannelUp));
    RadioState st;
    ASSERT_TRUE(e2e::wait_received(s, "ncanal=6", from, &st));
    ASSERT_TRUE(e2e::wait_boxes(s, st, kFollowMs, "late-clicked", "radio"));

    ASSERT_TRUE(e2e::escape_and_exit(s));
    ASSERT_TRUE(ts::child_wait_stdout(s.sim, "<- volume=0\n", ts::kAnswerMs)) << e2e::transcript(s);
    // Opened as at start after a search that found nothing: no greeting.
    const std::vector<std::string> want = {"ncanal=6", "volume=0"};
    EXPECT_EQ(e2e::received_lines(s.sim), want) << e2e::transcript(s);
    EXPECT_TRUE(e2e::received_lines(decoy).empty()) << ts::child_stdout(decoy);
    EXPECT_EQ(ts::open_watch_count(decoy_opens), 0) << "the panel opened com1";
}

} // namespace
