/*
 * Paints into a Canvas in integer steps. The shape painters choose pixels with in_rounded or with
 * disc coverage, then hand each one to blend, which drops those off the canvas and mixes the
 * colour in. Painted colours overwrite or tint what is already there, so callers must paint from
 * back to front. The opaque mask is separate state: painters of colour leave it alone and
 * cut_shape sets it.
 */
#include "draw.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

int clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

uint8_t channel(int v) {
    return static_cast<uint8_t>(clamp(v, 0, 255));
}

// A well-mixed 32-bit hash: the noise of the metal must not show a pattern.
uint32_t hash(uint32_t x) {
    // The shifts carry high bits down into the low ones, which the callers' small remainders
    // depend on. Unsigned overflow wraps, so the result is the same everywhere.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

Rect inset(Rect r, int by) {
    return Rect{r.x + by, r.y + by, r.w - 2 * by, r.h - 2 * by};
}

// Antialiasing weight of pixel (x, y) against a disc: 16 samples on a 4x4 grid
// inside the pixel, in eighths of a pixel, each worth 16 of the 256.
int disc_coverage(int x, int y, int cx8, int cy8, int r8) {
    int inside = 0;
    for (int j = 0; j < 4; j++) {
        for (int i = 0; i < 4; i++) {
            // Samples sit at odd eighths (1, 3, 5, 7), so none falls on a pixel border and
            // neighbouring pixels never share one.
            const int dx = 8 * x + 2 * i + 1 - cx8;
            const int dy = 8 * y + 2 * j + 1 - cy8;
            if (dx * dx + dy * dy <= r8 * r8)
                inside++;
        }
    }
    return inside * 16;
}

// Calls paint(x, y, alpha) for every pixel a disc touches.
template <typename Paint> void each_disc_pixel(int cx8, int cy8, int r8, Paint paint) {
    // Division truncates towards zero, which rounds negative coordinates the wrong way for a lower
    // bound; the extra pixel on each side makes up for it. Pixels without coverage are skipped
    // anyway.
    for (int y = (cy8 - r8) / 8 - 1; y <= (cy8 + r8) / 8 + 1; y++) {
        for (int x = (cx8 - r8) / 8 - 1; x <= (cx8 + r8) / 8 + 1; x++) {
            const int alpha = disc_coverage(x, y, cx8, cy8, r8);
            if (alpha > 0)
                paint(x, y, alpha);
        }
    }
}

int squared_distance8(int x, int y, int cx8, int cy8) {
    const int dx = 8 * x + 4 - cx8;
    const int dy = 8 * y + 4 - cy8;
    return dx * dx + dy * dy;
}

// Each row must hold five characters, because dot_text reads columns 0 to 4 without checking the
// length.
struct Glyph {
    char letter;
    const char* rows[7];
};

// clang-format off
const Glyph kFont[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'N', {"#...#", "##..#", "##..#", "#.#.#", "#..##", "#..##", "#...#"}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
};
// clang-format on

const Glyph* find_glyph(char letter) {
    const Glyph* end = std::end(kFont);
    const Glyph* g =
        std::find_if(std::begin(kFont), end, [=](const Glyph& x) { return x.letter == letter; });
    return g == end ? nullptr : g;
}

} // namespace

Canvas make_canvas(int w, int h, Rgb fill) {
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    return Canvas{w, h, std::vector<Rgb>(n, fill), std::vector<uint8_t>(n, 0)};
}

// A weight of 0 gives exactly a and 256 exactly b, hence 256 rather than 255 as full weight.
// Truncation leans towards a in both directions: halfway from 0 to 5 is 2, from 5 to 0 is 3.
Rgb mix(Rgb a, Rgb b, int t) {
    t = clamp(t, 0, 256);
    return Rgb{channel(a.r + (b.r - a.r) * t / 256), channel(a.g + (b.g - a.g) * t / 256),
               channel(a.b + (b.b - a.b) * t / 256)};
}

Rgb shade(Rgb c, int delta) {
    return Rgb{channel(c.r + delta), channel(c.g + delta), channel(c.b + delta)};
}

void blend(Canvas& c, int x, int y, Rgb colour, int alpha) {
    if (x < 0 || y < 0 || x >= c.w || y >= c.h)
        return;
    Rgb& p = c.px[static_cast<size_t>(y) * static_cast<size_t>(c.w) + static_cast<size_t>(x)];
    p = mix(p, colour, alpha);
}

bool in_rounded(Rect r, int radius, int x, int y) {
    if (x < r.x || y < r.y || x >= r.x + r.w || y >= r.y + r.h)
        return false;
    // Work in half pixels so that pixel centres are whole numbers.
    const int px = 2 * x + 1;
    const int py = 2 * y + 1;
    // The centre is clamped to the box spanned by the corner circles' centres, so only corner
    // pixels are off in both axes. With radius 4 at the origin, pixel (0, 0) gives 49 + 49 = 98,
    // over 64 and outside; (1, 1) gives 50 and is inside. Radius 0 leaves both differences zero, a
    // plain rectangle.
    const int left = 2 * (r.x + radius);
    const int right = 2 * (r.x + r.w - radius);
    const int top = 2 * (r.y + radius);
    const int bottom = 2 * (r.y + r.h - radius);
    const int cx = px < left ? left : (px > right ? right : px);
    const int cy = py < top ? top : (py > bottom ? bottom : py);
    const int dx = px - cx;
    const int dy = py - cy;
    return dx * dx + dy * dy <= 4 * radius * radius;
}

void cut_shape(Canvas& c, Rect r, int radius) {
    for (int y = r.y; y < r.y + r.h; y++) {
        for (int x = r.x; x < r.x + r.w; x++) {
            // The mask is written directly, without blend's bounds check, so the check is made
            // here.
            if (x >= 0 && y >= 0 && x < c.w && y < c.h && in_rounded(r, radius, x, y))
                c.opaque[static_cast<size_t>(y) * static_cast<size_t>(c.w) +
                         static_cast<size_t>(x)] = 1;
        }
    }
}

void fill_rect(Canvas& c, Rect r, Rgb colour) {
    fill_rounded(c, r, 0, colour);
}

void fill_rounded(Canvas& c, Rect r, int radius, Rgb colour) {
    vertical_gradient(c, r, radius, colour, colour);
}

void vertical_gradient(Canvas& c, Rect r, int radius, Rgb top, Rgb bottom) {
    // Dividing by h - 1 makes the last row exactly bottom; a single row avoids division by zero
    // and takes top.
    const int span = r.h > 1 ? r.h - 1 : 1;
    for (int y = r.y; y < r.y + r.h; y++) {
        const Rgb row = mix(top, bottom, (y - r.y) * 256 / span);
        for (int x = r.x; x < r.x + r.w; x++) {
            if (in_rounded(r, radius, x, y))
                blend(c, x, y, row, 256);
        }
    }
}

void bevel(Canvas& c, Rect r, int radius, int thickness, Rgb light, Rgb dark) {
    const Rect inner = inset(r, thickness);
    // Shrinking the radius with the inset keeps both corner arcs concentric, so the rim stays
    // evenly thick.
    const int inner_radius = radius > thickness ? radius - thickness : 0;
    for (int y = r.y; y < r.y + r.h; y++) {
        for (int x = r.x; x < r.x + r.w; x++) {
            if (!in_rounded(r, radius, x, y) || in_rounded(inner, inner_radius, x, y))
                continue;
            // Above the diagonal from the bottom-left to the top-right corner.
            const bool upper =
                (2 * (x - r.x) + 1) * r.h + (2 * (y - r.y) + 1) * r.w < 2 * r.w * r.h;
            blend(c, x, y, upper ? light : dark, 256);
        }
    }
}

void disc(Canvas& c, int cx8, int cy8, int r8, Rgb colour) {
    each_disc_pixel(cx8, cy8, r8, [&](int x, int y, int alpha) { blend(c, x, y, colour, alpha); });
}

void diagonal_disc(Canvas& c, int cx8, int cy8, int r8, Rgb light, Rgb dark) {
    each_disc_pixel(cx8, cy8, r8, [&](int x, int y, int alpha) {
        // Runs from 0 at the bounding box's top-left corner to 4 * r8 at the opposite one; the
        // disc's centre gets 2 * r8, an even mix.
        const int along = (8 * x + 4 - (cx8 - r8)) + (8 * y + 4 - (cy8 - r8));
        blend(c, x, y, mix(light, dark, along * 256 / (4 * r8)), alpha);
    });
}

void lamp_lens(Canvas& c, int cx8, int cy8, int r8, Rgb spot, Rgb base, Rgb rim) {
    const int sx8 = cx8 - r8 * 3 / 8;
    const int sy8 = cy8 - r8 * 3 / 8;
    const int edge = r8 * 5 / 8; // the rim darkens from here outwards
    each_disc_pixel(cx8, cy8, r8, [&](int x, int y, int alpha) {
        // Squared distances avoid a square root. For r8 = 60 the divisor is 2700, so base is
        // reached about 52 eighths from the spot. r8 must be at least 2, or this divisor is zero.
        Rgb colour = mix(spot, base, squared_distance8(x, y, sx8, sy8) * 256 / (r8 * r8 * 3 / 4));
        const int d2 = squared_distance8(x, y, cx8, cy8);
        if (d2 > edge * edge)
            colour = mix(colour, rim, (d2 - edge * edge) * 200 / (r8 * r8 - edge * edge));
        blend(c, x, y, colour, alpha);
    });
}

void glow(Canvas& c, int cx8, int cy8, int inner8, int outer8, Rgb colour, int strength) {
    const int in2 = inner8 * inner8;
    const int out2 = outer8 * outer8;
    for (int y = (cy8 - outer8) / 8 - 1; y <= (cy8 + outer8) / 8 + 1; y++) {
        for (int x = (cx8 - outer8) / 8 - 1; x <= (cx8 + outer8) / 8 + 1; x++) {
            const int d2 = squared_distance8(x, y, cx8, cy8);
            if (d2 >= out2)
                continue;
            // Linear in squared distance: with radii 84 and 116 and strength 110, distance 100
            // gives 110 * 3456 / 6400 = 59. Equal radii never reach the division.
            const int alpha = d2 <= in2 ? strength : strength * (out2 - d2) / (out2 - in2);
            blend(c, x, y, colour, alpha);
        }
    }
}

void dot_text(Canvas& c, int x, int y, int scale, const char* text, Rgb ink) {
    // The advance is in the loop header so that an unknown letter still takes its cell: five dots
    // and a gap.
    for (const char* p = text; *p != '\0'; p++, x += 6 * scale) {
        const Glyph* g = find_glyph(*p);
        if (g == nullptr)
            continue;
        for (int row = 0; row < 7; row++) {
            for (int col = 0; col < 5; col++) {
                if (g->rows[row][col] == '#')
                    fill_rect(c, Rect{x + col * scale, y + row * scale, scale, scale}, ink);
            }
        }
    }
}

int dot_text_width(const char* text, int scale) {
    const int n = static_cast<int>(std::strlen(text));
    // The gap after the last letter is not counted: seven letters at scale 2 are 41 * 2 = 82
    // pixels.
    return n == 0 ? 0 : (6 * n - 1) * scale;
}

void brushed_metal(Canvas& c, Rect r, Rgb top, Rgb bottom, uint32_t seed) {
    const int span = r.h > 1 ? r.h - 1 : 1;
    for (int y = r.y; y < r.y + r.h; y++) {
        const Rgb row = mix(top, bottom, (y - r.y) * 256 / span);
        const int row_offset =
            static_cast<int>(hash(seed ^ (static_cast<uint32_t>(y) * 0x9e3779b9U)) % 7) - 3;
        // A leaky running sum of white noise: long streaks along x, none across y.
        int streak = 0;
        // Starting 32 pixels early lets the sum build up, so the left edge does not begin flat at
        // zero.
        for (int x = r.x - 32; x < r.x + r.w; x++) {
            const uint32_t key =
                seed + static_cast<uint32_t>(x) * 73856093U + static_cast<uint32_t>(y) * 19349663U;
            // Noise is -8 to 8 and a sixteenth leaks away each step, so the sum stays within 128
            // either way. The cast comes before the subtraction to let it go negative.
            streak = streak - streak / 16 + static_cast<int>(hash(key) % 17) - 8;
            if (x >= r.x)
                blend(c, x, y, shade(row, clamp(row_offset + streak / 5, -7, 7)), 256);
        }
    }
}
