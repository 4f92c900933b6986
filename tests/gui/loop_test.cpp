// The one loop seen from outside: a key's command is on the line as the
// key comes, not at the next tick, and a receiver's report reaches a
// rigctld client's f as it comes, not at the next status read.
#include "gui_panel.h"

#include <algorithm>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using gui::Panel;

namespace {

// The tick comes every 200 ms: well under it, with room for a loaded
// machine.
constexpr int64_t kPromptMs = 150;

int64_t Median(std::vector<int64_t> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string Joined(const std::vector<int64_t>& v) {
    std::string s;
    for (int64_t t : v)
        s += std::to_string(t) + " ";
    return s;
}

// Each press lands somewhere else in the tick's 200 ms.
int SomewhereInTheTick(std::mt19937& rng) {
    return std::uniform_int_distribution<int>(50, 250)(rng);
}

TEST(Loop, AKeysCommandIsOnTheLineBeforeTheNextTick) {
    Panel p;
    ASSERT_TRUE(gui::panel_start(p)) << p.error;
    ASSERT_TRUE(ts::x_focus(p.xc, p.win)) << p.xc.error;
    ts::pty_read_for(p.radio, 300);
    std::mt19937 rng(39);
    std::vector<int64_t> ms;
    for (int i = 0; i < 12; i++) {
        ts::sleep_ms(SomewhereInTheTick(rng));
        // From the real press to the line, the key let go after it.
        const int64_t pressed = ts::now_ms();
        ASSERT_TRUE(ts::x_key(p.xc, XK_equal, true)) << p.xc.error;
        std::string got;
        const bool heard = ts::pty_read_until(p.radio, "volume+\n", ts::kAnswerMs, &got);
        ms.push_back(ts::now_ms() - pressed);
        ts::sleep_ms(30);
        ASSERT_TRUE(ts::x_key(p.xc, XK_equal, false)) << p.xc.error;
        ASSERT_TRUE(heard) << "got \"" << got << "\"\n" << gui::panel_output(p);
    }
    RecordProperty("key_ms_median", static_cast<int>(Median(ms)));
    EXPECT_LT(Median(ms), kPromptMs) << Joined(ms);
}

// A port that is free now: the program takes it a moment later.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval t{2, 0};
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The answer to one f.
std::string AskF(int fd) {
    if (send(fd, "f\n", 2, MSG_NOSIGNAL) != 2)
        return "";
    std::string answer;
    char b[64];
    while (answer.find('\n') == std::string::npos) {
        const ssize_t r = recv(fd, b, sizeof b, 0);
        if (r <= 0)
            return answer;
        answer.append(b, static_cast<size_t>(r));
    }
    return answer;
}

TEST(Loop, AReceiversReportReachesARigctldClientAtOnce) {
    const int port = FreePort();
    ASSERT_NE(port, 0);
    Panel p;
    ASSERT_TRUE(gui::panel_start(p, 1, {"--rigctld", std::to_string(port)})) << p.error;
    const std::string listening = "rigctld listening on 127.0.0.1:" + std::to_string(port) + "\n";
    ASSERT_TRUE(ts::child_wait_stdout(p.prog, listening, ts::kAnswerMs)) << gui::panel_output(p);
    const int fd = Connect(port);
    ASSERT_GE(fd, 0);
    std::mt19937 rng(39);
    std::vector<int64_t> ms;
    for (int i = 0; i < 8; i++) {
        const int tenths = 881 + 10 * i;
        const std::string hz = std::to_string(tenths * 100000) + "\n";
        ts::sleep_ms(SomewhereInTheTick(rng));
        const int64_t sent = ts::now_ms();
        ASSERT_TRUE(ts::pty_write(p.radio, "Canal=" + std::to_string(10 + i) +
                                               "\r\nFrecuencia=" + std::to_string(tenths) + "\r\n"))
            << p.radio.error;
        std::string last;
        const bool seen = ts::wait_until(
            [&] {
                last = AskF(fd);
                return last == hz;
            },
            ts::kAnswerMs, 1);
        ms.push_back(ts::now_ms() - sent);
        ASSERT_TRUE(seen) << "last f: \"" << last << "\"\n" << gui::panel_output(p);
    }
    close(fd);
    RecordProperty("report_ms_median", static_cast<int>(Median(ms)));
    EXPECT_LT(Median(ms), kPromptMs) << Joined(ms);
}

} // namespace
