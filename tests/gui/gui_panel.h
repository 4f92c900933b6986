// The real kelvane_sdl under a private Xvfb, talking to a receiver played by
// the test on a pseudo-terminal, and the checks its screenshots need.
#ifndef KELVANE_GUI_PANEL_H
#define KELVANE_GUI_PANEL_H

#include "testsupport.h"

#include <string>
#include <vector>

namespace gui {

// KELVANE_STAGE/name
std::string stage_file(const char* name);

// One running program with everything around it. The members are declared
// so that they go in the right order: the X connection, then the program,
// then the receiver, then the port folder, then the X server.
struct Panel {
    ts::Xvfb x;
    ts::TempDir dir{"kelvane-gui"};
    ts::TempDir data{"kelvane-gui-data"}; // the program's data folder (its station list)
    ts::Pty radio;
    ts::Child prog;
    ts::XConn xc;
    ts::XWindow win = 0;
    std::string error;                  // why panel_start failed, with the program's output
    std::string screen = "1024x768x24"; // the X server's, set before the start
    // More of the program's environment, set before the start.
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> launcher; // a command that runs the program, e.g. env ...
    std::string cwd;                   // where it runs; empty: the build folder, beside it
};

// Starts Xvfb, the receiver on com<port>, the program; answers the search
// and returns once the program has reopened the port for good and its
// window is up. Bounded: false with p.error after ~20 s at worst.
bool panel_start(Panel& p, int port = 1, const std::vector<std::string>& args = {});

// The same with the receiver p.radio opened by the caller: starts Xvfb and
// the program with args (and KELVANE_PORT_DIR=p.dir), answers the search and
// waits for the program to name the port it found as name.
bool panel_launch(Panel& p, const std::vector<std::string>& args, const std::string& name);

// Connects to the program's X server and finds its window as p.win, for a
// test that started the program itself. False with p.error.
bool panel_window(Panel& p);

// Clicks a button while no port is open: true once the program has said
// that the click's line went nowhere ("Error mandado Bytes 0").
bool click_lost(Panel& p, const ts::Button& b);

// The program's stdout and stderr, for failure messages.
std::string panel_output(const Panel& p);

// Clicks the middle of a button with the left mouse button.
bool click(Panel& p, const ts::Button& b, unsigned mouse_button = 1);

// The whole window with the pointer parked off it first, since Xvfb draws
// the pointer into what XGetImage returns.
bool shot(Panel& p, ts::Image* img);

// The whole screen (the root window), pointer parked off the panel first.
bool screen_shot(Panel& p, ts::Image* img);

// Where small appears pixel for pixel inside big; false when nowhere.
bool find_picture(const ts::Image& big, const ts::Image& small, int* at_x, int* at_y);

// Where the panel picture shows on a screenshot of the whole screen: pixel
// for pixel anywhere (the original SDL 1.2 centres it in full screen), or
// scaled up with its shape kept onto an otherwise black screen (sdl12-compat
// fills the screen with it). *mismatched gets how many of the panel's pixels
// the scaled picture gets wrong. False when the panel is not there whole.
bool find_panel(const ts::Image& screen, const ts::Image& panel, ts::Rect* where, int* mismatched);

// How many pixels of the box in img differ from the box showing text; -1
// when the text could not be rendered.
int box_diff(const ts::Image& img, ts::Rect box, const std::string& text);

// Polls screenshots until the box shows text or timeout_ms passes; the last
// screenshot goes to *last when given (for a failure picture).
bool wait_box(Panel& p, ts::Rect box, const std::string& text, int timeout_ms,
              ts::Image* last = nullptr);

// Finds the panel's window again, which a change of mode may have moved or
// replaced, until it is w x h or timeout_ms passes; p.win is the window
// found and *g its last geometry.
bool wait_window_size(Panel& p, int w, int h, int timeout_ms, ts::Geometry* g);

// Saves img as <name>.png in the test's working folder, for a failing test;
// returns the path.
std::string keep_shot(const ts::Image& img, const std::string& name);

// Everything the program writes to the receiver within ms; used to prove
// that an action wrote nothing.
std::string radio_quiet(Panel& p, int ms);

} // namespace gui

#endif
