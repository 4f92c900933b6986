#include "icon.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// ---- layout, one size a line -------------------------------------------
//
// Every measure is in whole pixels of that size, tuned by eye: at 16 the
// display is a plain bright strip and the buttons two light blocks; digits
// appear once their strokes can be two pixels or more.
struct Layout {
    int size;
    int corner;      // radius of the square's corners
    int rim;         // the light-over-dark edge around the face
    Rect display;    // the glass
    int glass_round; // its corner radius
    int seat;        // dark ring around the glass and the buttons; 0: none
    const char* digits;
    int stroke;  // a digit's bar thickness
    int digit_w; // and its size; a '1' and a '.' are one bar wide
    int digit_h;
    int digit_gap; // between two characters
    int button_y;
    int button_h;
    int button_w; // one at each end of the display's width
    int button_round;
};

// clang-format off
const Layout kLayouts[] = {
    /* size corner rim display            round seat digits   stroke  w   h gap  btn y   h    w round */
    {  16,    3,    1, {  2,  2,  12,  6 },   0,   0, "",        0,   0,  0,  0,    10,   4,   5,  1 },
    {  32,    5,    1, {  3,  4,  26, 12 },   1,   0, "104",     2,   7,  8,  2,    20,   8,  11,  2 },
    {  48,    7,    2, {  5,  6,  38, 18 },   2,   1, "104",     3,   9, 12,  3,    29,  12,  17,  3 },
    {  64,   10,    2, {  6,  8,  52, 24 },   3,   2, "104",     4,  12, 16,  4,    40,  16,  24,  4 },
    { 128,   20,    3, { 12, 16, 104, 48 },   6,   3, "104.3",   6,  18, 30,  5,    80,  32,  48,  7 },
    { 256,   40,    5, { 24, 32, 208, 96 },  12,   5, "104.3",  12,  36, 60, 10,   160,  64,  96, 14 },
    {   0,    0,    0, {  0,  0,   0,  0 },   0,   0, nullptr,   0,   0,  0,  0,     0,   0,   0,  0 },
};
// clang-format on

// ---- colours -----------------------------------------------------------

constexpr Rgb kRimTop{158, 162, 168};
constexpr Rgb kRimBottom{30, 31, 34};
constexpr Rgb kFaceTop{78, 81, 86};
constexpr Rgb kFaceBottom{40, 42, 46};
constexpr Rgb kSeat{14, 15, 17};
constexpr Rgb kGlassTop{226, 252, 204};
constexpr Rgb kGlassBottom{172, 226, 150};
constexpr Rgb kInk{22, 54, 32};
constexpr Rgb kButtonTop{246, 246, 242};
constexpr Rgb kButtonBottom{184, 184, 180};

// ---- painting ----------------------------------------------------------

// Seven segments, bit 0 to 6: top, top right, bottom right, bottom, bottom
// left, top left, middle.
struct Digit {
    char c;
    int segments;
};
// clang-format off
const Digit kDigits[] = {
    {'0', 0x3f}, {'1', 0x06}, {'2', 0x5b}, {'3', 0x4f}, {'4', 0x66},
    {'5', 0x6d}, {'6', 0x7d}, {'7', 0x07}, {'8', 0x7f}, {'9', 0x6f},
};
// clang-format on

int segments_of(char c) {
    const Digit* end = std::end(kDigits);
    const Digit* d =
        std::find_if(std::begin(kDigits), end, [=](const Digit& x) { return x.c == c; });
    return d == end ? 0 : d->segments;
}

Icon make_icon(int size) {
    const size_t n = static_cast<size_t>(size) * static_cast<size_t>(size);
    return Icon{size, std::vector<Rgb>(n, kFaceBottom), std::vector<uint8_t>(n, 0)};
}

size_t index_of(const Icon& icon, int x, int y) {
    return static_cast<size_t>(y) * static_cast<size_t>(icon.size) + static_cast<size_t>(x);
}

// How much of pixel (x, y) a rounded rectangle covers, 0 to 256: 16 samples
// on a 4x4 grid, in eighths of a pixel. Edges on pixel borders are sharp, and
// only the corners are antialiased.
int coverage(Rect r, int radius, int x, int y) {
    const int left = 8 * (r.x + radius);
    const int right = 8 * (r.x + r.w - radius);
    const int top = 8 * (r.y + radius);
    const int bottom = 8 * (r.y + r.h - radius);
    int inside = 0;
    for (int j = 0; j < 4; j++) {
        for (int i = 0; i < 4; i++) {
            const int sx = 8 * x + 2 * i + 1;
            const int sy = 8 * y + 2 * j + 1;
            if (sx < 8 * r.x || sy < 8 * r.y || sx >= 8 * (r.x + r.w) || sy >= 8 * (r.y + r.h))
                continue;
            const int dx = sx - std::clamp(sx, left, right);
            const int dy = sy - std::clamp(sy, top, bottom);
            if (dx * dx + dy * dy <= 64 * radius * radius)
                inside++;
        }
    }
    return inside * 16;
}

// A rounded rectangle whose colour runs from top to bottom. The first shape
// painted on a transparent icon also sets its alpha.
void paint(Icon& icon, Rect r, int radius, Rgb top, Rgb bottom, bool sets_alpha = false) {
    const int span = r.h > 1 ? r.h - 1 : 1;
    for (int y = std::max(r.y, 0); y < std::min(r.y + r.h, icon.size); y++) {
        const Rgb row = mix(top, bottom, (y - r.y) * 256 / span);
        for (int x = std::max(r.x, 0); x < std::min(r.x + r.w, icon.size); x++) {
            const int cover = coverage(r, radius, x, y);
            if (cover == 0)
                continue;
            const size_t i = index_of(icon, x, y);
            if (sets_alpha) {
                icon.px[i] = row;
                icon.alpha[i] =
                    static_cast<uint8_t>(std::max<int>(icon.alpha[i], cover * 255 / 256));
            } else {
                icon.px[i] = mix(icon.px[i], row, cover);
            }
        }
    }
}

Rect grow(Rect r, int by) {
    return Rect{r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by};
}

// How wide a character is: a '1' and a '.' are one bar wide, so that the
// number is centred by what is drawn rather than by empty cells.
int cell_width(const Layout& l, char c) {
    return c == '1' || c == '.' ? l.stroke : l.digit_w;
}

// Blocky seven-segment digits, joined at the corners, so that each stroke
// stays a bold bar; a '.' is one stroke-sized square on the base line.
void paint_digits(Icon& icon, const Layout& l) {
    const int n = static_cast<int>(std::strlen(l.digits));
    int width = 0;
    for (int k = 0; k < n; k++)
        width += cell_width(l, l.digits[k]) + (k > 0 ? l.digit_gap : 0);
    int x = l.display.x + (l.display.w - width) / 2;
    const int y = l.display.y + (l.display.h - l.digit_h) / 2;
    const int mid = y + (l.digit_h - l.stroke) / 2;
    const int half = (l.digit_h + l.stroke) / 2; // height of an upper side bar
    for (int k = 0; k < n; k++) {
        const char c = l.digits[k];
        if (c == '.') {
            paint(icon, Rect{x, y + l.digit_h - l.stroke, l.stroke, l.stroke}, 0, kInk, kInk);
            x += l.stroke + l.digit_gap;
            continue;
        }
        const int s = segments_of(c);
        const int w = cell_width(l, c);
        const int t = l.stroke;
        const Rect bars[7] = {
            {x, y, w, t},                             // top
            {x + w - t, y, t, half},                  // top right
            {x + w - t, mid, t, y + l.digit_h - mid}, // bottom right
            {x, y + l.digit_h - t, w, t},             // bottom
            {x, mid, t, y + l.digit_h - mid},         // bottom left
            {x, y, t, half},                          // top left
            {x, mid, w, t},                           // middle
        };
        for (int b = 0; b < 7; b++) {
            if ((s >> b) & 1)
                paint(icon, bars[b], 0, kInk, kInk);
        }
        x += w + l.digit_gap;
    }
}

const Layout* layout_for(int size) {
    for (const Layout* l = kLayouts; l->size != 0; l++) {
        if (l->size == size)
            return l;
    }
    return nullptr;
}

// ---- files -------------------------------------------------------------

void put16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(static_cast<uint8_t>(v & 0xff));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, static_cast<unsigned>(v & 0xffff));
    put16(out, static_cast<unsigned>((v >> 16) & 0xffff));
}

// A BITMAPINFOHEADER image as an .ico holds it: twice the height (colour
// rows, then the AND mask), both bottom-up, the mask's rows padded to 32 bits.
std::vector<uint8_t> icon_bitmap(const Icon& icon) {
    const int s = icon.size;
    const int mask_row = (s + 31) / 32 * 4;
    std::vector<uint8_t> out;
    put32(out, 40); // header size
    put32(out, static_cast<uint32_t>(s));
    put32(out, 2 * static_cast<uint32_t>(s));
    put16(out, 1);  // planes
    put16(out, 32); // bits per pixel
    put32(out, 0);  // BI_RGB
    put32(out, static_cast<uint32_t>(s) * static_cast<uint32_t>(4 * s + mask_row));
    put32(out, 0); // pixels per metre, x and y
    put32(out, 0);
    put32(out, 0); // colours used, important
    put32(out, 0);
    for (int y = s - 1; y >= 0; y--) {
        for (int x = 0; x < s; x++) {
            const size_t i = index_of(icon, x, y);
            out.push_back(icon.px[i].b);
            out.push_back(icon.px[i].g);
            out.push_back(icon.px[i].r);
            out.push_back(icon.alpha[i]);
        }
    }
    for (int y = s - 1; y >= 0; y--) {
        std::vector<uint8_t> row(static_cast<size_t>(mask_row), 0);
        for (int x = 0; x < s; x++) {
            if (icon.alpha[index_of(icon, x, y)] == 0)
                row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

} // namespace

const std::vector<int>& icon_sizes() {
    static const std::vector<int> sizes = [] {
        std::vector<int> s;
        for (const Layout* l = kLayouts; l->size != 0; l++)
            s.push_back(l->size);
        return s;
    }();
    return sizes;
}

Icon draw_icon(int size) {
    const Layout* l = layout_for(size);
    if (l == nullptr)
        return Icon{0, {}, {}};
    Icon icon = make_icon(size);
    const Rect all{0, 0, size, size};
    paint(icon, all, l->corner, kRimTop, kRimBottom, true);
    paint(icon, grow(all, -l->rim), l->corner - l->rim, kFaceTop, kFaceBottom);

    const Rect buttons[2] = {
        {l->display.x, l->button_y, l->button_w, l->button_h},
        {l->display.x + l->display.w - l->button_w, l->button_y, l->button_w, l->button_h},
    };
    if (l->seat > 0) {
        paint(icon, grow(l->display, l->seat), l->glass_round + l->seat, kSeat, kSeat);
        for (const Rect& b : buttons)
            paint(icon, grow(b, l->seat), l->button_round + l->seat, kSeat, kSeat);
    }
    paint(icon, l->display, l->glass_round, kGlassTop, kGlassBottom);
    paint_digits(icon, *l);
    for (const Rect& b : buttons)
        paint(icon, b, l->button_round, kButtonTop, kButtonBottom);

    // Nothing shows where nothing is drawn; zeros keep the files plain.
    for (size_t i = 0; i < icon.px.size(); i++) {
        if (icon.alpha[i] == 0)
            icon.px[i] = Rgb{0, 0, 0};
    }
    return icon;
}

Icon hard_edged(const Icon& icon) {
    Icon out = icon;
    for (size_t i = 0; i < out.alpha.size(); i++) {
        out.alpha[i] = out.alpha[i] >= 128 ? 255 : 0;
        if (out.alpha[i] == 0)
            out.px[i] = Rgb{0, 0, 0};
    }
    return out;
}

std::vector<uint8_t> icon_png(const Icon& icon, std::string& err) {
    std::vector<png_byte> rgba;
    rgba.reserve(icon.px.size() * 4);
    for (size_t i = 0; i < icon.px.size(); i++) {
        rgba.push_back(icon.px[i].r);
        rgba.push_back(icon.px[i].g);
        rgba.push_back(icon.px[i].b);
        rgba.push_back(icon.alpha[i]);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(icon.size);
    image.height = static_cast<png_uint_32>(icon.size);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t bytes = 0;
    // The first call only measures.
    if (png_image_write_to_memory(&image, nullptr, &bytes, 0, rgba.data(), 0, nullptr) == 0) {
        err = image.message;
        png_image_free(&image);
        return {};
    }
    std::vector<uint8_t> out(bytes);
    if (png_image_write_to_memory(&image, out.data(), &bytes, 0, rgba.data(), 0, nullptr) == 0) {
        err = image.message;
        png_image_free(&image);
        return {};
    }
    png_image_free(&image);
    out.resize(bytes);
    return out;
}

std::vector<uint8_t> icon_ico(const std::vector<Icon>& icons, std::string& err) {
    std::vector<std::vector<uint8_t>> images;
    for (const Icon& icon : icons) {
        if (icon.size < 1 || icon.size > 256) {
            err = "an .ico holds sizes from 1 to 256 pixels, not " + std::to_string(icon.size);
            return {};
        }
        images.push_back(icon.size >= 256 ? icon_png(icon, err) : icon_bitmap(icon));
        if (images.back().empty())
            return {};
    }
    std::vector<uint8_t> out;
    put16(out, 0); // reserved
    put16(out, 1); // an icon, not a cursor
    put16(out, static_cast<unsigned>(icons.size()));
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(icons.size());
    for (size_t k = 0; k < icons.size(); k++) {
        const int s = icons[k].size;
        out.push_back(static_cast<uint8_t>(s == 256 ? 0 : s)); // 0 stands for 256
        out.push_back(static_cast<uint8_t>(s == 256 ? 0 : s));
        out.push_back(0); // no palette
        out.push_back(0); // reserved
        put16(out, 1);    // planes
        put16(out, 32);   // bits per pixel
        put32(out, static_cast<uint32_t>(images[k].size()));
        put32(out, offset);
        offset += static_cast<uint32_t>(images[k].size());
    }
    for (const std::vector<uint8_t>& image : images)
        out.insert(out.end(), image.begin(), image.end());
    return out;
}

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& err) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        err = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int saved = errno;
    if (std::fclose(f) != 0 || !written) {
        err = std::strerror(written ? errno : saved);
        return false;
    }
    return true;
}
