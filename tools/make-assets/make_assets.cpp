// make-assets: draws the pictures the program loads.
//
//   make-assets DIR   writes DIR/modelo1.png (sprite sheet), DIR/modelo2.png
//                     (panel background) and DIR/kelvane-icon.png (the window
//                     icon)
//
// The program paints its value boxes, captions and buttons at fixed places
// (src/compo.cpp), so the layout tables below follow those places: light areas
// where dark text goes, seats where the buttons sit. Everything is integer
// maths from fixed seeds, so every run writes the same bytes; a test checks the
// committed files against a fresh run.
#include "draw.h"
#include "icon.h"

#include <png.h>

#include <cstdio>
#include <string>

namespace {

// The sheet's colour key: a pixel of this colour is transparent, so no sprite
// or background pixel may come out in it.
constexpr Rgb kKey{0, 255, 255};

constexpr int kPanelW = 388;
constexpr int kPanelH = 138;
constexpr int kSpriteW = 89;
constexpr int kSpriteH = 25;
constexpr int kSheetW = 2 * kSpriteW;
constexpr int kSheetH = 4 * kSpriteH;
constexpr int kCorner = 4; // sprite corner radius, one for every sprite so all masks match

// ---- background layout -------------------------------------------------

// The light "display glass" that holds the value boxes and the captions.
constexpr Rect kDisplay{4, 2, 380, 66};

// White boxes the program paints over the glass; each gets a sunken seat.
constexpr Rect kValueBoxes[] = {{8, 6, 78, 24}, {8, 40, 50, 24}, {192, 40, 160, 24}};

// Where the button sprites land; each gets a dark seat one pixel wider.
constexpr Rect kButtons[] = {{284, 104, 89, 25}, {100, 104, 89, 25}, {8, 104, 89, 25},
                             {8, 72, 89, 25},    {100, 72, 89, 25},  {284, 72, 89, 25},
                             {192, 72, 89, 25}};

// The one free button place of the lower row holds a speaker grille.
constexpr Rect kGrille{192, 104, 89, 25};

// Screw centres, in whole pixels, in the margin right of the buttons.
struct Screw {
    int x;
    int y;
};
constexpr Screw kScrews[] = {{380, 84}, {380, 116}};

constexpr const char* kWordmark = "KELVANE";

// ---- colours -----------------------------------------------------------

constexpr Rgb kMetalTop{68, 71, 76};
constexpr Rgb kMetalBottom{44, 46, 50};
constexpr Rgb kFrameLine{14, 15, 17};
constexpr Rgb kFrameLight{108, 112, 118};
constexpr Rgb kFrameDark{26, 27, 30};
constexpr Rgb kSeat{22, 23, 26};

constexpr Rgb kGlassTop{216, 226, 208};
constexpr Rgb kGlassBottom{192, 204, 186};
constexpr Rgb kGlassInk{72, 90, 76};
constexpr Rgb kBoxSeatDark{146, 158, 142};
constexpr Rgb kBoxSeatLight{238, 244, 232};

constexpr Rgb kOutline{38, 40, 44};

Rect inset(Rect r, int by) {
    return Rect{r.x + by, r.y + by, r.w - 2 * by, r.h - 2 * by};
}
Rect grow(Rect r, int by) {
    return inset(r, -by);
}

// Pixel centre (x, y) in the eighths of a pixel the disc painters take.
int eighths(int pixel) {
    return 8 * pixel + 4;
}

void draw_frame(Canvas& c) {
    const Rect all{0, 0, c.w, c.h};
    bevel(c, all, 0, 1, kFrameLine, kFrameLine);
    bevel(c, inset(all, 1), 0, 1, kFrameLight, kFrameDark);
}

void draw_display(Canvas& c) {
    fill_rounded(c, kDisplay, 5, Rgb{20, 22, 24});
    bevel(c, kDisplay, 5, 1, Rgb{14, 15, 17}, Rgb{122, 126, 130}); // sunken into the metal
    const Rect glass = inset(kDisplay, 2);
    vertical_gradient(c, glass, 3, kGlassTop, kGlassBottom);
    // A soft shadow under the bezel's top edge puts the glass behind the metal.
    for (int i = 0; i < 3; i++)
        fill_rect(c, Rect{glass.x + 2, glass.y + i, glass.w - 4, 1},
                  mix(kGlassTop, Rgb{120, 130, 116}, 90 - 30 * i));

    for (const Rect& box : kValueBoxes)
        bevel(c, grow(box, 1), 0, 1, kBoxSeatDark, kBoxSeatLight);

    // The wordmark sits right-aligned with the port box, centred in the space above it.
    const Rect port = kValueBoxes[2];
    const int x = port.x + port.w - dot_text_width(kWordmark, 2);
    dot_text(c, x + 1, 13, 2, kWordmark, kBoxSeatLight); // a faint etched highlight
    dot_text(c, x, 12, 2, kWordmark, kGlassInk);
}

void draw_grille(Canvas& c) {
    const Rect r = inset(kGrille, 1);
    fill_rounded(c, r, 4, Rgb{36, 38, 41});
    bevel(c, r, 4, 1, Rgb{18, 19, 21}, Rgb{92, 96, 100});
    // Staggered rows of holes, each with a glint on its lower edge.
    for (int row = 0; row < 5; row++) {
        const int y = r.y + 4 + 4 * row;
        for (int x = r.x + 5 + (row % 2) * 2; x < r.x + r.w - 4; x += 4) {
            disc(c, eighths(x), eighths(y) + 2, 11, Rgb{96, 100, 106});
            disc(c, eighths(x), eighths(y), 11, Rgb{8, 8, 10});
        }
    }
}

void draw_screw(Canvas& c, Screw s) {
    const int cx = eighths(s.x);
    const int cy = eighths(s.y);
    disc(c, cx + 4, cy + 6, 36, Rgb{14, 14, 16}); // shadow
    diagonal_disc(c, cx, cy, 34, Rgb{222, 224, 228}, Rgb{74, 76, 80});
    diagonal_disc(c, cx, cy, 26, Rgb{122, 124, 128}, Rgb{196, 198, 202});
    const Rgb slot{30, 31, 34};
    fill_rect(c, Rect{s.x - 2, s.y, 5, 1}, slot);
    fill_rect(c, Rect{s.x, s.y - 2, 1, 5}, slot);
}

Canvas draw_background() {
    Canvas c = make_canvas(kPanelW, kPanelH, kMetalBottom);
    brushed_metal(c, Rect{0, 0, kPanelW, kPanelH}, kMetalTop, kMetalBottom, 0x6b656c76U);
    draw_frame(c);
    draw_display(c);
    for (const Rect& b : kButtons) {
        const Rect seat = grow(b, 1);
        for (int y = seat.y; y < seat.y + seat.h; y++) {
            for (int x = seat.x; x < seat.x + seat.w; x++) {
                if (in_rounded(seat, kCorner + 1, x, y))
                    blend(c, x, y, kSeat, 200);
            }
        }
    }
    draw_grille(c);
    for (const Screw& s : kScrews)
        draw_screw(c, s);
    return c;
}

// ---- sprites -----------------------------------------------------------

struct ButtonLook {
    Rgb outer_light, outer_dark; // first bevel ring
    Rgb inner_light, inner_dark; // second bevel ring
    Rgb face_top, face_bottom;
};

// Pressed swaps the bevel and darkens the face, so the key clearly goes down.
constexpr ButtonLook kReleased{{252, 252, 250}, {108, 110, 114}, {238, 238, 234},
                               {158, 160, 162}, {234, 234, 230}, {206, 206, 202}};
constexpr ButtonLook kPressed{{84, 86, 90},    {214, 214, 210}, {136, 138, 140},
                              {196, 196, 192}, {178, 178, 174}, {200, 200, 196}};

struct LampLook {
    bool lit;
    Rgb spot, base, rim, halo;
};

constexpr LampLook kLampOff{false, {168, 170, 166}, {112, 114, 112}, {64, 66, 66}, {0, 0, 0}};
constexpr LampLook kLampGreen{true, {236, 255, 228}, {64, 214, 84}, {18, 118, 40}, {110, 240, 120}};
constexpr LampLook kLampAmber{true, {255, 246, 206}, {255, 164, 32}, {186, 82, 8}, {255, 184, 64}};

struct ButtonSprite {
    int x, y;
    const ButtonLook* look;
};
struct LightSprite {
    int x, y;
    const LampLook* look;
};

// Cells of the sheet, by top-left corner, as the program clips them.
constexpr ButtonSprite kButtonSprites[] = {{0, 0, &kReleased}, {89, 0, &kPressed}};
constexpr LightSprite kLightSprites[] = {
    {0, 25, &kLampOff}, {89, 25, &kLampGreen}, {0, 75, &kLampAmber}};

// Each sprite is drawn on a canvas of its own, so that no painter (the lamp's
// halo, say) can spill into a neighbouring cell of the sheet.
Canvas draw_button(const ButtonLook& k) {
    Canvas c = make_canvas(kSpriteW, kSpriteH, kOutline);
    const Rect cell{0, 0, kSpriteW, kSpriteH};
    cut_shape(c, cell, kCorner);
    fill_rounded(c, cell, kCorner, kOutline);
    bevel(c, inset(cell, 1), kCorner - 1, 1, k.outer_light, k.outer_dark);
    bevel(c, inset(cell, 2), kCorner - 2, 1, k.inner_light, k.inner_dark);
    vertical_gradient(c, inset(cell, 3), 1, k.face_top, k.face_bottom);
    return c;
}

// A round lamp in a chrome bezel at the left of a light plate; the program
// writes the caption from 28 pixels in, on the plain part of the plate.
Canvas draw_light(const LampLook& k) {
    Canvas c = make_canvas(kSpriteW, kSpriteH, kOutline);
    const Rect cell{0, 0, kSpriteW, kSpriteH};
    cut_shape(c, cell, kCorner);
    fill_rounded(c, cell, kCorner, kOutline);
    bevel(c, inset(cell, 1), kCorner - 1, 1, Rgb{246, 246, 242}, Rgb{138, 140, 144});
    vertical_gradient(c, inset(cell, 2), kCorner - 2, Rgb{228, 228, 222}, Rgb{204, 204, 198});

    const int cx = 104; // 13 px in
    const int cy = 100; // the cell's middle, between pixel rows 12 and 13
    if (k.lit)
        glow(c, cx, cy, 84, 116, k.halo, 110);
    diagonal_disc(c, cx, cy, 84, Rgb{238, 240, 242}, Rgb{68, 70, 74});
    diagonal_disc(c, cx, cy, 70, Rgb{76, 78, 82}, Rgb{218, 220, 222});
    lamp_lens(c, cx, cy, 60, k.spot, k.base, k.rim);
    return c;
}

void paste(Canvas& sheet, const Canvas& sprite, int x0, int y0) {
    for (int y = 0; y < sprite.h; y++) {
        for (int x = 0; x < sprite.w; x++) {
            const size_t from =
                static_cast<size_t>(y) * static_cast<size_t>(sprite.w) + static_cast<size_t>(x);
            const size_t to = static_cast<size_t>(y0 + y) * static_cast<size_t>(sheet.w) +
                              static_cast<size_t>(x0 + x);
            sheet.px[to] = sprite.px[from];
            sheet.opaque[to] = sprite.opaque[from];
        }
    }
}

Canvas draw_sheet() {
    Canvas c = make_canvas(kSheetW, kSheetH, kKey);
    for (const ButtonSprite& s : kButtonSprites)
        paste(c, draw_button(*s.look), s.x, s.y);
    for (const LightSprite& s : kLightSprites)
        paste(c, draw_light(*s.look), s.x, s.y);
    return c;
}

// ---- output ------------------------------------------------------------

// Writes an RGB PNG. With keyed, pixels outside every sprite become the colour
// key; any pixel that would come out in the key by accident is an error,
// because the program would show a hole there.
bool write_png(const Canvas& c, bool keyed, const std::string& path) {
    std::vector<png_byte> rgb;
    rgb.reserve(c.px.size() * 3);
    for (size_t i = 0; i < c.px.size(); i++) {
        const bool shown = !keyed || c.opaque[i] != 0;
        const Rgb p = shown ? c.px[i] : kKey;
        if (shown && p == kKey) {
            std::fprintf(stderr, "make-assets: %s: pixel %d,%d is the colour key\n", path.c_str(),
                         static_cast<int>(i % static_cast<size_t>(c.w)),
                         static_cast<int>(i / static_cast<size_t>(c.w)));
            return false;
        }
        rgb.push_back(p.r);
        rgb.push_back(p.g);
        rgb.push_back(p.b);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(c.w);
    image.height = static_cast<png_uint_32>(c.h);
    image.format = PNG_FORMAT_RGB;
    if (png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "make-assets: %s: %s\n", path.c_str(), image.message);
        png_image_free(&image);
        return false;
    }
    png_image_free(&image);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-assets DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (!write_png(draw_sheet(), true, dir + "/modelo1.png") ||
        !write_png(draw_background(), false, dir + "/modelo2.png"))
        return 1;
    // 32 pixels, the size both SDL 1.2s hand to the window manager unscaled.
    const std::string icon_path = dir + "/kelvane-icon.png";
    std::string err;
    const std::vector<uint8_t> icon = icon_png(hard_edged(draw_icon(32)), err);
    if (icon.empty() || !write_bytes(icon_path, icon, err)) {
        std::fprintf(stderr, "make-assets: %s: %s\n", icon_path.c_str(), err.c_str());
        return 1;
    }
    return 0;
}
