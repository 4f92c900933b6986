// The support library checked against the things it stands in for: a real
// pty, real processes, a real X server with a small SDL window.
#include "testsupport.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads from fd until want bytes came or 2 s passed.
std::string read_fd(int fd, size_t want) {
    std::string got;
    const int64_t deadline = ts::now_ms() + 2000;
    // Poll gets the time left, so many small reads cannot stretch the 2 s. The result may be
    // longer than want, as a read takes up to 256 bytes; surplus then shows in the caller's
    // comparison.
    while (got.size() < want) {
        const int64_t left = deadline - ts::now_ms();
        pollfd pfd{fd, POLLIN, 0};
        if (left <= 0 || poll(&pfd, 1, int(left)) <= 0)
            break;
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, size_t(n));
    }
    return got;
}

bool exists(const std::string& path) {
    struct stat st = {};
    // lstat, so a link whose target is gone still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

TEST(TempDir, RemovesItsTreeButNotWhatLinksPointAt) {
    ts::TempDir outside("kelvane-keep");
    ASSERT_TRUE(outside.ok()) << outside.error;
    ASSERT_TRUE(ts::write_file(outside.file("kept"), "x"));
    std::string path;
    {
        // The inner scope ends dir's life before the checks, so its destructor has done the
        // removal by then.
        ts::TempDir dir;
        ASSERT_TRUE(dir.ok()) << dir.error;
        path = dir.path;
        ASSERT_EQ(mkdir(dir.file("a").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(dir.file("a/b").c_str(), 0755), 0);
        ASSERT_TRUE(ts::write_file(dir.file("a/b/f"), "content"));
        // A removal that followed this link would empty the outside folder and lose "kept".
        ASSERT_EQ(symlink(outside.path.c_str(), dir.file("a/link").c_str()), 0);
        std::string back;
        ASSERT_TRUE(ts::read_file(dir.file("a/b/f"), &back));
        EXPECT_EQ(back, "content");
    }
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(exists(outside.file("kept")));
}

// ---- pty ----

struct PtyFixture : ::testing::Test {
    void SetUp() override {
        // An ASSERT that fails in SetUp keeps the test body from running, so the tests can rely on
        // an open port.
        ASSERT_TRUE(dir.ok()) << dir.error;
        ASSERT_TRUE(ts::pty_open(radio, dir.path, 3)) << radio.error;
    }
    // The program's side: the port opened through its link.
    int open_client() const {
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
        return open(radio.link_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    // dir is declared first and so destroyed last: radio can still unlink its link in it.
    ts::TempDir dir;
    ts::Pty radio;
};

TEST_F(PtyFixture, LinkLeadsToTheSlaveAndRawBytesFlowBothWays) {
    EXPECT_EQ(radio.link_path, dir.file("com3"));
    char target[256] = {};
    // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
    ASSERT_GT(readlink(radio.link_path.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(target, radio.slave_path);

    const int client = open_client();
    ASSERT_GE(client, 0) << strerror(errno);
    // Bytes a cooked line would translate or swallow.
    const std::string raw("\x00\xff\x11\x13\n\r\x03\x7f", 8);
    ASSERT_TRUE(ts::pty_write(radio, raw)) << radio.error;
    EXPECT_EQ(read_fd(client, raw.size()), raw);

    const std::string sent = "ATZ\r" + raw + "NEXT\r";
    ASSERT_EQ(write(client, sent.data(), sent.size()), ssize_t(sent.size()));
    std::string got;
    // Stops at the first \r even if more has arrived; the rest waits in radio.pending for the next
    // call.
    EXPECT_TRUE(ts::pty_read_until(radio, "\r", 2000, &got));
    EXPECT_EQ(got, "ATZ\r");
    // raw holds a \r of its own, so the needle has to match as a whole, not on its last byte.
    EXPECT_TRUE(ts::pty_read_until(radio, "NEXT\r", 2000, &got));
    EXPECT_EQ(got, raw + "NEXT\r");
    EXPECT_EQ(ts::pty_read_for(radio, 50), "");

    const int64_t t0 = ts::now_ms();
    EXPECT_FALSE(ts::pty_read_until(radio, "never", 200, &got));
    // Far above the 200 ms asked for, so a slow machine passes but a wait that ignores its timeout
    // does not.
    EXPECT_LT(ts::now_ms() - t0, 1000);
    close(client);
}

TEST_F(PtyFixture, ProgramClosingThePortDoesNotHangItUp) {
    int client = open_client();
    ASSERT_GE(client, 0);
    close(client);
    pollfd pfd{radio.master, POLLIN, 0};
    // A timeout, result 0, is fine here; only the POLLHUP bit matters, which poll reports without
    // being asked.
    ASSERT_GE(poll(&pfd, 1, 100), 0);
    EXPECT_EQ(pfd.revents & POLLHUP, 0);
    // And the port still works when the program opens it again.
    client = open_client();
    ASSERT_GE(client, 0);
    ASSERT_TRUE(ts::pty_write(radio, "again"));
    EXPECT_EQ(read_fd(client, 5), "again");
    close(client);
}

TEST_F(PtyFixture, HangupReachesTheProgramAsPollhup) {
    const int client = open_client();
    ASSERT_GE(client, 0);
    ts::pty_hangup(radio);
    pollfd pfd{client, POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 2000), 1);
    EXPECT_NE(pfd.revents & POLLHUP, 0);
    char c;
    EXPECT_LE(read(client, &c, 1), 0);
    close(client);

    // Plugged in again: the same link now leads to a working new pty.
    ASSERT_TRUE(ts::pty_open(radio, dir.path, 3)) << radio.error;
    // link_path was kept through the hangup, and pty_open replaced the stale link, so the same
    // path opens the new slave.
    const int again = open_client();
    ASSERT_GE(again, 0) << strerror(errno);
    ASSERT_TRUE(ts::pty_write(radio, "back"));
    EXPECT_EQ(read_fd(again, 4), "back");
    close(again);
}

TEST_F(PtyFixture, BusyLockIsSeenByASecondFlock) {
    // The check takes the lock for a moment itself, so the port_lock after it also proves that it
    // was given back.
    EXPECT_FALSE(ts::port_is_locked(radio.link_path));
    {
        ts::PortLock busy;
        ASSERT_TRUE(ts::port_lock(busy, radio.link_path)) << busy.error;
        EXPECT_TRUE(ts::port_is_locked(radio.link_path));
        const int client = open_client();
        ASSERT_GE(client, 0);
        EXPECT_NE(flock(client, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(errno, EWOULDBLOCK);
        close(client);
        ts::PortLock second;
        // Goes by the slave's own path, not the link: the lock sits on the device, whichever name
        // it was opened by.
        EXPECT_FALSE(ts::port_lock(second, radio.slave_path));
    }
    // busy is gone with its scope, and its lock with the closed descriptor.
    EXPECT_FALSE(ts::port_is_locked(radio.link_path));
}

// ---- child processes ----

TEST(Child, GetsItsEnvironmentAndFolder) {
    ts::TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Set in the test process, so the child would inherit both unless launch removes or replaces
    // them.
    setenv("KV_TS_GONE", "still here", 1);
    setenv("KV_TS_REPLACED", "old", 1);
    ts::ChildLaunch launch;
    // ${NAME-unset} prints "unset" only for a variable that does not exist, not for an empty one.
    launch.argv = {"sh", "-c",
                   "printf '%s|%s|%s|%s' \"$KV_TS_SET\" \"${KV_TS_GONE-unset}\" "
                   "\"$KV_TS_REPLACED\" \"$(pwd)\""};
    launch.env = {{"KV_TS_SET", "yes"}, {"KV_TS_REPLACED", "new"}};
    launch.unset = {"KV_TS_GONE"};
    launch.cwd = dir.path;
    ts::Child c;
    ASSERT_TRUE(ts::child_start(c, launch)) << c.error;
    EXPECT_EQ(ts::child_wait_exit(c, 5000).describe(), "exit 0");
    EXPECT_EQ(ts::child_stdout(c), "yes|unset|new|" + dir.path);
    unsetenv("KV_TS_GONE");
    unsetenv("KV_TS_REPLACED");
}

TEST(Child, OutputIsDrainedWhileNobodyReadsIt) {
    // Far more than a pipe holds: without the drain thread the child would
    // block and never exit.
    ts::ChildLaunch launch;
    // 3,000,000 zero bytes turned into x, then a line on stderr and exit code 3, so both streams
    // and the status can be checked after the flood.
    launch.argv = {"sh", "-c", "head -c 3000000 /dev/zero | tr '\\0' x; echo end >&2; exit 3"};
    ts::Child c;
    ASSERT_TRUE(ts::child_start(c, launch)) << c.error;
    const ts::ExitStatus st = ts::child_wait_exit(c, 10000);
    EXPECT_TRUE(st.exited);
    EXPECT_EQ(st.code, 3);
    EXPECT_EQ(ts::child_stdout(c), std::string(3000000, 'x'));
    EXPECT_EQ(ts::child_stderr(c), "end\n");
}

TEST(Child, WaitsAreBounded) {
    ts::ChildLaunch launch;
    // exec puts sleep in the shell's place, so the signal reaches the one process there is and no
    // orphan keeps the pipes open.
    launch.argv = {"sh", "-c", "echo up; exec sleep 30"};
    ts::Child c;
    ASSERT_TRUE(ts::child_start(c, launch)) << c.error;
    EXPECT_TRUE(ts::child_wait_stdout(c, "up\n", 5000));
    int64_t t0 = ts::now_ms();
    EXPECT_FALSE(ts::child_wait_stdout(c, "never", 200));
    // The last argument is where the search starts: "up" stands at 0, so from 1 on there is none.
    EXPECT_FALSE(ts::child_wait_stdout(c, "up", 200, 1));
    EXPECT_LT(ts::now_ms() - t0, 1500);
    EXPECT_TRUE(ts::child_running(c));
    t0 = ts::now_ms();
    // Running out of time ends the child with SIGKILL, so the wait returns a status with timed_out
    // set instead of leaving sleep behind.
    const ts::ExitStatus st = ts::child_wait_exit(c, 200);
    EXPECT_LT(ts::now_ms() - t0, 3000);
    EXPECT_TRUE(st.timed_out);
    EXPECT_EQ(st.signal, SIGKILL);
    EXPECT_FALSE(ts::child_running(c));
}

TEST(Child, ReportsTheSignalThatEndedIt) {
    ts::ChildLaunch launch;
    launch.argv = {"sh", "-c", "echo up; exec sleep 30"};
    ts::Child c;
    ASSERT_TRUE(ts::child_start(c, launch)) << c.error;
    ASSERT_TRUE(ts::child_wait_stdout(c, "up", 5000));
    EXPECT_TRUE(ts::child_signal(c, SIGTERM));
    const ts::ExitStatus st = ts::child_wait_exit(c, 5000);
    EXPECT_FALSE(st.exited);
    EXPECT_FALSE(st.timed_out);
    EXPECT_EQ(st.signal, SIGTERM);
    // The child has been waited for, so there is no process left to signal.
    EXPECT_FALSE(ts::child_signal(c, SIGTERM));
}

TEST(Child, KeepsTheTestsDescriptorsToItself) {
    ts::Pty radio;
    // Holds two descriptors, master and slave, open in the test process; a child inheriting them
    // would list more numbers.
    ASSERT_TRUE(ts::pty_open(radio)) << radio.error;
    ts::ChildLaunch launch;
    launch.argv = {"sh", "-c", "ls /proc/self/fd"};
    ts::Child c;
    ASSERT_TRUE(ts::child_start(c, launch)) << c.error;
    EXPECT_EQ(ts::child_wait_exit(c, 5000).describe(), "exit 0");
    // 0, 1, 2 and the descriptor ls opens for reading the folder.
    EXPECT_EQ(ts::child_stdout(c), "0\n1\n2\n3\n");
}

TEST(Child, StartFailuresSayWhy) {
    ts::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string not_executable = dir.file("plain");
    ASSERT_TRUE(ts::write_file(not_executable, "echo hi\n"));
    struct Case {
        std::vector<std::string> argv;
        std::string cwd;
        std::string says;
    };
    // says is a part of the message expected; the cases cover a missing path, a name not in PATH,
    // a file without execute right and a bad working folder.
    const Case cases[] = {
        {{"/nonexistent/program"}, "", "No such file"},
        {{"no-such-program-kv"}, "", "not found in PATH"},
        {{not_executable}, "", "Permission denied"},
        {{"true"}, "/nonexistent/folder", "chdir"},
    };
    for (const Case& k : cases) {
        ts::ChildLaunch launch;
        launch.argv = k.argv;
        launch.cwd = k.cwd;
        ts::Child c;
        EXPECT_FALSE(ts::child_start(c, launch)) << k.argv[0];
        EXPECT_NE(c.error.find(k.says), std::string::npos) << c.error;
    }
}

// ---- images ----

TEST(Image, RegionsCompareWithOffsetsAndTolerance) {
    ts::Image a = ts::image_make(10, 6, ts::rgb(10, 20, 30));
    ts::Image b = a;
    // One pixel off by 2 in red, one far off: the tolerance of 2 below forgives the first but not
    // the second.
    ts::image_set(b, 2, 3, ts::rgb(12, 20, 30));
    ts::image_set(b, 7, 1, ts::rgb(200, 0, 0));
    EXPECT_EQ(ts::image_diff_count(a, b, ts::image_bounds(a)), 2);
    EXPECT_EQ(ts::image_diff_count(a, b, ts::image_bounds(a), 2), 1);
    // Columns 0 to 4 hold the change at x 2 but not the one at x 7.
    EXPECT_EQ(ts::image_diff_count(a, b, ts::Rect{0, 0, 5, 6}), 1);
    // Out of either image counts as different.
    EXPECT_EQ(ts::image_diff_count_at(a, ts::Rect{8, 0, 2, 1}, b, 9, 0), 1);
    // Columns 6 to 9 remain of the 100 asked for, so the pixel from 7,1 is now at 1,1.
    ts::Image small = ts::image_crop(b, ts::Rect{6, 0, 100, 3});
    EXPECT_EQ(small.w, 4);
    EXPECT_EQ(small.h, 3);
    EXPECT_EQ(ts::image_pixel(small, 1, 1), ts::rgb(200, 0, 0));
    EXPECT_EQ(ts::image_pixel(small, 4, 0), ts::kOutside);
    EXPECT_EQ(ts::image_diff_count_at(b, ts::Rect{6, 0, 4, 3}, small, 0, 0), 0);
    // 10 x 6 = 60 pixels less the two changed ones.
    EXPECT_EQ(ts::image_count_colour(b, ts::image_bounds(b), ts::rgb(10, 20, 30)), 58);
    const ts::Rect ink = ts::image_ink_bounds(b, ts::image_bounds(b), ts::rgb(10, 20, 30));
    EXPECT_EQ(ink.x, 2);
    EXPECT_EQ(ink.y, 1);
    EXPECT_EQ(ink.w, 6);
    EXPECT_EQ(ink.h, 3);

    ts::TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string err;
    ASSERT_TRUE(ts::image_save_png(b, dir.file("b.png"), &err)) << err;
    ts::Image back;
    ASSERT_TRUE(ts::image_load_png(dir.file("b.png"), &back, &err)) << err;
    EXPECT_EQ(back.w, b.w);
    // PNG is lossless, and an opaque picture is not mixed with the background on loading, so all
    // values return unchanged.
    EXPECT_EQ(back.rgb, b.rgb);
    // The calls before succeeded and left err empty, so the text checked next comes from this one.
    EXPECT_FALSE(ts::image_load_png(dir.file("none.png"), &back, &err));
    EXPECT_FALSE(err.empty());
}

// What a failing pixel test prints: the count and the first pixel in
// reading order, within the rectangle asked about.
TEST(Image, DifferenceNamesTheCountAndTheFirstPixel) {
    const ts::Image a = ts::image_make(10, 6, ts::rgb(10, 20, 30));
    ts::Image b = a;
    EXPECT_EQ(ts::image_difference(a, b), "");
    // Set first, and first in reading order too: row 1 comes before row 3 although x is larger.
    ts::image_set(b, 7, 1, ts::rgb(200, 0, 0));
    ts::image_set(b, 2, 3, ts::rgb(12, 20, 30));
    EXPECT_EQ(ts::image_difference(b, a),
              "2 pixels differ, first (7,1) is #c80000, expected #0a141e");
    // Starts at row 2, which leaves out 7,1; the oversized rectangle is clipped.
    EXPECT_EQ(ts::image_difference(b, a, ts::Rect{0, 2, 100, 100}),
              "1 pixels differ, first (2,3) is #0c141e, expected #0a141e");
    EXPECT_EQ(ts::image_difference(b, a, ts::Rect{0, 2, 100, 100}, 2), "");
    EXPECT_EQ(ts::image_difference(b, ts::image_make(10, 5)), "size 10x6, expected 10x5");
}

TEST(Image, TextRendersInTheGivenColours) {
    const uint32_t fg = ts::rgb(255, 255, 255), bg = ts::rgb(0, 0, 64);
    struct Case {
        ts::TextMode mode;
        bool only_two_colours;
    };
    for (const Case& k : {Case{ts::TextMode::Solid, true}, Case{ts::TextMode::Shaded, false},
                          Case{ts::TextMode::Blended, false}}) {
        ts::Image img, other;
        std::string err;
        ASSERT_TRUE(
            ts::render_text(KELVANE_TS_FONT, 20, "Kelvane 101.5", fg, bg, k.mode, &img, &err))
            << err;
        // Differs in the last digit only, so the pictures should differ, but in less than a
        // quarter of the pixels.
        ASSERT_TRUE(
            ts::render_text(KELVANE_TS_FONT, 20, "Kelvane 101.6", fg, bg, k.mode, &other, &err))
            << err;
        EXPECT_GT(img.w, 60);
        EXPECT_GT(img.h, 15);
        const ts::Rect all = ts::image_bounds(img);
        // Counts pixels exactly in either colour; if the two counts add up to the area, there is
        // no mixed colour.
        const int ink = ts::image_count_colour(img, all, fg);
        const int paper = ts::image_count_colour(img, all, bg);
        EXPECT_GT(ink, 50);
        EXPECT_GT(paper, ink);
        if (k.only_two_colours)
            EXPECT_EQ(ink + paper, img.w * img.h);
        else
            EXPECT_LT(ink + paper, img.w * img.h); // antialiased edges
        EXPECT_GT(ts::image_diff_count(img, other, all), 0);
        EXPECT_LT(ts::image_diff_count(img, other, all), img.w * img.h / 4);
    }
    std::string err;
    ts::Image img;
    EXPECT_FALSE(
        ts::render_text("/nonexistent.ttf", 20, "x", 0, 0, ts::TextMode::Solid, &img, &err));
    EXPECT_NE(err.find("TTF_OpenFont"), std::string::npos) << err;
}

// ---- Xvfb, XTest and the probe window ----

struct ProbeFixture : ::testing::Test {
    static constexpr uint32_t kFill = ts::rgb(0x33, 0x66, 0xcc);

    void SetUp() override {
        // The order matters: the probe needs the server's environment, and its window can be
        // looked for once "ready" says it has been painted.
        ASSERT_TRUE(ts::xvfb_start(x)) << x.error;
        ts::ChildLaunch launch;
        launch.argv = {KELVANE_PROBE, "probe", "3366cc"};
        launch.env = ts::xvfb_env(x);
        ASSERT_TRUE(ts::child_start(probe, launch)) << probe.error;
        ASSERT_TRUE(ts::child_wait_stdout(probe, "ready\n", 5000))
            << "stderr: " << ts::child_stderr(probe);
        ASSERT_TRUE(ts::x_open(xc, x.name)) << xc.error;
        win = ts::x_find_window(xc, "probe", 5000);
        ASSERT_NE(win, 0UL) << xc.error;
    }

    // Waits for a line the probe prints after an action.
    ::testing::AssertionResult saw(const std::string& line, size_t from) {
        // from is the length of stdout before the action, so older lines do not count; the newline
        // keeps "click 1 37 21" from matching "click 1 37 210".
        if (ts::child_wait_stdout(probe, line + "\n", 3000, from))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "no \"" << line << "\" in: " << ts::child_stdout(probe).substr(from);
    }

    // Destroyed in reverse: the connection first, then the probe, then the server both depend on.
    ts::Xvfb x;
    ts::Child probe;
    ts::XConn xc;
    ts::XWindow win = 0;
};

TEST_F(ProbeFixture, WindowIsFoundWithItsSizeAndColour) {
    ts::Geometry g;
    ASSERT_TRUE(ts::x_geometry(xc, win, &g)) << xc.error;
    EXPECT_EQ(g.w, 200);
    EXPECT_EQ(g.h, 100);
    EXPECT_GE(g.x, 0);
    EXPECT_GE(g.y, 0);
    EXPECT_EQ(ts::x_find_window(xc, "no such caption", 100), 0UL);

    ASSERT_TRUE(ts::x_park_pointer(xc));
    ts::Image shot;
    // The first frame may still be on its way when the window maps.
    EXPECT_TRUE(ts::wait_until(
        [&] {
            // Retakes the picture until all 20000 pixels have the fill colour or 3 s are over;
            // shot keeps the last one taken for the message.
            return ts::x_screenshot(xc, win, &shot) &&
                   ts::image_count_colour(shot, ts::image_bounds(shot), kFill) == 200 * 100;
        },
        3000))
        << "first pixel " << ts::colour_name(ts::image_pixel(shot, 0, 0));
    EXPECT_EQ(shot.w, 200);
    EXPECT_EQ(shot.h, 100);
    ts::TempDir dir;
    std::string err;
    EXPECT_TRUE(ts::image_save_png(shot, dir.file("probe.png"), &err)) << err;
}

TEST_F(ProbeFixture, ClicksAndWheelArriveWhereAimed) {
    size_t from = ts::child_stdout(probe).size();
    ASSERT_TRUE(ts::x_click(xc, win, 37, 21)) << xc.error;
    EXPECT_TRUE(saw("click 1 37 21", from));
    from = ts::child_stdout(probe).size();
    // In X the wheel is buttons 4 and 5, up and down.
    ASSERT_TRUE(ts::x_click(xc, win, 150, 80, 4, 0)) << xc.error;
    ASSERT_TRUE(ts::x_click(xc, win, 150, 80, 5, 0)) << xc.error;
    EXPECT_TRUE(saw("click 4 150 80", from));
    EXPECT_TRUE(saw("click 5 150 80", from));
}

TEST_F(ProbeFixture, HeldKeysArriveWithThePointerParkedAway) {
    // Keys must reach win without the pointer over it.
    ASSERT_TRUE(ts::x_park_pointer(xc)) << xc.error;
    struct Case {
        ts::XKeySym sym;
        const char* name;
    };
    for (const Case& k : {Case{XK_Escape, "escape"}, Case{XK_f, "f"}, Case{XK_m, "m"}}) {
        // Taken anew for each key, so a line from the key before cannot answer.
        const size_t from = ts::child_stdout(probe).size();
        ASSERT_TRUE(ts::x_hold_key(xc, win, k.sym, 300)) << xc.error;
        EXPECT_TRUE(saw(std::string("key ") + k.name, from));
        EXPECT_TRUE(saw(std::string("keyup ") + k.name, from));
    }
}

TEST_F(ProbeFixture, DeleteWindowMessageEndsTheProgram) {
    const size_t from = ts::child_stdout(probe).size();
    ASSERT_TRUE(ts::x_send_delete(xc, win)) << xc.error;
    // The probe gets the message as SDL_QUIT, prints "quit" and leaves its loop with 0.
    EXPECT_TRUE(saw("quit", from));
    EXPECT_EQ(ts::child_wait_exit(probe, 5000).describe(), "exit 0");
    EXPECT_TRUE(ts::x_wait_window_gone(xc, win, 3000));
    // A window that is gone is a failed call, not a dead test process.
    ts::Image shot;
    EXPECT_FALSE(ts::x_screenshot(xc, win, &shot));
    EXPECT_FALSE(xc.error.empty());
}

TEST(Xvfb, ServersRunSideBySideAndStop) {
    ts::Xvfb a, b;
    ASSERT_TRUE(ts::xvfb_start(a)) << a.error;
    ASSERT_TRUE(ts::xvfb_start(b)) << b.error;
    EXPECT_NE(a.name, b.name);
    ts::XConn c;
    // Connected to b, so stopping b pulls the server from under c.
    EXPECT_TRUE(ts::x_open(c, b.name)) << c.error;
    const ts::ExitStatus st = ts::xvfb_stop(b);
    EXPECT_FALSE(st.timed_out) << ts::child_stderr(b.proc);
    EXPECT_FALSE(ts::child_running(b.proc));
    EXPECT_TRUE(ts::child_running(a.proc));
    // The connection to the stopped server fails calls, the test goes on.
    EXPECT_FALSE(ts::x_park_pointer(c));
    // Lets a caller tell a dead connection from a plain failed call.
    EXPECT_TRUE(c.lost);
}

} // namespace
