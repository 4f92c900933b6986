// A whole session of the real program under memcheck: start-up, the search,
// status lines of every kind the receiver may send, and the end through
// SIGTERM (which SDL turns into a close request). Definite leaks and memory
// errors make valgrind exit 99.
#include "gui_panel.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

bool have_valgrind() {
    ts::Child probe;
    ts::ChildLaunch launch;
    launch.argv = {"valgrind", "--version"};
    return ts::child_start(probe, launch) &&
           ts::child_wait_exit(probe, 10000).describe() == "exit 0";
}

TEST(Valgrind, ASessionLeaksNothingAndTouchesNoBadMemory) {
    if (!have_valgrind())
        GTEST_SKIP() << "valgrind is not installed";
    ts::TempDir dir("kelvane-vg");
    ASSERT_TRUE(dir.ok()) << dir.error;
    ts::Pty radio;
    ASSERT_TRUE(ts::pty_open(radio, dir.path, 1)) << radio.error;

    ts::ChildLaunch launch;
    launch.argv = {"valgrind",
                   "--leak-check=full",
                   "--errors-for-leak-kinds=definite",
                   "--error-exitcode=99",
                   "--suppressions=" + ts::env("KELVANE_SOURCE") + "/tests/gui/valgrind.supp",
                   ts::env("KELVANE_BIN")};
    launch.cwd = ts::env("KELVANE_STAGE");
    launch.env = {{"SDL_VIDEODRIVER", "dummy"}, {"KELVANE_PORT_DIR", dir.path}};
    ts::Child prog;
    ASSERT_TRUE(ts::child_start(prog, launch)) << prog.error;
    auto output = [&] { return ts::child_stdout(prog) + "\n" + ts::child_stderr(prog); };

    // Everything is several times slower under valgrind, the search's
    // timing included; its ten polls still give two seconds for the answer.
    ASSERT_TRUE(ts::pty_read_until(radio, "RADIO1=\n", 30000)) << output();
    ASSERT_TRUE(ts::pty_write(radio, "OK\r\n"));
    ASSERT_TRUE(ts::child_wait_stdout(prog, "Radio found at com1\n", 15000)) << output();

    // Ordinary status lines, bare LF, a line too long for the buffer, noise
    // and unknown lines: each goes through a different part of the reader.
    const std::string lines[] = {
        "Frecuencia=1043\r\nCanal=12\r\n",
        "Canal=210\nFrecuencia=879\n",
        std::string(300, 'x') + "\r\nCanal=7\r\n",
        std::string("\0\xff\0garbage\r\n", 12) + "Frecuencia=99999\r\nCanal=\r\n",
        "Volumen=3\r\nFrecuencia=1080\r\nCanal=0\r\n",
    };
    for (const std::string& l : lines) {
        ASSERT_TRUE(ts::pty_write(radio, l)) << radio.error;
        // Long enough for at least one status read at valgrind's pace.
        ts::sleep_ms(1500);
        ASSERT_TRUE(ts::child_running(prog)) << output();
    }

    ASSERT_TRUE(ts::child_signal(prog, SIGTERM));
    EXPECT_TRUE(ts::pty_read_until(radio, "volume=0\n", 15000)) << output();
    const ts::ExitStatus st = ts::child_wait_exit(prog, 30000);
    // 99 is valgrind's own status for an error or a definite leak.
    EXPECT_EQ(st.describe(), "exit 0") << output();
    const std::string report = ts::child_stderr(prog);
    // Without any block left at the end there is no leak summary at all.
    // A leak of sdl12-compat's own (valgrind.supp) counts as suppressed.
    EXPECT_TRUE(report.find("definitely lost: 0 bytes in 0 blocks") != std::string::npos ||
                report.find("All heap blocks were freed") != std::string::npos)
        << report;
    EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
}

} // namespace
