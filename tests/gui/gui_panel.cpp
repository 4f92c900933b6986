#include "gui_panel.h"

#include <X11/Xlib.h>
#include <algorithm>
#include <cstdlib>

namespace gui {

std::string stage_file(const char* name) {
    return ts::env("KELVANE_STAGE") + "/" + name;
}

std::string panel_output(const Panel& p) {
    return "--- program stdout:\n" + ts::child_stdout(p.prog) + "--- program stderr:\n" +
           ts::child_stderr(p.prog);
}

static bool fail(Panel& p, const std::string& what) {
    p.error = what + "\n" + panel_output(p);
    return false;
}

bool panel_start(Panel& p, int port, const std::vector<std::string>& args) {
    if (!p.dir.ok())
        return fail(p, "temp folder: " + p.dir.error);
    if (!ts::pty_open(p.radio, p.dir.path, port))
        return fail(p, "pty: " + p.radio.error);
    return panel_launch(p, args, "com" + std::to_string(port));
}

bool panel_launch(Panel& p, const std::vector<std::string>& args, const std::string& name) {
    if (ts::env("KELVANE_BIN").empty() || ts::env("KELVANE_STAGE").empty())
        return fail(p, "KELVANE_BIN and KELVANE_STAGE must be set (run through ctest)");
    if (!p.dir.ok())
        return fail(p, "temp folder: " + p.dir.error);
    if (!ts::xvfb_start(p.x, 10000, p.screen))
        return fail(p, p.x.error);

    ts::ChildLaunch launch;
    launch.argv = p.launcher;
    launch.argv.push_back(ts::env("KELVANE_BIN"));
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.cwd = p.cwd.empty() ? ts::env("KELVANE_STAGE") : p.cwd;
    launch.env = ts::xvfb_env(p.x);
    launch.env.push_back({"KELVANE_PORT_DIR", p.dir.path});
    launch.env.push_back({"XDG_DATA_HOME", p.data.path});
    launch.env.push_back({"XDG_STATE_HOME", p.data.path});
    launch.env.insert(launch.env.end(), p.env.begin(), p.env.end());
    if (!ts::child_start(p.prog, launch))
        return fail(p, "cannot run the program: " + p.prog.error);

    // The search opens the port, waits a second, clears the line and asks;
    // the answer has to come within its ten 200 ms polls.
    if (!ts::pty_read_until(p.radio, "RADIO1=\n", 8000))
        return fail(p, "the program never asked RADIO1=");
    if (!ts::pty_write(p.radio, "OK\r\n"))
        return fail(p, "cannot answer OK: " + p.radio.error);
    const std::string found = "Radio found at " + name + "\n";
    if (!ts::child_wait_stdout(p.prog, found, ts::kAnswerMs))
        return fail(p, "no \"" + found + "\"");
    // The port is closed after the search and opened again for the session.
    const size_t after = ts::child_stdout(p.prog).find(found) + found.size();
    if (!ts::child_wait_stdout(p.prog, "YES-- " + name + " \n", ts::kAnswerMs, after))
        return fail(p, "the port was not reopened after the search");

    return panel_window(p);
}

bool panel_window(Panel& p) {
    if (!ts::x_open(p.xc, p.x.name))
        return fail(p, p.xc.error);
    p.win = ts::x_find_window(p.xc, ts::kPanelCaption, 5000);
    if (p.win == 0)
        return fail(p, p.xc.error);
    return true;
}

bool wait_window_size(Panel& p, int w, int h, int timeout_ms, ts::Geometry* g) {
    *g = ts::Geometry{};
    return ts::wait_until(
        [&] {
            p.win = ts::x_find_window(p.xc, ts::kPanelCaption, 0);
            return p.win != 0 && ts::x_geometry(p.xc, p.win, g) && g->w == w && g->h == h;
        },
        timeout_ms, 100);
}

bool click_lost(Panel& p, const ts::Button& b) {
    const size_t before = ts::child_stdout(p.prog).size();
    if (!click(p, b))
        return fail(p, "click: " + p.xc.error);
    // A bound for a loaded machine, not a pace: the error comes as soon as
    // the click is handled.
    if (!ts::child_wait_stdout(p.prog, "Error mandado Bytes 0   \n", 10000, before))
        return fail(p, std::string("no write error after a click on ") + b.caption);
    return true;
}

bool click(Panel& p, const ts::Button& b, unsigned mouse_button) {
    return ts::x_click(p.xc, p.win, b.x + b.w / 2, b.y + b.h / 2, mouse_button,
                       mouse_button >= 4 ? 0 : 50);
}

bool shot(Panel& p, ts::Image* img) {
    // Give the server a moment to draw the moved pointer away.
    if (!ts::x_park_pointer(p.xc))
        return false;
    ts::sleep_ms(20);
    return ts::x_screenshot(p.xc, p.win, img);
}

bool screen_shot(Panel& p, ts::Image* img) {
    // The bottom-right corner is away from both the window and a full
    // screen panel, which SDL centres.
    if (!ts::x_park_pointer(p.xc, 1023, 767))
        return false;
    ts::sleep_ms(20);
    return ts::x_screenshot(p.xc, DefaultRootWindow(p.xc.dpy), img);
}

bool find_picture(const ts::Image& big, const ts::Image& small, int* at_x, int* at_y) {
    for (int y = 0; y + small.h <= big.h; y++)
        for (int x = 0; x + small.w <= big.w; x++) {
            bool same = true;
            for (int sy = 0; same && sy < small.h; sy++)
                for (int sx = 0; same && sx < small.w; sx++)
                    same = ts::image_pixel(big, x + sx, y + sy) == ts::image_pixel(small, sx, sy);
            if (same) {
                *at_x = x;
                *at_y = y;
                return true;
            }
        }
    return false;
}

bool find_panel(const ts::Image& screen, const ts::Image& panel, ts::Rect* where, int* mismatched) {
    *mismatched = 0;
    int x = 0, y = 0;
    if (find_picture(screen, panel, &x, &y)) {
        *where = {x, y, panel.w, panel.h};
        return true;
    }
    // The lit part of the screen, above the corner where screen_shot parks
    // the pointer.
    const ts::Rect r =
        ts::image_ink_bounds(screen, {0, 0, screen.w, screen.h - 32}, ts::rgb(0, 0, 0));
    *where = r;
    if (r.w <= panel.w || r.h <= panel.h)
        return false;
    // Scaled alike both ways, give or take the rounding of each side.
    if (std::abs(r.h * panel.w - r.w * panel.h) > 2 * std::max(panel.w, panel.h))
        return false;
    // Each panel pixel against the screen pixel at the middle of where it
    // went; a smoothing scaler blends the edges a little.
    for (int py = 0; py < panel.h; py++)
        for (int px = 0; px < panel.w; px++) {
            const int sx = r.x + (2 * px + 1) * r.w / (2 * panel.w);
            const int sy = r.y + (2 * py + 1) * r.h / (2 * panel.h);
            if (!ts::same_colour(ts::image_pixel(screen, sx, sy), ts::image_pixel(panel, px, py),
                                 64))
                ++*mismatched;
        }
    return *mismatched * 100 <= panel.w * panel.h * 3;
}

int box_diff(const ts::Image& img, ts::Rect box, const std::string& text) {
    ts::Image want;
    if (!ts::box_picture(stage_file("seta.ttf"), text, box.w, box.h, &want))
        return -1;
    return ts::image_diff_count_at(img, box, want, 0, 0);
}

bool wait_box(Panel& p, ts::Rect box, const std::string& text, int timeout_ms, ts::Image* last) {
    ts::Image img;
    const bool ok = ts::wait_until([&] { return shot(p, &img) && box_diff(img, box, text) == 0; },
                                   timeout_ms, 100);
    if (last != nullptr)
        *last = std::move(img);
    return ok;
}

std::string keep_shot(const ts::Image& img, const std::string& name) {
    std::string path = name + ".png";
    ts::image_save_png(img, path);
    return path;
}

std::string radio_quiet(Panel& p, int ms) {
    return ts::pty_read_for(p.radio, ms);
}

} // namespace gui
