// Checks the committed panel pictures against what the program assumes of
// them: sizes, the colour key, one mask per sprite family, light ground under
// dark captions, and that make-assets still draws exactly these files.
#include <gtest/gtest.h>
#include <png.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Loads the panel and sprite sheet as plain RGB and measures them pixel by pixel, then runs the
// generator and compares its files byte for byte. KELVANE_SOURCE names the source tree and
// KELVANE_MAKE_ASSETS, set at compile time, the generator. The fixture loads both pictures afresh
// for each test and checks their sizes first, because the pixel reader has no range check and the
// tests use fixed coordinates. The sprite cells below drive the mask, key colour and state tests.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Rows run from the top with no padding, three bytes to a pixel. A picture that failed to load has
// w and h of 0 and no pixels.
struct Picture {
    int w = 0;
    int h = 0;
    std::vector<png_byte> rgb;
};

struct Pixel {
    int r;
    int g;
    int b;
};

struct Cell {
    int x;
    int y;
};

// A rectangle of pixels in one picture; what is the name a failed check prints.
struct Area {
    const char* what;
    const char* file;
    int x;
    int y;
    int w;
    int h;
};

// The 178 by 100 sheet is a grid of two columns and four rows of such cells. Five are used; the
// third row and the right cell of the fourth have to stay in the key colour.
constexpr int kSpriteW = 89;
constexpr int kSpriteH = 25;
constexpr Cell kButtons[] = {{0, 0}, {89, 0}};           // released, pressed
constexpr Cell kLights[] = {{0, 25}, {89, 25}, {0, 75}}; // off, lit 2, lit 3

// An unset variable gives an empty path, which SetUp turns into a failure before a file is looked
// for.
fs::path source_dir() {
    const char* s = std::getenv("KELVANE_SOURCE");
    return s != nullptr ? fs::path(s) : fs::path();
}

// A failure is recorded here but does not stop the test; the empty picture returned then fails
// SetUp's size check, which does.
Picture load(const fs::path& path) {
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        ADD_FAILURE() << path << ": " << image.message;
        return p;
    }
    // The format has to be set between the two libpng calls: it makes the second convert whatever
    // the file holds to three bytes a pixel, and PNG_IMAGE_SIZE depends on it.
    image.format = PNG_FORMAT_RGB;
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << path << ": " << image.message;
        png_image_free(&image);
        p.rgb.clear();
        return p;
    }
    p.w = static_cast<int>(image.width);
    p.h = static_cast<int>(image.height);
    return p;
}

Picture load_asset(const char* name) {
    return load(source_dir() / "assets" / name);
}

// In a picture 178 wide, pixel (2,1) starts at byte (178 + 2) * 3 = 540. The caller has to keep x
// and y inside the picture.
Pixel at(const Picture& p, int x, int y) {
    const size_t i =
        (static_cast<size_t>(y) * static_cast<size_t>(p.w) + static_cast<size_t>(x)) * 3;
    return Pixel{p.rgb[i], p.rgb[i + 1], p.rgb[i + 2]};
}

// The match is exact: (0,254,255) counts as opaque.
bool is_key(Pixel c) {
    return c.r == 0 && c.g == 255 && c.b == 255;
}

// Relative luminance as the web contrast rules define it.
double luminance(Pixel c) {
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

// Runs from 1 for equal colours to 21 for black on white, whichever is given first.
double contrast(Pixel a, Pixel b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double mean_luminance(const Picture& p, int x0, int y0, int w, int h) {
    double sum = 0;
    for (int y = y0; y < y0 + h; y++) {
        for (int x = x0; x < x0 + w; x++)
            sum += luminance(at(p, x, y));
    }
    return sum / (w * h);
}

// True marks an opaque pixel. The order is row by row, so entry i is at column i % 89 and row i /
// 89 of the sprite.
std::vector<bool> mask_of(const Picture& p, Cell c) {
    std::vector<bool> mask;
    mask.reserve(static_cast<size_t>(kSpriteW) * kSpriteH);
    for (int y = c.y; y < c.y + kSpriteH; y++) {
        for (int x = c.x; x < c.x + kSpriteW; x++)
            mask.push_back(!is_key(at(p, x, y)));
    }
    return mask;
}

// A file that cannot be opened reads as an empty string, so the caller has to check for that: two
// missing files would compare equal.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// args needs at least the program's path, as posix_spawn does not search PATH. The pointers lead
// into args, which outlives the call. The result is the exit code, or -1 if the program could not
// be started or waited for, or was ended by a signal.
int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Assets : public ::testing::Test {
  protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test reads pixels from a
    // picture of the wrong size.
    void SetUp() override {
        ASSERT_FALSE(source_dir().empty()) << "KELVANE_SOURCE is not set";
        sheet = load_asset("modelo1.png");
        panel = load_asset("modelo2.png");
        ASSERT_EQ(sheet.w, 178);
        ASSERT_EQ(sheet.h, 100);
        ASSERT_EQ(panel.w, 388);
        ASSERT_EQ(panel.h, 138);
    }
    Picture sheet;
    Picture panel;
};

TEST_F(Assets, PanelHasNoKeyColour) {
    int keyed = 0;
    for (int y = 0; y < panel.h; y++) {
        for (int x = 0; x < panel.w; x++)
            keyed += is_key(at(panel, x, y)) ? 1 : 0;
    }
    EXPECT_EQ(keyed, 0);
}

// A family of sprites is swapped in place, so any pixel opaque in one state and
// transparent in another would leave a stale or missing dot on the panel.
TEST_F(Assets, EachSpriteFamilySharesOneMask) {
    const std::vector<std::vector<Cell>> families = {{std::begin(kButtons), std::end(kButtons)},
                                                     {std::begin(kLights), std::end(kLights)}};
    for (const auto& family : families) {
        const std::vector<bool> first = mask_of(sheet, family[0]);
        size_t opaque = 0;
        for (bool b : first)
            opaque += b ? 1 : 0;
        // Of 2225 pixels more than 2002 have to be opaque. Without this, sprites wholly in the key
        // colour would share a mask and pass.
        EXPECT_GT(opaque, first.size() * 9 / 10)
            << "sprite at " << family[0].x << "," << family[0].y;
        for (const Cell& c : family) {
            const std::vector<bool> mask = mask_of(sheet, c);
            // Every mask has 2225 entries, so running along both is in range. An index of 100
            // would be reported as pixel 11,1.
            const auto diff = std::mismatch(mask.begin(), mask.end(), first.begin()).first;
            const int at = static_cast<int>(diff - mask.begin());
            EXPECT_TRUE(diff == mask.end())
                << "sprite at " << c.x << "," << c.y << " differs from the one at " << family[0].x
                << "," << family[0].y << " at pixel " << at % kSpriteW << "," << at / kSpriteW;
        }
    }
}

TEST_F(Assets, SheetIsKeyColourOutsideTheSprites) {
    std::vector<Cell> cells(std::begin(kButtons), std::end(kButtons));
    cells.insert(cells.end(), std::begin(kLights), std::end(kLights));
    for (int y = 0; y < sheet.h; y++) {
        for (int x = 0; x < sheet.w; x++) {
            bool in_sprite = false;
            for (const Cell& c : cells)
                in_sprite =
                    in_sprite || (x >= c.x && x < c.x + kSpriteW && y >= c.y && y < c.y + kSpriteH);
            if (!in_sprite) {
                // ASSERT stops at the first stray pixel; a wrong background would otherwise print
                // thousands of failures.
                ASSERT_TRUE(is_key(at(sheet, x, y))) << "pixel " << x << "," << y;
            }
        }
    }
}

// The program writes its captions in (25,25,25); every pixel under them must
// leave that text clearly readable.
TEST_F(Assets, DarkCaptionsHaveLightGround) {
    // The button faces leave out a border of 4 pixels. The light captions start 28 pixels into
    // their sprite, to the right of the lamp, and end before its right edge.
    const Area areas[] = {
        {"MHz caption", "modelo2.png", 96, 6, 90, 28},
        {"Canal caption", "modelo2.png", 96, 36, 90, 28},
        {"released button face", "modelo1.png", 4, 4, 81, 17},
        {"pressed button face", "modelo1.png", 93, 4, 81, 17},
        {"off light caption", "modelo1.png", 28, 28, 58, 19},
        {"lit light 2 caption", "modelo1.png", 117, 28, 58, 19},
        {"lit light 3 caption", "modelo1.png", 28, 78, 58, 19},
    };
    const Pixel ink{25, 25, 25};
    for (const Area& a : areas) {
        const Picture& p = std::string(a.file) == "modelo1.png" ? sheet : panel;
        // Starts above 21, the highest contrast there is, so the first pixel replaces it. The
        // darkest spot decides, not the average.
        double worst = 100;
        for (int y = a.y; y < a.y + a.h; y++) {
            for (int x = a.x; x < a.x + a.w; x++)
                worst = std::min(worst, contrast(ink, at(p, x, y)));
        }
        // The ink's luminance is about 0.01, so a ratio of 7 asks for a ground of about 0.37 or
        // more at every pixel.
        EXPECT_GE(worst, 7.0) << a.what;
    }
}

TEST_F(Assets, StatesAreTellableApart) {
    // Raised: top rim lighter than the bottom rim; sunken: the other way round,
    // with a darker face, so a press is seen.
    const Cell released = kButtons[0];
    const Cell pressed = kButtons[1];
    // Rows 1 and 23 lie one in from the top and bottom edges, and columns 6 to 82 leave the
    // corners out of the average.
    auto rim = [&](Cell c, int row) { return mean_luminance(sheet, c.x + 6, c.y + row, 77, 1); };
    EXPECT_GT(rim(released, 1), rim(released, 23) + 0.2);
    EXPECT_LT(rim(pressed, 1), rim(pressed, 23) - 0.2);
    EXPECT_GT(mean_luminance(sheet, released.x + 4, released.y + 4, 81, 17),
              mean_luminance(sheet, pressed.x + 4, pressed.y + 4, 81, 17) + 0.03);

    // The lamp sits about 13 px in: off is a dull grey, lit ones bright colours.
    auto lamp = [&](Cell c) { return at(sheet, c.x + 14, c.y + 13); };
    // The spread between the strongest and weakest channel: 0 for a pure grey, 255 for a pure red.
    auto saturation = [](Pixel p) { return std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}); };
    const Pixel off = lamp(kLights[0]);
    EXPECT_LT(saturation(off), 30);
    // The lit lamps have to be brighter as well as more colourful, so they can be told from the
    // unlit one without seeing the hue.
    for (const Cell& c : {kLights[1], kLights[2]}) {
        const Pixel lit = lamp(c);
        EXPECT_GT(saturation(lit), 100) << "light at " << c.x << "," << c.y;
        EXPECT_GT(luminance(lit), luminance(off) + 0.15) << "light at " << c.x << "," << c.y;
    }
}

// The committed pictures are make-assets output; this catches a drawing change
// that was not followed by `--target regenerate-assets`.
TEST_F(Assets, GeneratorReproducesCommittedFiles) {
    std::string pattern = (fs::temp_directory_path() / "kelvane-assets-XXXXXX").string();
    // mkdtemp writes the directory's real name over the X's, so it needs a writable string, and
    // out is taken only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path out = pattern;
    // EXPECT rather than ASSERT from here on, so that a failure still reaches the removal of the
    // directory.
    EXPECT_EQ(run({KELVANE_MAKE_ASSETS, out.string()}), 0);
    for (const char* name : {"modelo1.png", "modelo2.png", "kelvane-icon.png"}) {
        const std::string fresh = read_file(out / name);
        EXPECT_FALSE(fresh.empty()) << name;
        // Comparing inside EXPECT_TRUE keeps the binary contents out of the failure message. The
        // files are compared, not the pixels, so a different PNG encoding of the same picture
        // fails too.
        EXPECT_TRUE(fresh == read_file(source_dir() / "assets" / name))
            << name << " differs from a fresh make-assets run; regenerate the assets";
    }
    std::error_code ec;
    // With an error code remove_all does not throw for a file it cannot delete; the failure is
    // reported by the next check.
    fs::remove_all(out, ec);
    EXPECT_FALSE(ec) << ec.message();
}

} // namespace
