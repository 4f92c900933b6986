/*
 * Keeps pictures as row-major arrays of 32-bit colours and compares, crops, measures and stores
 * them as PNG. The region loops read through image_pixel, which answers kOutside beyond the edges,
 * and write through image_set, which drops such pixels, so they carry no bounds checks. Cropping,
 * counting and measuring first cut their rectangle with clip, whereas image_diff_count_at leaves
 * it whole and counts the overhang as different. The PNG functions return false on failure and
 * explain it in err, which may be null.
 */
#include "ts_image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>

namespace ts {

namespace {

// Works on edges, not sizes, so a part cut off on the left also shortens the width: x -2 with w 5
// becomes 0 to 3. No overlap gives a zero-sized Rect, over which the callers' loops do nothing.
Rect clip(Rect r, const Image& img) {
    const int x0 = std::max(r.x, 0);
    const int y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.w, img.w);
    const int y1 = std::min(r.y + r.h, img.h);
    if (x1 <= x0 || y1 <= y0)
        return Rect{x0, y0, 0, 0};
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

void set_err(std::string* err, const std::string& text) {
    if (err)
        *err = text;
}

} // namespace

// The tolerance is inclusive and holds per channel, not for the sum: 10,20,30 and 12,20,30 match
// at 2 but not at 1.
bool same_colour(uint32_t a, uint32_t b, int tolerance) {
    return std::abs(red(a) - red(b)) <= tolerance && std::abs(green(a) - green(b)) <= tolerance &&
           std::abs(blue(a) - blue(b)) <= tolerance;
}

std::string colour_name(uint32_t c) {
    if (c == kOutside)
        return "outside";
    char buf[16];
    snprintf(buf, sizeof buf, "#%06x", unsigned(c & 0xFFFFFFu));
    return buf;
}

Image image_make(int w, int h, uint32_t fill) {
    Image img;
    // Negative sizes count as 0, since their cast to size_t would ask for a huge buffer.
    img.w = std::max(w, 0);
    img.h = std::max(h, 0);
    img.rgb.assign(size_t(img.w) * size_t(img.h), fill);
    return img;
}

Rect image_bounds(const Image& img) {
    return Rect{0, 0, img.w, img.h};
}

uint32_t image_pixel(const Image& img, int x, int y) {
    if (x < 0 || y < 0 || x >= img.w || y >= img.h)
        return kOutside;
    return img.rgb[size_t(y) * size_t(img.w) + size_t(x)];
}

void image_set(Image& img, int x, int y, uint32_t c) {
    if (x < 0 || y < 0 || x >= img.w || y >= img.h)
        return;
    // The top byte is cleared so that equal colours are also equal as whole integers.
    img.rgb[size_t(y) * size_t(img.w) + size_t(x)] = c & 0xFFFFFFu;
}

// The result can be smaller than r, and its 0,0 is the corner of the clipped rectangle, not of r.
Image image_crop(const Image& img, Rect r) {
    const Rect c = clip(r, img);
    Image out = image_make(c.w, c.h);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            image_set(out, x, y, image_pixel(img, c.x + x, c.y + y));
    return out;
}

bool image_save_png(const Image& img, const std::string& path, std::string* err) {
    if (img.w <= 0 || img.h <= 0 || img.rgb.size() != size_t(img.w) * size_t(img.h)) {
        set_err(err, "image_save_png: empty or malformed image");
        return false;
    }
    std::vector<png_byte> bytes(img.rgb.size() * 3);
    for (size_t i = 0; i < img.rgb.size(); ++i) {
        bytes[i * 3] = png_byte(red(img.rgb[i]));
        bytes[i * 3 + 1] = png_byte(green(img.rgb[i]));
        bytes[i * 3 + 2] = png_byte(blue(img.rgb[i]));
    }
    png_image pi;
    // libpng's simplified API wants the struct zeroed and its version set before the first call.
    memset(&pi, 0, sizeof pi);
    pi.version = PNG_IMAGE_VERSION;
    pi.width = png_uint_32(img.w);
    pi.height = png_uint_32(img.h);
    pi.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&pi, path.c_str(), 0, bytes.data(), 0, nullptr)) {
        set_err(err, "image_save_png " + path + ": " + pi.message);
        return false;
    }
    return true;
}

bool image_load_png(const std::string& path, Image* img, std::string* err, uint32_t background) {
    png_image pi;
    memset(&pi, 0, sizeof pi);
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, path.c_str())) {
        set_err(err, "image_load_png " + path + ": " + pi.message);
        return false;
    }
    // The format is set after the header was read and before PNG_IMAGE_SIZE, which works out the
    // buffer from it and the size.
    pi.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(pi));
    if (!png_image_finish_read(&pi, nullptr, bytes.data(), 0, nullptr)) {
        set_err(err, "image_load_png " + path + ": " + pi.message);
        png_image_free(&pi);
        return false;
    }
    Image out = image_make(int(pi.width), int(pi.height));
    const int bg[3] = {red(background), green(background), blue(background)};
    for (size_t i = 0; i < out.rgb.size(); ++i) {
        const png_byte* p = &bytes[i * 4];
        const int a = p[3];
        int c[3];
        // Blends over the background by alpha; 127 rounds to the nearest value. For 10 over 20 at
        // alpha 128: (1280 + 2540 + 127) / 255 = 15, where plain division would give 14.
        for (int k = 0; k < 3; ++k)
            c[k] = (p[k] * a + bg[k] * (255 - a) + 127) / 255;
        out.rgb[i] = rgb(c[0], c[1], c[2]);
    }
    if (img)
        *img = std::move(out);
    return true;
}

int image_diff_count_at(const Image& a, Rect ra, const Image& b, int bx, int by, int tolerance) {
    int n = 0;
    for (int y = 0; y < ra.h; ++y)
        for (int x = 0; x < ra.w; ++x) {
            const uint32_t pa = image_pixel(a, ra.x + x, ra.y + y);
            const uint32_t pb = image_pixel(b, bx + x, by + y);
            if (pa == kOutside || pb == kOutside || !same_colour(pa, pb, tolerance))
                n++;
        }
    return n;
}

int image_diff_count(const Image& a, const Image& b, Rect r, int tolerance) {
    return image_diff_count_at(a, r, b, r.x, r.y, tolerance);
}

std::string image_difference(const Image& got, const Image& want, Rect r, int tolerance) {
    if (got.w != want.w || got.h != want.h)
        return "size " + std::to_string(got.w) + "x" + std::to_string(got.h) + ", expected " +
               std::to_string(want.w) + "x" + std::to_string(want.h);
    // An r without width or height means the whole image. Sizes are equal by now, so clipping to
    // got keeps both reads inside.
    const Rect k = clip(r.w == 0 || r.h == 0 ? image_bounds(got) : r, got);
    int n = 0;
    std::string first;
    for (int y = k.y; y < k.y + k.h; ++y)
        for (int x = k.x; x < k.x + k.w; ++x) {
            const uint32_t g = image_pixel(got, x, y);
            const uint32_t w = image_pixel(want, x, y);
            if (same_colour(g, w, tolerance))
                continue;
            if (n++ == 0)
                first = "(" + std::to_string(x) + "," + std::to_string(y) + ") is " +
                        colour_name(g) + ", expected " + colour_name(w);
        }
    if (n == 0)
        return "";
    return std::to_string(n) + " pixels differ, first " + first;
}

int image_count_colour(const Image& img, Rect r, uint32_t c, int tolerance) {
    const Rect k = clip(r, img);
    int n = 0;
    for (int y = k.y; y < k.y + k.h; ++y)
        for (int x = k.x; x < k.x + k.w; ++x)
            if (same_colour(image_pixel(img, x, y), c, tolerance))
                n++;
    return n;
}

Rect image_ink_bounds(const Image& img, Rect r, uint32_t background, int tolerance) {
    const Rect k = clip(r, img);
    // Starts inside out, so the first ink pixel sets all four. x1 stays -1 only if none was found,
    // as clipped coordinates are not negative.
    int x0 = k.x + k.w, y0 = k.y + k.h, x1 = -1, y1 = -1;
    for (int y = k.y; y < k.y + k.h; ++y)
        for (int x = k.x; x < k.x + k.w; ++x)
            if (!same_colour(image_pixel(img, x, y), background, tolerance)) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0)
        return Rect{k.x, k.y, 0, 0};
    // x1 and y1 are the last ink pixels, inclusive, hence the + 1: columns 2 to 7 are 6 wide.
    return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

Image image_diff_picture(const Image& a, const Image& b, int tolerance) {
    Image out = image_make(std::max(a.w, b.w), std::max(a.h, b.h));
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) {
            const uint32_t pa = image_pixel(a, x, y);
            const uint32_t pb = image_pixel(b, x, y);
            // Red marks differences, including places a picture does not cover; the rest shows a
            // at a third of its brightness.
            if (pa == kOutside || pb == kOutside || !same_colour(pa, pb, tolerance))
                image_set(out, x, y, rgb(255, 0, 0));
            else
                image_set(out, x, y, rgb(red(pa) / 3, green(pa) / 3, blue(pa) / 3));
        }
    return out;
}

} // namespace ts
