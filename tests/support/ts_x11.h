// Driving and watching a window through Xlib and XTest, as a user would.
//
// Under bare Xvfb there is no window manager: the functions here do the
// little of one's work the tests need (focus, WM_DELETE_WINDOW).
//
// Things measured on this setup that shape the helpers:
// - Key events reach a window only when it has the focus or the pointer is
//   over it; x_hold_key gives it the focus first.
// - Kelvane takes its input only every ~200 ms; a key acts on its key-down
//   event however short the tap, and one held ~300 ms (the default hold) is
//   also seen down by a look at the keyboard state.
// - Xvfb draws the pointer into its frame buffer: park it off the window
//   (x_park_pointer) before a screenshot.
//
// This header keeps the Xlib macros (None, Bool, Status ...) out of the test
// code: windows and keysyms are plain integers. Keysym names (XK_Escape,
// XK_f, ...) come from <X11/keysym.h>, which is only constants.
#ifndef KELVANE_TS_X11_H
#define KELVANE_TS_X11_H

#include "ts_image.h"

#include <X11/keysym.h>
#include <string>

struct _XDisplay; // NOLINT(bugprone-reserved-identifier): Xlib's own name
typedef struct _XDisplay Display;

namespace ts {

using XWindow = unsigned long; // an X Window id; 0 is none
using XKeySym = unsigned long; // an XK_... keysym

// A connection to the X server. X protocol errors (a window that has just
// gone, ...) and losing the server make calls fail instead of ending the
// test process as Xlib would.
struct XConn {
    XConn() = default;
    ~XConn();
    XConn(const XConn&) = delete;
    XConn& operator=(const XConn&) = delete;

    Display* dpy = nullptr;
    bool lost = false; // the server went away; every call fails from then on
    std::string error; // why the last call failed
    // The key last released and when (ts::now_ms), for the next press of it.
    unsigned long released_key = 0;
    int64_t released_at = 0;
};

// Connects to display_name (":N"), checking the server has XTest.
bool x_open(XConn& c, const std::string& display_name);

// The first viewable top-level window whose WM_NAME is exactly wm_name,
// polled until timeout_ms. 0 when none turned up.
XWindow x_find_window(XConn& c, const std::string& wm_name, int timeout_ms);

// True while w exists and is mapped.
bool x_window_viewable(XConn& c, XWindow w);

// Waits until w is destroyed or unmapped; true when it went in time.
bool x_wait_window_gone(XConn& c, XWindow w, int timeout_ms);

// Position of w's top-left corner in the root window, and its size.
struct Geometry {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};
bool x_geometry(XConn& c, XWindow w, Geometry* g);

// The width and height of a window or a pixmap (a window's icon, say).
bool x_drawable_size(XConn& c, unsigned long drawable, int* w, int* h);

// Whether w's _NET_WM_STATE, which the window manager keeps, holds the atom
// named state (_NET_WM_STATE_ABOVE, ...); false with c.error when it cannot
// be read. A window without the property holds nothing.
bool x_wm_state_has(XConn& c, XWindow w, const std::string& state, bool* has);

// Moves the pointer to (x, y) relative to w's top-left corner.
bool x_move_pointer(XConn& c, XWindow w, int x, int y);

// Moves the pointer to (x, y) of the root window, off the 388x138 window
// that sits at the top left of a bare Xvfb screen.
bool x_park_pointer(XConn& c, int root_x = 1000, int root_y = 700);

// Where the pointer is, in root window coordinates.
bool x_pointer(XConn& c, int* root_x, int* root_y);

// Presses or releases a mouse button where the pointer is (1 left, 2 middle,
// 3 right, 4/5 wheel up/down).
bool x_button(XConn& c, unsigned button, bool down);

// Moves to (x, y) of w, presses button, keeps it down hold_ms, releases.
// The wheel (4, 5) wants hold_ms = 0.
bool x_click(XConn& c, XWindow w, int x, int y, unsigned button = 1, int hold_ms = 50);

// Gives w the keyboard focus (XSetInputFocus; w must be mapped).
bool x_focus(XConn& c, XWindow w);

// Presses or releases the key of keysym wherever the focus is. A press of
// the key released last comes kTapGapMs after that release at the
// earliest, as a person's next tap does: SDL 2 (under sdl12-compat) takes a
// release and a press of the same key less than 2 ms apart for the key's
// own repeat, which an SDL 1.2 program never gets.
constexpr int kTapGapMs = 50;
bool x_key(XConn& c, XKeySym keysym, bool down);

// Focuses w, then holds the key of keysym down hold_ms and releases it.
bool x_hold_key(XConn& c, XWindow w, XKeySym keysym, int hold_ms = 300);

// Asks w to close the way a window manager's close button does: a
// WM_PROTOCOLS ClientMessage carrying WM_DELETE_WINDOW.
bool x_send_delete(XConn& c, XWindow w);

// The pixels of w (with its subwindows) as they are on the screen.
bool x_screenshot(XConn& c, XWindow w, Image* img);

} // namespace ts

#endif
