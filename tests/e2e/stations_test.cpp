// The station list across runs: what the receiver reports in one run is in
// the file afterwards, and in the next run Hamlib's rigctl -m 2 tunes by
// frequency to any station of it before the panel has been on that channel.
#include "e2e_session.h"
#include "receptor.h"

#include <X11/keysym.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using e2e::RadioState;

// A port on 127.0.0.1 that is free now: the program takes it a moment later.
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0;
    if (fd >= 0)
        close(fd);
    return bound ? ntohs(a.sin_port) : 0;
}

using e2e::Rig;
using e2e::rigctl;

::testing::AssertionResult start(e2e::Session& s, const std::string& list, int port) {
    const ::testing::AssertionResult started =
        e2e::start_program(s, {"--stations", list, "--rigctld", std::to_string(port)},
                           e2e::printed(s, "Radio found at com3"));
    if (!started)
        return started;
    const std::string line = "rigctld listening on 127.0.0.1:" + std::to_string(port);
    if (!ts::child_wait_stdout(s.prog, e2e::printed(s, line), 10000))
        return ::testing::AssertionFailure() << "no \"" << line << "\"\n" << e2e::transcript(s);
    return ::testing::AssertionSuccess();
}

// The cache of the channels heard, in a session's state folder.
std::string cache_of(const e2e::Session& s) {
    return s.home.path + "/kelvane/channels.csv";
}

TEST(stations, ARestartedPanelTunesByFrequencyToEveryListedStation) {
    ts::TempDir dir("kelvane-e2e-list");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string list = dir.file("stations.csv");
    std::string heard;
    {
        // The first run: the receiver reports channel 5, then 7, then 5;
        // they are channels heard, in the cache, and no station.
        e2e::Session s;
        ASSERT_TRUE(e2e::start_receiver(s, {"--interval", "0.5"}));
        const int port = free_port();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(start(s, list, port));
        // Each channel stays until the cache has it: a status read that
        // brings two channels pairs only the last with its frequency.
        const struct {
            const char* channel;
            const char* file; // what the cache holds then
        } steps[] = {
            {"7", "7,107.20\r\n"},
            {"5", "channel,mhz\r\n5,104.30\r\n7,107.20\r\n"},
        };
        for (const auto& step : steps) {
            const size_t from = ts::child_stdout(s.sim).size();
            const Rig r = rigctl(port, {"E", step.channel});
            EXPECT_EQ(r.out, "") << r.show();
            RadioState st;
            ASSERT_TRUE(e2e::wait_received(s, std::string("ncanal=") + step.channel, from, &st))
                << r.show();
            ASSERT_TRUE(ts::wait_until(
                [&] {
                    return ts::read_file(cache_of(s), &heard) &&
                           heard.find(step.file) != std::string::npos &&
                           rigctl(port, {"e"}).out == std::string(step.channel) + "\n";
                },
                10000, 100))
                << heard << e2e::transcript(s);
        }
        ASSERT_TRUE(e2e::escape_and_exit(s));
        EXPECT_EQ(ts::child_stderr(s.prog), "");
        EXPECT_NE(access(list.c_str(), F_OK), 0) << "a channel heard became a station";
    }
    // A station kept by hand, with its name, and the cache of the last run.
    ASSERT_TRUE(ts::write_file(list, "channel,mhz,name\r\n7,107.20,\"Siete, FM\"\r\n"));

    e2e::Session s;
    ASSERT_EQ(mkdir((s.home.path + "/kelvane").c_str(), 0700), 0);
    ASSERT_TRUE(ts::write_file(cache_of(s), heard));
    ASSERT_TRUE(e2e::start_receiver(s, {"--interval", "0.5"}));
    const int port = free_port();
    ASSERT_NE(port, 0);
    const size_t from = ts::child_stdout(s.sim).size();
    ASSERT_TRUE(start(s, list, port));
    // This run has seen channel 5 at most: 107.2 MHz is known from the list.
    const Rig r = rigctl(port, {"F", "107200000"});
    EXPECT_EQ(r.end.describe(), "exit 0") << r.show();
    EXPECT_EQ(r.out, "") << r.show();
    RadioState st;
    ASSERT_TRUE(e2e::wait_received(s, "ncanal=7", from, &st)) << r.show();
    EXPECT_EQ(st.channel, 7);
    // And 104.3 MHz from the cache alone, once the panel is elsewhere.
    ASSERT_TRUE(e2e::wait_boxes(s, st, 5000, "restart-7"));
    const size_t later = ts::child_stdout(s.sim).size();
    const Rig back = rigctl(port, {"F", "104300000"});
    EXPECT_EQ(back.out, "") << back.show();
    ASSERT_TRUE(e2e::wait_received(s, "ncanal=5", later, &st)) << back.show();
    ASSERT_TRUE(e2e::escape_and_exit(s));
    std::string text;
    ASSERT_TRUE(ts::read_file(list, &text));
    EXPECT_EQ(text, "channel,mhz,name\r\n7,107.20,\"Siete, FM\"\r\n");
    EXPECT_EQ(ts::child_stderr(s.prog), "");
}

TEST(stations, ABadListIsNamedAndLeftByteForByte) {
    ts::TempDir dir("kelvane-e2e-list");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string list = dir.file("stations.csv");
    const std::string bad = "channel,mhz,name\r\n5,104.30,Uno\r\n5,107.20,Otra\r\n";
    ASSERT_TRUE(ts::write_file(list, bad));
    e2e::Session s;
    ASSERT_TRUE(e2e::start_receiver(s, {"--interval", "0.5"}));
    ASSERT_TRUE(
        e2e::start_program(s, {"--stations", list}, e2e::printed(s, "Radio found at com3")));
    const std::string line = "kelvane: " + list +
                             ":3: channel 5 is listed twice; its stations are not used, and the "
                             "file is left as it is";
    EXPECT_TRUE(ts::child_wait_stderr(s.prog, e2e::printed(s, line), 10000)) << e2e::transcript(s);
    // The receiver's reports while the panel runs change nothing in it.
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, 5000, "stations-bad"));
    const size_t from = ts::child_stdout(s.sim).size();
    ASSERT_TRUE(e2e::click(s, ts::kChannelUp));
    RadioState st;
    ASSERT_TRUE(e2e::wait_received(s, "ncanal=6", from, &st));
    ASSERT_TRUE(e2e::wait_boxes(s, st, 5000, "stations-bad-6"));
    ASSERT_TRUE(e2e::escape_and_exit(s));
    std::string text;
    ASSERT_TRUE(ts::read_file(list, &text));
    EXPECT_EQ(text, bad);
}

// The lines a scan of the simulator's whole band prints, its stations in
// the order of the seeks from channel 0 up.
std::string ScanLines() {
    std::string out;
    for (size_t i = 0; i < sim_station_count; i++) {
        char line[80];
        snprintf(line, sizeof line, "Station %zu: channel %d, %s MHz\n", i + 1,
                 sim_stations[i].channel, e2e::frequency_text(sim_stations[i].freq).c_str());
        out += line;
    }
    return out + "Scan: " + std::to_string(sim_station_count) + " stations\n";
}

// The receiver's own status pairs come often, between the seeks too.
const std::vector<std::string> kOften = {"--interval", "0.5"};

TEST(stations, SFindsTheBandsStationsAndTunesBack) {
    ts::TempDir dir("kelvane-e2e-list");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string list = dir.file("stations.csv");
    e2e::Session s;
    ASSERT_TRUE(e2e::start_receiver(s, kOften));
    ASSERT_TRUE(
        e2e::start_program(s, {"--stations", list}, e2e::printed(s, "Radio found at com3")));
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, 5000, "scan-start"));
    const size_t out_from = ts::child_stdout(s.prog).size();
    const size_t from = ts::child_stdout(s.sim).size();
    ASSERT_TRUE(ts::x_hold_key(s.xc, s.win, XK_s, 30));
    ASSERT_TRUE(ts::child_wait_stdout(s.prog, "Scan: ", 15000, out_from)) << e2e::transcript(s);
    RadioState st;
    ASSERT_TRUE(e2e::wait_received(s, "ncanal=5", from, &st));
    EXPECT_EQ(ts::child_stdout(s.prog).substr(out_from), ScanLines());

    // What the receiver heard: channel 0, a seek for each station and the
    // one that came round, and the channel it started on.
    std::vector<std::string> heard = e2e::received_lines(s.sim);
    std::vector<std::string> want = {"ncanal=0"};
    for (size_t i = 0; i <= sim_station_count; i++)
        want.push_back("buscar+");
    want.push_back("ncanal=5");
    ASSERT_GE(heard.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(heard.end() - static_cast<long>(want.size()), heard.end()),
              want);
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, 5000, "scan-back"));

    std::string text;
    ASSERT_TRUE(ts::read_file(list, &text));
    std::string file = "channel,mhz,name\r\n";
    for (size_t i = 0; i < sim_station_count; i++) {
        char row[40];
        snprintf(row, sizeof row, "%d,%d.%d0,\r\n", sim_stations[i].channel,
                 sim_stations[i].freq / 10, sim_stations[i].freq % 10);
        file += row;
    }
    EXPECT_EQ(text, file);
    ASSERT_TRUE(e2e::escape_and_exit(s));
}

// What --export-stations writes of the list, in a format.
std::string exported(const std::string& list, const char* format) {
    const std::string command =
        "'" + ts::env("KELVANE_BIN") + "' --stations '" + list + "' --export-stations " + format;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return "(cannot run)";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    return pclose(p) == 0 ? out : out + "(failed)";
}

// After a scan, ten Rights pass ten channels: the list keeps the scan's
// stations alone, Up and Down step only through them, and the exports
// hold only them.
TEST(stations, ChannelsPassedAfterAScanAreNoStations) {
    ts::TempDir dir("kelvane-e2e-list");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string list = dir.file("stations.csv");
    e2e::Session s;
    ASSERT_TRUE(e2e::start_receiver(s, kOften));
    ASSERT_TRUE(
        e2e::start_program(s, {"--stations", list}, e2e::printed(s, "Radio found at com3")));
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, 5000, "passed-start"));
    const size_t out_from = ts::child_stdout(s.prog).size();
    size_t from = ts::child_stdout(s.sim).size();
    ASSERT_TRUE(ts::x_hold_key(s.xc, s.win, XK_s, 30));
    ASSERT_TRUE(ts::child_wait_stdout(s.prog, "Scan: ", 15000, out_from)) << e2e::transcript(s);
    RadioState st;
    ASSERT_TRUE(e2e::wait_received(s, "ncanal=5", from, &st));
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, 5000, "passed-scanned"));
    std::string scanned;
    ASSERT_TRUE(ts::read_file(list, &scanned));
    for (int right = 1; right <= 10; right++) {
        SCOPED_TRACE(right);
        from = ts::child_stdout(s.sim).size();
        ASSERT_TRUE(ts::x_hold_key(s.xc, s.win, XK_Right, 30));
        ASSERT_TRUE(e2e::wait_received(s, "ncanal=" + std::to_string(5 + right), from, &st))
            << e2e::transcript(s);
        ASSERT_TRUE(e2e::wait_boxes(s, st, 5000, "passed-right"));
    }
    // Channel 15 is no station: Up starts from the lowest, and each step
    // after it lands on the next of the scan's stations, round the band.
    for (size_t i = 0; i <= sim_station_count; i++) {
        const SimStation& want = sim_stations[i % sim_station_count];
        SCOPED_TRACE(want.channel);
        from = ts::child_stdout(s.sim).size();
        ASSERT_TRUE(ts::x_hold_key(s.xc, s.win, XK_Up, 30));
        ASSERT_TRUE(e2e::wait_received(s, "ncanal=" + std::to_string(want.channel), from, &st))
            << e2e::transcript(s);
        ASSERT_TRUE(e2e::wait_boxes(s, RadioState{want.channel, want.freq, 8}, 5000, "passed-up"));
    }
    for (size_t i = 1; i <= 2; i++) {
        const SimStation& want = sim_stations[sim_station_count - i];
        SCOPED_TRACE(want.channel);
        from = ts::child_stdout(s.sim).size();
        ASSERT_TRUE(ts::x_hold_key(s.xc, s.win, XK_Down, 30));
        ASSERT_TRUE(e2e::wait_received(s, "ncanal=" + std::to_string(want.channel), from, &st))
            << e2e::transcript(s);
        ASSERT_TRUE(
            e2e::wait_boxes(s, RadioState{want.channel, want.freq, 8}, 5000, "passed-down"));
    }
    ASSERT_TRUE(e2e::escape_and_exit(s));
    EXPECT_EQ(ts::child_stderr(s.prog), "");
    std::string text;
    ASSERT_TRUE(ts::read_file(list, &text));
    EXPECT_EQ(text, scanned);
    EXPECT_EQ(exported(list, "csv"), scanned);
    for (const char* format : {"gqrx", "chirp"}) {
        SCOPED_TRACE(format);
        const std::string out = exported(list, format);
        // A line for each of the scan's stations, and none for a channel passed.
        size_t lines = 0;
        for (char ch : out)
            lines += ch == '\n' ? 1 : 0;
        EXPECT_EQ(lines, sim_station_count + (std::string(format) == "gqrx" ? 4 : 1)) << out;
        for (int c = 9; c <= 15; c++)
            EXPECT_EQ(out.find("hannel " + std::to_string(c)), std::string::npos) << out;
    }
    // The channels passed are in the cache, for the rigctld server.
    ASSERT_TRUE(ts::read_file(cache_of(s), &text));
    EXPECT_NE(text.find("\r\n15,"), std::string::npos) << text;
}

// Up and Down step through the list by frequency, wrapping round; a typed
// frequency tunes to its station, one the list lacks sends nothing; a named
// station names the window.
TEST(stations, UpDownAndATypedFrequencyTuneThroughTheList) {
    ts::TempDir dir("kelvane-e2e-list");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string list = dir.file("stations.csv");
    // Not in channel order: the steps go by frequency.
    ASSERT_TRUE(ts::write_file(list, "channel,mhz,name\r\n1,88.10,Uno\r\n5,104.30,\r\n"
                                     "3,92.50,\"Tres, FM\"\r\n"));
    e2e::Session s;
    ASSERT_TRUE(e2e::start_receiver(s, {"--interval", "0.5"}));
    ASSERT_TRUE(
        e2e::start_program(s, {"--stations", list}, e2e::printed(s, "Radio found at com3")));
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, 5000, "updown-start"));
    const struct {
        std::vector<ts::XKeySym> keys;
        const char* line; // what the receiver hears
        RadioState after;
        const char* title;
    } steps[] = {
        {{XK_Up}, "ncanal=1", {1, 881, 8}, "Kelvane_sdl - Uno"},      // 104.3 wraps to 88.1
        {{XK_Up}, "ncanal=3", {3, 925, 8}, "Kelvane_sdl - Tres, FM"}, // 92.5
        {{XK_Down}, "ncanal=1", {1, 881, 8}, "Kelvane_sdl - Uno"},
        {{XK_Down}, "ncanal=5", {5, 1043, 8}, "Kelvane_sdl"}, // wraps to 104.3
        {{XK_KP_9, XK_2, XK_period, XK_5, XK_Return},
         "ncanal=3",
         {3, 925, 8},
         "Kelvane_sdl - Tres, FM"},
        {{XK_1, XK_0, XK_4, XK_KP_Decimal, XK_3, XK_KP_Enter},
         "ncanal=5",
         {5, 1043, 8},
         "Kelvane_sdl"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        const size_t from = ts::child_stdout(s.sim).size();
        for (ts::XKeySym k : step.keys) {
            ASSERT_TRUE(ts::x_hold_key(s.xc, s.win, k, 30));
            ts::sleep_ms(60);
        }
        RadioState st;
        ASSERT_TRUE(e2e::wait_received(s, step.line, from, &st)) << e2e::transcript(s);
        EXPECT_EQ(st.channel, step.after.channel);
        ASSERT_TRUE(e2e::wait_boxes(s, step.after, 5000, "updown"));
        EXPECT_NE(ts::x_find_window(s.xc, step.title, 5000), 0u) << step.title;
    }
    // A frequency the list lacks: nothing is sent, one line says so.
    const size_t from = ts::child_stdout(s.sim).size();
    const size_t out_from = ts::child_stdout(s.prog).size();
    for (ts::XKeySym k : {XK_9, XK_9, XK_period, XK_9, XK_Return}) {
        ASSERT_TRUE(ts::x_hold_key(s.xc, s.win, k, 30));
        ts::sleep_ms(60);
    }
    ASSERT_TRUE(ts::child_wait_stdout(
        s.prog,
        e2e::printed(s, "No station at 99.9 MHz in the list; s scans the band for its stations"),
        5000, out_from))
        << e2e::transcript(s);
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, 5000, "updown-none"));
    ASSERT_TRUE(e2e::escape_and_exit(s));
    const std::string after = ts::child_stdout(s.sim).substr(from);
    EXPECT_EQ(after.find("<- ncanal"), std::string::npos) << after;
}

// A scan against receivers that take their time, never answer a seek, or
// have one station.
TEST(stations, AScanEndsOnEachReceiver) {
    const struct {
        const char* what;
        std::vector<std::string> options;
        std::string lines;
    } cases[] = {
        {"a seek of 2 s", {"--interval", "60", "--seek-delay", "2"}, ScanLines()},
        {"a seek never answered",
         {"--interval", "60", "--deaf-seek"},
         "Scan stopped: a seek brought no report within 10 s\n"},
        {"a single station",
         {"--interval", "0.5", "--one-station"},
         "Station 1: channel 5, 104.30 MHz\nScan: 1 stations\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ts::TempDir dir("kelvane-e2e-list");
        ASSERT_TRUE(dir.ok()) << dir.error;
        e2e::Session s;
        std::vector<std::string> options = c.options;
        ASSERT_TRUE(e2e::start_receiver(s, options));
        ASSERT_TRUE(e2e::start_program(s, {"--stations", dir.file("stations.csv")},
                                       e2e::printed(s, "Radio found at com3")));
        // The channel to come back to, typed, and the receiver's report of it.
        const size_t first = ts::child_stdout(s.sim).size();
        ASSERT_TRUE(ts::x_hold_key(s.xc, s.win, XK_6, 30));
        ts::sleep_ms(60);
        ASSERT_TRUE(ts::x_hold_key(s.xc, s.win, XK_Return, 30));
        RadioState st;
        ASSERT_TRUE(e2e::wait_received(s, "ncanal=6", first, &st));
        ASSERT_TRUE(e2e::wait_boxes(s, st, 5000, "scan-each"));
        const size_t out_from = ts::child_stdout(s.prog).size();
        const size_t from = ts::child_stdout(s.sim).size();
        ASSERT_TRUE(ts::x_hold_key(s.xc, s.win, XK_s, 30));
        ASSERT_TRUE(ts::child_wait_stdout(s.prog, "Scan", 40000, out_from)) << e2e::transcript(s);
        ASSERT_TRUE(e2e::wait_received(s, "ncanal=6", from, &st, 40000)) << e2e::transcript(s);
        EXPECT_EQ(ts::child_stdout(s.prog).substr(out_from), c.lines);
        ASSERT_TRUE(e2e::escape_and_exit(s));
    }
}

// While a scan runs the rigctld server answers, and refuses to tune.
TEST(stations, RigctldRefusesToTuneDuringAScan) {
    ts::TempDir dir("kelvane-e2e-list");
    ASSERT_TRUE(dir.ok()) << dir.error;
    e2e::Session s;
    ASSERT_TRUE(e2e::start_receiver(s, {"--interval", "60", "--deaf-seek"}));
    const int port = free_port();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(start(s, dir.file("stations.csv"), port));
    // The channel to come back to, typed, and the receiver's report of it.
    const size_t first = ts::child_stdout(s.sim).size();
    ASSERT_TRUE(ts::x_hold_key(s.xc, s.win, XK_6, 30));
    ts::sleep_ms(60);
    ASSERT_TRUE(ts::x_hold_key(s.xc, s.win, XK_Return, 30));
    RadioState st;
    ASSERT_TRUE(e2e::wait_received(s, "ncanal=6", first, &st));
    ASSERT_TRUE(e2e::wait_boxes(s, st, 5000, "scan-rig"));
    const size_t from = ts::child_stdout(s.sim).size();
    ASSERT_TRUE(ts::x_hold_key(s.xc, s.win, XK_s, 30));
    ASSERT_TRUE(e2e::wait_received(s, "buscar+", from, &st)) << e2e::transcript(s);
    Rig r = rigctl(port, {"F", "104300000", "E", "5", "f"});
    // Where rigctl writes the errors differs between its releases.
    const std::string said = r.out + r.err;
    EXPECT_EQ(e2e::count_of(said, "rejected"), 2u) << r.show();
    EXPECT_NE(r.out.find("87500000\n"), std::string::npos) << r.show();
    const size_t during = ts::child_stdout(s.sim).size();
    ASSERT_TRUE(ts::x_hold_key(s.xc, s.win, XK_space, 30));
    ASSERT_TRUE(e2e::wait_received(s, "ncanal=6", during, &st)) << e2e::transcript(s);
    const std::string heard = ts::child_stdout(s.sim).substr(during);
    EXPECT_EQ(e2e::count_of(heard, "<- ncanal"), 1u) << heard;
    // Once it has ended, F tunes again.
    ASSERT_TRUE(e2e::wait_boxes(s, st, 5000, "scan-rig-after"));
    const size_t after = ts::child_stdout(s.sim).size();
    r = rigctl(port, {"E", "7"});
    EXPECT_EQ(r.out, "") << r.show();
    ASSERT_TRUE(e2e::wait_received(s, "ncanal=7", after, &st)) << r.show();
    ASSERT_TRUE(e2e::escape_and_exit(s));
}

// While a scan waits for a seek, every way of ending it: a key or a click
// stops it and tunes back, doing nothing else; Escape and a signal end the
// program muted, at once.
TEST(stations, KeysClicksEscapeAndSignalsDuringAScan) {
    const struct {
        const char* what;
        int way; // 0 a key, 1 a click, 2 Escape, 3 SIGTERM
    } cases[] = {{"a key", 0}, {"a click", 1}, {"Escape", 2}, {"a signal", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ts::TempDir dir("kelvane-e2e-list");
        ASSERT_TRUE(dir.ok()) << dir.error;
        e2e::Session s;
        ASSERT_TRUE(e2e::start_receiver(s, {"--interval", "0.5", "--deaf-seek"}));
        ASSERT_TRUE(e2e::start_program(s, {"--stations", dir.file("stations.csv")},
                                       e2e::printed(s, "Radio found at com3")));
        ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, 5000, "scan-ways"));
        const size_t from = ts::child_stdout(s.sim).size();
        ASSERT_TRUE(ts::x_hold_key(s.xc, s.win, XK_s, 30));
        RadioState st;
        ASSERT_TRUE(e2e::wait_received(s, "buscar+", from, &st)) << e2e::transcript(s);
        const size_t during = ts::child_stdout(s.sim).size();
        if (c.way == 0 || c.way == 1) {
            ASSERT_TRUE(c.way == 0 ? ts::x_hold_key(s.xc, s.win, XK_Right, 30)
                                   : e2e::click(s, ts::kChannelUp));
            ASSERT_TRUE(ts::child_wait_stdout(
                s.prog, e2e::printed(s, std::string("Scan stopped: ") + c.what), 5000))
                << e2e::transcript(s);
            ASSERT_TRUE(e2e::wait_received(s, "ncanal=5", during, &st));
            ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, 5000, "scan-stopped"));
            // The key or click did nothing else.
            std::vector<std::string> heard = e2e::received_lines(s.sim);
            EXPECT_EQ(heard.back(), "ncanal=5");
            ASSERT_TRUE(e2e::escape_and_exit(s));
            continue;
        }
        if (c.way == 2)
            ASSERT_TRUE(ts::x_hold_key(s.xc, s.win, XK_Escape, 30));
        else
            ASSERT_TRUE(ts::child_signal(s.prog, SIGTERM));
        // Muted within a second, and then the normal end.
        EXPECT_TRUE(ts::child_wait_stdout(s.sim, "<- volume=0\n", 1000, during))
            << e2e::transcript(s);
        EXPECT_EQ(ts::child_wait_exit(s.prog, 8000).describe(), "exit 0") << e2e::transcript(s);
    }
}

} // namespace
