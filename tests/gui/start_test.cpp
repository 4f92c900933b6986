// The start-up that must not hang: a display that never answers, a window
// manager that starts at the same moment as the panel, a request to end
// before any port is open, and the first click on a panel that another
// window had the focus from.
#include "gui_panel.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// After GoogleTest, whose own names Xlib's macros (None) would replace.
#include <X11/Xlib.h>

using gui::Panel;

namespace {

// An X server that takes the connection and never answers it: a socket
// that listens on 127.0.0.1 at an X display's port, and accepts nothing.
struct SilentServer {
    int fd = -1;
    int display = -1;
    ~SilentServer() {
        if (fd != -1)
            close(fd);
    }
};

bool silent_start(SilentServer& s) {
    for (int n = 150; n < 250 && s.display == -1; n++) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd == -1)
            return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(6000 + n));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 4) == 0) {
            s.fd = fd;
            s.display = n;
        } else {
            close(fd);
        }
    }
    return s.display != -1;
}

// Whether a client has connected (and waits for the server's answer).
bool silent_called(const SilentServer& s, int timeout_ms) {
    pollfd p{s.fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) == 1;
}

// scale_asked: the scale is given (GDK_SCALE), so that the first to ask the
// display is SDL's own start, not the question of the screen's scale.
bool start_on_silent(ts::Child& prog, const SilentServer& s, ts::TempDir& ports, bool scale_given) {
    ts::ChildLaunch launch;
    launch.argv = {ts::env("KELVANE_BIN")};
    launch.cwd = ts::env("KELVANE_STAGE");
    launch.env = {{"DISPLAY", "127.0.0.1:" + std::to_string(s.display)},
                  {"SDL_VIDEODRIVER", "x11"},
                  {"KELVANE_PORT_DIR", ports.path}};
    if (scale_given)
        launch.env.emplace_back("GDK_SCALE", "1");
    else
        launch.unset = {"GDK_SCALE"};
    return ts::child_start(prog, launch);
}

// Who asks the display first: the screen's scale, or SDL's start.
struct Asker {
    const char* name;
    bool scale_given;
};

class SilentDisplay : public ::testing::TestWithParam<Asker> {};

// How long a window that is never mapped holds the program: three starts
// again, three seconds each, then the last start's ten.
constexpr int kGiveUpMs = 3 * 3000 + 10000;

// The number of times what is in text.
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// The window that never appears is told, and the program ends with 1 a
// little after the limit.
TEST_P(SilentDisplay, AWindowThatNeverAppearsEndsItWithOne) {
    SilentServer s;
    ASSERT_TRUE(silent_start(s)) << "no X display port free on 127.0.0.1";
    ts::TempDir ports("kelvane-ports");
    ASSERT_TRUE(ports.ok()) << ports.error;
    ts::Child prog;
    const int64_t t0 = ts::now_ms();
    ASSERT_TRUE(start_on_silent(prog, s, ports, GetParam().scale_given)) << prog.error;
    EXPECT_EQ(ts::child_wait_exit(prog, 10000 + ts::kAnswerMs).describe(), "exit 1");
    const int64_t took = ts::now_ms() - t0;
    EXPECT_GE(took, 9500);
    EXPECT_EQ(ts::child_stderr(prog),
              "kelvane: cannot open the window: it has not appeared within 10 s\n");
}

// Before any port is open there is nothing to mute: SIGTERM, SIGINT and a
// hangup end the program there and then, as the system ends a program.
TEST_P(SilentDisplay, ARequestToEndEndsItAtOnce) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(sig));
        SilentServer s;
        ASSERT_TRUE(silent_start(s)) << "no X display port free on 127.0.0.1";
        ts::TempDir ports("kelvane-ports");
        ASSERT_TRUE(ports.ok()) << ports.error;
        ts::Child prog;
        ASSERT_TRUE(start_on_silent(prog, s, ports, GetParam().scale_given)) << prog.error;
        ASSERT_TRUE(silent_called(s, ts::kAnswerMs)) << "the program never asked the display";
        ASSERT_TRUE(ts::child_signal(prog, sig));
        const ts::ExitStatus st = ts::child_wait_exit(prog, 3000);
        EXPECT_EQ(st.signal, sig) << st.describe();
    }
}

INSTANTIATE_TEST_SUITE_P(Askers, SilentDisplay,
                         ::testing::Values(Asker{"TheScreensScale", false},
                                           Asker{"SdlsStart", true}),
                         [](const ::testing::TestParamInfo<Asker>& i) { return i.param.name; });

// KELVANE_TEST_WM as this test needs it, put back afterwards.
struct WindowManagerAsked {
    explicit WindowManagerAsked(const char* wm) {
        const char* was = getenv("KELVANE_TEST_WM");
        had = was != nullptr;
        if (had)
            before = was;
        if (wm != nullptr)
            setenv("KELVANE_TEST_WM", wm, 1);
        else
            unsetenv("KELVANE_TEST_WM");
    }
    ~WindowManagerAsked() {
        if (had)
            setenv("KELVANE_TEST_WM", before.c_str(), 1);
        else
            unsetenv("KELVANE_TEST_WM");
    }
    bool had = false;
    std::string before;
};

bool have_openbox() {
    ts::Child c;
    ts::ChildLaunch launch;
    launch.argv = {"sh", "-c", "command -v openbox >/dev/null"};
    return ts::child_start(c, launch) &&
           ts::child_wait_exit(c, ts::kAnswerMs).describe() == "exit 0";
}

// The viewable windows named name under w, the root window's frames and
// their clients included.
int viewable_named(Display* d, Window w, const std::string& name) {
    int n = 0;
    XWindowAttributes a{};
    char* got = nullptr;
    if (w != DefaultRootWindow(d) && XGetWindowAttributes(d, w, &a) != 0 &&
        a.map_state == IsViewable && XFetchName(d, w, &got) != 0 && got != nullptr) {
        n += name == got ? 1 : 0;
        XFree(got);
    }
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned k = 0;
    if (XQueryTree(d, w, &root, &parent, &kids, &k) == 0)
        return n;
    for (unsigned i = 0; i < k; i++)
        n += viewable_named(d, kids[i], name);
    if (kids != nullptr)
        XFree(kids);
    return n;
}

// A login's autostart: the window manager starts, and the panel 0 to 10 ms
// after it. Twenty times in a row, each start shows its window, one window
// and no more (none left behind by a start that began again).
TEST(StartUp, EachStartBesideAStartingWindowManagerShowsItsWindow) {
    if (!have_openbox())
        GTEST_SKIP() << "needs openbox (scripts/packages.list, group test)";
    int again = 0, most = 0;
    for (int i = 0; i < 20; i++) {
        const int delay_ms = i % 11;
        SCOPED_TRACE("start " + std::to_string(i + 1) + ", " + std::to_string(delay_ms) +
                     " ms after the window manager");
        WindowManagerAsked none(nullptr);
        ts::Xvfb x;
        ASSERT_TRUE(ts::xvfb_start(x)) << x.error;
        ts::TempDir ports("kelvane-ports");
        ASSERT_TRUE(ports.ok()) << ports.error;
        ts::Child wm, prog;
        ts::ChildLaunch launch;
        launch.argv = {"openbox"};
        launch.env = ts::xvfb_env(x);
        ASSERT_TRUE(ts::child_start(wm, launch)) << wm.error;
        // The moment the autostart gives the panel, not a wait for a state.
        ts::sleep_ms(delay_ms);
        launch.argv = {ts::env("KELVANE_BIN")};
        launch.cwd = ts::env("KELVANE_STAGE");
        launch.env.emplace_back("KELVANE_PORT_DIR", ports.path);
        ASSERT_TRUE(ts::child_start(prog, launch)) << prog.error;
        // The search of no ports ends at once; the loop is reached once the
        // window is up.
        ASSERT_TRUE(ts::child_wait_stdout(prog, "No RADIO -1\n", kGiveUpMs + ts::kAnswerMs))
            << ts::child_stdout(prog) << ts::child_stderr(prog);
        ts::XConn c;
        ASSERT_TRUE(ts::x_open(c, x.name)) << c.error;
        EXPECT_NE(ts::x_find_window(c, "Kelvane_sdl", ts::kAnswerMs), 0u) << c.error;
        EXPECT_EQ(viewable_named(c.dpy, DefaultRootWindow(c.dpy), "Kelvane_sdl"), 1);
        const int here = count_of(ts::child_stderr(prog), "starting again");
        again += here;
        most = here > most ? here : most;
        ASSERT_TRUE(ts::child_signal(prog, SIGTERM));
        EXPECT_EQ(ts::child_wait_exit(prog, ts::kAnswerMs).describe(), "exit 0")
            << ts::child_stderr(prog);
        ts::child_signal(wm, SIGTERM);
        ts::child_wait_exit(wm, 3000);
    }
    printf("windows shown: 20 of 20, after %d starts again in all, at most %d in one\n", again,
           most);
}

// The count of starts again comes from the program itself; any other value
// of its variable is told in one line, named, and the program goes on.
TEST(StartUp, ACountOfStartsThatIsNoneIsTold) {
    const struct {
        const char* value;
        const char* err;
    } cases[] = {
        {"2", ""},
        {"abc", "kelvane: KELVANE_RESTARTS: 'abc' is not a count of starts from 1 to 3; ignored\n"},
        {"4", "kelvane: KELVANE_RESTARTS: '4' is not a count of starts from 1 to 3; ignored\n"},
        {"", "kelvane: KELVANE_RESTARTS: '' is not a count of starts from 1 to 3; ignored\n"},
        {"1\n",
         "kelvane: KELVANE_RESTARTS: '1\\n' is not a count of starts from 1 to 3; ignored\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("KELVANE_RESTARTS=") + c.value);
        ts::Child prog;
        ts::ChildLaunch launch;
        launch.argv = {ts::env("KELVANE_BIN"), "--version"};
        launch.env = {{"KELVANE_RESTARTS", c.value}};
        ASSERT_TRUE(ts::child_start(prog, launch)) << prog.error;
        EXPECT_EQ(ts::child_wait_exit(prog, ts::kAnswerMs).describe(), "exit 0");
        EXPECT_EQ(ts::child_stderr(prog), c.err);
        EXPECT_EQ(ts::child_stdout(prog).rfind("kelvane ", 0), 0u) << ts::child_stdout(prog);
    }
}

// A window manager that takes every window's map and never maps it: SDL's
// wait for its window never ends. The program starts itself again three
// times, each told, then gives up as a window that never appears does, as
// the process its user started.
TEST(StartUp, AWindowNeverMappedIsTriedAgainThriceThenGivenUp) {
    WindowManagerAsked none(nullptr);
    ts::Xvfb x;
    ASSERT_TRUE(ts::xvfb_start(x)) << x.error;
    Display* wm = XOpenDisplay(x.name.c_str());
    ASSERT_NE(wm, nullptr) << "cannot connect to " << x.name;
    XSelectInput(wm, DefaultRootWindow(wm), SubstructureRedirectMask);
    XSync(wm, False);
    ts::TempDir ports("kelvane-ports");
    ASSERT_TRUE(ports.ok()) << ports.error;
    ts::Child prog;
    ts::ChildLaunch launch;
    launch.argv = {ts::env("KELVANE_BIN")};
    launch.cwd = ts::env("KELVANE_STAGE");
    launch.env = ts::xvfb_env(x);
    launch.env.emplace_back("KELVANE_PORT_DIR", ports.path);
    const int64_t t0 = ts::now_ms();
    ASSERT_TRUE(ts::child_start(prog, launch)) << prog.error;
    EXPECT_EQ(ts::child_wait_exit(prog, kGiveUpMs + ts::kAnswerMs).describe(), "exit 1")
        << ts::child_stdout(prog) << ts::child_stderr(prog);
    EXPECT_GE(ts::now_ms() - t0, kGiveUpMs - 3000);
    EXPECT_EQ(ts::child_stderr(prog),
              "kelvane: the window has not appeared within 3 s; starting again (1 of 3)\n"
              "kelvane: the window has not appeared within 3 s; starting again (2 of 3)\n"
              "kelvane: the window has not appeared within 3 s; starting again (3 of 3)\n"
              "kelvane: cannot open the window: it has not appeared within 10 s\n");
    // Each start began from the first line, and none of them opened a port.
    EXPECT_EQ(ts::child_stdout(prog), "SDL_Kelvane\nSDL_Kelvane\nSDL_Kelvane\nSDL_Kelvane\n");
    XCloseDisplay(wm);
}

// Whether the keyboard focus is on w or a window inside it.
bool focus_in(ts::XConn& c, ts::XWindow w) {
    Window f = 0;
    int revert = 0;
    XGetInputFocus(c.dpy, &f, &revert);
    while (f != 0 && f != PointerRoot && f != w) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned n = 0;
        if (XQueryTree(c.dpy, f, &root, &parent, &children, &n) == 0)
            return false;
        if (children != nullptr)
            XFree(children);
        f = parent == root ? 0 : parent;
    }
    return f == w;
}

// A user back from another program clicks > on the panel: the click that
// gives the window the focus sends its command, three times out of three.
TEST(FocusClick, TheClickThatFocusesCounts) {
    if (!have_openbox())
        GTEST_SKIP() << "needs openbox (scripts/packages.list, group test)";
    WindowManagerAsked openbox("openbox");
    Panel p;
    ASSERT_TRUE(gui::panel_start(p)) << p.error;
    // Another window, away from the panel, to take the focus.
    ts::Child other;
    ts::ChildLaunch launch;
    launch.argv = {"xmessage", "-geometry", "+600+500", "another program"};
    launch.env = ts::xvfb_env(p.x);
    ASSERT_TRUE(ts::child_start(other, launch)) << other.error;
    const ts::XWindow away = ts::x_find_window(p.xc, "xmessage", ts::kAnswerMs);
    ASSERT_NE(away, 0u) << p.xc.error;
    (void)gui::radio_quiet(p, 0);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE("click " + std::to_string(i + 1));
        // The focus moved away as Alt+Tab moves it: under sdl12-compat a
        // click on the other window did not always take the focus from the
        // panel, and the test is of the click on the panel.
        ASSERT_TRUE(ts::x_focus(p.xc, away)) << p.xc.error;
        ASSERT_TRUE(ts::wait_until([&] { return focus_in(p.xc, away); }, ts::kAnswerMs))
            << "the other window never took the focus";
        ASSERT_TRUE(gui::click(p, ts::kChannelUp)) << p.xc.error;
        std::string heard;
        EXPECT_TRUE(ts::pty_read_until(p.radio, "\n", ts::kAnswerMs, &heard))
            << heard << gui::panel_output(p);
        EXPECT_EQ(heard.rfind("ncanal=", 0), 0u) << heard;
    }
    ts::child_signal(other, SIGTERM);
    ts::child_wait_exit(other, 3000);
}

} // namespace
