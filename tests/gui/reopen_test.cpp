// The port after the search. The program holds the port for itself, closes
// it when the receiver has answered and opens it again for the session. A
// line that someone else keeps open (the simulator and the tests hold a
// slave descriptor so that a close is no hangup) keeps its TIOCEXCL flag
// past every close, even past the death of the program that set it; the
// next open then fails with EBUSY for everybody but root, and an ordinary
// user's panel shows No_radio although the receiver answers. So the hold is
// an flock alone, which ends with the process.
#include "gui_panel.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

struct Session {
    ts::TempDir dir{"kelvane-reopen"};
    ts::Pty radio;
    ts::Child prog;
};

std::string output(const ts::Child& prog) {
    return "--- stdout:\n" + ts::child_stdout(prog) + "--- stderr:\n" + ts::child_stderr(prog);
}

std::string output(const Session& s) {
    return output(s.prog);
}

// Runs the program as prog on the dummy driver on the open s.radio until it
// has answered the search, as the user nobody when the test runs as root.
void launch_on(Session& s, ts::Child& prog, bool as_nobody) {
    ts::ChildLaunch launch;
    if (as_nobody) {
        // nobody must reach the link and open the line.
        ASSERT_EQ(chmod(s.dir.path.c_str(), 0755), 0);
        ASSERT_EQ(chmod(s.radio.slave_path.c_str(), 0666), 0);
        launch.argv = {"setpriv", "--reuid=" + std::to_string(kNobody),
                       "--regid=" + std::to_string(kNobody), "--clear-groups"};
    }
    launch.argv.push_back(ts::env("KELVANE_BIN"));
    launch.cwd = ts::env("KELVANE_STAGE");
    // A settings folder that nobody finds absent, whatever other programs
    // run as root have made of the suite's own.
    launch.env = {{"SDL_VIDEODRIVER", "dummy"},
                  {"KELVANE_PORT_DIR", s.dir.path},
                  {"XDG_CONFIG_HOME", s.dir.file("no-settings")}};
    ASSERT_TRUE(ts::child_start(prog, launch)) << prog.error;
    ASSERT_TRUE(ts::pty_read_until(s.radio, "RADIO1=\n", 8000)) << output(prog);
    ASSERT_TRUE(ts::pty_write(s.radio, "OK\r\n"));
    ASSERT_TRUE(ts::child_wait_stdout(prog, "Radio found at com1\n", ts::kAnswerMs))
        << output(prog);
}

void start(Session& s, bool as_nobody) {
    ASSERT_TRUE(s.dir.ok()) << s.dir.error;
    ASSERT_TRUE(ts::pty_open(s.radio, s.dir.path, 1)) << s.radio.error;
    launch_on(s, s.prog, as_nobody);
}

// Whether the test can run the program as an ordinary user: itself, or
// nobody through setpriv when it runs as root.
bool can_run_as_user(std::string* why) {
    if (geteuid() != 0)
        return true;
    ts::Child probe;
    ts::ChildLaunch launch;
    launch.argv = {"setpriv", "--version"};
    if (ts::child_start(probe, launch) && ts::child_wait_exit(probe, 5000).describe() == "exit 0")
        return true;
    *why = "running as root without setpriv: no ordinary user to try";
    return false;
}

// Ends the session the way a window manager would and checks the receiver
// was told to go quiet.
void finish(Session& s) {
    ASSERT_TRUE(ts::child_signal(s.prog, SIGTERM));
    EXPECT_TRUE(ts::pty_read_until(s.radio, "volume=0\n", 3000)) << output(s);
    EXPECT_EQ(ts::child_wait_exit(s.prog, 5000).describe(), "exit 0") << output(s);
}

TEST(Reopen, AnOrdinaryUserKeepsThePortAfterTheSearch) {
    const bool root = geteuid() == 0;
    std::string why;
    if (!can_run_as_user(&why))
        GTEST_SKIP() << why;
    Session s;
    start(s, root);
    if (HasFatalFailure())
        return;
    const std::string found = "Radio found at com1\n";
    const size_t after = ts::child_stdout(s.prog).find(found) + found.size();
    EXPECT_TRUE(ts::child_wait_stdout(s.prog, "YES-- com1 \n", ts::kAnswerMs, after)) << output(s);
    finish(s);
}

TEST(Reopen, TheLineIsNotLeftExclusiveWhenTheProgramEnds) {
    Session s;
    start(s, false);
    if (HasFatalFailure())
        return;
    finish(s);
    int excl = -1;
    ASSERT_EQ(ioctl(s.radio.slave, TIOCGEXCL, &excl), 0);
    EXPECT_EQ(excl, 0);
}

// A program killed outright (SIGKILL, a crash) while the line stays open
// at the other end leaves nothing behind: the next start by an ordinary
// user finds the receiver and opens its port.
TEST(Reopen, ADeathLeavesTheLineFreeForTheNextStart) {
    const bool root = geteuid() == 0;
    std::string why;
    if (!can_run_as_user(&why))
        GTEST_SKIP() << why;
    Session s;
    start(s, root);
    if (HasFatalFailure())
        return;
    const std::string found = "Radio found at com1\n";
    const size_t after = ts::child_stdout(s.prog).find(found) + found.size();
    ASSERT_TRUE(ts::child_wait_stdout(s.prog, "YES-- com1 \n", ts::kAnswerMs, after)) << output(s);
    ASSERT_TRUE(ts::child_signal(s.prog, SIGKILL));
    ASSERT_EQ(ts::child_wait_exit(s.prog, 5000).describe(), "signal 9 (Killed)");

    // The same line, still held open by the test as the simulator would.
    ts::Child next;
    launch_on(s, next, root);
    if (HasFatalFailure())
        return;
    const size_t then = ts::child_stdout(next).find(found) + found.size();
    EXPECT_TRUE(ts::child_wait_stdout(next, "YES-- com1 \n", ts::kAnswerMs, then)) << output(next);
    ASSERT_TRUE(ts::child_signal(next, SIGTERM));
    EXPECT_TRUE(ts::pty_read_until(s.radio, "volume=0\n", 3000)) << output(next);
    EXPECT_EQ(ts::child_wait_exit(next, 5000).describe(), "exit 0") << output(next);
}

// Points dir/com1 somewhere else in one step, as a replug or another
// program's grab would make the port vanish for a moment.
void relink(const std::string& link, const std::string& target) {
    const std::string tmp = link + ".new";
    ASSERT_EQ(symlink(target.c_str(), tmp.c_str()), 0) << strerror(errno);
    ASSERT_EQ(rename(tmp.c_str(), link.c_str()), 0) << strerror(errno);
}

// The receiver answers, but its port cannot be opened again right after the
// search: the program waits for it, as for a device the user named, and
// opens it once it is back.
TEST(Reopen, AFoundPortThatDoesNotOpenAgainIsWaitedFor) {
    Session s;
    ASSERT_TRUE(s.dir.ok()) << s.dir.error;
    ASSERT_TRUE(ts::pty_open(s.radio, s.dir.path, 1)) << s.radio.error;
    ts::ChildLaunch launch;
    launch.argv = {ts::env("KELVANE_BIN")};
    launch.cwd = ts::env("KELVANE_STAGE");
    launch.env = {{"SDL_VIDEODRIVER", "dummy"}, {"KELVANE_PORT_DIR", s.dir.path}};
    ASSERT_TRUE(ts::child_start(s.prog, launch)) << s.prog.error;
    ASSERT_TRUE(ts::pty_read_until(s.radio, "RADIO1=\n", 8000)) << output(s);
    // The search holds the port open; the name goes before the answer, so
    // that the open after the search finds nothing there.
    relink(s.radio.link_path, s.dir.path + "/gone");
    ASSERT_TRUE(ts::pty_write(s.radio, "OK\r\n"));
    ASSERT_TRUE(ts::child_wait_stdout(s.prog, "Radio found at com1\n", ts::kAnswerMs)) << output(s);
    const std::string waiting = "kelvane: com1 (" + s.radio.link_path +
                                "): not there yet; trying to open it every second\n";
    ASSERT_TRUE(ts::child_wait_stderr(s.prog, waiting, ts::kAnswerMs)) << output(s);

    relink(s.radio.link_path, s.radio.slave_path);
    const std::string found = "Radio found at com1\n";
    const size_t after = ts::child_stdout(s.prog).find(found) + found.size();
    EXPECT_TRUE(ts::child_wait_stdout(s.prog, "YES-- com1 \n", ts::kAnswerMs, after)) << output(s);
    EXPECT_TRUE(ts::child_wait_stderr(s.prog, "kelvane: com1 (" + s.radio.link_path + "): open\n",
                                      ts::kAnswerMs))
        << output(s);
    finish(s);
}

} // namespace
