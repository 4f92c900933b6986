// Tiny raster toolkit for the panel pictures: an RGB canvas, a transparency
// mask and a handful of integer-only painters. Integer maths keeps every run on
// every compiler byte-identical, which the committed assets rely on.
#ifndef KELVANE_DRAW_H
#define KELVANE_DRAW_H

#include <cstdint>
#include <vector>

struct Rgb {
    uint8_t r;
    uint8_t g;
    uint8_t b;
};

inline bool operator==(Rgb a, Rgb b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

struct Rect {
    int x;
    int y;
    int w;
    int h;
};

// opaque marks the pixels that belong to a sprite; the sheet writer turns every
// other pixel into the colour key. The background keeps every pixel opaque.
struct Canvas {
    int w;
    int h;
    std::vector<Rgb> px;
    std::vector<uint8_t> opaque;
};

Canvas make_canvas(int w, int h, Rgb fill);

// a + (b - a) * t / 256.
Rgb mix(Rgb a, Rgb b, int t);
Rgb shade(Rgb c, int delta);

// Paints colour over the pixel with weight alpha/256; ignores pixels off the canvas.
void blend(Canvas& c, int x, int y, Rgb colour, int alpha);

// True when the centre of pixel (x, y) lies inside the rectangle with corners
// rounded to the given radius.
bool in_rounded(Rect r, int radius, int x, int y);

// Marks a rounded rectangle opaque; the only painter that decides a sprite's shape.
void cut_shape(Canvas& c, Rect r, int radius);

void fill_rect(Canvas& c, Rect r, Rgb colour);
void fill_rounded(Canvas& c, Rect r, int radius, Rgb colour);
void vertical_gradient(Canvas& c, Rect r, int radius, Rgb top, Rgb bottom);

// A rim of the given thickness along the inside of a rounded rectangle, split
// along the rising diagonal: light above (top and left), dark below.
// light on top gives a raised edge, dark on top a sunken one.
void bevel(Canvas& c, Rect r, int radius, int thickness, Rgb light, Rgb dark);

// Discs are placed in eighths of a pixel so that centres may fall between
// pixels; edges are antialiased against what is already painted.
void disc(Canvas& c, int cx8, int cy8, int r8, Rgb colour);
// A disc whose colour runs from light at the top left to dark at the bottom right.
void diagonal_disc(Canvas& c, int cx8, int cy8, int r8, Rgb light, Rgb dark);
// A glassy lamp: bright spot up-left, base colour around it, darker rim.
void lamp_lens(Canvas& c, int cx8, int cy8, int r8, Rgb spot, Rgb base, Rgb rim);
// A soft halo fading out from inner to outer radius; strength is the alpha at inner.
void glow(Canvas& c, int cx8, int cy8, int inner8, int outer8, Rgb colour, int strength);

// Text in a 5x7 dot font of capital letters, each dot scale x scale pixels.
// Letters the font lacks are left blank.
void dot_text(Canvas& c, int x, int y, int scale, const char* text, Rgb ink);
int dot_text_width(const char* text, int scale);

// Dark grey brushed metal: horizontal streaks from a fixed-seed hash.
void brushed_metal(Canvas& c, Rect r, Rgb top, Rgb bottom, uint32_t seed);

#endif
