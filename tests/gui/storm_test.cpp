// Requests to end at any moment: SIGINT, SIGTERM, SIGHUP and SIGQUIT, a
// hundred of each, each sent to a new program at a random moment from the
// search on, on a machine kept busy. Once the receiver has been found, each
// mutes it within a second; whenever it comes, the program ends with 0.
// The runs are spread over shards that ctest runs side by side, each with
// an X server of its own.
#include "gui_panel.h"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kShards = 8;
constexpr int kPerKind = 100;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kKinds = sizeof kSignals / sizeof kSignals[0];
// From "Search serial" to a moment past the search's answer and the
// port's reopen.
constexpr int kLatestMs = 2500;
constexpr int kMuteMs = 1000;

// A core kept busy at the lowest priority for the object's life.
class Busy {
  public:
    Busy()
        : hilo_([this] {
              setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
              volatile unsigned long n = 0;
              while (!parar_)
                  n = n + 1;
          }) {}
    ~Busy() {
        parar_ = true;
        hilo_.join();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

  private:
    std::atomic<bool> parar_{false};
    std::thread hilo_;
};

// One start, one signal sent at_ms after "Search serial". An empty string
// when it went as it should, else what went wrong.
std::string OneRun(const ts::Xvfb& x, int sig, int at_ms) {
    ts::TempDir dir("kelvane-storm");
    ts::TempDir data("kelvane-storm-data");
    ts::Pty radio;
    if (!dir.ok() || !data.ok() || !ts::pty_open(radio, dir.path, 1))
        return "set-up: " + dir.error + data.error + radio.error;
    ts::ChildLaunch launch;
    // Whatever the test inherited, the program gets every signal as the
    // system has it.
    launch.argv = {"env", "--default-signal", ts::env("KELVANE_BIN")};
    launch.cwd = ts::env("KELVANE_STAGE");
    launch.env = ts::xvfb_env(x);
    launch.env.push_back({"SDL_VIDEODRIVER", "x11"});
    launch.env.push_back({"KELVANE_PORT_DIR", dir.path});
    launch.env.push_back({"XDG_DATA_HOME", data.path});
    ts::Child prog;
    if (!ts::child_start(prog, launch))
        return "cannot run the program: " + prog.error;
    if (!ts::child_wait_stdout(prog, "Search serial\n", ts::kAnswerMs))
        return "no search: " + ts::child_stdout(prog) + ts::child_stderr(prog);

    // The receiver answers the handshake if it comes before the signal.
    const int64_t send_at = ts::now_ms() + at_ms;
    bool answered = false;
    for (int64_t left; (left = send_at - ts::now_ms()) > 0;) {
        if (answered || !ts::pty_read_until(radio, "RADIO1=\n", static_cast<int>(left))) {
            ts::sleep_ms(static_cast<int>(send_at - ts::now_ms() > 0 ? send_at - ts::now_ms() : 0));
            break;
        }
        if (!ts::pty_write(radio, "OK\r\n"))
            return "cannot answer: " + radio.error;
        answered = true;
    }
    const bool found = ts::child_stdout(prog).find("Radio found at com1\n") != std::string::npos;
    const int64_t sent = ts::now_ms();
    if (!ts::child_signal(prog, sig))
        return "cannot send the signal";
    std::string why;
    if (found) {
        std::string got;
        if (!ts::pty_read_until(radio, "volume=0\n", kMuteMs, &got))
            why = "no mute within 1 s (after " + std::to_string(ts::now_ms() - sent) +
                  " ms the line had \"" + got + "\")";
    }
    const std::string exit = ts::child_wait_exit(prog, ts::kAnswerMs).describe();
    if (exit != "exit 0")
        why += " ended with " + exit;
    if (!why.empty())
        why = "signal " + std::to_string(sig) + " " + std::to_string(at_ms) +
              " ms after the search began" + (found ? ", the receiver found: " : ": ") + why +
              "\n" + ts::child_stdout(prog) + ts::child_stderr(prog);
    return why;
}

class Storm : public ::testing::TestWithParam<int> {};

TEST_P(Storm, EverySignalAtAnyMomentEndsMutedWithZero) {
    const int shard = GetParam();
    ts::Xvfb x;
    ASSERT_TRUE(ts::xvfb_start(x, 10000)) << x.error;
    Busy busy;
    std::mt19937 rng(static_cast<unsigned>(39 + shard));
    std::uniform_int_distribution<int> moment(0, kLatestMs);
    int runs = 0;
    // Run i of every shard together sends signal i % kKinds, so that each
    // kind is sent kPerKind times across the shards.
    for (int i = shard; i < kPerKind * kKinds; i += kShards, runs++) {
        const int sig = kSignals[i % kKinds];
        const std::string why = OneRun(x, sig, moment(rng));
        ASSERT_EQ(why, "") << "run " << runs;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, Storm, ::testing::Range(0, kShards),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return "Shard" + std::to_string(i.param);
                         });

} // namespace
