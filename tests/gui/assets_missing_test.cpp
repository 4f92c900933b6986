// The program copied alone into a folder that lacks some of its assets, and
// started there: it names the first one it could not load and ends with that
// asset's status, before it ever looks for the receiver. Standard error tells
// the folders it looked in.
#include "gui_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The program alone in folder, where it looks for its assets after the
// working folder.
::testing::AssertionResult CopyProgram(const ts::TempDir& folder) {
    std::string bytes;
    if (!ts::read_file(ts::env("KELVANE_BIN"), &bytes) ||
        !ts::write_file(folder.file("kelvane_sdl"), bytes) ||
        chmod(folder.file("kelvane_sdl").c_str(), 0755) != 0)
        return ::testing::AssertionFailure() << "cannot copy the program into " << folder.path;
    return ::testing::AssertionSuccess();
}

struct MissingCase {
    const char* name;
    std::vector<std::string> present; // copied from the build folder
    const char* says;                 // the whole of stdout
    int status;
};

class MissingAsset : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingAsset, NamesItAndEnds) {
    const MissingCase& c = GetParam();
    SCOPED_TRACE(c.name);
    ts::TempDir work("kelvane-assets");
    ts::TempDir ports("kelvane-ports"); // no receiver anywhere
    ASSERT_TRUE(work.ok()) << work.error;
    ASSERT_TRUE(ports.ok()) << ports.error;
    for (const std::string& f : c.present) {
        std::string bytes;
        ASSERT_TRUE(ts::read_file(gui::stage_file(f.c_str()), &bytes)) << f;
        ASSERT_TRUE(ts::write_file(work.file(f), bytes)) << f;
    }
    ASSERT_TRUE(CopyProgram(work));

    ts::ChildLaunch launch;
    launch.argv = {work.file("kelvane_sdl")};
    launch.cwd = work.path;
    launch.env = {{"SDL_VIDEODRIVER", "dummy"}, {"KELVANE_PORT_DIR", ports.path}};
    ts::Child prog;
    ASSERT_TRUE(ts::child_start(prog, launch)) << prog.error;
    const ts::ExitStatus st = ts::child_wait_exit(prog, 10000);
    EXPECT_EQ(st.describe(), "exit " + std::to_string(c.status));
    // Exactly the greeting and the one complaint: in particular the second
    // picture is not tried after the first failed, and no port is searched.
    EXPECT_EQ(ts::child_stdout(prog), std::string("SDL_Kelvane\n") + c.says)
        << ts::child_stderr(prog);
    EXPECT_NE(ts::child_stderr(prog).find(" is in none of these folders: the working folder, " +
                                          work.path + "/, "),
              std::string::npos)
        << ts::child_stderr(prog);
}

INSTANTIATE_TEST_SUITE_P(
    Assets, MissingAsset,
    ::testing::Values(
        MissingCase{
            "NoBackground", {"modelo1.png", "seta.ttf"}, "Error al cargar modelo2.png\n", 1},
        MissingCase{"NoPictures", {"seta.ttf"}, "Error al cargar modelo2.png\n", 1},
        MissingCase{"NoSprites", {"modelo2.png", "seta.ttf"}, "Error al cargar modelo1.png\n", 1},
        MissingCase{"NoFont", {"modelo1.png", "modelo2.png"}, "Error cargando Font\n", 2},
        MissingCase{"Nothing", {}, "Error al cargar modelo2.png\n", 1}),
    [](const ::testing::TestParamInfo<MissingCase>& i) { return i.param.name; });

// The working folder comes first: a picture there that is no picture is
// taken, and not the good one beside the program, and the program says
// which file it could not load.
TEST(AssetOrder, TheWorkingFolderComesFirst) {
    ts::TempDir work("kelvane-work");
    ts::TempDir ports("kelvane-ports");
    ASSERT_TRUE(work.ok()) << work.error;
    ASSERT_TRUE(ports.ok()) << ports.error;
    ASSERT_TRUE(ts::write_file(work.file("modelo2.png"), "not a picture\n"));
    ts::ChildLaunch launch;
    launch.argv = {ts::env("KELVANE_BIN")};
    launch.cwd = work.path;
    launch.env = {{"SDL_VIDEODRIVER", "dummy"}, {"KELVANE_PORT_DIR", ports.path}};
    ts::Child prog;
    ASSERT_TRUE(ts::child_start(prog, launch)) << prog.error;
    EXPECT_EQ(ts::child_wait_exit(prog, 10000).describe(), "exit 1");
    EXPECT_EQ(ts::child_stdout(prog), "SDL_Kelvane\nError al cargar modelo2.png\n");
    EXPECT_NE(ts::child_stderr(prog).find("kelvane: cannot load modelo2.png: "), std::string::npos)
        << ts::child_stderr(prog);
}

// No display to open the window on: standard output has only the greeting,
// standard error says why, and the status is that of a failed set-up.
TEST(NoDisplay, SaysWhyOnStandardErrorAndEnds) {
    ts::TempDir ports("kelvane-ports");
    ASSERT_TRUE(ports.ok()) << ports.error;
    ts::ChildLaunch launch;
    launch.argv = {ts::env("KELVANE_BIN")};
    launch.cwd = ts::env("KELVANE_STAGE");
    launch.env = {{"SDL_VIDEODRIVER", "x11"},
                  {"DISPLAY", ":4095"}, // no server listens there
                  {"KELVANE_PORT_DIR", ports.path}};
    ts::Child prog;
    ASSERT_TRUE(ts::child_start(prog, launch)) << prog.error;
    const ts::ExitStatus st = ts::child_wait_exit(prog, 10000);
    EXPECT_EQ(st.describe(), "exit 1");
    EXPECT_EQ(ts::child_stdout(prog), "SDL_Kelvane\n");
    EXPECT_NE(ts::child_stderr(prog).find("kelvane: cannot open the window: "), std::string::npos)
        << ts::child_stderr(prog);
}

} // namespace
