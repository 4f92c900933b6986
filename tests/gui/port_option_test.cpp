// --port DEVICE: the search runs on that device alone, the program opens no
// other, and the port box shows the device's file name inside the box.
#include "gui_panel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using gui::Panel;

namespace {

std::string BaseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// A click reaches the receiver on the device, and closing the window mutes
// it and ends the program.
void UsedAndClosed(Panel& p) {
    ASSERT_TRUE(gui::click(p, ts::kVolumeUp)) << p.xc.error;
    std::string got;
    EXPECT_TRUE(ts::pty_read_until(p.radio, "\n", ts::kAnswerMs, &got));
    EXPECT_EQ(got, "volume+\n");
    ASSERT_TRUE(ts::x_send_delete(p.xc, p.win)) << p.xc.error;
    EXPECT_TRUE(ts::pty_read_until(p.radio, "volume=0\n", ts::kAnswerMs, &got)) << got;
    EXPECT_EQ(ts::child_wait_exit(p.prog, 5000).describe(), "exit 0") << gui::panel_output(p);
}

// A receiver that answers the search, though it is never asked: it sits
// where KELVANE_PORT_DIR would lead the program.
struct Decoy {
    explicit Decoy(Panel& p) { EXPECT_TRUE(ts::pty_open(pty, p.dir.path, 1)) << pty.error; }
    ts::Pty pty;
};

// The program's whole journey on the named device, while a decoy waits as
// com1 in KELVANE_PORT_DIR.
TEST(PortOption, TheNamedDeviceIsSearchedAloneAndUsed) {
    Panel p;
    ASSERT_TRUE(p.dir.ok()) << p.dir.error;
    Decoy decoy(p);
    ASSERT_TRUE(ts::pty_open(p.radio)) << p.radio.error; // in no port folder
    const std::string dev = p.radio.slave_path;
    ASSERT_TRUE(gui::panel_launch(p, {"--port", dev}, dev)) << p.error;

    const std::string out = ts::child_stdout(p.prog);
    EXPECT_EQ(out.rfind("SDL_Kelvane\nSearch serial\nYES-- " + dev + " \nRadio found at " + dev +
                            "\nYES-- " + dev + " \n",
                        0),
              0u)
        << out;
    ts::Image img;
    EXPECT_TRUE(gui::wait_box(p, ts::kPortBox, BaseName(dev), 3000, &img))
        << gui::keep_shot(img, "port-option") << "\n"
        << gui::panel_output(p);

    UsedAndClosed(p);

    EXPECT_EQ(ts::pty_read_for(decoy.pty, 100), "");
    EXPECT_EQ(ts::child_stderr(p.prog), "");
}

// When the device does not answer, the search fails as it does on the port
// names, and the program then opens that device all the same, since the
// user asked for it (a port name that did not answer is left alone).
TEST(PortOption, ASilentDeviceIsOpenedAfterTheSearch) {
    Panel p;
    ASSERT_TRUE(p.dir.ok()) << p.dir.error;
    Decoy decoy(p);
    ASSERT_TRUE(ts::pty_open(p.radio)) << p.radio.error;
    const std::string dev = p.radio.slave_path;
    ASSERT_TRUE(ts::xvfb_start(p.x)) << p.x.error;
    ts::ChildLaunch launch;
    launch.argv = {ts::env("KELVANE_BIN"), "-p", dev};
    launch.cwd = ts::env("KELVANE_STAGE");
    launch.env = ts::xvfb_env(p.x);
    launch.env.push_back({"KELVANE_PORT_DIR", p.dir.path});
    ASSERT_TRUE(ts::child_start(p.prog, launch)) << p.prog.error;

    const std::string want =
        "Search serial\nYES-- " + dev + " \nRadio no found \nNo RADIO -1\nYES-- " + dev + " \n";
    EXPECT_TRUE(ts::child_wait_stdout(p.prog, want, 12000)) << gui::panel_output(p);
    std::string heard;
    EXPECT_TRUE(ts::pty_read_until(p.radio, "RADIO1=\n", 100, &heard)) << heard;
    ASSERT_TRUE(gui::panel_window(p)) << p.error;
    ts::Image img;
    EXPECT_TRUE(gui::wait_box(p, ts::kPortBox, BaseName(dev), 3000, &img))
        << gui::keep_shot(img, "silent-port") << "\n"
        << gui::panel_output(p);
    ASSERT_TRUE(ts::x_send_delete(p.xc, p.win)) << p.xc.error;
    EXPECT_EQ(ts::child_wait_exit(p.prog, 5000).describe(), "exit 0") << gui::panel_output(p);
    EXPECT_EQ(ts::pty_read_for(decoy.pty, 100), "");
}

// A device that is not there: nothing is opened, and standard error says
// why, since the user named it.
TEST(PortOption, AMissingDeviceIsToldAndNothingElseOpened) {
    Panel p;
    ASSERT_TRUE(p.dir.ok()) << p.dir.error;
    Decoy decoy(p);
    const std::string dev = p.dir.file("ttyUSB9");
    ASSERT_TRUE(ts::xvfb_start(p.x)) << p.x.error;
    ts::ChildLaunch launch;
    launch.argv = {ts::env("KELVANE_BIN"), "--port=" + dev};
    launch.cwd = ts::env("KELVANE_STAGE");
    launch.env = ts::xvfb_env(p.x);
    launch.env.push_back({"KELVANE_PORT_DIR", p.dir.path});
    ASSERT_TRUE(ts::child_start(p.prog, launch)) << p.prog.error;

    EXPECT_TRUE(ts::child_wait_stdout(p.prog, "Radio no found \nNo RADIO -1\n", ts::kAnswerMs))
        << gui::panel_output(p);
    EXPECT_TRUE(ts::child_wait_stderr(p.prog, "kelvane: " + dev + ": No such file or directory\n",
                                      ts::kAnswerMs))
        << gui::panel_output(p);
    ASSERT_TRUE(gui::panel_window(p)) << p.error;
    ts::Image img;
    EXPECT_TRUE(gui::wait_box(p, ts::kPortBox, "No_radio", 3000, &img))
        << gui::keep_shot(img, "missing-port");
    ASSERT_TRUE(ts::x_send_delete(p.xc, p.win)) << p.xc.error;
    EXPECT_EQ(ts::child_wait_exit(p.prog, 5000).describe(), "exit 0") << gui::panel_output(p);
    EXPECT_EQ(ts::pty_read_for(decoy.pty, 100), "");
}

// What --port names when it is no serial line: a file or a FIFO opens but
// takes no line settings. It is let go again, standard error says what it
// is, nothing is ever written to it, and it is tried once a second, so that
// a serial line that then takes the name is opened and followed.
enum class NoLine { File, Fifo };

struct NoLineCase {
    const char* name;
    NoLine kind;
    const char* what;
};

void PrintTo(const NoLineCase& c, std::ostream* os) {
    *os << c.name;
}

class NotASerialLine : public ::testing::TestWithParam<NoLineCase> {};

TEST_P(NotASerialLine, IsToldNeverWrittenAndWaitedFor) {
    const NoLineCase& c = GetParam();
    Panel p;
    ASSERT_TRUE(p.dir.ok()) << p.dir.error;
    const std::string dev = p.dir.file("ttyUSB7");
    if (c.kind == NoLine::File)
        ASSERT_TRUE(ts::write_file(dev, ""));
    else
        ASSERT_EQ(mkfifo(dev.c_str(), 0600), 0) << strerror(errno);
    // Kept open to the end, to see whatever was written to the thing itself
    // after the name has gone to the pty.
    const int watch = open(dev.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(watch, 0) << strerror(errno);

    ASSERT_TRUE(ts::xvfb_start(p.x)) << p.x.error;
    ts::ChildLaunch launch;
    launch.argv = {ts::env("KELVANE_BIN"), "--port", dev};
    launch.cwd = ts::env("KELVANE_STAGE");
    launch.env = ts::xvfb_env(p.x);
    ASSERT_TRUE(ts::child_start(p.prog, launch)) << p.prog.error;

    const std::string told = "kelvane: " + dev + ": " + c.what + ", not a serial line\n";
    EXPECT_TRUE(ts::child_wait_stderr(p.prog, told, 8000)) << gui::panel_output(p);
    EXPECT_TRUE(ts::child_wait_stdout(
        p.prog, "Search serial\nError get Status!!\nRadio no found \nNo RADIO -1\n", ts::kAnswerMs))
        << gui::panel_output(p);
    ASSERT_TRUE(gui::panel_window(p)) << p.error;
    const size_t before = ts::child_stdout(p.prog).size();
    const int64_t since = ts::now_ms();
    EXPECT_TRUE(gui::click_lost(p, ts::kVolumeUp)) << p.error;

    // Tried again once a second, each try failing on the settings: two more
    // tries are waited for, and however slow a loaded machine made them,
    // never more than one a second came.
    auto tries = [&] {
        const std::string out = ts::child_stdout(p.prog).substr(before);
        size_t n = 0;
        for (size_t at = out.find("Error get Status!!\n"); at != std::string::npos;
             at = out.find("Error get Status!!\n", at + 1))
            ++n;
        return n;
    };
    EXPECT_TRUE(ts::wait_until([&] { return tries() >= 2; }, 15000, 50))
        << ts::child_stdout(p.prog).substr(before);
    const size_t n = tries();
    const auto seconds = static_cast<size_t>((ts::now_ms() - since) / 1000);
    EXPECT_LE(n, seconds + 2) << ts::child_stdout(p.prog).substr(before);

    // A serial line takes the name.
    ASSERT_TRUE(ts::pty_open(p.radio)) << p.radio.error;
    const std::string link = p.dir.file("new-link");
    ASSERT_EQ(symlink(p.radio.slave_path.c_str(), link.c_str()), 0) << strerror(errno);
    ASSERT_EQ(rename(link.c_str(), dev.c_str()), 0) << strerror(errno);
    EXPECT_TRUE(ts::child_wait_stderr(p.prog, "kelvane: " + dev + ": open\n", ts::kAnswerMs))
        << gui::panel_output(p);
    EXPECT_TRUE(ts::child_wait_stdout(p.prog, "YES-- " + dev + " \n", ts::kAnswerMs, before))
        << gui::panel_output(p);
    ASSERT_TRUE(ts::pty_write(p.radio, "Canal=42\r\n"));
    ts::Image img;
    EXPECT_TRUE(gui::wait_box(p, ts::kChannelBox, "42", 3000, &img))
        << gui::keep_shot(img, "no-line-followed") << "\n"
        << gui::panel_output(p);
    EXPECT_TRUE(gui::wait_box(p, ts::kPortBox, BaseName(dev), 3000, &img))
        << gui::keep_shot(img, "no-line-port") << "\n"
        << gui::panel_output(p);
    UsedAndClosed(p);

    char b = 0;
    EXPECT_LE(read(watch, &b, 1), 0) << c.name << " got a byte";
    close(watch);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotASerialLine,
                         ::testing::Values(NoLineCase{"File", NoLine::File, "a regular file"},
                                           NoLineCase{"Fifo", NoLine::Fifo, "a FIFO"}),
                         [](const ::testing::TestParamInfo<NoLineCase>& i) {
                             return i.param.name;
                         });

// The longest start of text that, rendered, fits in width pixels.
std::string LongestFit(const std::string& text, int width) {
    for (size_t n = text.size(); n > 0; n--) {
        ts::Image img;
        if (ts::render_text(gui::stage_file("seta.ttf"), ts::kFontSize, text.substr(0, n), ts::kInk,
                            ts::rgb(255, 255, 255), ts::TextMode::Solid, &img) &&
            img.w <= width)
            return text.substr(0, n);
    }
    return "";
}

// A /dev/serial/by-id name is far wider than the box: the box shows the
// start of the file name that fits, and every pixel around the box is the
// background picture.
TEST(PortOption, ALongByIdNameStaysInsideTheBox) {
    Panel p;
    ASSERT_TRUE(p.dir.ok()) << p.dir.error;
    ASSERT_TRUE(ts::pty_open(p.radio)) << p.radio.error;
    const std::string name = "usb-Silicon_Labs_CP2102N_USB_to_UART_Bridge_Controller_"
                             "6a4f0cbd28e2eb11b2b2c6c4-if00-port0";
    ts::TempDir byid("kelvane-by-id");
    ASSERT_TRUE(byid.ok()) << byid.error;
    const std::string dev = byid.file(name);
    ASSERT_EQ(symlink(p.radio.slave_path.c_str(), dev.c_str()), 0);
    ASSERT_TRUE(gui::panel_launch(p, {"--port", dev}, dev)) << p.error;

    const std::string shown = LongestFit(name, ts::kPortBox.w - 2);
    ASSERT_GT(shown.size(), 5u);
    ASSERT_LT(shown.size(), name.size());
    ts::Image img;
    EXPECT_TRUE(gui::wait_box(p, ts::kPortBox, shown, 3000, &img))
        << gui::keep_shot(img, "by-id") << "\n"
        << gui::panel_output(p);
    // One more character would not have fitted: the cut is no shorter than
    // it has to be.
    EXPECT_GT(gui::box_diff(img, ts::kPortBox, name.substr(0, shown.size() + 1)), 0);

    ts::Image background;
    std::string err;
    ASSERT_TRUE(ts::image_load_png(gui::stage_file("modelo2.png"), &background, &err)) << err;
    const ts::Rect around{ts::kPortBox.x - 2, ts::kPortBox.y - 8, ts::kPanelW - 190,
                          ts::kPortBox.h + 16};
    const ts::Rect box = ts::kPortBox;
    int spilled = 0;
    for (int y = around.y; y < around.y + around.h; y++)
        for (int x = around.x; x < around.x + around.w; x++) {
            const bool inside = x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h;
            if (!inside && ts::image_pixel(img, x, y) != ts::image_pixel(background, x, y))
                spilled++;
        }
    EXPECT_EQ(spilled, 0) << gui::keep_shot(img, "by-id-spilled");
}

} // namespace
