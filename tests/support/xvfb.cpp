#include "ts_xvfb.h"

#include "ts_wait.h"

#include <X11/Xlib.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <unistd.h>

namespace ts {

namespace {

// Reads the display number Xvfb writes to -displayfd once it listens.
// -1 on timeout or when the server ends first.
int read_display(int fd, int64_t deadline) {
    std::string text;
    while (text.find('\n') == std::string::npos) {
        const int64_t left = deadline - now_ms();
        if (left <= 0)
            return -1;
        pollfd pfd{fd, POLLIN, 0};
        const int r = poll(&pfd, 1, int(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return -1;
        char buf[64];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        text.append(buf, size_t(n));
    }
    char* end = nullptr;
    const long d = strtol(text.c_str(), &end, 10);
    return end != text.c_str() && d >= 0 ? int(d) : -1;
}

// A window manager is at work once it lets a window of ours be mapped: it
// holds SubstructureRedirect on the root, so a map request waits for it.
// One made while it starts can be lost (openbox drops what came before its
// loop runs, and a program whose window it drops waits for ever), so each
// try gets its own window and a short time.
bool wm_maps_windows(const std::string& name, int64_t deadline) {
    deadline = std::min(deadline, now_ms() + 300);
    Display* d = XOpenDisplay(name.c_str());
    if (!d)
        return false;
    XWindowAttributes a;
    bool mapped = false;
    if (XGetWindowAttributes(d, DefaultRootWindow(d), &a) != 0 &&
        (a.all_event_masks & SubstructureRedirectMask) != 0) {
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 16, 16, 0, 0, 0);
        XSelectInput(d, w, StructureNotifyMask);
        XMapWindow(d, w);
        XFlush(d);
        while (!mapped && now_ms() < deadline) {
            while (!mapped && XPending(d) > 0) {
                XEvent e;
                XNextEvent(d, &e);
                mapped = e.type == MapNotify && e.xmap.window == w;
            }
            if (!mapped) {
                pollfd pfd{ConnectionNumber(d), POLLIN, 0};
                poll(&pfd, 1, 20);
            }
        }
        XDestroyWindow(d, w);
        XSync(d, False);
    }
    XCloseDisplay(d);
    return mapped;
}

// Starts the window manager KELVANE_TEST_WM names, if any, on x.
bool wm_start(Xvfb& x, int64_t deadline) {
    const char* command = getenv("KELVANE_TEST_WM");
    if (command == nullptr || *command == '\0')
        return true;
    ChildLaunch launch;
    std::istringstream words(command);
    for (std::string w; words >> w;)
        launch.argv.push_back(w);
    launch.env = {{"DISPLAY", x.name}};
    if (!child_start(x.wm, launch)) {
        x.error = "xvfb_start: window manager " + std::string(command) + ": " + x.wm.error;
        return false;
    }
    const bool up =
        wait_until([&] { return !child_running(x.wm) || wm_maps_windows(x.name, deadline); },
                   int(std::max<int64_t>(deadline - now_ms(), 0)), 20);
    if (!up || !child_running(x.wm)) {
        const std::string how =
            child_running(x.wm) ? "does not map windows" : child_wait_exit(x.wm, 0).describe();
        x.error = "xvfb_start: window manager " + std::string(command) + ": " + how +
                  "; its stderr:\n" + child_stderr(x.wm);
        return false;
    }
    return true;
}

} // namespace

Xvfb::~Xvfb() {
    xvfb_stop(*this);
}

bool xvfb_start(Xvfb& x, int timeout_ms, const std::string& screen) {
    const int64_t deadline = now_ms() + timeout_ms;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        x.error = std::string("xvfb_start: pipe2: ") + strerror(errno);
        return false;
    }
    ChildLaunch launch;
    launch.argv = {"Xvfb", "-noreset", "-displayfd", "3",  "-screen",
                   "0",    screen,     "-nolisten",  "tcp"};
    launch.pass_fd = fds[1];
    const bool started = child_start(x.proc, launch);
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        x.error = "xvfb_start: " + x.proc.error;
        return false;
    }
    x.display = read_display(fds[0], deadline);
    close(fds[0]);
    if (x.display < 0) {
        xvfb_stop(x);
        x.error = "xvfb_start: no display number from Xvfb; its stderr:\n" + child_stderr(x.proc);
        return false;
    }
    x.name = ":" + std::to_string(x.display);
    const bool up = wait_until(
        [&] {
            Display* d = XOpenDisplay(x.name.c_str());
            if (!d)
                return false;
            XCloseDisplay(d);
            return true;
        },
        int(std::max<int64_t>(deadline - now_ms(), 0)), 20);
    if (!up) {
        xvfb_stop(x);
        x.error = "xvfb_start: " + x.name + " accepts no connection; Xvfb's stderr:\n" +
                  child_stderr(x.proc);
        return false;
    }
    if (!wm_start(x, deadline)) {
        xvfb_stop(x);
        return false;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> xvfb_env(const Xvfb& x) {
    return {{"DISPLAY", x.name}, {"SDL_VIDEODRIVER", "x11"}};
}

ExitStatus xvfb_stop(Xvfb& x) {
    if (x.wm.pid > 0) {
        child_signal(x.wm, SIGTERM);
        child_wait_exit(x.wm, 3000);
    }
    if (x.proc.pid <= 0)
        return ExitStatus{};
    // SIGTERM lets the server remove its lock file and socket.
    child_signal(x.proc, SIGTERM);
    return child_wait_exit(x.proc, 3000);
}

} // namespace ts
