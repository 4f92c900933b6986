// The line at the program's end. Every way out mutes the receiver,
// whatever its line holds: a rigctld client floods sets while the receiver
// has stopped reading, so that the line is full and a rest of a line waits,
// and then the user or the system ends the program. Once the receiver reads
// again, the mute comes right behind what had already reached its end of
// the line, never behind the flood the program still held. And a line that
// another program left with flow control on is the program's own while it
// runs, and given back as it was found.
#include "e2e_session.h"

#include <X11/keysym.h>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A port on 127.0.0.1 that is free now: the program takes it a moment later.
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

int connect_client(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// A client that sends channel and frequency sets as fast as the server
// reads them, in a thread of its own, and counts the sets that timed out.
struct Flood {
    int fd = -1;
    std::atomic<bool> stop{false};
    std::atomic<int> timeouts{0}; // answers "RPRT -5"
    std::thread runner;
    ~Flood() {
        stop = true;
        if (runner.joinable())
            runner.join();
        if (fd >= 0)
            close(fd);
    }
    void start() {
        runner = std::thread([this] {
            // Each set moves the channel, or the server would not write it.
            const char* const sets[] = {"E 7\n", "F 104300000\n", "E 7\n", "E 5\n"};
            std::string burst;
            for (int i = 0; i < 20000; i++)
                burst += sets[i % 4];
            size_t sent = 0;
            std::string answers;
            while (!stop) {
                pollfd p = {fd, static_cast<short>(POLLIN | (sent < burst.size() ? POLLOUT : 0)),
                            0};
                if (poll(&p, 1, 20) < 0 && errno != EINTR)
                    return;
                if ((p.revents & POLLOUT) != 0) {
                    const ssize_t n = send(fd, burst.data() + sent, burst.size() - sent,
                                           MSG_NOSIGNAL | MSG_DONTWAIT);
                    sent += n > 0 ? static_cast<size_t>(n) : 0;
                }
                if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                    char buf[4096];
                    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                        return;
                    if (n > 0)
                        answers.append(buf, static_cast<size_t>(n));
                    for (size_t end = answers.find('\n'); end != std::string::npos;
                         end = answers.find('\n')) {
                        timeouts += answers.compare(0, end, "RPRT -5") == 0 ? 1 : 0;
                        answers.erase(0, end + 1);
                    }
                }
            }
        });
    }
};

// A way out, and how the user or the system takes it.
struct Salida {
    const char* name;
    bool (*take)(e2e::Session& s);
};

void PrintTo(const Salida& c, std::ostream* os) {
    *os << c.name;
}

bool Signal(e2e::Session& s, int sig) {
    return ts::child_signal(s.prog, sig);
}

const Salida kSalidas[] = {
    // name          how it is taken
    {"Escape", [](e2e::Session& s) { return ts::x_hold_key(s.xc, s.win, XK_Escape, 80); }},
    {"CloseWindow", [](e2e::Session& s) { return ts::x_send_delete(s.xc, s.win); }},
    {"SIGTERM", [](e2e::Session& s) { return Signal(s, SIGTERM); }},
    {"SIGINT", [](e2e::Session& s) { return Signal(s, SIGINT); }},
    {"SIGHUP", [](e2e::Session& s) { return Signal(s, SIGHUP); }},
    {"SIGQUIT", [](e2e::Session& s) { return Signal(s, SIGQUIT); }},
};

// The bytes a pseudo-terminal's end holds for a reader that does not read
// (the kernel's N_TTY_BUF_SIZE): they have reached the receiver's side, and
// nothing the program does takes them back.
constexpr size_t kFarEndBytes = 4096;

class WayOut : public ::testing::TestWithParam<Salida> {};

TEST_P(WayOut, MutesFirstWhateverTheLineHolds) {
    const Salida& c = GetParam();
    // A signal ends the Windows program without its way out.
    if (c.take != kSalidas[0].take && c.take != kSalidas[1].take &&
        std::string(e2e::journey_target().name) != "linux")
        GTEST_SKIP() << "a signal is no way out of the Windows program";
    // A program that a signal ends unmuted leaves no core in its folder.
    struct rlimit core = {};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
    core.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &core), 0);
    e2e::Session s;
    // Long enough for the flood to fill the line, and then the way out and
    // the end's second to pass, while the receiver does not read, on a
    // loaded machine too: the Windows program's writes go through Wine's
    // server, which a loaded machine makes slow to fill the line.
    const bool linux = std::string(e2e::journey_target().name) == "linux";
    ASSERT_TRUE(e2e::start_receiver(s, {"--interval", "0.5", "--stop-reading-on", "ncanal=7",
                                        "--stop-reading-for", linux ? "8" : "30"}));
    const int port = free_port();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(e2e::start_program(s, {"--rigctld", std::to_string(port)},
                                   e2e::printed(s, "Radio found at com3")));
    const std::string listening = "rigctld listening on 127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(ts::child_wait_stdout(s.prog, e2e::printed(s, listening), ts::kAnswerMs))
        << e2e::transcript(s);

    // The receiver's report heard, so that its frequencies are known.
    ASSERT_TRUE(e2e::wait_boxes(s, e2e::RadioState{5, 1043, 8}, ts::kAnswerMs, "way-out-start"));

    Flood flood;
    flood.fd = connect_client(port);
    ASSERT_GE(flood.fd, 0) << strerror(errno);
    flood.start();
    ASSERT_TRUE(ts::child_wait_stdout(s.sim, "reading stopped", ts::kAnswerMs))
        << e2e::transcript(s);
    // The line is full once the sets time out. Filling it takes some
    // thousand sets, which a loaded machine (under Wine above all) answers
    // slowly: the bound is for a line that never fills.
    ASSERT_TRUE(ts::wait_until([&] { return flood.timeouts.load() > 0; }, 4 * ts::kAnswerMs))
        << e2e::transcript(s);

    const size_t from = ts::child_stdout(s.sim).size();
    ASSERT_EQ(ts::child_stdout(s.sim).find("reading again"), std::string::npos)
        << "the receiver read again before the way out\n"
        << e2e::transcript(s);
    ASSERT_TRUE(c.take(s)) << s.xc.error;
    const ts::ExitStatus end = ts::child_wait_exit(s.prog, ts::kAnswerMs);
    EXPECT_EQ(end.describe(), "exit 0") << e2e::transcript(s);
    // Heard once the receiver reads again, up to its whole pause later.
    ASSERT_TRUE(ts::child_wait_stdout(s.sim, "<- volume=0\n", 4 * ts::kAnswerMs, from))
        << e2e::transcript(s);

    // What the receiver got once it read again: the old sets that had
    // already reached its end, then the mute, and nothing after it.
    const std::string log = ts::child_stdout(s.sim);
    const size_t again = log.find("reading again", from);
    ASSERT_NE(again, std::string::npos) << e2e::transcript(s);
    std::vector<std::string> heard;
    for (const e2e::LogEntry& e : e2e::parse_sim_log(log.substr(log.find('\n', again) + 1)))
        if (e.kind == e2e::LogEntry::Received)
            heard.push_back(e.text);
    ASSERT_FALSE(heard.empty()) << e2e::transcript(s);
    EXPECT_EQ(heard.back(), "volume=0") << e2e::transcript(s);
    size_t before = 0;
    for (size_t i = 0; i + 1 < heard.size(); i++) {
        EXPECT_TRUE(heard[i] == "ncanal=7" || heard[i] == "ncanal=5") << heard[i];
        before += heard[i].size() + 1;
    }
    EXPECT_LE(before, kFarEndBytes) << heard.size() - 1 << " lines before the mute";
    EXPECT_EQ(e2e::count_of(log.substr(from), "<- volume=0\n"), 1u);
}

// A pseudo-terminal's two ends share their settings: a descriptor of the
// test's own on the receiver's line shows what the program set.
// Whether the line's speed is want. Wine 10 sets a port's speed as a
// number of its own (Linux's BOTHER, which is CBAUDEX's bit), which
// cfgetospeed cannot name: under Wine only the other settings are checked
// then.
bool Velocidad(const termios& t, speed_t want) {
    const speed_t v = cfgetospeed(&t);
    return v == want || (v == CBAUDEX && std::string(e2e::journey_target().name) != "linux");
}

TEST(Line, FlowControlIsOffWhileItRunsAndTheLineIsGivenBack) {
    e2e::Session s;
    ASSERT_TRUE(e2e::start_receiver(s, {"--interval", "0.5"}));
    const std::string link = s.port_dir + "/com3";
    const int fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << link << ": " << strerror(errno);
    struct Cerrar {
        int fd;
        ~Cerrar() { close(fd); }
    } cerrar{fd};
    termios antes{};
    ASSERT_EQ(tcgetattr(fd, &antes), 0) << strerror(errno);
    antes.c_cflag |= CRTSCTS;
    antes.c_iflag |= IXON | IXOFF;
    ASSERT_EQ(cfsetospeed(&antes, B115200), 0);
    ASSERT_EQ(cfsetispeed(&antes, B115200), 0);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &antes), 0) << strerror(errno);
    ASSERT_EQ(tcgetattr(fd, &antes), 0) << strerror(errno);
    ASSERT_NE(antes.c_cflag & CRTSCTS, 0u) << "the line does not keep CRTSCTS";

    ASSERT_TRUE(e2e::start_program(s));
    ASSERT_TRUE(e2e::wait_boxes(s, e2e::RadioState{5, 1043, 8}, ts::kAnswerMs, "line-flow"));
    termios abierto{};
    ASSERT_EQ(tcgetattr(fd, &abierto), 0) << strerror(errno);
    EXPECT_EQ(abierto.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(abierto.c_iflag & (IXON | IXOFF | IXANY), 0u);
    EXPECT_TRUE(Velocidad(abierto, B9600)) << cfgetospeed(&abierto);

    ASSERT_TRUE(e2e::escape_and_exit(s));
    EXPECT_TRUE(ts::child_wait_stdout(s.sim, "<- volume=0\n", ts::kAnswerMs)) << e2e::transcript(s);
    termios despues{};
    ASSERT_EQ(tcgetattr(fd, &despues), 0) << strerror(errno);
    EXPECT_EQ(despues.c_cflag & CRTSCTS, antes.c_cflag & CRTSCTS);
    EXPECT_EQ(despues.c_iflag & (IXON | IXOFF), antes.c_iflag & (IXON | IXOFF));
    EXPECT_TRUE(Velocidad(despues, B115200)) << cfgetospeed(&despues);
    // Wine gives a port's settings back as its DCB has them, and writes
    // the rest of the terminal its own way.
    if (std::string(e2e::journey_target().name) == "linux") {
        EXPECT_EQ(despues.c_iflag, antes.c_iflag);
        EXPECT_EQ(despues.c_oflag, antes.c_oflag);
        EXPECT_EQ(despues.c_cflag, antes.c_cflag);
        EXPECT_EQ(despues.c_lflag, antes.c_lflag);
    }
    EXPECT_EQ(ts::child_stderr(s.prog), "") << e2e::transcript(s);
}

INSTANTIATE_TEST_SUITE_P(Ways, WayOut, ::testing::ValuesIn(kSalidas),
                         [](const ::testing::TestParamInfo<Salida>& i) { return i.param.name; });

} // namespace
