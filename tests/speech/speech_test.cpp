// The real kelvane_sdl speaking through a real speech-dispatcher. Each test
// starts a daemon of its own, with its own runtime folder and socket, whose
// only output module is speech-dispatcher's generic one set to write each
// text it is given as a line of a file (and ALSA's null device for the
// sound it does not make). Keys are real X keys, tapped as people tap.
#include "gui_panel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using gui::Panel;

namespace {

constexpr int kTapMs = 10;
// As in the typing tests: the next key some tens of ms after the last.
constexpr int kBetweenKeysMs = 60;
// How long nothing more may be said after the last utterance that a test
// waits for, for it to count as the only one.
constexpr int kQuietMs = 2000;

const char kGenericModule[] = "/usr/lib/speech-dispatcher-modules/sd_generic";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        lines.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += "[" + l + "] ";
    return s;
}

// A speech-dispatcher of the test's own in dir.
struct Daemon {
    explicit Daemon(const ts::TempDir& dir)
        : said(dir.file("said.txt")), socket(dir.file("run/speechd.sock")) {
        if (access(kGenericModule, X_OK) != 0) {
            error = "no speech-dispatcher generic module (speech-dispatcher not installed)";
            return;
        }
        const std::string conf = dir.file("conf");
        const std::string config = "CommunicationMethod \"unix_socket\"\n"
                                   "SocketPath \"" +
                                   socket +
                                   "\"\n"
                                   "AudioOutputMethod \"alsa\"\n"
                                   "AudioALSADevice \"null\"\n"
                                   "AddModule \"file\" \"sd_generic\" \"file.conf\"\n"
                                   "DefaultModule \"file\"\n"
                                   "LanguageDefaultModule \"en\" \"file\"\n";
        // The generic module fills $DATA in with the text, quotes escaped.
        const std::string module = "GenericExecuteSynth \"printf '%s\\\\n' \\'$DATA\\' >> " + said +
                                   "\"\n"
                                   "AddVoice \"en\" \"MALE1\" \"file\"\n"
                                   "GenericLanguage \"en\" \"en\" \"utf-8\"\n";
        if (mkdir_all(conf + "/modules") && mkdir_all(dir.file("run")) &&
            mkdir_all(dir.file("log")) && mkdir_all(dir.file("cache")) &&
            ts::write_file(conf + "/speechd.conf", config) &&
            ts::write_file(conf + "/modules/file.conf", module)) {
            ts::ChildLaunch launch;
            launch.argv = {"speech-dispatcher", "-s", "-t",          "0",  "-C",  conf, "-L",
                           dir.file("log"),     "-c", "unix_socket", "-S", socket};
            launch.env = {{"XDG_RUNTIME_DIR", dir.file("run")},
                          {"XDG_CACHE_HOME", dir.file("cache")},
                          {"XDG_CONFIG_HOME", dir.file("conf")}};
            if (!ts::child_start(child, launch)) {
                error = "cannot run speech-dispatcher: " + child.error;
                return;
            }
            if (!ts::wait_until([&] { return access(socket.c_str(), F_OK) == 0; }, ts::kAnswerMs)) {
                error = "speech-dispatcher made no socket: " + ts::child_stderr(child);
                return;
            }
            ok = true;
        } else {
            error = "cannot write the daemon's configuration in " + dir.path;
        }
    }
    ~Daemon() {
        // Its output module ends when the daemon does.
        if (ts::child_running(child) && ts::child_signal(child, SIGTERM))
            ts::child_wait_exit(child, 5000);
    }
    static bool mkdir_all(const std::string& path) {
        return system(("mkdir -p '" + path + "'").c_str()) == 0;
    }
    // Everything said so far, one text a line.
    std::vector<std::string> Said() const {
        std::string text;
        if (!ts::read_file(said, &text))
            return {};
        return Lines(text);
    }
    // Waits until line has been said.
    bool WaitSaid(const std::string& line) const {
        return ts::wait_until(
            [&] {
                for (const std::string& l : Said())
                    if (l == line)
                        return true;
                return false;
            },
            ts::kAnswerMs);
    }
    std::string address() const { return "unix_socket:" + socket; }

    std::string said, socket;
    ts::Child child;
    bool ok = false;
    std::string error;
};

class Speech : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder.ok()) << folder.error;
        if (access(kGenericModule, X_OK) != 0)
            GTEST_SKIP() << "speech-dispatcher and its generic module are not installed";
    }

    // The daemon, then the panel speaking through it with args.
    void Start(std::vector<std::string> args = {"--speak"}) {
        daemon.reset(new Daemon(folder));
        ASSERT_TRUE(daemon->ok) << daemon->error;
        p.env.push_back({"SPEECHD_ADDRESS", daemon->address()});
        ASSERT_TRUE(gui::panel_start(p, 1, args)) << p.error;
    }

    bool Tap(ts::XKeySym key) {
        return ts::x_move_pointer(p.xc, p.win, 300, 20) && ts::x_hold_key(p.xc, p.win, key, kTapMs);
    }

    bool Type(std::initializer_list<ts::XKeySym> keys) {
        for (ts::XKeySym k : keys) {
            if (!Tap(k))
                return false;
            ts::sleep_ms(kBetweenKeysMs);
        }
        return true;
    }

    void Said(const std::string& line) {
        EXPECT_TRUE(daemon->WaitSaid(line))
            << "never said \"" << line << "\"; said: " << Joined(daemon->Said()) << "\n"
            << gui::panel_output(p);
    }

    // What is said from now on, once kQuietMs have passed with nothing new.
    std::vector<std::string> SaidWhenQuiet() {
        std::vector<std::string> last = daemon->Said();
        int64_t since = ts::now_ms();
        ts::wait_until(
            [&] {
                std::vector<std::string> now = daemon->Said();
                if (now != last) {
                    last = now;
                    since = ts::now_ms();
                }
                return ts::now_ms() - since >= kQuietMs;
            },
            ts::kAnswerMs + kQuietMs);
        return last;
    }

    void Hears(const std::string& line) {
        std::string got;
        EXPECT_TRUE(ts::pty_read_until(p.radio, "\n", ts::kAnswerMs, &got)) << got;
        EXPECT_EQ(got, line);
    }

    ts::TempDir folder{"kelvane-speech"};
    std::unique_ptr<Daemon> daemon;
    Panel p; // goes before the daemon: the program ends first
};

TEST_F(Speech, TheSearchsOutcomeIsSaidAndTheMutingAtTheEnd) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Said("receiver found on com1");
    ASSERT_TRUE(Tap(XK_Escape)) << p.xc.error;
    EXPECT_EQ(ts::child_wait_exit(p.prog, ts::kAnswerMs).describe(), "exit 0")
        << gui::panel_output(p);
    Said("receiver muted");
}

TEST_F(Speech, TenQuickRightsGiveOneUtteranceOfTheLastChannel) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Said("receiver found on com1");
    for (int i = 0; i < 10; i++)
        ASSERT_TRUE(Type({XK_Right})) << p.xc.error;
    for (int i = 1; i <= 10; i++)
        Hears("ncanal=" + std::to_string(i) + "\n");
    Said("channel 10");
    EXPECT_EQ(SaidWhenQuiet(), (std::vector<std::string>{"receiver found on com1", "channel 10"}));
}

TEST_F(Speech, TheReceiversReportIsSaidWithItsFrequency) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Said("receiver found on com1");
    ASSERT_TRUE(ts::pty_write(p.radio, "Canal=57\r\nFrecuencia=1043\r\n")) << p.radio.error;
    Said("channel 57, 104.3 megahertz");
    EXPECT_EQ(SaidWhenQuiet(),
              (std::vector<std::string>{"receiver found on com1", "channel 57, 104.3 megahertz"}));
}

TEST_F(Speech, ATypedChannelIsEchoedAndARefusedOneSaid) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Said("receiver found on com1");
    ASSERT_TRUE(Type({XK_5, XK_7})) << p.xc.error;
    Said("57");
    ASSERT_TRUE(Tap(XK_Return)) << p.xc.error;
    Hears("ncanal=57\n");
    Said("channel 57");
    ASSERT_TRUE(Type({XK_2, XK_1, XK_1, XK_Return})) << p.xc.error;
    Said("211 refused: the channels are 0 to 210");
    EXPECT_EQ(gui::radio_quiet(p, 300), "");
}

TEST_F(Speech, ISaysTheState) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Said("receiver found on com1");
    ASSERT_TRUE(ts::pty_write(p.radio, "Canal=12\r\nFrecuencia=887\r\n")) << p.radio.error;
    Said("channel 12, 88.7 megahertz");
    ASSERT_TRUE(Tap(XK_i)) << p.xc.error;
    Said("channel 12, 88.7 megahertz, on com1");
    // i sends nothing to the receiver.
    EXPECT_EQ(gui::radio_quiet(p, 300), "");
}

// The receiver pulled out and plugged back in: both are said.
TEST_F(Speech, ALostLineAndItsReturnAreSaid) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Said("receiver found on com1");
    ts::pty_hangup(p.radio);
    Said("the line to the receiver is lost");
    ASSERT_TRUE(ts::pty_open(p.radio, p.dir.path, 1)) << p.radio.error;
    Said("the receiver is back on com1");
    ASSERT_TRUE(Tap(XK_Right)) << p.xc.error;
    Hears("ncanal=1\n");
}

// A scan heard from the keyboard: each station as it is found, and the end.
// The test is the receiver: each seek stops where it says, and the third
// comes back to the first station found. Each station is heard before the
// next seek is answered, as a receiver's own seek takes its time: a newer
// value would cut off one not yet said.
TEST_F(Speech, AScanIsHeardStationByStationAndItsEnd) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Said("receiver found on com1");
    ASSERT_TRUE(Tap(XK_s)) << p.xc.error;
    Hears("ncanal=0\n");
    ASSERT_TRUE(ts::pty_write(p.radio, "Canal=0\r\nFrecuencia=875\r\n")) << p.radio.error;
    const struct {
        const char* parada;
        const char* dicho;
    } pasos[] = {{"Canal=12\r\nFrecuencia=887\r\n", "station 1 found"},
                 {"Canal=30\r\nFrecuencia=955\r\n", "station 2 found"},
                 {"Canal=12\r\nFrecuencia=887\r\n", "scan ended, 2 stations found"}};
    for (const auto& paso : pasos) {
        Hears("buscar+\n");
        ASSERT_TRUE(ts::pty_write(p.radio, paso.parada)) << p.radio.error;
        Said(paso.dicho);
    }
    Hears("ncanal=0\n");
    // Tuned back, the channel is said with its own frequency once the
    // receiver reports it, not with the last station's.
    ASSERT_TRUE(ts::pty_write(p.radio, "Canal=0\r\nFrecuencia=875\r\n")) << p.radio.error;
    Said("channel 0, 87.5 megahertz");
    for (const std::string& l : daemon->Said())
        EXPECT_NE(l, "channel 0, 88.7 megahertz");
}

TEST_F(Speech, NoReceiverAnsweredIsSaid) {
    daemon.reset(new Daemon(folder));
    ASSERT_TRUE(daemon->ok) << daemon->error;
    // A port folder with no port in it: the search finds nothing.
    p.env.push_back({"SPEECHD_ADDRESS", daemon->address()});
    ASSERT_TRUE(ts::xvfb_start(p.x, 10000, p.screen)) << p.x.error;
    ts::ChildLaunch launch;
    launch.argv = {ts::env("KELVANE_BIN"), "--speak"};
    launch.cwd = ts::env("KELVANE_STAGE");
    launch.env = ts::xvfb_env(p.x);
    launch.env.push_back({"KELVANE_PORT_DIR", p.dir.path});
    launch.env.push_back({"SPEECHD_ADDRESS", daemon->address()});
    ASSERT_TRUE(ts::child_start(p.prog, launch)) << p.prog.error;
    Said("no receiver answered");
    ASSERT_TRUE(gui::panel_window(p)) << p.error;
    ASSERT_TRUE(Tap(XK_i)) << p.xc.error;
    Said("no receiver");
}

TEST_F(Speech, WithNoDaemonOneLineAndThePanelWorks) {
    p.env.push_back({"SPEECHD_ADDRESS", "unix_socket:" + folder.file("nobody.sock")});
    // No daemon to start either, as where speech-dispatcher is not
    // installed: libspeechd starts the one SPEECHD_CMD names when none
    // answers, which would start the system's own here.
    p.env.push_back({"SPEECHD_CMD", folder.file("no-speech-dispatcher")});
    ASSERT_TRUE(gui::panel_start(p, 1, {"--speak"})) << p.error;
    ASSERT_TRUE(ts::child_wait_stderr(p.prog, "kelvane: no speech: ", ts::kAnswerMs))
        << gui::panel_output(p);
    ASSERT_TRUE(Type({XK_Right, XK_i, XK_Right})) << p.xc.error;
    Hears("ncanal=1\n");
    Hears("ncanal=2\n");
    const std::string err = ts::child_stderr(p.prog);
    const size_t at = err.find("kelvane: no speech: ");
    EXPECT_EQ(err.find("kelvane: no speech: ", at + 1), std::string::npos) << err;
    EXPECT_NE(err.find('\n', at), std::string::npos) << err;
    EXPECT_TRUE(ts::child_running(p.prog)) << gui::panel_output(p);
}

// The daemon could not be started, and says why over several lines, as
// speech-dispatcher does when its settings and the client's disagree: the
// reason is told whole, in the one line.
TEST_F(Speech, AMissingDaemonsReasonIsToldWholeInOneLine) {
    const std::string spawn = folder.file("speech-dispatcher-that-refuses");
    ASSERT_TRUE(ts::write_file(spawn, "#!/bin/sh\n"
                                      "echo 'the server is configured otherwise, most probably "
                                      "due to the value of the' >&2\n"
                                      "echo 'SPEECHD_ADDRESS environment variable.' >&2\n"
                                      "exit 1\n"));
    ASSERT_EQ(chmod(spawn.c_str(), 0755), 0) << strerror(errno);
    p.env.push_back({"SPEECHD_ADDRESS", "unix_socket:" + folder.file("nobody.sock")});
    p.env.push_back({"SPEECHD_CMD", spawn});
    ASSERT_TRUE(gui::panel_start(p, 1, {"--speak"})) << p.error;
    ASSERT_TRUE(ts::child_wait_stderr(p.prog, "; the panel goes on without it\n", ts::kAnswerMs))
        << gui::panel_output(p);
    const std::string err = ts::child_stderr(p.prog);
    const size_t at = err.find("kelvane: no speech: ");
    ASSERT_NE(at, std::string::npos) << err;
    const std::string line = err.substr(at, err.find('\n', at) - at);
    EXPECT_NE(line.find("due to the value of the SPEECHD_ADDRESS environment variable.); the "
                        "panel goes on without it"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("kelvane: no speech: ", at + 1), std::string::npos) << err;
    ASSERT_TRUE(Type({XK_Right})) << p.xc.error;
    Hears("ncanal=1\n");
}

// A socket that listens and never takes a connection in: a daemon whose
// connects succeed and whose every answer waited for never comes. Returns
// its descriptor, or -1 with errno.
int Silent(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof a.sun_path)
        return -1;
    memcpy(a.sun_path, path.c_str(), path.size() + 1);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The start-up's failures end the program with their status, whatever the
// speech is doing: here no display, and the speech still waiting for a
// daemon that never answers.
TEST_F(Speech, AFailedStartEndsWithItsStatus) {
    const std::string path = folder.file("silent.sock");
    const int fd = Silent(path);
    ASSERT_GE(fd, 0) << strerror(errno);
    ts::ChildLaunch launch;
    launch.argv = {ts::env("KELVANE_BIN"), "--speak"};
    launch.cwd = ts::env("KELVANE_STAGE");
    launch.env = {{"SDL_VIDEODRIVER", "x11"},
                  {"SPEECHD_ADDRESS", "unix_socket:" + path},
                  {"KELVANE_PORT_DIR", folder.path}};
    launch.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    ASSERT_TRUE(ts::child_start(p.prog, launch)) << p.prog.error;
    const ts::ExitStatus st = ts::child_wait_exit(p.prog, ts::kAnswerMs);
    EXPECT_EQ(st.describe(), "exit 1") << gui::panel_output(p);
    close(fd);
}

// A daemon that takes the connection and never answers: every call to it
// waits for ever, and the panel works and ends all the same.
TEST_F(Speech, ADaemonThatNeverAnswersHoldsNothingUp) {
    const std::string path = folder.file("silent.sock");
    const int fd = Silent(path);
    ASSERT_GE(fd, 0) << strerror(errno);
    p.env.push_back({"SPEECHD_ADDRESS", "unix_socket:" + path});
    ASSERT_TRUE(gui::panel_start(p, 1, {"--speak"})) << p.error;
    ASSERT_TRUE(Type({XK_Right, XK_Right, XK_i, XK_5, XK_Return})) << p.xc.error;
    Hears("ncanal=1\n");
    Hears("ncanal=2\n");
    Hears("ncanal=5\n");
    ASSERT_TRUE(Tap(XK_Escape)) << p.xc.error;
    EXPECT_EQ(ts::child_wait_exit(p.prog, ts::kAnswerMs).describe(), "exit 0")
        << gui::panel_output(p);
    close(fd);
}

// A daemon that takes the connection and never answers is named once, a
// few seconds on, and the panel goes on without speech as without a daemon.
TEST_F(Speech, ADaemonThatNeverAnswersIsNamedOnce) {
    const std::string path = folder.file("silent.sock");
    const int fd = Silent(path);
    ASSERT_GE(fd, 0) << strerror(errno);
    p.env.push_back({"SPEECHD_ADDRESS", "unix_socket:" + path});
    ASSERT_TRUE(gui::panel_start(p, 1, {"--speak"})) << p.error;
    const std::string said = "kelvane: no speech: the speech service does not answer\n";
    ASSERT_TRUE(ts::child_wait_stderr(p.prog, said, ts::kAnswerMs)) << gui::panel_output(p);
    ASSERT_TRUE(Type({XK_Right, XK_i, XK_Right})) << p.xc.error;
    Hears("ncanal=1\n");
    Hears("ncanal=2\n");
    const std::string err = ts::child_stderr(p.prog);
    const size_t at = err.find("kelvane: no speech: ");
    EXPECT_EQ(err.substr(at, said.size()), said) << err;
    EXPECT_EQ(err.find("kelvane: no speech: ", at + 1), std::string::npos) << err;
    ASSERT_TRUE(Tap(XK_Escape)) << p.xc.error;
    EXPECT_EQ(ts::child_wait_exit(p.prog, ts::kAnswerMs).describe(), "exit 0")
        << gui::panel_output(p);
    close(fd);
}

TEST_F(Speech, WithoutSpeakNothingIsSaid) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    ASSERT_TRUE(Type({XK_Right, XK_5, XK_Return, XK_i})) << p.xc.error;
    Hears("ncanal=1\n");
    Hears("ncanal=5\n");
    ASSERT_TRUE(ts::pty_write(p.radio, "Canal=5\r\nFrecuencia=953\r\n")) << p.radio.error;
    EXPECT_EQ(SaidWhenQuiet(), std::vector<std::string>{});
    ASSERT_TRUE(Tap(XK_Escape)) << p.xc.error;
    EXPECT_EQ(ts::child_wait_exit(p.prog, ts::kAnswerMs).describe(), "exit 0")
        << gui::panel_output(p);
    EXPECT_EQ(daemon->Said(), std::vector<std::string>{});
}

} // namespace
