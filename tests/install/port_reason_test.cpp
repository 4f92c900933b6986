// The lines on standard error after a search in which nothing answered: one
// for each port whose device exists but could not be opened, so that a user
// with the receiver plugged in learns what kept the program from it. The
// real program runs with SDL's dummy video driver and is ended with SIGTERM,
// which SDL turns into a close request.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// What stands at DIR/com<n> for one run.
enum class Stand {
    Receiver, // a pty that answers the handshake
    Held,     // a pty that another program holds with an flock
    Gone,     // a link to a pty that has been hung up: nothing behind it
    Folder,   // a folder, which opens as nothing else does
    File,     // a regular file, which opens and is no serial line
    Fifo,     // a FIFO, likewise
};

struct PortSetup {
    int n;
    Stand stand;
};

// The ports of one run and the test's side of them.
struct Ports {
    std::vector<std::unique_ptr<ts::Pty>> ptys;
    std::vector<std::unique_ptr<ts::PortLock>> locks;
    ts::Pty* receiver = nullptr;
    std::string error;
};

bool MakePorts(const std::string& dir, const std::vector<PortSetup>& setups, Ports* ports) {
    for (const PortSetup& s : setups) {
        if (s.stand == Stand::Folder) {
            std::string path = dir + "/com" + std::to_string(s.n);
            if (mkdir(path.c_str(), 0755) != 0) {
                ports->error = path + ": " + strerror(errno);
                return false;
            }
            continue;
        }
        if (s.stand == Stand::File || s.stand == Stand::Fifo) {
            std::string path = dir + "/com" + std::to_string(s.n);
            const bool made =
                s.stand == Stand::File ? ts::write_file(path, "") : mkfifo(path.c_str(), 0600) == 0;
            if (!made) {
                ports->error = path + ": " + strerror(errno);
                return false;
            }
            continue;
        }
        ports->ptys.push_back(std::make_unique<ts::Pty>());
        ts::Pty& p = *ports->ptys.back();
        if (!ts::pty_open(p, dir, s.n)) {
            ports->error = p.error;
            return false;
        }
        if (s.stand == Stand::Receiver) {
            ports->receiver = &p;
        } else if (s.stand == Stand::Held) {
            ports->locks.push_back(std::make_unique<ts::PortLock>());
            if (!ts::port_lock(*ports->locks.back(), p.slave_path)) {
                ports->error = ports->locks.back()->error;
                return false;
            }
        } else {
            ts::pty_hangup(p);
        }
    }
    return true;
}

// Waits for the line that ends the search, ends the program with SIGTERM and
// checks it went the way a close request goes.
void FinishRun(ts::Child& prog, const std::string& search_end) {
    ASSERT_TRUE(ts::child_wait_stdout(prog, search_end, 20000))
        << "no \"" << search_end << "\"; stdout:\n"
        << ts::child_stdout(prog) << "stderr:\n"
        << ts::child_stderr(prog);
    ASSERT_TRUE(ts::child_signal(prog, SIGTERM));
    EXPECT_EQ(ts::child_wait_exit(prog, 10000).describe(), "exit 0") << ts::child_stdout(prog);
}

TEST(PortReasons, OneLinePerPortThatExistsButDidNotOpen) {
    struct Case {
        const char* what;
        std::vector<PortSetup> ports;
        const char* search_end;
        const char* expected_stderr; // {dir} is the port folder
    };
    const std::vector<Case> cases = {
        {"empty port folder", {}, "No RADIO -1\n", ""},
        {"a link to a device that is gone", {{1, Stand::Gone}}, "No RADIO -1\n", ""},
        {"a port held by another program",
         {{1, Stand::Held}},
         "No RADIO -1\n",
         "kelvane: com1 ({dir}/com1): held by another program\n"},
        {"a folder where a device should be",
         {{3, Stand::Folder}},
         "No RADIO -1\n",
         "kelvane: com3 ({dir}/com3): Is a directory\n"},
        {"a regular file and a FIFO where devices should be",
         {{2, Stand::File}, {4, Stand::Fifo}},
         "No RADIO -1\n",
         "kelvane: com2 ({dir}/com2): a regular file, not a serial line\n"
         "kelvane: com4 ({dir}/com4): a FIFO, not a serial line\n"},
        {"two ports, in the order searched, under the names searched",
         {{10, Stand::Folder}, {1, Stand::Held}},
         "No RADIO -1\n",
         "kelvane: com1 ({dir}/com1): held by another program\n"
         "kelvane: \\\\.\\COM10 ({dir}/com10): Is a directory\n"},
        {"a port the search never tries", {{12, Stand::Held}}, "No RADIO -1\n", ""},
        {"the receiver answers after a held port",
         {{1, Stand::Held}, {2, Stand::Receiver}},
         "Radio found at com2\n",
         ""},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ts::TempDir dir{"kelvane-ports"};
        ASSERT_TRUE(dir.ok()) << dir.error;
        Ports ports;
        ASSERT_TRUE(MakePorts(dir.path, c.ports, &ports)) << ports.error;

        ts::ChildLaunch launch;
        launch.argv = {ts::env("KELVANE_BIN")};
        launch.cwd = ts::env("KELVANE_STAGE");
        launch.env = {{"SDL_VIDEODRIVER", "dummy"}, {"KELVANE_PORT_DIR", dir.path}};
        ts::Child prog;
        ASSERT_TRUE(ts::child_start(prog, launch)) << prog.error;
        if (ports.receiver != nullptr) {
            ASSERT_TRUE(ts::pty_read_until(*ports.receiver, "RADIO1=\n", 15000))
                << ts::child_stdout(prog);
            ASSERT_TRUE(ts::pty_write(*ports.receiver, "OK\r\n"));
        }
        FinishRun(prog, c.search_end);
        std::string want = Replace(c.expected_stderr, "{dir}", dir.path);
        if (ports.receiver == nullptr)
            want += ts::kDemoHint;
        EXPECT_EQ(ts::child_stderr(prog), want);
    }
}

// Every folder from the root down to path can be entered by anybody.
bool TraversableByAll(const std::string& path, std::string* blocker) {
    std::string part = path;
    while (!part.empty()) {
        struct stat st;
        if (stat(part.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
            *blocker = part;
            return false;
        }
        size_t slash = part.rfind('/');
        part = slash == std::string::npos || slash == 0 ? "" : part.substr(0, slash);
    }
    return true;
}

bool CopyFile(const std::string& src, const std::string& dst, mode_t mode) {
    std::string bytes;
    return ts::read_file(src, &bytes) && ts::write_file(dst, bytes) &&
           chmod(dst.c_str(), mode) == 0;
}

TEST(PortReasons, NoPermissionPointsToTheDialoutGroup) {
    // The program has to run as a user that may not open the device, and
    // only root can become one.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as nobody";
    if (getpwnam("nobody") == nullptr)
        GTEST_SKIP() << "no user nobody";

    // nobody reads the program and its assets from a folder of its own,
    // since the build folder may not be open to other users.
    ts::TempDir stage{"kelvane-nobody"};
    ASSERT_TRUE(stage.ok()) << stage.error;
    ASSERT_EQ(chmod(stage.path.c_str(), 0755), 0) << strerror(errno);
    std::string blocker;
    if (!TraversableByAll(stage.path, &blocker))
        GTEST_SKIP() << blocker << " cannot be entered by other users";
    ASSERT_TRUE(CopyFile(ts::env("KELVANE_BIN"), stage.file("kelvane_sdl"), 0755));
    for (const char* asset : {"modelo1.png", "modelo2.png", "seta.ttf", "kelvane-icon.png"})
        ASSERT_TRUE(CopyFile(ts::env("KELVANE_STAGE") + "/" + asset, stage.file(asset), 0644))
            << asset;

    ts::TempDir dir{"kelvane-ports"};
    ASSERT_TRUE(dir.ok()) << dir.error;
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0) << strerror(errno);
    ts::Pty radio;
    ASSERT_TRUE(ts::pty_open(radio, dir.path, 2)) << radio.error;
    // Owned by root, as the test opened it; readable and writable by root only.
    ASSERT_EQ(chmod(radio.slave_path.c_str(), 0600), 0) << strerror(errno);

    ts::ChildLaunch launch;
    launch.argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                   stage.file("kelvane_sdl")};
    launch.cwd = stage.path;
    // A settings folder that nobody finds absent, whatever other programs
    // run as root have made of the suite's own.
    launch.env = {{"SDL_VIDEODRIVER", "dummy"},
                  {"KELVANE_PORT_DIR", dir.path},
                  {"XDG_CONFIG_HOME", stage.file("no-settings")}};
    ts::Child prog;
    ASSERT_TRUE(ts::child_start(prog, launch)) << prog.error;
    FinishRun(prog, "No RADIO -1\n");

    const std::string err = ts::child_stderr(prog);
    const std::string start = "kelvane: com2 (" + dir.path + "/com2): permission denied";
    EXPECT_EQ(err.rfind(start, 0), 0u) << err;
    EXPECT_NE(err.find("dialout"), std::string::npos) << err;
    ASSERT_FALSE(err.empty());
    const size_t first = err.find('\n');
    EXPECT_EQ(err.substr(first + 1), ts::kDemoHint) << "one line for the port only:\n" << err;
}

} // namespace
