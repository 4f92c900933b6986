// Checks the committed icons: one square picture per size the menu uses,
// filling its square at every size (no thin band), with enough contrast to
// read at 16 pixels; the window icon as SDL 1.2 takes it; the Windows .ico
// holding the same pictures; and that make-icons still draws exactly these
// files.
#include "testsupport.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

constexpr int kSizes[] = {16, 32, 48, 64, 128, 256};
constexpr int kIcoSizes[] = {16, 32, 48, 256};

struct Rgba {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> px; // r, g, b, a
};

std::string source_dir() {
    const char* s = std::getenv("KELVANE_SOURCE");
    return s != nullptr ? s : "";
}

std::string icon_path(int size) {
    return source_dir() + "/dist/icons/kelvane-" + std::to_string(size) + ".png";
}

bool load(const std::string& path, Rgba* out, std::string* err) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        *err = path + ": " + image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    out->px.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, out->px.data(), 0, nullptr) == 0) {
        *err = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    out->w = static_cast<int>(image.width);
    out->h = static_cast<int>(image.height);
    return true;
}

uint8_t alpha_at(const Rgba& p, int x, int y) {
    return p
        .px[(static_cast<size_t>(y) * static_cast<size_t>(p.w) + static_cast<size_t>(x)) * 4 + 3];
}

// Relative luminance as the web contrast rules define it.
double luminance(const uint8_t* px) {
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(px[0]) + 0.7152 * lin(px[1]) + 0.0722 * lin(px[2]);
}

int run(const std::vector<std::string>& argv, std::string* output) {
    ts::ChildLaunch launch;
    launch.argv = argv;
    ts::Child child;
    if (!ts::child_start(child, launch)) {
        *output = child.error;
        return -1;
    }
    const ts::ExitStatus st = ts::child_wait_exit(child, 30000);
    *output = ts::child_stdout(child) + ts::child_stderr(child);
    return st.exited ? st.code : -1;
}

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return names;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

class Icons : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(source_dir().empty()) << "KELVANE_SOURCE is not set"; }
};

// At least 70% of the square opaque, and the opaque part reaching across
// nine tenths of it both ways: the old icon was a 128x46 band of the panel,
// a thin grey strip at 16 pixels.
TEST_F(Icons, EverySizeFillsItsSquare) {
    for (int size : kSizes) {
        SCOPED_TRACE(size);
        Rgba icon;
        std::string err;
        ASSERT_TRUE(load(icon_path(size), &icon, &err)) << err;
        ASSERT_EQ(icon.w, size);
        ASSERT_EQ(icon.h, size);
        int opaque = 0;
        int left = size, right = -1, top = size, bottom = -1;
        for (int y = 0; y < size; y++) {
            for (int x = 0; x < size; x++) {
                if (alpha_at(icon, x, y) < 128)
                    continue;
                opaque++;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        EXPECT_GE(opaque * 10, size * size * 7) << opaque << " of " << size * size << " opaque";
        EXPECT_GE((right - left + 1) * 10, size * 9) << "opaque columns " << left << ".." << right;
        EXPECT_GE((bottom - top + 1) * 10, size * 9) << "opaque rows " << top << ".." << bottom;
    }
}

// A bright display and light buttons on a dark face: a quarter of the square
// bright and a tenth dark at every size, or the small ones read as a grey blob.
TEST_F(Icons, EverySizeHasBrightAndDarkParts) {
    for (int size : kSizes) {
        SCOPED_TRACE(size);
        Rgba icon;
        std::string err;
        ASSERT_TRUE(load(icon_path(size), &icon, &err)) << err;
        int bright = 0, dark = 0;
        for (size_t i = 0; i < icon.px.size(); i += 4) {
            if (icon.px[i + 3] < 255)
                continue;
            const double l = luminance(&icon.px[i]);
            bright += l > 0.5 ? 1 : 0;
            dark += l < 0.05 ? 1 : 0;
        }
        EXPECT_GE(bright * 4, size * size) << bright << " bright pixels";
        EXPECT_GE(dark * 10, size * size) << dark << " dark pixels";
    }
}

// SDL 1.2 makes the window icon's mask from alpha 0 alone (anything else is
// shown opaque), so a hard-edged picture looks the same on both SDL 1.2s:
// the 32 pixel icon, cut at half coverage.
TEST_F(Icons, WindowIconIsTheSmallIconWithAHardEdge) {
    Rgba window, icon;
    std::string err;
    ASSERT_TRUE(load(source_dir() + "/assets/kelvane-icon.png", &window, &err)) << err;
    ASSERT_TRUE(load(icon_path(32), &icon, &err)) << err;
    ASSERT_EQ(window.w, 32);
    ASSERT_EQ(window.h, 32);
    int opaque = 0;
    for (size_t i = 0; i < window.px.size(); i += 4) {
        const uint8_t a = window.px[i + 3];
        ASSERT_TRUE(a == 0 || a == 255) << "pixel " << i / 4 << " has alpha " << int(a);
        EXPECT_EQ(a == 255, icon.px[i + 3] >= 128) << "pixel " << i / 4;
        if (a == 255 && icon.px[i + 3] == 255) {
            EXPECT_TRUE(std::equal(&window.px[i], &window.px[i + 3], &icon.px[i]))
                << "pixel " << i / 4;
        }
        opaque += a == 255 ? 1 : 0;
    }
    EXPECT_GE(opaque * 10, 32 * 32 * 7);
}

// What Windows reads: 16, 32, 48 and 256 in 32 bits, the 256 one PNG, the
// others bitmaps; icotool's reading of each is the PNG of the same size.
TEST_F(Icons, WindowsIconHoldsTheSamePictures) {
    const std::string ico = source_dir() + "/dist/icons/kelvane.ico";
    std::string bytes;
    ASSERT_TRUE(ts::read_file(ico, &bytes)) << ico;
    ASSERT_GE(bytes.size(), 6u + 16u * std::size(kIcoSizes));
    auto u16 = [&](size_t at) {
        return static_cast<unsigned>(static_cast<uint8_t>(bytes[at])) |
               static_cast<unsigned>(static_cast<uint8_t>(bytes[at + 1])) << 8;
    };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    ASSERT_EQ(u16(0), 0u);
    ASSERT_EQ(u16(2), 1u) << "not an icon";
    ASSERT_EQ(u16(4), std::size(kIcoSizes));
    for (size_t k = 0; k < std::size(kIcoSizes); k++) {
        const size_t entry = 6 + 16 * k;
        const int size = kIcoSizes[k];
        SCOPED_TRACE(size);
        EXPECT_EQ(static_cast<uint8_t>(bytes[entry]), size % 256);
        EXPECT_EQ(u16(entry + 6), 32u) << "bits per pixel";
        const size_t length = u32(entry + 8), offset = u32(entry + 12);
        ASSERT_LE(offset + length, bytes.size());
        const std::string head = bytes.substr(offset, 8);
        if (size >= 256)
            EXPECT_EQ(head, "\x89PNG\r\n\x1a\n");
        else
            EXPECT_EQ(u32(offset), 40u) << "not a BITMAPINFOHEADER";
    }

    ts::TempDir out("kelvane-ico");
    ASSERT_TRUE(out.ok()) << out.error;
    std::string log;
    ASSERT_EQ(run({"icotool", "-x", "-o", out.path, ico}, &log), 0) << log;
    const std::vector<std::string> names = files_in(out.path);
    ASSERT_EQ(names.size(), std::size(kIcoSizes));
    for (int size : kIcoSizes) {
        SCOPED_TRACE(size);
        // icotool names them kelvane_INDEX_WxHxBITS.png.
        const std::string tail =
            "_" + std::to_string(size) + "x" + std::to_string(size) + "x32.png";
        const auto found = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
            return n.size() > tail.size() &&
                   n.compare(n.size() - tail.size(), tail.size(), tail) == 0;
        });
        ASSERT_NE(found, names.end()) << "no " << tail << " in the .ico";
        Rgba got, want;
        std::string err;
        ASSERT_TRUE(load(out.file(*found), &got, &err)) << err;
        ASSERT_TRUE(load(icon_path(size), &want, &err)) << err;
        ASSERT_EQ(got.w, size);
        ASSERT_EQ(got.h, size);
        EXPECT_TRUE(got.px == want.px) << *found << " differs from " << icon_path(size);
    }
}

// The committed icons are make-icons output; this catches a drawing change
// that was not followed by `--target regenerate-assets`.
TEST_F(Icons, GeneratorReproducesCommittedFiles) {
    ts::TempDir out("kelvane-icons");
    ASSERT_TRUE(out.ok()) << out.error;
    std::string log;
    ASSERT_EQ(run({KELVANE_MAKE_ICONS, out.path}, &log), 0) << log;
    const std::vector<std::string> made = files_in(out.path);
    EXPECT_EQ(made, files_in(source_dir() + "/dist/icons"))
        << "make-icons and dist/icons/ hold different files";
    for (const std::string& name : made) {
        std::string fresh, committed;
        ASSERT_TRUE(ts::read_file(out.file(name), &fresh)) << name;
        EXPECT_TRUE(ts::read_file(source_dir() + "/dist/icons/" + name, &committed) &&
                    fresh == committed)
            << name << " differs from a fresh make-icons run; regenerate the assets";
    }
}

} // namespace
