// The soak: the program and the receiver simulator in a long conversation.
// A fixed pseudo-random user clicks a button about every 0.7 s while the
// receiver reports its state twice a second. Every command has to reach the
// receiver in the order of the clicks, and the panel has to follow every
// state the receiver reports, never showing anything it was not sent.
//
// KELVANE_SOAK_SECONDS sets the length (CTest's run: 40 s), for example
//   KELVANE_SOAK_SECONDS=600 ctest -R e2e.soak --timeout 900
// and KELVANE_SOAK_SEED the click sequence.
#include "e2e_session.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using e2e::LogEntry;
using e2e::RadioState;

constexpr int kDefaultSeconds = 40;
constexpr uint32_t kDefaultSeed = 0x4b454c31u;
constexpr int kClickEveryMs = 700;
// How long a command may take to reach the receiver, and the boxes to follow
// the receiver's answer; generous, for a loaded machine.
constexpr int kHearMs = 3000;
constexpr int kFollowMs = 5000;

long env_number(const char* name, long fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0')
        return fallback;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(v, &end, 0);
    return errno == 0 && end != v && *end == '\0' ? n : fallback;
}

// xorshift32: the same clicks on every machine and library.
struct Rng {
    uint32_t x;
    uint32_t next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
};

const ts::Button* const kButtons[] = {&ts::kChannelUp, &ts::kChannelDown, &ts::kSeekUp,
                                      &ts::kSeekDown,  &ts::kVolumeUp,    &ts::kVolumeDown};

// What the program says for a click when it shows channel c: the channel
// buttons step its own channel (210 at most, 0 at least) and send it.
std::string command_for(const ts::Button& b, int c) {
    const std::string caption = b.caption;
    if (caption == ">")
        return "ncanal=" + std::to_string(c <= 209 ? c + 1 : c);
    if (caption == "<")
        return "ncanal=" + std::to_string(c > 0 ? c - 1 : c);
    if (caption == ">>")
        return "buscar+";
    if (caption == "<<")
        return "buscar-";
    if (caption == "vol>")
        return "volume+";
    return "volume-";
}

// Unread bytes in the line, as the program's side of it sees them.
struct Backlog {
    int fd = -1;
    int max = 0;
    ~Backlog() {
        if (fd >= 0)
            close(fd);
    }
    int now() {
        int n = 0;
        if (fd < 0 || ioctl(fd, FIONREAD, &n) != 0)
            return -1;
        max = std::max(max, n);
        return n;
    }
};

struct Figures {
    int clicks = 0;
    int samples = 0; // screenshots whose boxes were read
    long long follow_total_ms = 0;
    long long follow_max_ms = 0;
    long long hear_max_ms = 0;
};

// The values the receiver has sent so far, which are all the boxes may show
// besides the channel the program itself has just asked for.
struct Announced {
    std::set<std::string> channels{"5"};
    std::set<std::string> freqs{e2e::frequency_text(1043)};
    int status_lines = 0;
    void refresh(const std::string& log) {
        status_lines = 0;
        for (const LogEntry& e : e2e::parse_sim_log(log)) {
            if (e.kind != LogEntry::Sent)
                continue;
            if (e.text.compare(0, 6, "Canal=") == 0) {
                channels.insert(e.text.substr(6));
                ++status_lines;
            } else if (e.text.compare(0, 11, "Frecuencia=") == 0) {
                freqs.insert(e2e::frequency_text(std::atoi(e.text.c_str() + 11)));
                ++status_lines;
            }
        }
    }
};

TEST(soak, EveryCommandArrivesInOrderAndThePanelFollowsEveryStatus) {
    const long seconds = std::max(5L, env_number("KELVANE_SOAK_SECONDS", kDefaultSeconds));
    const uint32_t seed = static_cast<uint32_t>(env_number("KELVANE_SOAK_SEED", kDefaultSeed));
    // Whatever hangs, the run ends: the test process dies and takes the
    // program, the simulator and Xvfb with it.
    alarm(static_cast<unsigned>(seconds + 180));
    std::printf("soak: %ld s, seed 0x%08x\n", seconds, seed);

    e2e::Session s;
    ASSERT_TRUE(e2e::start_receiver(s, {"--interval", "0.5"}));
    ASSERT_TRUE(e2e::start_program(s));
    RadioState st{5, 1043, 8};
    ASSERT_TRUE(e2e::wait_boxes(s, st, kFollowMs, "soak-start"));

    Backlog backlog;
    {
        char slave[256];
        const ssize_t n = readlink(s.ports.file("com3").c_str(), slave, sizeof slave - 1);
        if (n > 0) {
            slave[n] = '\0';
            // The program holds the port exclusively; only root gets past that.
            backlog.fd = open(slave, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        }
        if (backlog.fd < 0)
            std::printf("soak: cannot watch the line's backlog (not root?)\n");
    }

    const std::vector<std::string> channel_texts = e2e::channel_texts();
    const std::vector<std::string> freq_texts = e2e::frequency_texts();
    Announced announced;
    Figures fig;
    std::vector<std::string> sent_by_program = {"", "", "RADIO1="};
    std::map<std::string, int> per_button;
    std::string failure;

    // Reads the boxes of one screenshot. A box showing anything the
    // receiver never sent breaks the run, with the reason in failure.
    enum class View { Broken, Other, Wanted };
    auto look = [&](const RadioState& want) {
        ts::Image shot;
        const auto taken = e2e::screenshot(s, &shot);
        if (!taken) {
            failure = taken.message();
            return View::Broken;
        }
        ++fig.samples;
        backlog.now();
        const std::string ch = s.painter.reading(shot, ts::kChannelBox, channel_texts);
        const std::string fr = s.painter.reading(shot, ts::kFrequencyBox, freq_texts);
        auto known = [&] {
            return announced.channels.count(ch) != 0 && announced.freqs.count(fr) != 0;
        };
        if (!known()) {
            // The simulator logs a line before it sends it, but the test
            // reads that log through a pipe: give it a moment.
            ts::sleep_ms(300);
            announced.refresh(ts::child_stdout(s.sim));
        }
        if (!known()) {
            ts::image_save_png(shot, "soak-stray.png");
            failure = "the panel shows channel \"" + ch + "\" at \"" + fr +
                      "\", which the receiver never sent (screenshot soak-stray.png)";
            return View::Broken;
        }
        const bool wanted = ch == std::to_string(want.channel) &&
                            fr == e2e::frequency_text(want.freq) &&
                            s.painter.shows(shot, ts::kPortBox, "com3", nullptr);
        return wanted ? View::Wanted : View::Other;
    };

    Rng rng{seed != 0 ? seed : kDefaultSeed};
    const int64_t end = ts::now_ms() + seconds * 1000;
    int64_t last_click = 0;
    View view = View::Wanted;
    while (view == View::Wanted && ts::now_ms() < end) {
        // Until the next click the panel has to keep showing the state,
        // though the receiver repeats it twice a second.
        while (view == View::Wanted && ts::now_ms() < last_click + kClickEveryMs) {
            view = look(st);
            if (view == View::Other)
                failure = "the panel left " + e2e::describe(st) + " with no command";
            ts::sleep_ms(100);
        }
        if (view != View::Wanted)
            break;

        const ts::Button& b = *kButtons[rng.next() % (sizeof kButtons / sizeof kButtons[0])];
        const std::string line = command_for(b, st.channel);
        if (line.compare(0, 7, "ncanal=") == 0)
            announced.channels.insert(line.substr(7));
        const size_t from = ts::child_stdout(s.sim).size();
        last_click = ts::now_ms();
        ASSERT_TRUE(e2e::click(s, b));
        ++fig.clicks;
        ++per_button[b.caption];
        sent_by_program.push_back(line);
        ASSERT_TRUE(e2e::wait_received(s, line, from, &st, kHearMs))
            << "click " << fig.clicks << " (\"" << b.caption << "\")";
        fig.hear_max_ms = std::max<long long>(fig.hear_max_ms, ts::now_ms() - last_click);
        announced.refresh(ts::child_stdout(s.sim));

        ts::wait_until(
            [&] {
                view = look(st);
                return view != View::Other;
            },
            kFollowMs, 30);
        if (view == View::Other)
            failure = "the panel did not follow " + e2e::describe(st) + " within " +
                      std::to_string(kFollowMs) + " ms of click " + std::to_string(fig.clicks);
        if (view != View::Wanted)
            break;
        const long long took = ts::now_ms() - last_click;
        fig.follow_total_ms += took;
        fig.follow_max_ms = std::max(fig.follow_max_ms, took);
    }
    if (!failure.empty()) {
        ts::Image shot;
        if (e2e::screenshot(s, &shot))
            ts::image_save_png(shot, "soak-failure.png");
        FAIL() << failure << "\n(last screenshot soak-failure.png)\n" << e2e::transcript(s);
    }

    // The end state: what the receiver said last is what the panel shows.
    const std::vector<LogEntry> log = e2e::parse_sim_log(ts::child_stdout(s.sim));
    RadioState last;
    for (const LogEntry& e : log) {
        if (e.kind == LogEntry::Sent && e.text.compare(0, 6, "Canal=") == 0)
            last.channel = std::atoi(e.text.c_str() + 6);
        if (e.kind == LogEntry::Sent && e.text.compare(0, 11, "Frecuencia=") == 0)
            last.freq = std::atoi(e.text.c_str() + 11);
    }
    last.volume = st.volume;
    EXPECT_EQ(e2e::describe(last), e2e::describe(st));
    EXPECT_TRUE(e2e::wait_boxes(s, last, kFollowMs, "soak-end"));
    // And nothing it sent is left unread in the line.
    if (backlog.fd >= 0) {
        EXPECT_TRUE(ts::wait_until([&] { return backlog.now() == 0; }, 3000, 5))
            << backlog.now() << " bytes stay unread in the line";
    }

    ASSERT_TRUE(e2e::escape_and_exit(s));
    ASSERT_TRUE(ts::child_wait_stdout(s.sim, "<- volume=0\n", ts::kAnswerMs)) << e2e::transcript(s);
    sent_by_program.emplace_back("volume=0");

    std::vector<std::string> heard;
    int pairs = 0;
    int answers = -1; // the simulator logs its state once before any command
    for (const LogEntry& e : e2e::parse_sim_log(ts::child_stdout(s.sim))) {
        if (e.kind == LogEntry::Received)
            heard.push_back(e.text);
        if (e.kind == LogEntry::Sent && e.text.compare(0, 11, "Frecuencia=") == 0)
            ++pairs;
        if (e.kind == LogEntry::State)
            ++answers;
    }
    EXPECT_EQ(heard, sent_by_program) << "the receiver heard other commands than were clicked";
    const std::string out = ts::child_stdout(s.prog);
    EXPECT_EQ(out.find("Error"), std::string::npos) << e2e::transcript(s);

    std::printf("soak: %d clicks (", fig.clicks);
    for (const auto& kv : per_button)
        std::printf(" %s:%d", kv.first.c_str(), kv.second);
    std::printf(" ), %zu lines heard by the receiver, all in order\n", heard.size());
    std::printf("soak: %d status pairs sent (%d answers to commands, %d periodic)\n", pairs,
                answers, pairs - answers);
    std::printf("soak: panel read %d times; followed each answer in %lld ms on average, "
                "%lld ms at most; commands heard within %lld ms\n",
                fig.samples, fig.clicks > 0 ? fig.follow_total_ms / fig.clicks : 0,
                fig.follow_max_ms, fig.hear_max_ms);
    if (backlog.fd >= 0)
        std::printf("soak: at most %d bytes waited unread in the line\n", backlog.max);
    RecordProperty("clicks", fig.clicks);
    RecordProperty("status_pairs", pairs);
    RecordProperty("follow_max_ms", static_cast<int>(fig.follow_max_ms));
}

} // namespace
