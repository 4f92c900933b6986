// The journeys of this test program run kelvane.exe under Wine.
//
// Each session has a Wine prefix of its own: the template's registry (made
// once by make-prefix.sh) and its own COM links in dosdevices, where the
// receiver's link goes; drive_c is the template's. Every Wine process runs
// in a mount namespace of its own with the machine's serial devices behind
// /dev/null, since Wine maps the devices it finds to COM names by itself.
// Those take the lowest COM numbers that the prefix's registry leaves free,
// so the receiver's port is written into the registry before Wine starts.
#include "e2e_session.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

std::string prefix(const e2e::Session& s) {
    return s.home.path + "/prefix";
}

AssertionResult copy_file(const std::string& from, const std::string& to) {
    std::string bytes;
    if (!ts::read_file(from, &bytes))
        return AssertionFailure() << "cannot read " << from;
    if (!ts::write_file(to, bytes))
        return AssertionFailure() << "cannot write " << to;
    return AssertionSuccess();
}

AssertionResult wine_prepare(e2e::Session& s) {
    const std::string tmpl = ts::env("KELVANE_WINE_TEMPLATE");
    if (tmpl.empty() || ts::env("KELVANE_EXE").empty())
        return AssertionFailure() << "KELVANE_WINE_TEMPLATE and KELVANE_EXE must be set (CTest "
                                     "sets them)";
    const std::string p = prefix(s);
    if (mkdir(p.c_str(), 0700) != 0 || mkdir((p + "/dosdevices").c_str(), 0755) != 0)
        return AssertionFailure() << p << ": " << std::strerror(errno);
    for (const char* f : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"}) {
        const AssertionResult copied = copy_file(tmpl + "/" + f, p + "/" + f);
        if (!copied)
            return copied;
    }
    if (symlink((tmpl + "/drive_c").c_str(), (p + "/dosdevices/c:").c_str()) != 0 ||
        symlink("/", (p + "/dosdevices/z:").c_str()) != 0)
        return AssertionFailure() << "dosdevices: " << std::strerror(errno);
    s.port_dir = p + "/dosdevices";
    return AssertionSuccess();
}

// "COMn"="/dev/pts/m" for every comN link to a terminal in dosdevices.
AssertionResult register_ports(const std::string& p) {
    std::string entries;
    DIR* d = opendir((p + "/dosdevices").c_str());
    if (d == nullptr)
        return AssertionFailure() << "dosdevices: " << std::strerror(errno);
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, 3, "com") != 0)
            continue;
        char target[PATH_MAX];
        const ssize_t n = readlink((p + "/dosdevices/" + name).c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        entries += "\"COM" + name.substr(3) + "\"=\"" + std::string(target, n) + "\"\n";
    }
    closedir(d);
    std::string reg;
    if (!ts::read_file(p + "/system.reg", &reg))
        return AssertionFailure() << "cannot read system.reg";
    const std::string key = "[Software\\\\Wine\\\\Ports]";
    size_t at = reg.find(key);
    if (at == std::string::npos) {
        reg += "\n" + key + "\n";
        at = reg.find(key);
    }
    const size_t line = reg.find('\n', at);
    // After the key's line and its time stamp.
    size_t body = reg.find('\n', line + 1);
    if (body == std::string::npos || reg.compare(line + 1, 6, "#time=") != 0)
        body = line;
    reg.insert(body + 1, entries);
    if (!ts::write_file(p + "/system.reg", reg))
        return AssertionFailure() << "cannot write system.reg";
    return AssertionSuccess();
}

AssertionResult wine_launch(e2e::Session& s, ts::ChildLaunch* launch) {
    const AssertionResult registered = register_ports(prefix(s));
    if (!registered)
        return registered;
    const std::string exe = ts::env("KELVANE_EXE");
    launch->argv = {"unshare", "-m", "--propagation", "private", ts::env("KELVANE_WINE_MASK"),
                    "wine",    exe};
    launch->argv.insert(launch->argv.end(), s.args.begin(), s.args.end());
    launch->cwd = s.cwd.empty() ? exe.substr(0, exe.rfind('/')) : s.cwd;
    // SDL's GDI driver on Wine's X11 windows.
    const std::pair<std::string, std::string> env[] = {{"WINEPREFIX", prefix(s)},
                                                       {"WINEDEBUG", "-all"},
                                                       {"SDL_VIDEODRIVER", "windib"},
                                                       {"SDL_AUDIODRIVER", "dummy"}};
    for (const auto& e : env) {
        auto same = std::find_if(launch->env.begin(), launch->env.end(),
                                 [&](const auto& old) { return old.first == e.first; });
        if (same != launch->env.end())
            same->second = e.second;
        else
            launch->env.push_back(e);
    }
    return AssertionSuccess();
}

// The prefix's wineserver outlives the program by a few seconds.
void wine_finish(e2e::Session& s) {
    if (!s.home.ok() || s.port_dir.empty())
        return;
    ts::ChildLaunch launch;
    launch.argv = {"wineserver", "-k"};
    launch.env = {{"WINEPREFIX", prefix(s)}};
    ts::Child k;
    if (ts::child_start(k, launch))
        ts::child_wait_exit(k, 10000);
}

} // namespace

const e2e::Target& e2e::journey_target() {
    static const Target t = {"Windows", wine_prepare, wine_launch, wine_finish,
                             "\r\n",    false,        true};
    return t;
}
