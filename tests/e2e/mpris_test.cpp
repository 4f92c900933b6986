// The desktop's media controls: the panel as an MPRIS player on a session
// bus of the test's own (dbus-daemon, ended by its pid), driven and read by
// Debian's playerctl and dbus-send, against the receiver simulator on a pty
// and the panel under its own Xvfb.
#include "e2e_session.h"

#include <X11/keysym.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using e2e::RadioState;

// A session bus for the test alone, whose address the panel and the
// clients take from the environment.
struct Bus {
    ts::Child daemon;
    std::string address;
};

::testing::AssertionResult start_bus(Bus& b) {
    ts::ChildLaunch l;
    l.argv = {"dbus-daemon", "--session", "--nofork", "--print-address=1"};
    if (!ts::child_start(b.daemon, l))
        return ::testing::AssertionFailure() << "dbus-daemon: " << b.daemon.error;
    if (!ts::child_wait_stdout(b.daemon, "\n", 10000))
        return ::testing::AssertionFailure() << "no address from dbus-daemon\n"
                                             << ts::child_stderr(b.daemon);
    const std::string out = ts::child_stdout(b.daemon);
    b.address = out.substr(0, out.find('\n'));
    setenv("DBUS_SESSION_BUS_ADDRESS", b.address.c_str(), 1);
    return ::testing::AssertionSuccess();
}

struct Salida {
    ts::ExitStatus end;
    std::string out, err;
    std::string show() const { return end.describe() + "\nout: " + out + "\nerr: " + err; }
};

Salida run(const std::vector<std::string>& argv) {
    Salida r;
    ts::Child c;
    ts::ChildLaunch l;
    l.argv = argv;
    if (!ts::child_start(c, l)) {
        r.err = c.error;
        return r;
    }
    r.end = ts::child_wait_exit(c, 10000);
    r.out = ts::child_stdout(c);
    r.err = ts::child_stderr(c);
    return r;
}

Salida playerctl(const std::vector<std::string>& args, const std::string& player = "kelvane") {
    std::vector<std::string> argv = {"playerctl", "-p", player};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

// Waits until what playerctl prints for args is want and a line feed.
::testing::AssertionResult wait_playerctl(const std::vector<std::string>& args,
                                          const std::string& want, int timeout_ms = 5000) {
    Salida last;
    if (ts::wait_until(
            [&] {
                last = playerctl(args);
                return last.out == want + "\n";
            },
            timeout_ms, 50))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "playerctl " << args[0] << ": wanted " << want << "\n"
                                         << last.show();
}

// The same for a number, which playerctl prints with all its digits.
::testing::AssertionResult wait_playerctl_number(const std::vector<std::string>& args, double want,
                                                 int timeout_ms = 5000) {
    Salida last;
    if (ts::wait_until(
            [&] {
                last = playerctl(args);
                char* end = nullptr;
                const double got = strtod(last.out.c_str(), &end);
                return end != last.out.c_str() && std::fabs(got - want) < 1e-6;
            },
            timeout_ms, 50))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "playerctl " << args[0] << ": wanted " << want << "\n"
                                         << last.show();
}

// The names on the bus, as its daemon lists them.
std::string bus_names() {
    return run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"})
        .out;
}

::testing::AssertionResult wait_name(const std::string& name, int timeout_ms = 10000) {
    const std::string quoted = "\"" + name + "\"";
    if (ts::wait_until([&] { return bus_names().find(quoted) != std::string::npos; }, timeout_ms,
                       50))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << " is not on the bus\n" << bus_names();
}

const char kList[] = "channel,mhz,name\r\n1,88.10,Uno\r\n5,104.30,\r\n3,92.50,\"Tres, FM\"\r\n";

// The receiver on channel 5 (104.3 MHz, no name) and the panel with the
// list, on the session bus.
::testing::AssertionResult start_panel(e2e::Session& s, const std::string& list,
                                       const std::vector<std::string>& extra = {}) {
    ::testing::AssertionResult r = e2e::start_receiver(s, {"--interval", "0.5"});
    if (!r)
        return r;
    std::vector<std::string> args = {"--stations", list};
    args.insert(args.end(), extra.begin(), extra.end());
    r = e2e::start_program(s, args, e2e::printed(s, "Radio found at com3"));
    if (!r)
        return r;
    return e2e::wait_boxes(s, RadioState{5, 1043, 8}, 5000, "mpris-start");
}

// Next and Previous step through the list as Up and Down do, the metadata
// following each settled change; Pause mutes until a volume key; Quit
// ends the normal way, muted.
TEST(mpris, NextPreviousPauseAndQuitDriveTheReceiver) {
    Bus bus;
    ASSERT_TRUE(start_bus(bus));
    ts::TempDir dir("kelvane-e2e-mpris");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string list = dir.file("stations.csv");
    ASSERT_TRUE(ts::write_file(list, kList));
    e2e::Session s;
    ASSERT_TRUE(start_panel(s, list));
    ASSERT_TRUE(wait_name("org.mpris.MediaPlayer2.kelvane"));
    ASSERT_TRUE(wait_playerctl({"metadata", "title"}, "104.3 MHz"));
    EXPECT_TRUE(wait_playerctl({"status"}, "Playing"));
    EXPECT_TRUE(wait_playerctl({"metadata", "xesam:album"}, "Kelvane"));
    // playerctl quotes an object path.
    EXPECT_TRUE(wait_playerctl({"metadata", "mpris:trackid"}, "'/org/kelvane/channel/5'"));
    const struct {
        const char* command;
        const char* line; // what the receiver hears
        const char* title;
        const char* channel;
        double mhz;
    } steps[] = {
        // clang-format off
        /* command    line        title        channel mhz */
        { "next",     "ncanal=1", "Uno",       "1",    88.1  }, // 104.3 wraps to 88.1
        { "next",     "ncanal=3", "Tres, FM",  "3",    92.5  },
        { "previous", "ncanal=1", "Uno",       "1",    88.1  },
        { "previous", "ncanal=5", "104.3 MHz", "5",    104.3 }, // wraps to 104.3
        // clang-format on
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        const size_t from = ts::child_stdout(s.sim).size();
        const Salida r = playerctl({step.command});
        EXPECT_EQ(r.end.describe(), "exit 0") << r.show();
        RadioState st;
        ASSERT_TRUE(e2e::wait_received(s, step.line, from, &st)) << e2e::transcript(s);
        ASSERT_TRUE(wait_playerctl({"metadata", "title"}, step.title));
        EXPECT_TRUE(wait_playerctl({"metadata", "kelvane:channel"}, step.channel));
        EXPECT_TRUE(wait_playerctl_number({"metadata", "kelvane:mhz"}, step.mhz));
    }
    // Pause and Stop mute; a volume key brings the sound, and Playing, back.
    for (const char* command : {"pause", "stop"}) {
        SCOPED_TRACE(command);
        const size_t from = ts::child_stdout(s.sim).size();
        const Salida r = playerctl({command});
        EXPECT_EQ(r.end.describe(), "exit 0") << r.show();
        RadioState st;
        ASSERT_TRUE(e2e::wait_received(s, "volume=0", from, &st)) << e2e::transcript(s);
        EXPECT_EQ(st.volume, 0);
        ASSERT_TRUE(wait_playerctl({"status"}, "Paused"));
        ASSERT_TRUE(ts::x_hold_key(s.xc, s.win, XK_equal, 30));
        ASSERT_TRUE(e2e::wait_received(s, "volume+", from, &st)) << e2e::transcript(s);
        ASSERT_TRUE(wait_playerctl({"status"}, "Playing"));
    }
    // The fixed properties a desktop's widget asks for.
    const struct {
        const char* interface;
        const char* property;
        const char* value; // as dbus-send prints it
    } fixed[] = {
        // clang-format off
        /* interface                       property         value */
        { "org.mpris.MediaPlayer2",        "Identity",      "string \"Kelvane\"" },
        { "org.mpris.MediaPlayer2",        "DesktopEntry",  "string \"kelvane\"" },
        { "org.mpris.MediaPlayer2",        "CanQuit",       "boolean true"       },
        { "org.mpris.MediaPlayer2",        "CanRaise",      "boolean true"       },
        { "org.mpris.MediaPlayer2",        "HasTrackList",  "boolean false"      },
        { "org.mpris.MediaPlayer2.Player", "CanSeek",       "boolean false"      },
        { "org.mpris.MediaPlayer2.Player", "CanPause",      "boolean true"       },
        { "org.mpris.MediaPlayer2.Player", "CanGoNext",     "boolean true"       },
        { "org.mpris.MediaPlayer2.Player", "CanGoPrevious", "boolean true"       },
        { "org.mpris.MediaPlayer2.Player", "CanControl",    "boolean true"       },
        // clang-format on
    };
    for (const auto& f : fixed) {
        SCOPED_TRACE(f.property);
        const Salida r =
            run({"dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.kelvane",
                 "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Get",
                 std::string("string:") + f.interface, std::string("string:") + f.property});
        EXPECT_NE(r.out.find(f.value), std::string::npos) << r.show();
    }
    // Raise answers, and the window is still there.
    const Salida raised =
        run({"dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.kelvane",
             "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Raise"});
    EXPECT_EQ(raised.end.describe(), "exit 0") << raised.show();
    EXPECT_TRUE(ts::x_window_viewable(s.xc, s.win));

    const size_t from = ts::child_stdout(s.sim).size();
    const Salida quit =
        run({"dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.kelvane",
             "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Quit"});
    EXPECT_EQ(quit.end.describe(), "exit 0") << quit.show();
    EXPECT_EQ(ts::child_wait_exit(s.prog, 8000).describe(), "exit 0") << e2e::transcript(s);
    RadioState st;
    ASSERT_TRUE(e2e::wait_received(s, "volume=0", from, &st)) << e2e::transcript(s);
    EXPECT_EQ(ts::child_stderr(s.prog), "");
}

// A client that follows the player sees a change made with the panel's
// keys, through PropertiesChanged.
TEST(mpris, AFollowingClientSeesTheKeys) {
    Bus bus;
    ASSERT_TRUE(start_bus(bus));
    ts::TempDir dir("kelvane-e2e-mpris");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string list = dir.file("stations.csv");
    ASSERT_TRUE(ts::write_file(list, kList));
    e2e::Session s;
    ASSERT_TRUE(start_panel(s, list));
    ASSERT_TRUE(wait_name("org.mpris.MediaPlayer2.kelvane"));
    ASSERT_TRUE(wait_playerctl({"metadata", "title"}, "104.3 MHz"));
    ts::Child title, status, pairs;
    ts::ChildLaunch l;
    // Each change told is a settled one: a channel with its own frequency.
    l.argv = {"playerctl",
              "-p",
              "kelvane",
              "--follow",
              "metadata",
              "--format",
              "{{kelvane:channel}} {{xesam:title}}"};
    ASSERT_TRUE(ts::child_start(pairs, l)) << pairs.error;
    l.argv = {"playerctl", "-p", "kelvane", "--follow", "metadata", "title"};
    ASSERT_TRUE(ts::child_start(title, l)) << title.error;
    l.argv = {"playerctl", "-p", "kelvane", "--follow", "status"};
    ASSERT_TRUE(ts::child_start(status, l)) << status.error;
    ASSERT_TRUE(ts::child_wait_stdout(title, "104.3 MHz\n", 5000)) << ts::child_stderr(title);
    ASSERT_TRUE(ts::child_wait_stdout(status, "Playing\n", 5000)) << ts::child_stderr(status);
    ASSERT_TRUE(ts::child_wait_stdout(pairs, "5 104.3 MHz\n", 5000)) << ts::child_stderr(pairs);
    const struct {
        ts::XKeySym key;
        const char* line;
        const char* title;
    } steps[] = {
        // clang-format off
        /* key     line        title */
        { XK_Up,   "ncanal=1", "Uno\n"       },
        { XK_Up,   "ncanal=3", "Tres, FM\n"  },
        { XK_Down, "ncanal=1", "Uno\n"       },
        { XK_Down, "ncanal=5", "104.3 MHz\n" }, // wraps to 104.3
        // clang-format on
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        const size_t from = ts::child_stdout(s.sim).size();
        const size_t seen = ts::child_stdout(title).size();
        ASSERT_TRUE(ts::x_hold_key(s.xc, s.win, step.key, 30));
        RadioState st;
        ASSERT_TRUE(e2e::wait_received(s, step.line, from, &st)) << e2e::transcript(s);
        ASSERT_TRUE(ts::child_wait_stdout(title, step.title, 5000, seen))
            << ts::child_stdout(title) << ts::child_stderr(title);
    }
    const std::string told = "5 104.3 MHz\n1 Uno\n3 Tres, FM\n1 Uno\n5 104.3 MHz\n";
    ASSERT_TRUE(ts::child_wait_stdout(pairs, told, 5000)) << ts::child_stdout(pairs);
    EXPECT_EQ(ts::child_stdout(pairs), told);
    // A mute from the bus, then the volume key, each seen by the follower.
    const size_t seen = ts::child_stdout(status).size();
    EXPECT_EQ(playerctl({"pause"}).end.describe(), "exit 0");
    ASSERT_TRUE(ts::child_wait_stdout(status, "Paused\n", 5000, seen)) << ts::child_stdout(status);
    ASSERT_TRUE(ts::x_hold_key(s.xc, s.win, XK_equal, 30));
    ASSERT_TRUE(ts::child_wait_stdout(status, "Playing\n", 5000, seen + 7))
        << ts::child_stdout(status);
    ASSERT_TRUE(e2e::escape_and_exit(s));
    EXPECT_EQ(ts::child_stderr(s.prog), "");
}

// With no bus at all the panel starts and ends as it always did, and says
// nothing about it.
TEST(mpris, WithoutABusThePanelSaysNothing) {
    ts::TempDir runtime("kelvane-e2e-runtime"); // a user folder with no bus socket
    ASSERT_TRUE(runtime.ok()) << runtime.error;
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + runtime.file("no-bus")).c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
    ts::TempDir dir("kelvane-e2e-mpris");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string list = dir.file("stations.csv");
    ASSERT_TRUE(ts::write_file(list, kList));
    e2e::Session s;
    ASSERT_TRUE(start_panel(s, list));
    const size_t from = ts::child_stdout(s.sim).size();
    ASSERT_TRUE(ts::x_hold_key(s.xc, s.win, XK_Up, 30));
    RadioState st;
    ASSERT_TRUE(e2e::wait_received(s, "ncanal=1", from, &st)) << e2e::transcript(s);
    ASSERT_TRUE(e2e::escape_and_exit(s));
    EXPECT_EQ(ts::child_stderr(s.prog), "");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A panel with --no-mpris leaves the name alone; the next takes it, and a
// panel after that takes the name with .instanceN, N its pid.
TEST(mpris, ASecondPanelTakesAnInstanceName) {
    Bus bus;
    ASSERT_TRUE(start_bus(bus));
    ts::TempDir dir("kelvane-e2e-mpris");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string list = dir.file("stations.csv");
    ASSERT_TRUE(ts::write_file(list, kList));
    e2e::Session off;
    ASSERT_TRUE(start_panel(off, list, {"--no-mpris"}));
    e2e::Session first;
    ASSERT_TRUE(start_panel(first, list));
    ASSERT_TRUE(wait_name("org.mpris.MediaPlayer2.kelvane"));
    e2e::Session second;
    ASSERT_TRUE(start_panel(second, list));
    const std::string instance = "kelvane.instance" + std::to_string(second.prog.pid);
    ASSERT_TRUE(wait_name("org.mpris.MediaPlayer2." + instance));
    // Each name is its own panel: Next on the second tunes only its receiver.
    const size_t from = ts::child_stdout(second.sim).size();
    const size_t first_from = ts::child_stdout(first.sim).size();
    EXPECT_EQ(playerctl({"next"}, instance).end.describe(), "exit 0");
    RadioState st;
    ASSERT_TRUE(e2e::wait_received(second, "ncanal=1", from, &st)) << e2e::transcript(second);
    EXPECT_TRUE(wait_playerctl({"metadata", "title"}, "104.3 MHz"));
    EXPECT_EQ(ts::child_stdout(first.sim).substr(first_from).find("<- ncanal"), std::string::npos);
    for (e2e::Session* s : {&second, &first, &off}) {
        ASSERT_TRUE(e2e::escape_and_exit(*s));
        EXPECT_EQ(ts::child_stderr(s->prog), "");
    }
    EXPECT_EQ(bus_names().find("org.mpris.MediaPlayer2.kelvane"), std::string::npos) << bus_names();
}

} // namespace
