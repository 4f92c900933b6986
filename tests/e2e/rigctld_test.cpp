// The rigctld server of the running program, with Hamlib's own rigctl -m 2
// ("NET rigctl") as its client: rigctl's open sequence, the commands a
// logger uses, the receiver hearing what they ask, and the boxes and the
// clients agreeing. The same journeys run the Linux program
// (e2e_rigctld_test) and the Windows one under Wine (wine_rigctld_test),
// with the host's rigctl.
#include "e2e_session.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

using e2e::RadioState;

constexpr int kFollowMs = 5000;

// A socket of the test's on 127.0.0.1: bound to a free port, listening when
// asked, closed when it goes.
struct Toma {
    int fd = -1;
    int port = 0;
    ~Toma() {
        if (fd >= 0)
            close(fd);
    }
};

bool bind_loopback(Toma& t, bool listening) {
    t.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (t.fd < 0 || bind(t.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(t.fd, reinterpret_cast<sockaddr*>(&a), &n) != 0 ||
        (listening && listen(t.fd, 4) != 0))
        return false;
    t.port = ntohs(a.sin_port);
    return true;
}

// A port that is free now: the program takes it a moment later.
int free_port() {
    Toma t;
    return bind_loopback(t, false) ? t.port : 0;
}

struct Rig {
    ts::ExitStatus end;
    std::string out, err;
};

// Runs Hamlib's rigctl on the program's server with these commands.
Rig rigctl(int port, const std::vector<std::string>& commands) {
    ts::ChildLaunch launch;
    launch.argv = {"rigctl", "-m", "2", "-r", "127.0.0.1:" + std::to_string(port)};
    launch.argv.insert(launch.argv.end(), commands.begin(), commands.end());
    ts::Child c;
    Rig r;
    if (!ts::child_start(c, launch)) {
        r.err = c.error;
        return r;
    }
    r.end = ts::child_wait_exit(c, 20000);
    r.out = ts::child_stdout(c);
    r.err = ts::child_stderr(c);
    return r;
}

std::string show(const Rig& r) {
    return "rigctl: " + r.end.describe() + "\n--- stdout ---\n" + r.out + "--- stderr ---\n" +
           r.err;
}

::testing::AssertionResult start_with_server(e2e::Session& s, int port) {
    const ::testing::AssertionResult started = e2e::start_program(
        s, {"--rigctld", std::to_string(port)}, e2e::printed(s, "Radio found at com3"));
    if (!started)
        return started;
    const std::string line = "rigctld listening on 127.0.0.1:" + std::to_string(port);
    if (!ts::child_wait_stdout(s.prog, e2e::printed(s, line), 10000))
        return ::testing::AssertionFailure() << "no \"" << line << "\"\n" << e2e::transcript(s);
    return ::testing::AssertionSuccess();
}

TEST(rigctld, RigctlOpensReadsAndDrivesTheReceiver) {
    e2e::Session s;
    ASSERT_TRUE(e2e::start_receiver(s, {"--interval", "0.5"}));
    const int port = free_port();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(start_with_server(s, port));
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, kFollowMs, "rigctld-start"));

    // rigctl opens with \chk_vfo, \dump_state, v, f, f, s, m and
    // \get_powerstat before it sends what it was given.
    Rig r = rigctl(port, {"f", "e", "m", "v", "s", "t"});
    EXPECT_EQ(r.end.describe(), "exit 0") << show(r);
    EXPECT_EQ(r.out, "104300000\n5\nWFM\n230000\nVFOA\n0\nVFOA\n0\n") << show(r);

    // Each command that drives the receiver, as the receiver hears it, and
    // the boxes following.
    const struct {
        std::vector<std::string> command;
        const char* line;
        RadioState after;
    } steps[] = {
        {{"E", "7"}, "ncanal=7", {7, 1072, 8}},
        {{"G", "UP"}, "ncanal=8", {8, 0, 8}},
        {{"G", "DOWN"}, "ncanal=7", {7, 1072, 8}},
        {{"F", "104300000"}, "ncanal=5", {5, 1043, 8}},
        {{"U", "MUTE", "1"}, "volume=0", {5, 1043, 0}},
    };
    for (const auto& step : steps) {
        const size_t from = ts::child_stdout(s.sim).size();
        r = rigctl(port, step.command);
        EXPECT_EQ(r.out, "") << show(r);
        RadioState st;
        ASSERT_TRUE(e2e::wait_received(s, step.line, from, &st)) << show(r);
        EXPECT_EQ(st.channel, step.after.channel) << step.line;
        if (step.after.freq != 0) {
            ASSERT_TRUE(e2e::wait_boxes(s, st, kFollowMs, std::string("rigctld-") + step.line));
        }
    }

    // What the receiver cannot do is refused, and it hears nothing of it.
    const size_t from = ts::child_stdout(s.sim).size();
    r = rigctl(port, {"F", "88000000", "E", "211", "M", "FM", "15000", "F", "104300000"});
    // Where rigctl writes the errors differs between its releases.
    const std::string said = r.out + r.err;
    EXPECT_NE(said.find("Feature not available"), std::string::npos) << show(r);
    EXPECT_NE(said.find("Invalid parameter"), std::string::npos) << show(r);
    RadioState st;
    ASSERT_TRUE(e2e::wait_received(s, "ncanal=5", from, &st)) << show(r);
    std::vector<std::string> heard = e2e::received_lines(s.sim);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), "ncanal=5");

    // A click: every client sees what the panel did.
    const size_t click_from = ts::child_stdout(s.sim).size();
    ASSERT_TRUE(e2e::click(s, ts::kChannelUp));
    ASSERT_TRUE(e2e::wait_received(s, "ncanal=6", click_from, &st));
    ASSERT_TRUE(ts::wait_until(
        [&] {
            r = rigctl(port, {"f", "e"});
            return r.out == "106100000\n6\n";
        },
        kFollowMs, 100))
        << show(r);
}

TEST(rigctld, EscapeStillMutesWithAClientConnected) {
    e2e::Session s;
    ASSERT_TRUE(e2e::start_receiver(s, {"--interval", "0.5"}));
    const int port = free_port();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(start_with_server(s, port));
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, kFollowMs, "rigctld-escape"));
    Toma client;
    client.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << strerror(errno);
    // A bound on each answer, so that a server that never answers fails the
    // test instead of holding it.
    const timeval patience{ts::kAnswerMs / 1000, 0};
    ASSERT_EQ(setsockopt(client.fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience), 0);
    const std::string ask = "e\n";
    ASSERT_EQ(send(client.fd, ask.data(), ask.size(), MSG_NOSIGNAL), 2);
    char answer[16] = {};
    ASSERT_GT(recv(client.fd, answer, sizeof answer - 1, 0), 0);
    EXPECT_STREQ(answer, "5\n");

    ASSERT_TRUE(e2e::escape_and_exit(s));
    EXPECT_TRUE(ts::child_wait_stdout(s.sim, "<- volume=0\n", ts::kAnswerMs)) << e2e::transcript(s);
    const std::vector<std::string> all = e2e::received_lines(s.sim);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), "volume=0");
    // The client's connection ended with the program.
    EXPECT_EQ(recv(client.fd, answer, sizeof answer, 0), 0);
}

TEST(rigctld, ATakenPortIsNamedAndThePanelRunsOn) {
    e2e::Session s;
    ASSERT_TRUE(e2e::start_receiver(s, {"--interval", "0.5"}));
    Toma taken;
    ASSERT_TRUE(bind_loopback(taken, true)) << strerror(errno);
    const std::string where = "127.0.0.1:" + std::to_string(taken.port);
    ASSERT_TRUE(e2e::start_program(s, {"--rigctld", std::to_string(taken.port)},
                                   e2e::printed(s, "Radio found at com3")));
    const std::string line = "kelvane: rigctld on " + where +
                             ": cannot listen: Address already in use; running without it";
    ASSERT_TRUE(ts::child_wait_stderr(s.prog, e2e::printed(s, line), 10000)) << e2e::transcript(s);
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, kFollowMs, "rigctld-taken"));
    const size_t from = ts::child_stdout(s.sim).size();
    ASSERT_TRUE(e2e::click(s, ts::kChannelUp));
    RadioState st;
    ASSERT_TRUE(e2e::wait_received(s, "ncanal=6", from, &st));
    ASSERT_TRUE(e2e::escape_and_exit(s));
    EXPECT_EQ(ts::child_stdout(s.prog).find("rigctld listening"), std::string::npos);
}

} // namespace
