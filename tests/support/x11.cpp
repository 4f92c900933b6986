/*
 * Drives and inspects windows on an X server through Xlib and XTest. Requests that can fail
 * quietly go through one path: a guard checks the connection, the request is sent, a sync brings
 * its errors back, and a changed error count turns into a false result with a message in the
 * XConn. The error count belongs to the whole process, so calls running at the same time on
 * several connections would see each other's errors. x_open has to come first, because it installs
 * the handlers that do the counting and mark a connection lost. The pointer and key helpers build
 * on each other, down to single synthetic XTest events.
 */
#include "ts_x11.h"

#include "ts_wait.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <atomic>
#include <cstring>
#include <vector>

namespace ts {

namespace {

// Protocol errors are counted, not fatal: a test that looks at a window the
// program is destroying must fail with a message, not end the whole process.
std::atomic<unsigned long> g_errors{0};
std::atomic<int> g_last_error{0};

// Xlib calls this while it reads from the connection, so it may only record and must not send
// requests itself. Xlib ignores the return value.
int record_error(Display*, XErrorEvent* e) {
    g_errors++;
    g_last_error = e->error_code;
    return 0;
}

// Runs a request and tells whether the server answered it with an error.
template <typename F> bool checked(XConn& c, const char* what, F&& request) {
    // Errors arrive asynchronously, so a request's own result does not prove success. XSync waits
    // until the server has handled everything sent, and any error has been counted by then: with 3
    // errors before and 4 after, the call fails even if request returned true.
    const unsigned long before = g_errors;
    const bool ok = request();
    XSync(c.dpy, False);
    if (c.lost) {
        c.error = std::string(what) + " failed: the X server has gone";
        return false;
    }
    if (ok && g_errors == before)
        return true;
    char text[128] = "";
    // Without a protocol error the text stays empty and the message is just "XGetImage failed",
    // say, instead of quoting an older, unrelated error.
    if (g_errors != before)
        XGetErrorText(c.dpy, g_last_error, text, sizeof text);
    c.error = std::string(what) + " failed" + (text[0] ? std::string(": ") + text : "");
    return false;
}

// The server going away (Xvfb stopped before the XConn) must not end the
// test process either, which is what Xlib does by default.
int quiet_io_error(Display*) {
    // Returning is not enough by itself: Xlib then calls the display's exit handler, which x_open
    // replaces with connection_lost.
    return 0;
}

// conn is the XConn given to x_open, so that object must stay at its address while connected; it
// cannot be copied.
void connection_lost(Display*, void* conn) {
    static_cast<XConn*>(conn)->lost = true;
}

bool need(XConn& c) {
    if (c.dpy && !c.lost)
        return true;
    c.error = c.dpy ? "the X server has gone" : "no X connection (x_open first)";
    return false;
}

std::string wm_name(Display* d, Window w) {
    XTextProperty prop{};
    if (!XGetWMName(d, w, &prop) || !prop.value)
        return std::string();
    // Latin-1 or UTF-8: for the ASCII captions the tests look for the bytes
    // are the same either way.
    std::string name(reinterpret_cast<const char*>(prop.value), prop.nitems);
    XFree(prop.value);
    return name;
}

// Depth-first walk over all levels, not just the root's children, so that a window a window
// manager has put inside a frame is found too. The root itself never matches. A window that
// vanishes during the walk makes its queries return 0 and counts as no match.
Window search(Display* d, Window w, const std::string& name) {
    XWindowAttributes a{};
    if (w != DefaultRootWindow(d) && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable &&
        wm_name(d, w) == name)
        return w;
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i)
        found = search(d, kids[i], name);
    if (kids)
        XFree(kids);
    return found;
}

// Bits a colour mask keeps and where they start, to turn a pixel into 8 bits.
struct Channel {
    int shift = 0;
    int bits = 0;
};

// Splits a contiguous mask: 0xF800 gives shift 11 and bits 5. A zero mask has to return early,
// since the first loop would never meet a set bit.
Channel channel(unsigned long mask) {
    Channel ch;
    if (!mask)
        return ch;
    while (!(mask & 1)) {
        mask >>= 1;
        ch.shift++;
    }
    while (mask & 1) {
        mask >>= 1;
        ch.bits++;
    }
    return ch;
}

// Wider channels lose their low bits (10-bit 1023 becomes 255); narrower ones are stretched over
// the full range, so 5-bit 31 becomes 255 and 16 becomes 131. Zero bits would divide by zero
// below.
int to8(unsigned long pixel, Channel ch) {
    if (ch.bits == 0)
        return 0;
    const unsigned long v = (pixel >> ch.shift) & ((1UL << ch.bits) - 1);
    if (ch.bits >= 8)
        return int(v >> (ch.bits - 8));
    return int(v * 255 / ((1UL << ch.bits) - 1));
}

} // namespace

XConn::~XConn() {
    if (dpy)
        XCloseDisplay(dpy);
}

bool x_open(XConn& c, const std::string& display_name) {
    if (c.dpy) {
        XCloseDisplay(c.dpy);
        c.dpy = nullptr;
    }
    // These two handlers are process-wide and are set before connecting; the exit handler further
    // down belongs to one display and needs it open.
    XSetErrorHandler(record_error);
    XSetIOErrorHandler(quiet_io_error);
    c.lost = false;
    c.dpy = XOpenDisplay(display_name.c_str());
    if (!c.dpy) {
        c.error = "cannot connect to X display " + display_name;
        return false;
    }
    XSetIOErrorExitHandler(c.dpy, connection_lost, &c);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(c.dpy, &event, &error, &major, &minor)) {
        c.error = "X display " + display_name + " has no XTest extension";
        XCloseDisplay(c.dpy);
        c.dpy = nullptr;
        return false;
    }
    return true;
}

XWindow x_find_window(XConn& c, const std::string& name, int timeout_ms) {
    if (!need(c))
        return 0;
    Window found = 0;
    // The result of the wait is not used: it is also true when the connection is lost, so only
    // found tells success.
    wait_until(
        [&] {
            found = search(c.dpy, DefaultRootWindow(c.dpy), name);
            return found != 0 || c.lost;
        },
        timeout_ms, 20);
    if (!found)
        c.error = "no viewable window named \"" + name + "\"";
    XSync(c.dpy, False);
    return found;
}

// A destroyed window makes the request fail and gives false, as does a lost connection.
bool x_window_viewable(XConn& c, XWindow w) {
    if (!need(c))
        return false;
    XWindowAttributes a{};
    const unsigned long before = g_errors;
    const bool ok = XGetWindowAttributes(c.dpy, w, &a) != 0;
    XSync(c.dpy, False);
    return ok && !c.lost && g_errors == before && a.map_state == IsViewable;
}

bool x_wait_window_gone(XConn& c, XWindow w, int timeout_ms) {
    if (wait_until([&] { return !x_window_viewable(c, w); }, timeout_ms, 20))
        return true;
    c.error = "the window is still there";
    return false;
}

bool x_geometry(XConn& c, XWindow w, Geometry* g) {
    if (!need(c))
        return false;
    XWindowAttributes a{};
    int x = 0, y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame, so the window's origin is translated to root coordinates instead.
    const bool ok = checked(c, "x_geometry", [&] {
        return XGetWindowAttributes(c.dpy, w, &a) &&
               XTranslateCoordinates(c.dpy, w, DefaultRootWindow(c.dpy), 0, 0, &x, &y, &child);
    });
    if (ok && g)
        *g = Geometry{x, y, a.width, a.height};
    return ok;
}

bool x_drawable_size(XConn& c, unsigned long drawable, int* w, int* h) {
    if (!need(c))
        return false;
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    // XGetGeometry accepts pixmaps as well, which XGetWindowAttributes does not. On failure w and
    // h are left alone.
    const bool ok = checked(c, "x_drawable_size", [&] {
        return XGetGeometry(c.dpy, drawable, &root, &x, &y, &width, &height, &border, &depth);
    });
    if (ok) {
        *w = static_cast<int>(width);
        *h = static_cast<int>(height);
    }
    return ok;
}

bool x_wm_state_has(XConn& c, XWindow w, const std::string& state, bool* has) {
    *has = false;
    if (!need(c))
        return false;
    const Atom prop = XInternAtom(c.dpy, "_NET_WM_STATE", False);
    const Atom want = XInternAtom(c.dpy, state.c_str(), False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most the first 64 atoms are looked at. A missing
    // property is still a success, with type None, and leaves has false.
    const bool ok = checked(c, "x_wm_state_has", [&] {
        return XGetWindowProperty(c.dpy, w, prop, 0, 64, False, XA_ATOM, &type, &format, &n, &rest,
                                  &data) == Success;
    });
    if (ok && type == XA_ATOM && format == 32 && data != nullptr) {
        // Xlib hands out format 32 data as an array of longs, even where a long has 64 bits, so it
        // can be read as Atoms directly.
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < n; i++)
            *has = *has || atoms[i] == want;
    }
    if (data != nullptr)
        XFree(data);
    return ok;
}

bool x_move_pointer(XConn& c, XWindow w, int x, int y) {
    Geometry g;
    if (!x_geometry(c, w, &g))
        return false;
    // The position is asked for anew on each move, so a window that has moved is still hit: at
    // (10, 20), the point (5, 5) becomes (15, 25). The last argument is a delay in milliseconds;
    // CurrentTime is 0, so there is none.
    return checked(c, "XTestFakeMotionEvent", [&] {
        return XTestFakeMotionEvent(c.dpy, DefaultScreen(c.dpy), g.x + x, g.y + y, CurrentTime);
    });
}

bool x_park_pointer(XConn& c, int root_x, int root_y) {
    if (!need(c))
        return false;
    return checked(c, "XTestFakeMotionEvent", [&] {
        return XTestFakeMotionEvent(c.dpy, DefaultScreen(c.dpy), root_x, root_y, CurrentTime);
    });
}

bool x_pointer(XConn& c, int* root_x, int* root_y) {
    if (!need(c))
        return false;
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned mask = 0;
    return checked(c, "XQueryPointer", [&] {
        return XQueryPointer(c.dpy, DefaultRootWindow(c.dpy), &root, &child, root_x, root_y, &wx,
                             &wy, &mask) != 0;
    });
}

bool x_button(XConn& c, unsigned button, bool down) {
    if (!need(c))
        return false;
    return checked(c, "XTestFakeButtonEvent", [&] {
        return XTestFakeButtonEvent(c.dpy, button, down ? True : False, CurrentTime);
    });
}

bool x_click(XConn& c, XWindow w, int x, int y, unsigned button, int hold_ms) {
    if (!x_move_pointer(c, w, x, y) || !x_button(c, button, true))
        return false;
    // The press was synced, so the server has handled it before the hold time starts.
    sleep_ms(hold_ms);
    return x_button(c, button, false);
}

bool x_focus(XConn& c, XWindow w) {
    if (!need(c))
        return false;
    // The server refuses the focus with an error when w is not viewable. If w goes away later, the
    // focus reverts to whatever window is under the pointer.
    return checked(c, "XSetInputFocus",
                   [&] { return XSetInputFocus(c.dpy, w, RevertToPointerRoot, CurrentTime); });
}

bool x_key(XConn& c, XKeySym keysym, bool down) {
    if (!need(c))
        return false;
    // Only the key itself is sent, no modifiers: a keysym that needs Shift acts as its unshifted
    // key unless the caller holds Shift.
    const KeyCode code = XKeysymToKeycode(c.dpy, keysym);
    if (code == 0) {
        c.error = std::string("no key for keysym ") + std::to_string(keysym);
        return false;
    }
    // A release 20 ms ago makes this press wait another 30 ms. Other keys and releases go out at
    // once.
    if (down && keysym == c.released_key) {
        const int64_t since = now_ms() - c.released_at;
        if (since < kTapGapMs)
            sleep_ms(static_cast<int>(kTapGapMs - since));
    }
    const bool ok = checked(c, "XTestFakeKeyEvent", [&] {
        return XTestFakeKeyEvent(c.dpy, code, down ? True : False, CurrentTime);
    });
    // Noted after the sync, so the gap is counted from when the server had already handled the
    // release. A failed release leaves the old record.
    if (ok && !down) {
        c.released_key = keysym;
        c.released_at = now_ms();
    }
    return ok;
}

bool x_hold_key(XConn& c, XWindow w, XKeySym keysym, int hold_ms) {
    if (!x_focus(c, w) || !x_key(c, keysym, true))
        return false;
    sleep_ms(hold_ms);
    return x_key(c, keysym, false);
}

bool x_send_delete(XConn& c, XWindow w) {
    if (!need(c))
        return false;
    const Atom protocols = XInternAtom(c.dpy, "WM_PROTOCOLS", False);
    const Atom del = XInternAtom(c.dpy, "WM_DELETE_WINDOW", False);
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = protocols;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(del);
    ev.xclient.data.l[1] = CurrentTime;
    // With NoEventMask the event goes to the client that created w. Success means it was sent, not
    // that the window closed; x_wait_window_gone tells that.
    return checked(c, "XSendEvent WM_DELETE_WINDOW",
                   [&] { return XSendEvent(c.dpy, w, False, NoEventMask, &ev) != 0; });
}

bool x_screenshot(XConn& c, XWindow w, Image* img) {
    if (!need(c))
        return false;
    XWindowAttributes a{};
    if (!checked(c, "XGetWindowAttributes", [&] { return XGetWindowAttributes(c.dpy, w, &a); }))
        return false;
    // XGetImage on an unmapped window is a protocol error; checking first gives a clearer message.
    if (a.map_state != IsViewable) {
        c.error = "x_screenshot: the window is not viewable";
        return false;
    }
    XImage* xi = nullptr;
    if (!checked(c, "XGetImage", [&] {
            xi = XGetImage(c.dpy, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes,
                           ZPixmap);
            return xi != nullptr;
        })) {
        // An image can have arrived although an error was counted, so it still needs freeing.
        if (xi)
            XDestroyImage(xi);
        return false;
    }
    // The masks come from the window's own visual, so the conversion does not depend on a fixed
    // pixel layout.
    const Channel r = channel(a.visual->red_mask);
    const Channel g = channel(a.visual->green_mask);
    const Channel b = channel(a.visual->blue_mask);
    Image out = image_make(a.width, a.height);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(xi, x, y);
            // Rows follow each other without padding: in a window 388 wide, pixel (5, 2) lands at
            // index 781.
            out.rgb[size_t(y) * size_t(a.width) + size_t(x)] = rgb(to8(p, r), to8(p, g), to8(p, b));
        }
    XDestroyImage(xi);
    if (img)
        *img = std::move(out);
    return true;
}

} // namespace ts
