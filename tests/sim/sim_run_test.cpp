// The real receiver-sim binary on a pseudo-terminal, talked to the way the
// panel does: through a link in a port folder. Every wait has a deadline so
// a broken simulator fails the test instead of hanging it.
#include "ts_child.h"
#include "ts_tempdir.h"
#include "ts_wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const auto TIMEOUT = std::chrono::seconds(5);

int ms_left(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

std::string read_file(const std::string& path) {
    std::string text;
    return ts::read_file(path, &text) ? text : std::string();
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

const int TIMEOUT_MS = static_cast<int>(std::chrono::milliseconds(TIMEOUT).count());

// One running simulator. Its log is what it printed; the support library's
// Child kills it on the way out if the test did not stop it.
struct Sim {
    ts::Child child;

    bool start(const std::vector<std::string>& options) {
        ts::ChildLaunch launch;
        launch.argv = {RECEIVER_SIM_BIN};
        launch.argv.insert(launch.argv.end(), options.begin(), options.end());
        return ts::child_start(child, launch);
    }

    // The exit status after sig, or -1 if it did not exit in time.
    int stop(int sig) {
        if (!ts::child_signal(child, sig))
            return -1;
        const ts::ExitStatus st = ts::child_wait_exit(child, TIMEOUT_MS);
        if (st.timed_out)
            return -1;
        return st.exited ? st.code : 128 + st.signal;
    }

    // The log entries, then anything it complained of on stderr.
    std::string log() const { return ts::child_stdout(child) + ts::child_stderr(child); }
};

bool wait_for_file(const std::string& path) {
    return ts::wait_until([&] { return exists(path); }, TIMEOUT_MS);
}

// The port as the panel opens it.
struct Client {
    int fd = -1;
    std::string got; // everything read so far
    size_t seen = 0; // got up to here has been matched already

    bool open_port(const std::string& path) {
        fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return false;
        struct termios t;
        if (tcgetattr(fd, &t) != 0)
            return false;
        cfmakeraw(&t);
        return cfsetspeed(&t, B9600) == 0 && tcsetattr(fd, TCSANOW, &t) == 0;
    }

    void close_port() {
        if (fd >= 0)
            (void)close(fd);
        fd = -1;
        got.clear();
        seen = 0;
    }

    bool send(const std::string& s) {
        size_t done = 0;
        const auto deadline = Clock::now() + TIMEOUT;
        while (done < s.size() && Clock::now() < deadline) {
            const ssize_t n = write(fd, s.data() + done, s.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
        }
        return done == s.size();
    }

    // Reads for up to ms; false when the line hung up (POLLHUP, EOF or EIO).
    bool read_some(int ms) {
        struct pollfd p = {fd, POLLIN, 0};
        const int r = poll(&p, 1, ms);
        if (r <= 0)
            return true;
        if ((p.revents & POLLHUP) != 0)
            return false;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno == EIO))
            return false;
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
        return true;
    }

    // Waits for text after the last match.
    bool expect(const std::string& text) {
        const auto deadline = Clock::now() + TIMEOUT;
        for (;;) {
            const size_t at = got.find(text, seen);
            if (at != std::string::npos) {
                seen = at + text.size();
                return true;
            }
            if (Clock::now() >= deadline || !read_some(ms_left(deadline)))
                return false;
        }
    }

    ~Client() { close_port(); }
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// Index of the first log line after from whose text after the stamp is
// exactly body, or -1.
int find_entry(const std::vector<std::string>& lines, const std::string& body, int from = 0) {
    for (size_t i = static_cast<size_t>(from); i < lines.size(); ++i) {
        const size_t end = lines[i].find("] ");
        if (end != std::string::npos && lines[i].substr(end + 2) == body)
            return static_cast<int>(i);
    }
    return -1;
}

// A folder of its own, one simulator playing the receiver in it, and the
// port as the panel opens it. They go in reverse: the port is closed before
// the simulator is stopped, and the folder goes last.
class SimRun : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(dir.path.empty()); }

    // Starts the simulator with options, telling it to write ready, and
    // waits for that file.
    ::testing::AssertionResult Start(std::vector<std::string> options) {
        options.insert(options.end(), {"--ready-file", ready});
        if (!sim.start(options))
            return ::testing::AssertionFailure() << "receiver-sim: " << sim.child.error;
        if (!wait_for_file(ready))
            return ::testing::AssertionFailure() << "no " << ready << "\n" << sim.log();
        return ::testing::AssertionSuccess();
    }

    // Opens link, where the test has the simulator play.
    ::testing::AssertionResult Open() {
        if (!client.open_port(link))
            return ::testing::AssertionFailure() << link << ": " << std::strerror(errno);
        return ::testing::AssertionSuccess();
    }

    ts::TempDir dir{"sim-run"};
    const std::string ready = dir.path + "/ready";
    std::string link;
    Sim sim;
    Client client;
};

TEST_F(SimRun, ConversationOverTheLink) {
    link = dir.path + "/com3";
    ASSERT_TRUE(Start({"--port-dir", dir.path, "--as", "com3", "--interval", "0.2"}));

    char target[256];
    const ssize_t n = readlink(link.c_str(), target, sizeof target);
    ASSERT_GT(n, 0);
    const std::string slave(target, static_cast<size_t>(n));
    EXPECT_EQ(read_file(ready), slave + "\n");

    ASSERT_TRUE(Open());
    ASSERT_TRUE(client.send("\n\nRADIO1=\n"));
    EXPECT_TRUE(client.expect("OK\r\n"));
    ASSERT_TRUE(client.send("ncanal=7\n"));
    EXPECT_TRUE(client.expect("Canal=7\r\nFrecuencia=1072\r\n"));
    // The periodic status carries on with the new channel.
    EXPECT_TRUE(client.expect("Canal=7\r\nFrecuencia=1072\r\n"));

    // The panel closes and reopens the port; the receiver is still there.
    client.close_port();
    ASSERT_TRUE(Open());
    ASSERT_TRUE(client.send("RADIO1=\r\n"));
    EXPECT_TRUE(client.expect("OK\r\n"));
    client.close_port();

    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_FALSE(exists(link));

    const std::vector<std::string> log = lines_of(sim.log());
    const std::regex stamped(R"(\[ {0,4}\d{1,5}\.\d{3}\] .*)");
    for (const std::string& l : log)
        EXPECT_TRUE(std::regex_match(l, stamped)) << l;
    EXPECT_GE(find_entry(log, "link " + link + " -> " + slave), 0);
    const int blank = find_entry(log, "<- ");
    EXPECT_GE(find_entry(log, "<- ", blank + 1), 0);
    const int hello = find_entry(log, "<- RADIO1=", blank);
    EXPECT_GT(find_entry(log, "-> OK", hello), hello);
    const int tune = find_entry(log, "<- ncanal=7", hello);
    const int state = find_entry(log, "state channel=7 freq=1072 volume=8", tune);
    const int canal = find_entry(log, "-> Canal=7", state);
    EXPECT_GT(hello, blank);
    EXPECT_GT(tune, hello);
    EXPECT_GT(state, tune);
    EXPECT_GT(canal, state);
    EXPECT_EQ(find_entry(log, "-> Frecuencia=1072", canal), canal + 1);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(find_entry(log, "exit"), static_cast<int>(log.size()) - 1);
}

TEST_F(SimRun, HangupAfterClosesTheLine) {
    link = dir.path + "/com1";
    ASSERT_TRUE(Start({"--port-dir", dir.path, "--interval", "0.1", "--hangup-after", "1.5"}));
    ASSERT_TRUE(Open());
    const auto opened = Clock::now();
    const auto deadline = opened + TIMEOUT;
    bool hung_up = false;
    while (!hung_up && Clock::now() < deadline)
        hung_up = !client.read_some(ms_left(deadline));
    EXPECT_TRUE(hung_up);
    // Status flowed before the hangup, and the line did not drop at once.
    EXPECT_NE(client.got.find("Canal=5\r\n"), std::string::npos);
    EXPECT_GT(Clock::now() - opened, std::chrono::milliseconds(500));
    // Like a device pulled out, it takes its link along, before the hangup.
    EXPECT_FALSE(exists(link));

    // Still running after the hangup, until told to stop.
    EXPECT_TRUE(ts::child_running(sim.child));
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_FALSE(exists(link));
    EXPECT_GE(find_entry(lines_of(sim.log()), "hangup: line closed, waiting for a signal"), 0);
}

TEST_F(SimRun, BareLfEndsLinesWithLfOnly) {
    link = dir.path + "/sim-port";
    ASSERT_TRUE(Start({"--link", link, "--bare-lf"}));
    ASSERT_TRUE(Open());
    ASSERT_TRUE(client.send("RADIO1=\nncanal=7\n"));
    EXPECT_TRUE(client.expect("OK\n"));
    EXPECT_TRUE(client.expect("Canal=7\nFrecuencia=1072\n"));
    EXPECT_EQ(client.got.find('\r'), std::string::npos);
    client.close_port();
    EXPECT_EQ(sim.stop(SIGINT), 0);
    EXPECT_FALSE(exists(link));
}

TEST_F(SimRun, SilentSendsNothingButListens) {
    link = dir.path + "/com2";
    ASSERT_TRUE(Start({"--port-dir", dir.path, "--as", "com2", "--interval", "0.05", "--silent"}));
    ASSERT_TRUE(Open());
    ASSERT_TRUE(client.send("RADIO1=\nncanal=7\n"));
    // Long enough for a dozen status periods and the answers.
    const auto until = Clock::now() + std::chrono::milliseconds(700);
    while (Clock::now() < until)
        ASSERT_TRUE(client.read_some(ms_left(until)));
    EXPECT_EQ(client.got, "");
    client.close_port();
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    const std::vector<std::string> log = lines_of(sim.log());
    EXPECT_GE(find_entry(log, "<- RADIO1="), 0);
    EXPECT_GE(find_entry(log, "state channel=7 freq=1072 volume=8"), 0);
    for (const std::string& l : log)
        EXPECT_EQ(l.find("] -> "), std::string::npos) << l;
}

TEST_F(SimRun, FloodKeepsTheLineFull) {
    link = dir.path + "/com4";
    // The period is far off, so every pair read here comes from the flood.
    ASSERT_TRUE(Start({"--port-dir", dir.path, "--as", "com4", "--interval", "60", "--flood"}));
    ASSERT_TRUE(Open());
    const std::string pair = "Canal=5\r\nFrecuencia=1043\r\n";
    int pairs = 0;
    while (pairs < 200 && client.expect(pair))
        ++pairs;
    EXPECT_EQ(pairs, 200);
    // And it still answers in between.
    ASSERT_TRUE(client.send("RADIO1=\n"));
    EXPECT_TRUE(client.expect("OK\r\n"));
    client.close_port();
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_FALSE(exists(link));
}

// As the README's command is typed, with a port folder not made yet: the
// simulator makes it and the folders above it, as mkdir -p would, and
// refuses a path through a file.
TEST_F(SimRun, PortDirIsMadeWhenMissing) {
    const std::string ports = dir.path + "/not/there/yet";
    link = ports + "/com3";
    ASSERT_TRUE(Start({"--port-dir", ports, "--as", "com3"}));
    ASSERT_TRUE(Open());
    ASSERT_TRUE(client.send("RADIO1=\n"));
    EXPECT_TRUE(client.expect("OK\r\n"));
    client.close_port();
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_FALSE(exists(link));

    ASSERT_TRUE(ts::write_file(dir.path + "/file", "x"));
    Sim refused;
    ASSERT_TRUE(refused.start({"--port-dir", dir.path + "/file/ports", "--as", "com3"}));
    const ts::ExitStatus st = ts::child_wait_exit(refused.child, TIMEOUT_MS);
    EXPECT_EQ(st.describe(), "exit 1");
    EXPECT_NE(refused.log().find(dir.path + "/file exists and is not a folder"), std::string::npos)
        << refused.log();
}

} // namespace
