// The notification after a search that found no receiver, shown by a real
// notification service: dunst, on a session bus of the test's own and the
// test's X server, its history read back with dunstctl.
#include "testsupport.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// A session bus of the test's own. Its configuration lists no folder of
// services, so that nothing is started on demand (the installed dunst
// would be, for the notifications' name).
struct Bus {
    ts::TempDir dir{"kelvane-bus"};
    ts::Child daemon;
    std::string address;
    std::string error;
};

bool bus_start(Bus& b) {
    if (!b.dir.ok()) {
        b.error = b.dir.error;
        return false;
    }
    const std::string socket = b.dir.path + "/bus";
    const std::string conf = b.dir.path + "/session.conf";
    if (!ts::write_file(conf, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                              "Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/"
                              "busconfig.dtd\">\n"
                              "<busconfig>\n"
                              "  <type>session</type>\n"
                              "  <listen>unix:path=" +
                                  socket +
                                  "</listen>\n"
                                  "  <auth>EXTERNAL</auth>\n"
                                  "  <policy context=\"default\">\n"
                                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                  "    <allow eavesdrop=\"true\"/>\n"
                                  "    <allow own=\"*\"/>\n"
                                  "  </policy>\n"
                                  "</busconfig>\n")) {
        b.error = "cannot write " + conf;
        return false;
    }
    ts::ChildLaunch launch;
    launch.argv = {"dbus-daemon", "--config-file=" + conf, "--nofork", "--nopidfile",
                   "--print-address=1"};
    if (!ts::child_start(b.daemon, launch)) {
        b.error = b.daemon.error;
        return false;
    }
    if (!ts::child_wait_stdout(b.daemon, "\n", ts::kAnswerMs)) {
        b.error = "dbus-daemon gave no address: " + ts::child_stderr(b.daemon);
        return false;
    }
    b.address = ts::child_stdout(b.daemon);
    b.address.erase(b.address.find('\n'));
    return true;
}

// Runs a command to its end; its standard output, or "" with *ok false.
std::string run(const std::vector<std::string>& argv, const Env& env, bool* ok) {
    ts::Child c;
    ts::ChildLaunch launch;
    launch.argv = argv;
    launch.env = env;
    *ok =
        ts::child_start(c, launch) && ts::child_wait_exit(c, ts::kAnswerMs).describe() == "exit 0";
    return ts::child_stdout(c);
}

// The X server, the bus and dunst on both, answering for the name
// org.freedesktop.Notifications.
struct Desktop {
    ts::Xvfb x;
    Bus bus;
    ts::TempDir conf{"kelvane-dunst"};
    ts::Child dunst;
    Env env; // for every client of the bus and the X server
    std::string error;
};

// Whether a program is on the PATH.
bool have(const char* program) {
    bool ok = false;
    run({"sh", "-c", "command -v \"$0\" >/dev/null", program}, {}, &ok);
    return ok;
}

bool desktop_start(Desktop& d, bool with_dunst) {
    if (!ts::xvfb_start(d.x)) {
        d.error = d.x.error;
        return false;
    }
    if (!bus_start(d.bus)) {
        d.error = d.bus.error;
        return false;
    }
    d.env = ts::xvfb_env(d.x);
    d.env.emplace_back("DBUS_SESSION_BUS_ADDRESS", d.bus.address);
    if (!with_dunst)
        return true;
    // A configuration of the test's own, with nothing in it: the user's is
    // not read.
    const std::string conf = d.conf.path + "/dunstrc";
    if (!d.conf.ok() || !ts::write_file(conf, "[global]\n")) {
        d.error = "cannot write " + conf;
        return false;
    }
    ts::ChildLaunch launch;
    launch.argv = {"dunst", "-config", conf};
    launch.env = d.env;
    if (!ts::child_start(d.dunst, launch)) {
        d.error = d.dunst.error;
        return false;
    }
    bool ok = false;
    if (!ts::wait_until(
            [&] {
                run({"dunstctl", "is-paused"}, d.env, &ok);
                return ok;
            },
            ts::kAnswerMs, 100)) {
        d.error = "dunst did not come up: " + ts::child_stderr(d.dunst);
        return false;
    }
    return true;
}

// Everything dunst has shown, as dunstctl's history: the notifications on
// the screen are closed first, which puts them there.
std::string history(Desktop& d) {
    bool ok = false;
    run({"dunstctl", "close-all"}, d.env, &ok);
    return run({"dunstctl", "history"}, d.env, &ok);
}

// The program with no receiver anywhere, standard error a pipe of the
// test's or, with a terminal, the pseudo-terminal tty.
bool start_alone(Desktop& d, ts::TempDir& ports, ts::Child& prog, const ts::Pty* tty) {
    ts::ChildLaunch launch;
    if (tty != nullptr)
        launch.argv = {"sh", "-c", "exec \"$0\" 2>\"$1\"", ts::env("KELVANE_BIN"), tty->slave_path};
    else
        launch.argv = {ts::env("KELVANE_BIN")};
    launch.cwd = ts::env("KELVANE_STAGE");
    launch.env = d.env;
    launch.env.emplace_back("KELVANE_PORT_DIR", ports.path);
    return ts::child_start(prog, launch);
}

void end(ts::Child& prog) {
    ASSERT_TRUE(ts::child_signal(prog, SIGTERM));
    EXPECT_EQ(ts::child_wait_exit(prog, ts::kAnswerMs).describe(), "exit 0")
        << ts::child_stdout(prog) << ts::child_stderr(prog);
}

TEST(NoReceiverNotice, TellsAMenuUserWhatToDo) {
    if (!have("dunst") || !have("dunstctl") || !have("dbus-daemon"))
        GTEST_SKIP() << "needs dunst and dbus-daemon (scripts/packages.list, group test)";
    Desktop d;
    ASSERT_TRUE(desktop_start(d, true)) << d.error;
    ts::TempDir ports("kelvane-ports");
    ASSERT_TRUE(ports.ok()) << ports.error;
    ts::Child prog;
    ASSERT_TRUE(start_alone(d, ports, prog, nullptr)) << prog.error;
    std::string seen;
    EXPECT_TRUE(ts::wait_until(
        [&] {
            seen = history(d);
            return seen.find("no receiver answered") != std::string::npos;
        },
        2 * ts::kAnswerMs, 200))
        << seen << ts::child_stderr(prog);
    EXPECT_NE(seen.find("Kelvane: no receiver answered"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Plug in the receiver and start Kelvane again"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Try with a demo receiver"), std::string::npos) << seen;
    end(prog);
    // One, not one a tick: each notification has its summary once.
    seen = history(d);
    const std::string summary = "\"data\" : \"Kelvane: no receiver answered\"";
    size_t n = 0;
    for (size_t at = seen.find(summary); at != std::string::npos; at = seen.find(summary, at + 1))
        n++;
    EXPECT_EQ(n, 1u) << seen;
}

// A user at a terminal reads the hint there: no notification.
TEST(NoReceiverNotice, NoneWithATerminal) {
    if (!have("dunst") || !have("dunstctl") || !have("dbus-daemon"))
        GTEST_SKIP() << "needs dunst and dbus-daemon (scripts/packages.list, group test)";
    Desktop d;
    ASSERT_TRUE(desktop_start(d, true)) << d.error;
    ts::TempDir ports("kelvane-ports");
    ASSERT_TRUE(ports.ok()) << ports.error;
    ts::Pty tty;
    ASSERT_TRUE(ts::pty_open(tty)) << tty.error;
    ts::Child prog;
    ASSERT_TRUE(start_alone(d, ports, prog, &tty)) << prog.error;
    std::string got;
    EXPECT_TRUE(ts::pty_read_until(tty, "'kelvane --demo'", 2 * ts::kAnswerMs, &got)) << got;
    ASSERT_TRUE(ts::child_wait_stdout(prog, "No RADIO -1\n", ts::kAnswerMs));
    end(prog);
    const std::string seen = history(d);
    EXPECT_EQ(seen.find("no receiver answered"), std::string::npos) << seen;
}

// No notification service on the bus: nothing is shown, nothing is said,
// and the panel neither waits nor stays behind at the end.
TEST(NoReceiverNotice, NoServiceHoldsNothingUp) {
    if (!have("dbus-daemon"))
        GTEST_SKIP() << "needs dbus-daemon (scripts/packages.list, group test)";
    Desktop d;
    ASSERT_TRUE(desktop_start(d, false)) << d.error;
    ts::TempDir ports("kelvane-ports");
    ASSERT_TRUE(ports.ok()) << ports.error;
    ts::Child prog;
    ASSERT_TRUE(start_alone(d, ports, prog, nullptr)) << prog.error;
    ASSERT_TRUE(ts::child_wait_stdout(prog, "No RADIO -1\n", 2 * ts::kAnswerMs))
        << ts::child_stdout(prog);
    const int64_t t0 = ts::now_ms();
    end(prog);
    // The end's own second, and no more than the bound the tests allow.
    EXPECT_LT(ts::now_ms() - t0, ts::kAnswerMs);
    const std::string err = ts::child_stderr(prog);
    EXPECT_NE(err.find("kelvane: no receiver answered; 'kelvane --demo' tries the panel"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("GLib"), std::string::npos) << err;
    EXPECT_EQ(err.find("otif"), std::string::npos) << err;
}

} // namespace
