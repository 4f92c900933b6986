// A receiver on another machine: the simulator's line served by a real
// ser2net, reached through a real socat pseudo-terminal, the panel on that,
// everything on 127.0.0.1. Stopping ser2net and starting it again is the
// network dropping and coming back: the chain recovers like a replug.
#include "e2e_session.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using e2e::RadioState;

constexpr int kFollowMs = 5000;
// The network back, socat's next try (a second apart), the panel's next try.
constexpr int kBackMs = 8000;

// A TCP port on 127.0.0.1 that nobody listens on just now.
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// True while something listens on 127.0.0.1:port, as the kernel lists it.
bool listening(int port) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    char want[32];
    std::snprintf(want, sizeof want, "0100007F:%04X", port);
    while (std::getline(in, line)) {
        char local[64];
        char remote[64];
        unsigned state = 0;
        if (std::sscanf(line.c_str(), " %*d: %63s %63s %x", local, remote, &state) == 3 &&
            want == std::string(local) && state == 0x0A)
            return true;
    }
    return false;
}

::testing::AssertionResult start_ser2net(ts::Child& c, const std::string& config, int port) {
    ts::ChildLaunch launch;
    // -n: in the foreground; -d: its log on stdout; -u: no UUCP lock files
    // in the machine's lock folder.
    launch.argv = {"ser2net", "-n", "-d", "-u", "-c", config};
    if (!ts::child_start(c, launch))
        return ::testing::AssertionFailure() << c.error;
    if (!ts::wait_until([&] { return listening(port) || !ts::child_running(c); }, 5000) ||
        !listening(port))
        return ::testing::AssertionFailure() << "ser2net does not listen on " << port << "\n"
                                             << ts::child_stdout(c) << ts::child_stderr(c);
    return ::testing::AssertionSuccess();
}

TEST(remote, ReceiverBehindSer2netAndSocatIsDrivenAndSurvivesTheNetworkDropping) {
    e2e::Session s;
    ts::TempDir attic("kelvane-attic"); // the machine with the receiver
    ASSERT_TRUE(attic.ok()) << attic.error;
    ASSERT_TRUE(s.ports.ok()) << s.ports.error;
    ASSERT_TRUE(ts::xvfb_start(s.x)) << s.x.error;
    const std::string device = attic.file("ttyUSB0");
    ASSERT_TRUE(
        e2e::start_sim(s, s.sim, {"--link", device, "--interval", "0.5"}, attic.file("ready")));

    const int port = free_port();
    ASSERT_GT(port, 0);
    const std::string config = attic.file("ser2net.yaml");
    ASSERT_TRUE(ts::write_file(config, "%YAML 1.1\n"
                                       "---\n"
                                       "connection: &receiver\n"
                                       "    accepter: tcp,127.0.0.1," +
                                           std::to_string(port) +
                                           "\n"
                                           "    connector: serialdev," +
                                           device +
                                           ",9600n81,local\n"
                                           "    options:\n"
                                           "      kickolduser: true\n"));
    ts::Child server;
    ASSERT_TRUE(start_ser2net(server, config, port));

    // The desktop's end, as the README has it: socat in a loop, so that a
    // dropped connection is tried again. Around it only what lets the test
    // end it: socat dies with the loop, and the loop ends socat on SIGTERM.
    const std::string link = s.ports.file("radio");
    const std::string socat = "socat tcp:127.0.0.1:" + std::to_string(port) +
                              ",forever,interval=1 pty,link=" + link + ",rawer";
    ts::Child loop;
    ts::ChildLaunch loop_launch;
    loop_launch.argv = {"bash", "-c",
                        "trap 'kill $! 2>/dev/null; exit 0' TERM\n"
                        "while true; do\n"
                        "  setpriv --pdeathsig SIGTERM " +
                            socat +
                            " &\n"
                            "  wait $!\n"
                            "  sleep 1\n"
                            "done\n"};
    ASSERT_TRUE(ts::child_start(loop, loop_launch)) << loop.error;
    ASSERT_TRUE(ts::wait_until([&] { return access(link.c_str(), F_OK) == 0; }, 5000))
        << "no socat link\n"
        << ts::child_stderr(loop);

    // kelvane --port LINK, then handshake, status and a command, all across
    // the chain.
    ASSERT_TRUE(e2e::start_program(s, {"--port", link}, "Radio found at " + link + "\n"));
    // The receiver's log of the greeting may come after the program has
    // read the answer.
    const std::vector<std::string> greeting = {"", "", "RADIO1="};
    EXPECT_TRUE(
        ts::wait_until([&] { return e2e::received_lines(s.sim) == greeting; }, ts::kAnswerMs))
        << e2e::transcript(s);
    EXPECT_TRUE(ts::child_wait_stdout(s.sim, "-> OK\n", ts::kAnswerMs)) << e2e::transcript(s);
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, kFollowMs, "remote-start", "radio"));
    size_t from = ts::child_stdout(s.sim).size();
    ASSERT_TRUE(e2e::click(s, ts::kChannelUp));
    RadioState st;
    ASSERT_TRUE(e2e::wait_received(s, "ncanal=6", from, &st));
    ASSERT_TRUE(e2e::wait_boxes(s, st, kFollowMs, "remote-tuned", "radio"));

    // The network drops: ser2net goes, socat loses its connection and its
    // pseudo-terminal, and the panel its line.
    const std::string gone =
        "kelvane: " + link + ": the line is gone; trying to open it again every second\n";
    const std::string back = "kelvane: " + link + ": the line is back\n";
    ASSERT_TRUE(ts::child_signal(server, SIGTERM));
    ts::child_wait_exit(server, 5000);
    ASSERT_TRUE(ts::child_wait_stderr(s.prog, gone, ts::kAnswerMs)) << e2e::transcript(s);
    ts::sleep_ms(2000);
    EXPECT_EQ(e2e::count_of(ts::child_stderr(s.prog), back), 0u) << e2e::transcript(s);
    ASSERT_TRUE(e2e::wait_boxes(s, st, kFollowMs, "remote-away", "radio"));

    // It comes back: the loop's socat connects, its new pseudo-terminal
    // takes the link, and the panel is on the receiver again, with no
    // second search.
    ts::Child server_again;
    ASSERT_TRUE(start_ser2net(server_again, config, port));
    ASSERT_TRUE(ts::child_wait_stderr(s.prog, back, kBackMs))
        << e2e::transcript(s) << "--- socat loop ---\n"
        << ts::child_stderr(loop);
    ASSERT_TRUE(e2e::wait_boxes(s, st, kFollowMs, "remote-back", "radio"));
    from = ts::child_stdout(s.sim).size();
    ASSERT_TRUE(e2e::click(s, ts::kChannelUp));
    ASSERT_TRUE(e2e::wait_received(s, "ncanal=7", from, &st));
    ASSERT_TRUE(e2e::wait_boxes(s, st, kFollowMs, "remote-clicked", "radio"));

    ASSERT_TRUE(e2e::escape_and_exit(s));
    ASSERT_TRUE(ts::child_wait_stdout(s.sim, "<- volume=0\n", ts::kAnswerMs)) << e2e::transcript(s);
    const std::vector<std::string> want = {"", "", "RADIO1=", "ncanal=6", "ncanal=7", "volume=0"};
    EXPECT_EQ(e2e::received_lines(s.sim), want) << e2e::transcript(s);
    EXPECT_EQ(e2e::count_of(ts::child_stderr(s.prog), gone), 1u) << e2e::transcript(s);

    ASSERT_TRUE(ts::child_signal(loop, SIGTERM));
    EXPECT_EQ(ts::child_wait_exit(loop, 5000).describe(), "exit 0");
}

} // namespace
