// A private X server for GUI tests.
#ifndef KELVANE_TS_XVFB_H
#define KELVANE_TS_XVFB_H

#include "ts_child.h"

#include <string>
#include <utility>
#include <vector>

namespace ts {

struct Xvfb {
    Xvfb() = default;
    ~Xvfb(); // stops the server: SIGTERM, then SIGKILL after 3 s
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    Child proc;
    Child wm;          // the window manager, when KELVANE_TEST_WM asked for one
    int display = -1;  // N of :N
    std::string name;  // ":N"
    std::string error; // why xvfb_start failed, with the server's stderr
};

// Starts `Xvfb -noreset -displayfd <fd> -screen 0 <screen> -nolisten tcp`,
// which picks a free display itself, reads the display number back and waits
// until the server accepts a connection. screen is WxHxDEPTH.
//
// When the environment has KELVANE_TEST_WM (a command, e.g. "openbox"), that
// window manager is started on the server too, and xvfb_start returns once
// it manages the screen: users have one, and SDL behaves differently with it.
bool xvfb_start(Xvfb& x, int timeout_ms = 10000, const std::string& screen = "1024x768x24");

// The environment a program needs to show its window on this server:
// DISPLAY=:N, SDL_VIDEODRIVER=x11. Use as ChildLaunch::env.
std::vector<std::pair<std::string, std::string>> xvfb_env(const Xvfb& x);

// Stops the window manager and the server now (the destructor does it too).
// Returns how the server ended.
ExitStatus xvfb_stop(Xvfb& x);

} // namespace ts

#endif
