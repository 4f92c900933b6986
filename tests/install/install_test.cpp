// What `cmake --install` puts under a staging folder (the install.stage
// test makes it), and the launcher run from there: nothing is installed
// under /usr for real, so a launcher that found its folders by an absolute
// path would fail here.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The menu icon's sizes, each in the hicolor folder of its size.
constexpr int kIconSizes[] = {16, 32, 48, 64, 128, 256};

std::string StagedBin() {
    return ts::env("KELVANE_STAGED_BIN");
}
std::string StagedData() {
    return ts::env("KELVANE_STAGED_DATA");
}

std::string Launcher() {
    return StagedBin() + "/kelvane";
}

bool IsExecutableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) == 0111;
}

bool MakeFolders(const std::string& path) {
    std::string part;
    for (size_t i = 0; i <= path.size(); i++) {
        if (i == path.size() || (path[i] == '/' && i > 0)) {
            part = path.substr(0, i);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

// Copies src to dst with the given mode; false when either side fails.
bool CopyFile(const std::string& src, const std::string& dst, mode_t mode) {
    std::string bytes;
    return ts::read_file(src, &bytes) && ts::write_file(dst, bytes) &&
           chmod(dst.c_str(), mode) == 0;
}

class Installed : public ::testing::Test {
  protected:
    void SetUp() override {
        if (StagedBin().empty() || StagedData().empty())
            GTEST_SKIP() << "run through ctest: the staging folder comes from install.stage";
        ASSERT_TRUE(IsExecutableFile(Launcher()))
            << Launcher() << " is missing: install.stage has not run or failed";
    }
};

TEST_F(Installed, EveryFileIsInPlace) {
    const std::string data = StagedData();
    const std::string source = ts::env("KELVANE_SOURCE");
    struct Expected {
        std::string installed; // under the staging folder
        std::string original;  // what it must be a copy of, or empty
        bool executable;
    };
    std::vector<Expected> files = {
        {Launcher(), "", true},
        {ts::env("KELVANE_STAGED_LIBEXEC") + "/kelvane/kelvane_sdl", ts::env("KELVANE_BIN"), true},
        {data + "/kelvane/modelo1.png", source + "/assets/modelo1.png", false},
        {data + "/kelvane/modelo2.png", source + "/assets/modelo2.png", false},
        {data + "/kelvane/kelvane-icon.png", source + "/assets/kelvane-icon.png", false},
        {data + "/kelvane/seta.ttf", ts::env("KELVANE_FONT"), false},
        {data + "/applications/kelvane.desktop", source + "/dist/kelvane.desktop", false},
        {data + "/kelvane/kelvane-icon.png", source + "/assets/kelvane-icon.png", false},
        {ts::env("KELVANE_STAGED_MAN") + "/man1/kelvane.1", source + "/dist/kelvane.1", false},
        {StagedBin() + "/kelvane-receiver-sim", ts::env("KELVANE_SIM"), true},
        {ts::env("KELVANE_STAGED_MAN") + "/man1/kelvane-receiver-sim.1",
         source + "/dist/kelvane-receiver-sim.1", false},
    };
    const std::string metainfo = ts::env("KELVANE_METAINFO");
    files.push_back(
        {data + "/metainfo/" + metainfo.substr(metainfo.rfind('/') + 1), metainfo, false});
    for (int size : kIconSizes) {
        const std::string n = std::to_string(size);
        files.push_back({data + "/icons/hicolor/" + n + "x" + n + "/apps/kelvane.png",
                         source + "/dist/icons/kelvane-" + n + ".png", false});
    }
    for (const Expected& f : files) {
        std::string got;
        ASSERT_TRUE(ts::read_file(f.installed, &got)) << f.installed << " was not installed";
        if (f.executable) {
            EXPECT_TRUE(IsExecutableFile(f.installed)) << f.installed << " is not executable";
        }
        if (!f.original.empty()) {
            std::string want;
            ASSERT_TRUE(ts::read_file(f.original, &want)) << f.original;
            // The program is stripped of nothing, so even it is a byte copy.
            EXPECT_TRUE(got == want) << f.installed << " differs from " << f.original;
        }
    }
    // A launcher that named the staging folder would break once the files
    // are moved to where the package puts them.
    std::string launcher;
    ASSERT_TRUE(ts::read_file(Launcher(), &launcher));
    EXPECT_EQ(launcher.find(ts::env("KELVANE_STAGED_BIN")), std::string::npos) << launcher;
    EXPECT_EQ(launcher.rfind("#!/bin/sh\n", 0), 0u) << launcher;
}

TEST_F(Installed, FontIsALinkToTheFontsOwnFile) {
    // A copy would be a second, unmaintained font on the system, owned by
    // the wrong package.
    const std::string font = StagedData() + "/kelvane/seta.ttf";
    struct stat st;
    ASSERT_EQ(lstat(font.c_str(), &st), 0) << font << ": " << strerror(errno);
    ASSERT_TRUE(S_ISLNK(st.st_mode)) << font << " is a copy, not a link";
    char target[4096];
    ssize_t n = readlink(font.c_str(), target, sizeof target - 1);
    ASSERT_GT(n, 0) << strerror(errno);
    EXPECT_EQ(std::string(target, static_cast<size_t>(n)), ts::env("KELVANE_FONT"));
}

// The options reach the installed program through the launcher, and its
// exit status comes back.
TEST_F(Installed, PassesTheOptionsOn) {
    struct Case {
        std::vector<std::string> args;
        const char* status;
        const char* out_start;
        const char* err_end;
    };
    const std::vector<Case> cases = {
        {{"--version"}, "exit 0", "kelvane ", ""},
        {{"-h"}, "exit 0", "Usage: kelvane ", ""},
        {{"--scale", "0"}, "exit 64", "", "Try 'kelvane --help'.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ts::ChildLaunch launch;
        launch.argv = {Launcher()};
        launch.argv.insert(launch.argv.end(), c.args.begin(), c.args.end());
        launch.unset = {"DISPLAY"};
        ts::Child run;
        ASSERT_TRUE(ts::child_start(run, launch)) << run.error;
        EXPECT_EQ(ts::child_wait_exit(run, 10000).describe(), c.status);
        const std::string out = ts::child_stdout(run), err = ts::child_stderr(run);
        EXPECT_EQ(out.rfind(c.out_start, 0), 0u) << out;
        EXPECT_TRUE(err.size() >= strlen(c.err_end) &&
                    err.compare(err.size() - strlen(c.err_end), std::string::npos, c.err_end) == 0)
            << err;
    }
}

TEST_F(Installed, IconIsASquarePictureOfItsFolderSize) {
    for (int size : kIconSizes) {
        const std::string n = std::to_string(size);
        const std::string path =
            StagedData() + "/icons/hicolor/" + n + "x" + n + "/apps/kelvane.png";
        ts::Image icon;
        std::string err;
        ASSERT_TRUE(ts::image_load_png(path, &icon, &err)) << err;
        EXPECT_EQ(icon.w, size) << path;
        EXPECT_EQ(icon.h, size) << path;
    }
}

// The installed launcher copied into a fresh tree of the same shape, with a
// stand-in program that reports what it was given: where it runs, its
// arguments, SDL_AUDIODRIVER, and an exit status of the test's choosing.
class LauncherTree : public Installed {
  protected:
    void SetUp() override {
        Installed::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        MakeTree();
    }

    // Also makes a tree whole again after a test took a part away.
    void MakeTree() {
        ASSERT_TRUE(root.ok()) << root.error;
        // The same relative layout as the installation: bin, libexec and
        // share side by side under one prefix, here the temporary folder.
        bin = root.path + "/bin";
        data = root.path + "/share/kelvane";
        std::string libexec = root.path + "/libexec/kelvane";
        ASSERT_TRUE(MakeFolders(bin) && MakeFolders(data) && MakeFolders(libexec));
        ASSERT_TRUE(CopyFile(Launcher(), bin + "/kelvane", 0755));
        ASSERT_TRUE(ts::write_file(libexec + "/kelvane_sdl",
                                   "#!/bin/sh\n"
                                   "echo \"cwd=$(pwd -P)\"\n"
                                   "for a in \"$@\"; do echo \"arg=[$a]\"; done\n"
                                   "echo \"audio=${SDL_AUDIODRIVER-unset}\"\n"
                                   "exit \"${STAND_IN_STATUS:-0}\"\n"));
        ASSERT_EQ(chmod((libexec + "/kelvane_sdl").c_str(), 0755), 0);
    }

    ts::TempDir root{"kelvane-tree"};
    std::string bin, data;
};

// The program runs where the user is, so that a relative path the user
// gives (a port, a log) is the user's; it finds its data by itself.
TEST_F(LauncherTree, RunsTheProgramInTheUsersFolderAndPassesEverythingThrough) {
    ts::TempDir user{"kelvane-user"};
    ASSERT_TRUE(user.ok()) << user.error;
    char real[4096];
    ASSERT_NE(realpath(user.path.c_str(), real), nullptr);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* audio; // nullptr: unset
        int status;
        std::string expected_audio;
    };
    const std::vector<Case> cases = {
        {"no arguments, no audio driver", {}, nullptr, 0, "unset"},
        {"arguments with spaces, an empty audio driver kept", {"a b", "-x", ""}, "", 3, ""},
        {"an audio driver of the user's", {"--"}, "alsa", 1, "alsa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ts::ChildLaunch launch;
        launch.argv = {bin + "/kelvane"};
        launch.argv.insert(launch.argv.end(), c.args.begin(), c.args.end());
        launch.cwd = user.path;
        launch.env = {{"STAND_IN_STATUS", std::to_string(c.status)}};
        if (c.audio != nullptr)
            launch.env.push_back({"SDL_AUDIODRIVER", c.audio});
        else
            launch.unset = {"SDL_AUDIODRIVER"};
        ts::Child run;
        ASSERT_TRUE(ts::child_start(run, launch)) << run.error;
        ts::ExitStatus st = ts::child_wait_exit(run, 10000);
        EXPECT_EQ(st.describe(), "exit " + std::to_string(c.status)) << ts::child_stderr(run);

        std::string want = "cwd=" + std::string(real) + "\n";
        for (const std::string& a : c.args)
            want += "arg=[" + a + "]\n";
        want += "audio=" + c.expected_audio + "\n";
        EXPECT_EQ(ts::child_stdout(run), want);
        EXPECT_EQ(ts::child_stderr(run), "");
    }
}

TEST_F(LauncherTree, FollowsALinkToItself) {
    // As when a user links the launcher into ~/bin: the folders are relative
    // to where the launcher is, not to where the link is.
    ts::TempDir elsewhere{"kelvane-link"};
    ASSERT_TRUE(elsewhere.ok()) << elsewhere.error;
    ASSERT_EQ(symlink((bin + "/kelvane").c_str(), elsewhere.file("kelvane").c_str()), 0)
        << strerror(errno);
    ts::ChildLaunch launch;
    launch.argv = {elsewhere.file("kelvane")};
    launch.cwd = "/";
    ts::Child run;
    ASSERT_TRUE(ts::child_start(run, launch)) << run.error;
    EXPECT_EQ(ts::child_wait_exit(run, 10000).describe(), "exit 0") << ts::child_stderr(run);
    EXPECT_EQ(ts::child_stdout(run).rfind("cwd=/\n", 0), 0u) << ts::child_stdout(run);
}

TEST_F(LauncherTree, SaysWhatIsMissing) {
    struct Case {
        const char* what;
        std::string remove; // a folder of the tree taken away
        std::string expected_error;
    };
    const std::vector<Case> cases = {
        {"no program", root.path + "/libexec", "kelvane_sdl is missing or not executable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ts::remove_tree(c.remove));
        ts::ChildLaunch launch;
        launch.argv = {bin + "/kelvane"};
        ts::Child run;
        ASSERT_TRUE(ts::child_start(run, launch)) << run.error;
        EXPECT_EQ(ts::child_wait_exit(run, 10000).describe(), "exit 127");
        EXPECT_NE(ts::child_stderr(run).find(c.expected_error), std::string::npos)
            << ts::child_stderr(run);
        EXPECT_EQ(ts::child_stdout(run), "");
        MakeTree(); // the next case starts from a whole tree
        ASSERT_FALSE(HasFatalFailure());
    }
}

// The real thing: the installed launcher and program on an X server, with a
// pseudo-terminal answering the handshake as the receiver does.
TEST_F(Installed, FindsTheReceiverAndEndsOnEscape) {
    ts::Xvfb x;
    ASSERT_TRUE(ts::xvfb_start(x)) << x.error;
    ts::TempDir ports{"kelvane-ports"};
    ASSERT_TRUE(ports.ok()) << ports.error;
    ts::Pty radio;
    ASSERT_TRUE(ts::pty_open(radio, ports.path, 1)) << radio.error;

    ts::ChildLaunch launch;
    launch.argv = {Launcher()};
    launch.cwd = "/";
    launch.env = ts::xvfb_env(x);
    launch.env.push_back({"KELVANE_PORT_DIR", ports.path});
    ts::Child prog;
    ASSERT_TRUE(ts::child_start(prog, launch)) << prog.error;

    ASSERT_TRUE(ts::pty_read_until(radio, "RADIO1=\n", 10000))
        << "no handshake; stdout:\n"
        << ts::child_stdout(prog) << "stderr:\n"
        << ts::child_stderr(prog);
    ASSERT_TRUE(ts::pty_write(radio, "OK\r\n"));
    ASSERT_TRUE(ts::child_wait_stdout(prog, "Radio found at com1\n", 10000))
        << ts::child_stdout(prog);

    ts::XConn xc;
    ASSERT_TRUE(ts::x_open(xc, x.name)) << xc.error;
    ts::XWindow w = ts::x_find_window(xc, ts::kPanelCaption, 10000);
    ASSERT_NE(w, 0u) << "no window; stdout:\n" << ts::child_stdout(prog);
    ASSERT_TRUE(ts::x_hold_key(xc, w, XK_Escape, 300)) << xc.error;

    ts::ExitStatus st = ts::child_wait_exit(prog, 10000);
    EXPECT_EQ(st.describe(), "exit 0") << ts::child_stdout(prog);
    EXPECT_NE(ts::child_stdout(prog).find("K_END Programa\n"), std::string::npos)
        << ts::child_stdout(prog);
    EXPECT_EQ(ts::child_stderr(prog), "");
}

} // namespace
