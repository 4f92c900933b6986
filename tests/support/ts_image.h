// RGB images for screenshots, reference pictures and rendered text.
#ifndef KELVANE_TS_IMAGE_H
#define KELVANE_TS_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace ts {

// Row-major pixels, each 0x00RRGGBB; rgb.size() == w * h.
struct Image {
    int w = 0;
    int h = 0;
    std::vector<uint32_t> rgb;
};

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// What image_pixel returns outside the image; no 24-bit colour equals it.
constexpr uint32_t kOutside = 0xFFFFFFFFu;

constexpr uint32_t rgb(int r, int g, int b) {
    return (uint32_t(r & 255) << 16) | (uint32_t(g & 255) << 8) | uint32_t(b & 255);
}
constexpr int red(uint32_t c) {
    return int((c >> 16) & 255);
}
constexpr int green(uint32_t c) {
    return int((c >> 8) & 255);
}
constexpr int blue(uint32_t c) {
    return int(c & 255);
}

// True when every channel of a and b differs by at most tolerance.
bool same_colour(uint32_t a, uint32_t b, int tolerance = 0);

// "#rrggbb", for messages.
std::string colour_name(uint32_t c);

Image image_make(int w, int h, uint32_t fill = 0);
Rect image_bounds(const Image& img); // {0, 0, w, h}

// Pixel access; image_pixel returns kOutside and image_set does nothing
// outside the image.
uint32_t image_pixel(const Image& img, int x, int y);
void image_set(Image& img, int x, int y, uint32_t c);

// The part of img inside r (r is clipped to the image first).
Image image_crop(const Image& img, Rect r);

// PNG files, for debugging and documentation shots and for reference
// pictures. Loading composites any alpha over background. err may be null.
bool image_save_png(const Image& img, const std::string& path, std::string* err = nullptr);
bool image_load_png(const std::string& path, Image* img, std::string* err = nullptr,
                    uint32_t background = 0);

// How many pixels of rect ra in a differ (any channel by more than
// tolerance) from the same-sized rect of b at (bx, by). Pixels outside
// either image count as differing.
int image_diff_count_at(const Image& a, Rect ra, const Image& b, int bx, int by, int tolerance = 0);
// The same rect r in both images.
int image_diff_count(const Image& a, const Image& b, Rect r, int tolerance = 0);

// "" when got equals want inside r (clipped to got; the whole image when r
// is empty), else what a failing test says: how the sizes differ, or how
// many pixels differ and the first of them.
std::string image_difference(const Image& got, const Image& want, Rect r = Rect{},
                             int tolerance = 0);

// How many pixels of rect r (clipped to the image) are colour c.
int image_count_colour(const Image& img, Rect r, uint32_t c, int tolerance = 0);

// The smallest rect holding every pixel of r that is not background
// (w = h = 0 when there is none): where text or a drawing landed.
Rect image_ink_bounds(const Image& img, Rect r, uint32_t background, int tolerance = 0);

// A picture of where a and b differ, to save next to a failing test's shots:
// a dimmed, differing pixels bright red, size of the larger image.
Image image_diff_picture(const Image& a, const Image& b, int tolerance = 0);

// How SDL_ttf turns the text into pixels: TTF_RenderText_Solid, _Shaded or
// _Blended. Solid and blended text is drawn over bg the way a blit onto a
// background of that colour draws it.
enum class TextMode { Solid, Shaded, Blended };

// Renders Latin-1 text with SDL_ttf into *out (the size TTF_SizeText gives).
// err may be null.
bool render_text(const std::string& font_path, int point_size, const std::string& text, uint32_t fg,
                 uint32_t bg, TextMode mode, Image* out, std::string* err = nullptr);

} // namespace ts

#endif
