// The program as a desktop sees it: the size it takes from the screen
// (GDK_SCALE, the X resource Xft.dpi that xrdb sets) when neither the
// command line nor the settings file gives one; the port from the settings
// file; and the window's class and icon, whatever the program's file is
// called.
#include "gui_panel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

using gui::Panel;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// Makes dir the XDG_CONFIG_HOME of a settings file with this content.
bool WriteSettings(const ts::TempDir& dir, const std::string& content, std::string* err) {
    if (mkdir(dir.file("kelvane").c_str(), 0755) != 0 && errno != EEXIST) {
        *err = dir.file("kelvane") + ": " + strerror(errno);
        return false;
    }
    if (!ts::write_file(dir.file("kelvane/kelvane.conf"), content)) {
        *err = "cannot write the settings file";
        return false;
    }
    return true;
}

// Runs a tool on the X server to its end; false with its output in *err
// when it fails.
bool RunTool(const ts::Xvfb& x, const std::vector<std::string>& argv, std::string* out,
             std::string* err) {
    ts::ChildLaunch launch;
    launch.argv = argv;
    launch.env = {{"DISPLAY", x.name}};
    ts::Child tool;
    if (!ts::child_start(tool, launch)) {
        *err = argv[0] + ": " + tool.error;
        return false;
    }
    const ts::ExitStatus st = ts::child_wait_exit(tool, 10000);
    *out = ts::child_stdout(tool);
    if (st.describe() != "exit 0") {
        *err = argv[0] + ": " + st.describe() + ": " + ts::child_stderr(tool);
        return false;
    }
    return true;
}

// The program on a server of its own, with no receiver: what the window
// looks like is all these tests want.
struct Desktop {
    ts::Xvfb x;
    ts::TempDir dir{"kelvane-desktop"}; // settings folder and an empty port folder
    ts::Child prog;
    ts::XConn xc;
    ts::XWindow win = 0;
    std::string error;

    std::string output() const {
        return "--- program stdout:\n" + ts::child_stdout(prog) + "--- program stderr:\n" +
               ts::child_stderr(prog);
    }
};

// Starts the server and loads resources (xrdb's input) into it when given.
bool StartServer(Desktop& d, const char* resources) {
    if (!d.dir.ok()) {
        d.error = d.dir.error;
        return false;
    }
    // Room for the panel at 4.
    if (!ts::xvfb_start(d.x, 10000, "2048x1024x24")) {
        d.error = d.x.error;
        return false;
    }
    if (resources == nullptr)
        return true;
    // The server keeps RESOURCE_MANAGER after xrdb ends because it runs with
    // -noreset.
    const std::string file = d.dir.file("resources");
    std::string out;
    if (!ts::write_file(file, resources)) {
        d.error = "cannot write " + file;
        return false;
    }
    return RunTool(d.x, {"xrdb", "-nocpp", "-load", file}, &out, &d.error);
}

// Starts the program (argv, from folder cwd) and waits for its window.
bool StartProgram(Desktop& d, const std::vector<std::string>& argv, const std::string& cwd,
                  const Env& env, const std::vector<std::string>& unset = {}) {
    ts::ChildLaunch launch;
    launch.argv = argv;
    launch.cwd = cwd;
    launch.env = ts::xvfb_env(d.x);
    launch.env.push_back({"XDG_CONFIG_HOME", d.dir.path});
    launch.env.push_back({"KELVANE_PORT_DIR", d.dir.path});
    launch.env.insert(launch.env.end(), env.begin(), env.end());
    launch.unset = unset;
    if (!ts::child_start(d.prog, launch)) {
        d.error = "cannot run the program: " + d.prog.error;
        return false;
    }
    if (!ts::x_open(d.xc, d.x.name)) {
        d.error = d.xc.error;
        return false;
    }
    d.win = ts::x_find_window(d.xc, ts::kPanelCaption, 5000);
    if (d.win == 0) {
        d.error = d.xc.error + "\n" + d.output();
        return false;
    }
    return true;
}

// Standard error without the search's pointer to the demo at its end: these
// runs have no receiver, and a close while the search still runs ends the
// program before the search has found nothing.
std::string LessHint(const std::string& err) {
    const std::string hint = ts::kDemoHint;
    if (err.size() >= hint.size() && err.compare(err.size() - hint.size(), hint.size(), hint) == 0)
        return err.substr(0, err.size() - hint.size());
    return err;
}

// Closes the window as a user would; the program must end well.
void Close(Desktop& d) {
    ASSERT_TRUE(ts::x_send_delete(d.xc, d.win)) << d.xc.error;
    EXPECT_EQ(ts::child_wait_exit(d.prog, 5000).describe(), "exit 0") << d.output();
}

struct ScaleCase {
    const char* name;
    const char* resources; // xrdb's input, or nullptr for none
    const char* gdk_scale; // nullptr: unset
    const char* settings;  // the settings file, or nullptr for none
    std::vector<std::string> args;
    int scale;
};

class ScreenScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScreenScale, TheWindowIsThePanelTimesTheScale) {
    const ScaleCase& c = GetParam();
    Desktop d;
    ASSERT_TRUE(StartServer(d, c.resources)) << d.error;
    if (c.settings != nullptr) {
        ASSERT_TRUE(WriteSettings(d.dir, c.settings, &d.error)) << d.error;
    }
    Env env;
    std::vector<std::string> unset;
    if (c.gdk_scale != nullptr)
        env.push_back({"GDK_SCALE", c.gdk_scale});
    else
        unset.push_back("GDK_SCALE");
    std::vector<std::string> argv = {ts::env("KELVANE_BIN")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(StartProgram(d, argv, ts::env("KELVANE_STAGE"), env, unset)) << d.error;

    ts::Geometry g;
    ASSERT_TRUE(ts::x_geometry(d.xc, d.win, &g)) << d.xc.error;
    EXPECT_EQ(g.w, ts::kPanelW * c.scale);
    EXPECT_EQ(g.h, ts::kPanelH * c.scale);
    Close(d);
    EXPECT_EQ(LessHint(ts::child_stderr(d.prog)), "");
}

const char kDesktopResources[] = "Xft.antialias: 1\n"
                                 "Xft.dpi:\t144\n"
                                 "XTerm*background: grey\n";

// clang-format off
const ScaleCase kScaleCases[] = {
    /* name                      resources          GDK_SCALE  settings       args         scale */
    { "NothingSaid",             nullptr,           nullptr,   nullptr,       {},          1 },
    { "Dpi96",                   "Xft.dpi: 96\n",   nullptr,   nullptr,       {},          1 },
    { "Dpi144AmongOthers",       kDesktopResources, nullptr,   nullptr,       {},          2 },
    { "Dpi192",                  "Xft.dpi: 192\n",  nullptr,   nullptr,       {},          2 },
    { "GdkScale2",               nullptr,           "2",       nullptr,       {},          2 },
    { "GdkScale1BeatsDpi192",    "Xft.dpi: 192\n",  "1",       nullptr,       {},          1 },
    { "GdkScale3BeatsDpi96",     "Xft.dpi: 96\n",   "3",       nullptr,       {},          3 },
    { "GdkScale5IsNoScale",      "Xft.dpi: 144\n",  "5",       nullptr,       {},          2 },
    { "TheFileBeatsTheScreen",   "Xft.dpi: 192\n",  "2",       "scale = 3\n", {},          3 },
    { "TheOptionBeatsTheFile",   "Xft.dpi: 192\n",  nullptr,   "scale = 3\n", {"-s", "1"}, 1 },
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Gui, ScreenScale, ::testing::ValuesIn(kScaleCases),
                         [](const ::testing::TestParamInfo<ScaleCase>& i) { return i.param.name; });

std::string BaseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The port named in the settings file is the one device searched, as with
// --port; a --port of the command line wins over it.
TEST(SettingsPort, TheFilesPortIsUsedUnlessTheCommandLineNamesOne) {
    struct Case {
        const char* name;
        bool in_file; // the device is named in the file, else on the command line
    };
    for (const Case& c : {Case{"from the file", true}, Case{"from the command line", false}}) {
        SCOPED_TRACE(c.name);
        Panel p;
        ts::TempDir config("kelvane-config");
        ASSERT_TRUE(p.dir.ok() && config.ok());
        ts::Pty decoy; // where KELVANE_PORT_DIR leads: never asked
        ASSERT_TRUE(ts::pty_open(decoy, p.dir.path, 1)) << decoy.error;
        ASSERT_TRUE(ts::pty_open(p.radio)) << p.radio.error;
        const std::string dev = p.radio.slave_path;
        std::string err;
        ASSERT_TRUE(WriteSettings(
            config, "port = " + (c.in_file ? dev : std::string("/dev/kelvane-not-here")) + "\n",
            &err))
            << err;
        p.env = {{"XDG_CONFIG_HOME", config.path}};
        const std::vector<std::string> args =
            c.in_file ? std::vector<std::string>{} : std::vector<std::string>{"--port", dev};
        ASSERT_TRUE(gui::panel_launch(p, args, dev)) << p.error;

        ts::Image img;
        EXPECT_TRUE(gui::wait_box(p, ts::kPortBox, BaseName(dev), 3000, &img))
            << gui::keep_shot(img, "settings-port") << "\n"
            << gui::panel_output(p);
        ASSERT_TRUE(gui::click(p, ts::kVolumeUp)) << p.xc.error;
        std::string got;
        EXPECT_TRUE(ts::pty_read_until(p.radio, "\n", ts::kAnswerMs, &got));
        EXPECT_EQ(got, "volume+\n");
        ASSERT_TRUE(ts::x_send_delete(p.xc, p.win)) << p.xc.error;
        EXPECT_EQ(ts::child_wait_exit(p.prog, 5000).describe(), "exit 0") << gui::panel_output(p);
        EXPECT_EQ(ts::pty_read_for(decoy, 100), "");
        EXPECT_EQ(ts::child_stderr(p.prog), "");
    }
}

// What xprop says of one property of the window; "" when it fails.
std::string Xprop(Desktop& d, const char* property, std::string* err) {
    char id[32];
    snprintf(id, sizeof id, "0x%lx", d.win);
    std::string out;
    return RunTool(d.x, {"xprop", "-id", id, property}, &out, err) ? out : "";
}

// The window's icon as its size: SDL 2 (under sdl12-compat) sets
// _NET_WM_ICON, the original SDL 1.2 an icon pixmap in WM_HINTS. "none" when
// it has neither; "" when xprop fails, with why in *err (empty before).
std::string IconOf(Desktop& d, std::string* err) {
    std::string out = Xprop(d, "_NET_WM_ICON", err);
    if (!err->empty())
        return "";
    if (out.find("Icon (32 x 32)") != std::string::npos)
        return "32x32";
    if (out.find("Icon (") != std::string::npos)
        return "_NET_WM_ICON of another size: " + out.substr(0, 200);
    out = Xprop(d, "WM_HINTS", err);
    if (!err->empty())
        return "";
    const std::string key = "bitmap id # to use for icon: ";
    const size_t at = out.find(key);
    if (at == std::string::npos)
        return "none";
    const unsigned long pixmap = strtoul(out.c_str() + at + key.size(), nullptr, 16);
    int w = 0, h = 0;
    if (!ts::x_drawable_size(d.xc, pixmap, &w, &h))
        return "an icon pixmap that is not there: " + d.xc.error;
    return std::to_string(w) + "x" + std::to_string(h);
}

bool CopyFile(const std::string& from, const std::string& to, mode_t mode) {
    std::string bytes;
    return ts::read_file(from, &bytes) && ts::write_file(to, bytes) && chmod(to.c_str(), mode) == 0;
}

struct IdentityCase {
    const char* name;
    const char* file;       // the program's file is called this
    const char* user_class; // SDL_VIDEO_X11_WMCLASS of the user's, or nullptr
    const char* wm_class;   // what xprop says
};

class Identity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(Identity, TheWindowHasTheClassAndTheIcon) {
    const IdentityCase& c = GetParam();
    Desktop d;
    ASSERT_TRUE(StartServer(d, nullptr)) << d.error;
    ts::TempDir bin("kelvane-bin");
    ASSERT_TRUE(bin.ok()) << bin.error;
    ASSERT_TRUE(CopyFile(ts::env("KELVANE_BIN"), bin.file(c.file), 0755));
    Env env;
    if (c.user_class != nullptr)
        env.push_back({"SDL_VIDEO_X11_WMCLASS", c.user_class});
    ASSERT_TRUE(StartProgram(d, {bin.file(c.file)}, ts::env("KELVANE_STAGE"), env,
                             {"SDL_VIDEO_X11_WMCLASS"}))
        << d.error;

    std::string err;
    EXPECT_EQ(Xprop(d, "WM_CLASS", &err), c.wm_class) << err;
    EXPECT_EQ(IconOf(d, &err), "32x32") << err;
    Close(d);
    EXPECT_EQ(LessHint(ts::child_stderr(d.prog)), "");
}

// clang-format off
const IdentityCase kIdentityCases[] = {
    /* name                 file           user's class  WM_CLASS */
    { "AsInstalled",        "kelvane_sdl", nullptr,      "WM_CLASS(STRING) = \"kelvane\", \"kelvane\"\n" },
    { "UnderAnotherName",   "radio-panel", nullptr,      "WM_CLASS(STRING) = \"kelvane\", \"kelvane\"\n" },
    { "TheUsersClass",      "kelvane",     "myradio",    "WM_CLASS(STRING) = \"myradio\", \"myradio\"\n" },
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Gui, Identity, ::testing::ValuesIn(kIdentityCases),
                         [](const ::testing::TestParamInfo<IdentityCase>& i) {
                             return i.param.name;
                         });

// Without its picture the window opens all the same, with no icon, and
// standard error says why in one line. The program is copied beside the
// other assets, as it would otherwise find the picture beside itself.
TEST(WindowIcon, WithoutThePictureTheWindowHasNoIcon) {
    Desktop d;
    ASSERT_TRUE(StartServer(d, nullptr)) << d.error;
    ts::TempDir work("kelvane-work");
    ASSERT_TRUE(work.ok()) << work.error;
    for (const char* asset : {"modelo1.png", "modelo2.png", "seta.ttf"})
        ASSERT_TRUE(CopyFile(gui::stage_file(asset), work.file(asset), 0644)) << asset;
    ASSERT_TRUE(CopyFile(ts::env("KELVANE_BIN"), work.file("kelvane_sdl"), 0755));
    ASSERT_TRUE(StartProgram(d, {work.file("kelvane_sdl")}, work.path, {})) << d.error;

    // Where the program sets none, a window manager may set its own:
    // openbox gives such a window its 48x48 default as _NET_WM_ICON.
    std::string err;
    const std::string icon = IconOf(d, &err);
    EXPECT_TRUE(icon == "none" || icon.rfind("_NET_WM_ICON of another size", 0) == 0)
        << icon << err;
    EXPECT_EQ(Xprop(d, "WM_CLASS", &err), "WM_CLASS(STRING) = \"kelvane\", \"kelvane\"\n") << err;
    Close(d);
    const std::string said = LessHint(ts::child_stderr(d.prog));
    EXPECT_EQ(said.rfind("kelvane: no window icon: ", 0), 0u) << said;
    EXPECT_NE(said.find("kelvane-icon.png"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line only:\n" << said;
}

} // namespace
