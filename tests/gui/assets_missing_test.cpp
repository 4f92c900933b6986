// The program started in a folder that lacks some of its assets: it names
// the first one it could not load and ends with that asset's status, before
// it ever looks for the receiver.
#include "gui_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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

    ts::ChildLaunch launch;
    launch.argv = {ts::env("KELVANE_BIN")};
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
