// The Windows program under Wine, beyond the shared journeys: the search
// past the ports that are not the receiver, the ways out, the console it
// was started from, the missing assets, a folder of its own elsewhere, what a
// silent port costs, the scale from the system's dots per inch and the
// speech without a voice.
#include "e2e_session.h"
#include "ts_pipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using e2e::RadioState;

// The unpacked zip's folder.
std::string app_folder() {
    const std::string exe = ts::env("KELVANE_EXE");
    return exe.substr(0, exe.rfind('/'));
}

// kelvane.exe and SDL.dll in a folder "Kelvane 1.0" under a folder "Program
// Files" of top, with the assets named; returns the copy's kelvane.exe.
::testing::AssertionResult copy_program(const std::string& top,
                                        const std::vector<std::string>& assets, std::string* exe) {
    const std::string to = top + "/Program Files/Kelvane 1.0";
    for (const std::string& d : {top + "/Program Files", to})
        if (mkdir(d.c_str(), 0755) != 0 && errno != EEXIST)
            return ::testing::AssertionFailure() << d << ": " << strerror(errno);
    std::vector<std::string> files = {"kelvane.exe", "SDL.dll"};
    files.insert(files.end(), assets.begin(), assets.end());
    for (const std::string& f : files) {
        std::string bytes;
        if (!ts::read_file(app_folder() + "/" + f, &bytes) || !ts::write_file(to + "/" + f, bytes))
            return ::testing::AssertionFailure() << "cannot copy " << f << " to " << to;
    }
    *exe = to + "/kelvane.exe";
    return ::testing::AssertionSuccess();
}

// The session's command line with the copy's kelvane.exe in place of the
// zip's.
void use_copy(ts::ChildLaunch* launch, const std::string& exe) {
    std::replace(launch->argv.begin(), launch->argv.end(), ts::env("KELVANE_EXE"), exe);
}

// Every asset of the zip.
const std::vector<std::string> kAssets = {"modelo1.png", "modelo2.png", "seta.ttf",
                                          "kelvane-icon.png"};

// com1 is the machine's own serial device, which Wine maps by itself and
// the test hides behind /dev/null: it opens, but it is no serial line. com2
// does not exist. The search passes both at once and finds com3.
TEST(exe, SearchPassesWhatIsNoReceiverAndFindsCom3) {
    e2e::Session s;
    ASSERT_TRUE(e2e::start_receiver(s, {}));
    ASSERT_TRUE(e2e::start_program(s));
    // The port is opened again for the session after the search has
    // printed what it found.
    ASSERT_TRUE(ts::child_wait_stdout(
        s.prog, "YES-- com3 \r\nRadio found at com3\r\nYES-- com3 \r\n", ts::kAnswerMs))
        << e2e::transcript(s);
    const std::string out = ts::child_stdout(s.prog);
    const std::string want = "SDL_Kelvane\r\nSearch serial\r\n";
    ASSERT_EQ(out.compare(0, want.size(), want), 0) << e2e::transcript(s);
    EXPECT_EQ(out.find("YES-- com1"), std::string::npos) << e2e::transcript(s);
    EXPECT_EQ(out.find("YES-- com2"), std::string::npos) << e2e::transcript(s);
    ASSERT_TRUE(e2e::escape_and_exit(s));
}

// A line that nobody set up has the terminal's cooked defaults: LF out as
// CR LF, the far end's bytes echoed back, CR in as LF. A serial port has
// none of that, so the program's set-up must leave the line raw under Wine
// as well: what it writes arrives byte for byte and nothing comes back.
TEST(exe, CookedLineIsMadeRaw) {
    e2e::Session s;
    ASSERT_TRUE(s.target->prepare(s));
    ASSERT_TRUE(ts::xvfb_start(s.x)) << s.x.error;
    ts::Pty radio;
    ASSERT_TRUE(ts::pty_open(radio, s.port_dir, 3)) << radio.error;
    struct termios t;
    ASSERT_EQ(tcgetattr(radio.slave, &t), 0);
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    ASSERT_EQ(tcsetattr(radio.slave, TCSANOW, &t), 0);

    ASSERT_TRUE(e2e::launch_program(s));
    std::string got;
    // A cooked line would turn the newline into CR LF and never match.
    ASSERT_TRUE(ts::pty_read_until(radio, "RADIO1=\n", 30000, &got)) << got << e2e::transcript(s);
    std::string rest = ts::pty_read_for(radio, 300);
    EXPECT_EQ(got + rest, "\n\nRADIO1=\n");
    ASSERT_TRUE(ts::pty_write(radio, "OK\r\n"));
    ASSERT_TRUE(ts::child_wait_stdout(s.prog, "Radio found at com3\r\n", 10000))
        << e2e::transcript(s);
    ASSERT_TRUE(
        ts::child_wait_stdout(s.prog, "Radio found at com3\r\nYES-- com3 \r\n", ts::kAnswerMs))
        << e2e::transcript(s);
    // Once open for good: a status line reaches the program and is not echoed.
    ASSERT_TRUE(ts::pty_write(radio, "Canal=7\r\n"));
    EXPECT_EQ(ts::pty_read_for(radio, 1000), "");
    ASSERT_TRUE(ts::x_open(s.xc, s.x.name)) << s.xc.error;
    s.win = ts::x_find_window(s.xc, ts::kPanelCaption, 5000);
    ASSERT_NE(s.win, 0u) << s.xc.error;
    ASSERT_TRUE(ts::x_hold_key(s.xc, s.win, XK_Escape, 300)) << s.xc.error;
    EXPECT_EQ(ts::child_wait_exit(s.prog, 8000).describe(), "exit 0") << e2e::transcript(s);
    EXPECT_EQ(ts::pty_read_for(radio, 500), "volume=0\n");
}

// --port takes a COM name as Windows has it, which is the device itself:
// the program opens that one alone, finds the receiver there and shows the
// name in the port box.
TEST(exe, PortOptionTakesAComName) {
    e2e::Session s;
    s.args = {"--port", "\\\\.\\COM3"};
    ASSERT_TRUE(e2e::start_receiver(s, {}));
    ASSERT_TRUE(e2e::launch_program(s));
    ASSERT_TRUE(ts::child_wait_stdout(s.prog, "Radio found at \\\\.\\COM3\r\n", 20000))
        << e2e::transcript(s);
    const std::string out = ts::child_stdout(s.prog);
    EXPECT_EQ(out.find("Error get Status"), std::string::npos) << "com1 was tried";
    ASSERT_TRUE(ts::x_open(s.xc, s.x.name)) << s.xc.error;
    s.win = ts::x_find_window(s.xc, ts::kPanelCaption, 5000);
    ASSERT_NE(s.win, 0u) << s.xc.error;
    ts::Image shot;
    std::string why;
    ASSERT_TRUE(ts::wait_until(
        [&] {
            return e2e::screenshot(s, &shot) &&
                   s.painter.shows(shot, ts::kPortBox, "\\\\.\\COM3", &why);
        },
        8000))
        << why;
    ASSERT_TRUE(e2e::escape_and_exit(s));
    EXPECT_TRUE(ts::child_wait_stdout(s.sim, "<- volume=0\n", ts::kAnswerMs)) << e2e::transcript(s);
}

// The names Device Manager gives, as users type them: COM and a number in
// any case, above COM9 too, where CreateFileA needs the \\.\ form, which
// works as well. The program opens that port alone and shows the name as
// the user typed it.
TEST(exe, PortOptionTakesComNamesAsUsersTypeThem) {
    for (const std::string name : {"COM15", "com15", "\\\\.\\COM15"}) {
        SCOPED_TRACE(name);
        e2e::Session s;
        s.args = {"--port", name};
        ASSERT_TRUE(s.target->prepare(s));
        ASSERT_TRUE(ts::xvfb_start(s.x)) << s.x.error;
        ASSERT_TRUE(e2e::start_sim(s, s.sim, {"--port-dir", s.port_dir, "--as", "com15"},
                                   s.ports.file("ready")));
        ASSERT_TRUE(e2e::launch_program(s));
        ASSERT_TRUE(ts::child_wait_stdout(s.prog, "Radio found at " + name + "\r\n", 20000))
            << e2e::transcript(s);
        EXPECT_EQ(ts::child_stderr(s.prog), "") << e2e::transcript(s);
        ASSERT_TRUE(ts::x_open(s.xc, s.x.name)) << s.xc.error;
        s.win = ts::x_find_window(s.xc, "Kelvane_sdl", 5000);
        ASSERT_NE(s.win, 0u) << s.xc.error;
        ts::Image shot;
        std::string why;
        EXPECT_TRUE(ts::wait_until(
            [&] {
                return e2e::screenshot(s, &shot) && s.painter.shows(shot, ts::kPortBox, name, &why);
            },
            8000))
            << why;
        ASSERT_TRUE(e2e::escape_and_exit(s));
        EXPECT_TRUE(ts::child_wait_stdout(s.sim, "<- volume=0\n", ts::kAnswerMs))
            << e2e::transcript(s);
    }
}

// The help's example of a device is a COM name on Windows, and it sends the
// user to README.txt.
TEST(exe, HelpGivesAComExample) {
    e2e::Session s;
    s.args = {"--help"};
    ASSERT_TRUE(s.target->prepare(s));
    ASSERT_TRUE(e2e::launch_program(s));
    EXPECT_EQ(ts::child_wait_exit(s.prog, 30000).describe(), "exit 0") << e2e::transcript(s);
    const std::string out = ts::child_stdout(s.prog);
    EXPECT_NE(out.find("  -p, --port DEVICE  use this serial device alone instead of searching\r\n"
                       "                     the port names, e.g. COM15\r\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("/dev/"), std::string::npos) << out;
    // The zip has no manual page; its README.txt tells the settings file.
    EXPECT_NE(out.find("The settings file (see README.txt)"), std::string::npos) << out;
}

// A port the user named that does not exist is worth a word on standard
// error, where a port name of the search that does not exist is not.
TEST(exe, MissingNamedPortIsTold) {
    e2e::Session s;
    s.args = {"--port", "com9"};
    ASSERT_TRUE(s.target->prepare(s));
    ASSERT_TRUE(ts::xvfb_start(s.x)) << s.x.error;
    ASSERT_TRUE(e2e::launch_program(s));
    ASSERT_TRUE(ts::child_wait_stdout(s.prog, "Radio no found \r\nNo RADIO -1\r\n", 20000))
        << e2e::transcript(s);
    ASSERT_TRUE(ts::child_wait_stderr(s.prog, "kelvane: com9: no such port\r\n", ts::kAnswerMs))
        << e2e::transcript(s);
    EXPECT_EQ(ts::child_stdout(s.prog).find("Error get Status"), std::string::npos)
        << "a port other than the named one was tried";
    ASSERT_TRUE(ts::x_open(s.xc, s.x.name)) << s.xc.error;
    s.win = ts::x_find_window(s.xc, ts::kPanelCaption, 5000);
    ASSERT_NE(s.win, 0u) << s.xc.error;
    ASSERT_TRUE(e2e::escape_and_exit(s));
}

// What a terminal shows of what Wine's console wrote to it: the text without
// the control sequences, a blank where the console clears a cell and moves
// on past it.
std::string terminal_text(const std::string& raw) {
    std::string text;
    for (size_t i = 0; i < raw.size(); i++) {
        if (raw.compare(i, 7, "\x1b[K\x1b[1C") == 0) {
            text += ' ';
            i += 6;
        } else if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
            i += 2;
            while (i < raw.size() && (raw[i] < '@' || raw[i] > '~'))
                i++;
        } else if (raw[i] != '\r') {
            text += raw[i];
        }
    }
    return text;
}

// Started from a console (here a terminal that Wine makes the program's
// console), the program's lines go to that console, by way of "CON".
TEST(exe, LinesShowOnTheConsoleItWasStartedFrom) {
    e2e::Session s;
    ASSERT_TRUE(s.target->prepare(s));
    ASSERT_TRUE(ts::xvfb_start(s.x)) << s.x.error;
    ts::Pty console;
    ASSERT_TRUE(ts::pty_open(console)) << console.error;
    ts::ChildLaunch launch;
    launch.env = ts::xvfb_env(s.x);
    ASSERT_TRUE(s.target->launch(s, &launch));
    std::vector<std::string> argv = {"sh", "-c", "t=$1; shift; exec \"$@\" <\"$t\" >\"$t\" 2>&1",
                                     "sh", console.slave_path};
    argv.insert(argv.end(), launch.argv.begin(), launch.argv.end());
    launch.argv = argv;
    ASSERT_TRUE(ts::child_start(s.prog, launch)) << s.prog.error;
    std::string raw, shown;
    ASSERT_TRUE(ts::wait_until(
        [&] {
            raw += ts::pty_read_for(console, 200);
            shown = terminal_text(raw);
            return shown.find("No RADIO -1\n") != std::string::npos;
        },
        30000))
        << shown;
    EXPECT_EQ(shown.find("SDL_Kelvane\nSearch serial\n"), 0u) << shown;
    // Standard error's lines about the ports searched come in between.
    const size_t no_found = shown.find("Radio no found \n");
    EXPECT_NE(no_found, std::string::npos) << shown;
    EXPECT_NE(shown.find("No RADIO -1\n", no_found), std::string::npos) << shown;
    EXPECT_EQ(ts::child_stdout(s.prog), "");
    ASSERT_TRUE(ts::x_open(s.xc, s.x.name)) << s.xc.error;
    s.win = ts::x_find_window(s.xc, ts::kPanelCaption, 5000);
    ASSERT_NE(s.win, 0u) << s.xc.error;
    ASSERT_TRUE(e2e::escape_and_exit(s));
}

// The program on a terminal that Wine makes its console, with the session's
// command line: the wrapper in front puts the terminal on its standard
// streams and makes it the controlling terminal of a session of its own, as
// a terminal window's shell has it.
::testing::AssertionResult start_on_console(e2e::Session& s, ts::Pty& console) {
    if (!ts::pty_open(console))
        return ::testing::AssertionFailure() << console.error;
    // A terminal's own settings, where the test's pseudo-terminals are raw
    // serial lines: Ctrl+C is the interrupt.
    struct termios t;
    if (tcgetattr(console.slave, &t) != 0)
        return ::testing::AssertionFailure() << "tcgetattr: " << strerror(errno);
    t.c_lflag |= ISIG | ICANON | IEXTEN;
    t.c_cc[VINTR] = 3;
    if (tcsetattr(console.slave, TCSANOW, &t) != 0)
        return ::testing::AssertionFailure() << "tcsetattr: " << strerror(errno);
    ts::ChildLaunch launch;
    launch.env = ts::xvfb_env(s.x);
    const ::testing::AssertionResult made = s.target->launch(s, &launch);
    if (!made)
        return made;
    std::vector<std::string> argv = {"sh", "-c",
                                     "t=$1; shift; exec setsid -w -c \"$@\" <\"$t\" >\"$t\" 2>&1",
                                     "sh", console.slave_path};
    argv.insert(argv.end(), launch.argv.begin(), launch.argv.end());
    launch.argv = argv;
    if (!ts::child_start(s.prog, launch))
        return ::testing::AssertionFailure() << s.prog.error;
    return ::testing::AssertionSuccess();
}

// A GUI program still answers --version on the console it was started from,
// /? and -? give the help there, as Windows programs do, each with status 0.
TEST(exe, VersionAndHelpShowOnTheConsole) {
    const struct {
        std::vector<std::string> args;
        const char* shows;
    } cases[] = {
        {{"--version"}, "kelvane "},
        {{"/?"}, "Usage: kelvane [OPTION]...\n"},
        {{"-?"}, "Usage: kelvane [OPTION]...\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        e2e::Session s;
        s.args = c.args;
        ASSERT_TRUE(s.target->prepare(s));
        ts::Pty console;
        ASSERT_TRUE(start_on_console(s, console));
        std::string raw, shown;
        EXPECT_TRUE(ts::wait_until(
            [&] {
                raw += ts::pty_read_for(console, 200);
                shown = terminal_text(raw);
                return shown.find(c.shows) != std::string::npos;
            },
            30000))
            << shown;
        // The console is read to the end: Wine's console draws the lines
        // with escape sequences of its own, more than a terminal holds, and
        // a console nobody reads holds the program up.
        EXPECT_TRUE(ts::wait_until(
            [&] {
                raw += ts::pty_read_for(console, 200);
                return !ts::child_running(s.prog);
            },
            30000));
        EXPECT_EQ(ts::child_wait_exit(s.prog, 5000).describe(), "exit 0") << terminal_text(raw);
        EXPECT_EQ(ts::child_stdout(s.prog), "");
    }
}

// Ctrl+C on the console the program was started from takes the normal way
// out: the receiver is muted, and the status is 0. Wine turns the terminal's
// interrupt into the console's control event, which would end the program
// at once without the program's handler. Wine sends no close event when its
// terminal goes (it ends the program outright), so that event, log-off and
// shut-down have no test here.
TEST(exe, CtrlCOnTheConsoleMutesAndEnds) {
    e2e::Session s;
    ASSERT_TRUE(e2e::start_receiver(s, {}));
    ts::Pty console;
    ASSERT_TRUE(start_on_console(s, console));
    std::string raw, shown;
    ASSERT_TRUE(ts::wait_until(
        [&] {
            raw += ts::pty_read_for(console, 200);
            shown = terminal_text(raw);
            return shown.find("Radio found at com3\nYES-- com3 \n") != std::string::npos;
        },
        30000))
        << shown;
    ASSERT_TRUE(ts::x_open(s.xc, s.x.name)) << s.xc.error;
    s.win = ts::x_find_window(s.xc, ts::kPanelCaption, 5000);
    ASSERT_NE(s.win, 0u) << s.xc.error;
    ASSERT_TRUE(ts::pty_write(console, "\x03")) << console.error;
    EXPECT_TRUE(ts::child_wait_stdout(s.sim, "<- volume=0\n", 8000)) << e2e::transcript(s);
    EXPECT_EQ(ts::child_wait_exit(s.prog, 10000).describe(), "exit 0") << e2e::transcript(s);
}

enum class Way { Escape, ExitButton, CloseWindow };

// Ends the program one way and checks that the receiver heard "volume=0"
// last and that the program ended with status 0.
void EndsMutingTheReceiver(Way way) {
    e2e::Session s;
    ASSERT_TRUE(e2e::start_receiver(s, {}));
    ASSERT_TRUE(e2e::start_program(s));
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, 8000, "wine-end-start"));
    switch (way) {
    case Way::Escape:
        ASSERT_TRUE(e2e::escape_and_exit(s));
        break;
    case Way::ExitButton:
        ASSERT_TRUE(e2e::click(s, ts::kExit));
        EXPECT_EQ(ts::child_wait_exit(s.prog, 8000).describe(), "exit 0") << e2e::transcript(s);
        break;
    case Way::CloseWindow:
        ASSERT_TRUE(ts::x_send_delete(s.xc, s.win)) << s.xc.error;
        EXPECT_EQ(ts::child_wait_exit(s.prog, 8000).describe(), "exit 0") << e2e::transcript(s);
        break;
    }
    ASSERT_TRUE(ts::child_wait_stdout(s.sim, "<- volume=0\n", ts::kAnswerMs)) << e2e::transcript(s);
    const std::vector<std::string> heard = e2e::received_lines(s.sim);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), "volume=0") << e2e::transcript(s);
    const bool escape_line =
        ts::child_stdout(s.prog).find("K_END Programa\r\n") != std::string::npos;
    EXPECT_EQ(escape_line, way == Way::Escape) << e2e::transcript(s);
}

TEST(exe, EscapeMutesAndEnds) {
    EndsMutingTheReceiver(Way::Escape);
}

TEST(exe, ExitButtonMutesAndEnds) {
    EndsMutingTheReceiver(Way::ExitButton);
}

TEST(exe, ClosingTheWindowMutesAndEnds) {
    EndsMutingTheReceiver(Way::CloseWindow);
}

// A start that ends at once while the reader of standard error is behind:
// the program's last line there still arrives, once the reader reads, as
// long as that is within the second the program waits for it.
TEST(exe, TheLastLineOfAnEarlyEndWaitsForASlowReader) {
    e2e::Session s;
    ts::TempDir work("kelvane-wine-assets");
    ASSERT_TRUE(work.ok()) << work.error;
    std::string exe;
    ASSERT_TRUE(copy_program(work.path, {"modelo2.png", "seta.ttf"}, &exe));
    s.cwd = work.path;
    ASSERT_TRUE(s.target->prepare(s));
    ASSERT_TRUE(ts::xvfb_start(s.x)) << s.x.error;
    ts::FullPipe err;
    ASSERT_TRUE(ts::full_pipe(err)) << strerror(errno);
    ts::ChildLaunch launch;
    launch.env = ts::xvfb_env(s.x);
    ASSERT_TRUE(s.target->launch(s, &launch));
    use_copy(&launch, exe);
    // Wine's own notes would meet the same pipe.
    launch.env.emplace_back("WINEDEBUG", "-all");
    launch.pass_fd = err.wr;
    std::vector<std::string> argv = {"sh", "-c", "exec 2>&3 3>&-; exec \"$0\" \"$@\""};
    argv.insert(argv.end(), launch.argv.begin(), launch.argv.end());
    launch.argv = argv;
    ASSERT_TRUE(ts::child_start(s.prog, launch)) << s.prog.error;
    close(err.wr);
    err.wr = -1;
    // The line on standard error comes right after this one.
    ASSERT_TRUE(ts::child_wait_stdout(s.prog, "Error al cargar modelo1.png\r\n", 30000))
        << e2e::transcript(s);
    std::string got;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(err.rd, buf, sizeof buf);
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    EXPECT_EQ(ts::child_wait_exit(s.prog, 30000).describe(), "exit 1");
    const std::string line = "kelvane: modelo1.png is in none of these folders";
    EXPECT_NE(got.find(line), std::string::npos) << got.substr(got.find_first_not_of('x'));
    EXPECT_EQ(got.find('\0'), std::string::npos);
}

// The program alone in a folder with some of the assets, started in that
// folder: it names the first one it could not load and ends with its
// status, before any search. With its lines going to a pipe, no message box
// waits for the user.
TEST(exe, MissingAssetEndsWithItsStatus) {
    const struct {
        const char* name;
        std::vector<std::string> present;
        const char* says;
        int status;
    } cases[] = {
        {"no background", {"modelo1.png", "seta.ttf"}, "Error al cargar modelo2.png\r\n", 1},
        {"no sprites", {"modelo2.png", "seta.ttf"}, "Error al cargar modelo1.png\r\n", 1},
        {"no font", {"modelo1.png", "modelo2.png"}, "Error cargando Font\r\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Session s;
        ts::TempDir work("kelvane-wine-assets");
        ASSERT_TRUE(work.ok()) << work.error;
        std::string exe;
        ASSERT_TRUE(copy_program(work.path, c.present, &exe));
        s.cwd = work.path;
        ASSERT_TRUE(s.target->prepare(s));
        ASSERT_TRUE(ts::xvfb_start(s.x)) << s.x.error;
        ts::ChildLaunch launch;
        launch.env = ts::xvfb_env(s.x);
        ASSERT_TRUE(s.target->launch(s, &launch));
        use_copy(&launch, exe);
        ASSERT_TRUE(ts::child_start(s.prog, launch)) << s.prog.error;
        EXPECT_EQ(ts::child_wait_exit(s.prog, 30000).describe(),
                  "exit " + std::to_string(c.status));
        EXPECT_EQ(ts::child_stdout(s.prog), std::string("SDL_Kelvane\r\n") + c.says)
            << ts::child_stderr(s.prog);
        EXPECT_NE(ts::child_stderr(s.prog).find(" is in none of these folders: the working "
                                                "folder, Z:"),
                  std::string::npos)
            << ts::child_stderr(s.prog);
    }
}

// Started by its full path from another folder, as a shortcut whose "Start
// in" is elsewhere, PATH, Win+R or a .bat that changed folder start it: the
// pictures and the font are found beside kelvane.exe, in a folder whose path
// has spaces.
TEST(exe, RunsFromAnotherFolderByItsFullPath) {
    e2e::Session s;
    ts::TempDir elsewhere("kelvane-wine-cwd");
    ASSERT_TRUE(elsewhere.ok()) << elsewhere.error;
    std::string exe;
    ASSERT_TRUE(copy_program(s.home.path, kAssets, &exe));
    s.cwd = elsewhere.path;
    ASSERT_TRUE(e2e::start_receiver(s, {}));
    ts::ChildLaunch launch;
    launch.env = ts::xvfb_env(s.x);
    ASSERT_TRUE(s.target->launch(s, &launch));
    use_copy(&launch, exe);
    ASSERT_TRUE(ts::child_start(s.prog, launch)) << s.prog.error;
    ASSERT_TRUE(ts::child_wait_stdout(s.prog, "Radio found at com3\r\n", 20000))
        << e2e::transcript(s);
    ASSERT_TRUE(ts::x_open(s.xc, s.x.name)) << s.xc.error;
    s.win = ts::x_find_window(s.xc, ts::kPanelCaption, 5000);
    ASSERT_NE(s.win, 0u) << s.xc.error;
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, 8000, "wine-elsewhere"));
    ASSERT_TRUE(e2e::escape_and_exit(s));
    EXPECT_EQ(ts::child_stderr(s.prog), "") << e2e::transcript(s);
}

// Started with nowhere for its lines to be read (as from Explorer, where a
// GUI program has no console; here standard output and error lead to the
// null device), a start-up error that ends the program shows in a message
// box. The program ends once the user has dismissed it, with the status of
// the error.
TEST(exe, AStartUpErrorWithNoConsoleShowsAMessageBox) {
    e2e::Session s;
    ts::TempDir elsewhere("kelvane-wine-cwd");
    ASSERT_TRUE(elsewhere.ok()) << elsewhere.error;
    std::string exe;
    ASSERT_TRUE(copy_program(s.home.path, {"modelo1.png", "modelo2.png"}, &exe));
    s.cwd = elsewhere.path;
    ASSERT_TRUE(s.target->prepare(s));
    ASSERT_TRUE(ts::xvfb_start(s.x)) << s.x.error;
    ts::ChildLaunch launch;
    launch.env = ts::xvfb_env(s.x);
    ASSERT_TRUE(s.target->launch(s, &launch));
    use_copy(&launch, exe);
    std::vector<std::string> argv = {"sh", "-c", "exec \"$@\" >/dev/null 2>&1", "sh"};
    argv.insert(argv.end(), launch.argv.begin(), launch.argv.end());
    launch.argv = argv;
    ASSERT_TRUE(ts::child_start(s.prog, launch)) << s.prog.error;
    ASSERT_TRUE(ts::x_open(s.xc, s.x.name)) << s.xc.error;
    const ts::XWindow box = ts::x_find_window(s.xc, "Kelvane", 30000);
    ASSERT_NE(box, 0u) << "no message box: " << s.xc.error;
    // It waits for the user.
    EXPECT_FALSE(ts::wait_until([&] { return !ts::child_running(s.prog); }, 1000, 50));
    ASSERT_TRUE(ts::x_hold_key(s.xc, box, XK_Return, 100)) << s.xc.error;
    EXPECT_EQ(ts::child_wait_exit(s.prog, 15000).describe(), "exit 2") << e2e::transcript(s);
}

// A port that opens but never answers costs the search its fixed waits
// (1.2 s, then ten polls of 200 ms) and one read time-out a poll: about
// 3.7 s, and never less than the 3.2 s of waiting plus ten 50 ms reads.
TEST(exe, SilentPortCostsTheSearchAboutFourSeconds) {
    e2e::Session s;
    ASSERT_TRUE(e2e::start_receiver(s, {"--silent"}));
    ASSERT_TRUE(e2e::launch_program(s));
    ASSERT_TRUE(ts::child_wait_stdout(s.prog, "YES-- com3 \r\n", 30000)) << e2e::transcript(s);
    const long long opened = ts::now_ms();
    ASSERT_TRUE(ts::child_wait_stdout(s.prog, "Radio no found \r\n", 30000)) << e2e::transcript(s);
    const long long cost = ts::now_ms() - opened;
    std::printf("silent port: %lld ms\n", cost);
    EXPECT_GE(cost, 3600);
    EXPECT_LE(cost, 9000) << "the read time-outs do not end the reads";
    EXPECT_EQ(e2e::received_lines(s.sim), (std::vector<std::string>{"", "", "RADIO1="}))
        << e2e::transcript(s);
    ASSERT_TRUE(ts::x_open(s.xc, s.x.name)) << s.xc.error;
    s.win = ts::x_find_window(s.xc, ts::kPanelCaption, 5000);
    ASSERT_NE(s.win, 0u) << s.xc.error;
    ASSERT_TRUE(e2e::escape_and_exit(s));
}

// Runs a program of Wine's (reg, say) in the session's prefix the way the
// session runs kelvane.exe, masked devices and all, and waits for its end.
::testing::AssertionResult wine_run(e2e::Session& s, const std::vector<std::string>& command) {
    ts::ChildLaunch launch;
    const ::testing::AssertionResult launched = s.target->launch(s, &launch);
    if (!launched)
        return launched;
    const auto wine = std::find(launch.argv.begin(), launch.argv.end(), "wine");
    if (wine == launch.argv.end())
        return ::testing::AssertionFailure() << "the program is not started by wine";
    launch.argv.erase(wine + 1, launch.argv.end());
    launch.argv.insert(launch.argv.end(), command.begin(), command.end());
    ts::Child c;
    if (!ts::child_start(c, launch))
        return ::testing::AssertionFailure() << c.error;
    const std::string ended = ts::child_wait_exit(c, 60000).describe();
    if (ended != "exit 0")
        return ::testing::AssertionFailure() << "wine " << command.front() << ": " << ended << "\n"
                                             << ts::child_stderr(c);
    return ::testing::AssertionSuccess();
}

// Waits for the end of the prefix's wineserver, which outlives its last
// program by a few seconds.
::testing::AssertionResult wine_session_end(e2e::Session& s) {
    ts::ChildLaunch launch;
    const ::testing::AssertionResult launched = s.target->launch(s, &launch);
    if (!launched)
        return launched;
    launch.argv = {"wineserver", "-w"};
    ts::Child c;
    if (!ts::child_start(c, launch))
        return ::testing::AssertionFailure() << c.error;
    const std::string ended = ts::child_wait_exit(c, 60000).describe();
    if (ended != "exit 0")
        return ::testing::AssertionFailure() << "wineserver -w: " << ended << "\n"
                                             << ts::child_stderr(c);
    return ::testing::AssertionSuccess();
}

// Wine takes the system's dots per inch from the user's LogPixels, the value
// winecfg's screen resolution sets, and tells them to every program, DPI
// aware or not: this shows the reading and the rounding, not the manifest.
//
// A new LogPixels counts from the next session on, as a new system DPI on
// Windows counts from the next sign-in: a program started while the
// wineserver of reg's session still runs has its client area at the new
// DPI, yet Wine 10 sizes its X window at the old one, by the difference of
// the two captions (776x301 for 776x276 at 192 after 96). So the program
// starts once that session has ended.
struct DpiCase {
    const char* name;
    int dpi;
    std::vector<std::string> args;
    int scale;
};

class SystemDpi : public ::testing::TestWithParam<DpiCase> {};

TEST_P(SystemDpi, TheWindowIsThePanelTimesTheScale) {
    const DpiCase& c = GetParam();
    e2e::Session s;
    s.args = c.args;
    ASSERT_TRUE(s.target->prepare(s));
    // Room for the largest window: one wider than the screen would take a
    // smaller scale.
    ASSERT_TRUE(ts::xvfb_start(s.x, 10000, "2048x1024x24")) << s.x.error;
    ASSERT_TRUE(wine_run(s, {"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
                             "REG_DWORD", "/d", std::to_string(c.dpi), "/f"}));
    ASSERT_TRUE(wine_session_end(s));
    ASSERT_TRUE(e2e::launch_program(s));
    ASSERT_TRUE(ts::x_open(s.xc, s.x.name)) << s.xc.error;
    s.win = ts::x_find_window(s.xc, ts::kPanelCaption, 30000);
    ASSERT_NE(s.win, 0u) << s.xc.error << e2e::transcript(s);
    ts::Geometry g;
    const int w = ts::kPanelW * c.scale, h = ts::kPanelH * c.scale;
    const bool sized = ts::wait_until(
        [&] { return ts::x_geometry(s.xc, s.win, &g) && g.w == w && g.h == h; }, 5000);
    EXPECT_TRUE(sized) << "the window is " << g.w << "x" << g.h << ", not " << w << "x" << h << " "
                       << s.xc.error;
    ASSERT_TRUE(e2e::escape_and_exit(s));
}

// --speak under Wine, which has SAPI's voice object and no voice to speak
// with: one line says so, and the panel works as without the option.
TEST(exe, SpeakWithoutAVoiceSaysSoOnceAndThePanelWorks) {
    e2e::Session s;
    s.args = {"--speak"};
    ASSERT_TRUE(e2e::start_receiver(s, {}));
    ASSERT_TRUE(e2e::start_program(s));
    ASSERT_TRUE(e2e::wait_boxes(s, RadioState{5, 1043, 8}, 8000, "wine-speak-start"));
    ASSERT_TRUE(ts::child_wait_stderr(s.prog, "kelvane: no speech: ", 10000)) << e2e::transcript(s);
    const size_t from = ts::child_stdout(s.sim).size();
    ASSERT_TRUE(e2e::click(s, ts::kChannelUp));
    RadioState st;
    ASSERT_TRUE(e2e::wait_received(s, "ncanal=6", from, &st));
    ASSERT_TRUE(e2e::wait_boxes(s, st, 8000, "wine-speak-after"));
    const std::string err = ts::child_stderr(s.prog);
    const size_t at = err.find("kelvane: no speech: ");
    EXPECT_EQ(err.find("kelvane: no speech: ", at + 1), std::string::npos) << err;
    EXPECT_NE(err.find("; the panel goes on without it\r\n", at), std::string::npos) << err;
    ASSERT_TRUE(e2e::escape_and_exit(s));
    EXPECT_TRUE(ts::child_wait_stdout(s.sim, "<- volume=0\n", 3000)) << e2e::transcript(s);
}

// clang-format off
const DpiCase kDpiCases[] = {
    /* name                   dpi   args               scale */
    { "Dpi96",                96,   {},                1 },
    { "Dpi144RoundsUp",       144,  {},                2 },
    { "Dpi192",               192,  {},                2 },
    { "Dpi288",               288,  {},                3 },
    { "OptionBeatsDpi192",    192,  {"--scale", "1"},  1 },
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(exe, SystemDpi, ::testing::ValuesIn(kDpiCases),
                         [](const ::testing::TestParamInfo<DpiCase>& i) { return i.param.name; });

} // namespace
