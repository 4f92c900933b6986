/*
 * Renders a string with SDL_ttf and returns the result as an Image of plain RGB pixels.
 * render_text opens the font and picks the rendering call for the mode, then to_image composes
 * that surface over the background and copies it out pixel by pixel. Failures go through fail,
 * which adds SDL's own message, and the font and surfaces are released on those paths too.
 */
#include "ts_image.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <cstddef>

namespace ts {

namespace {

SDL_Color colour(uint32_t c) {
    SDL_Color s;
    s.r = Uint8(red(c));
    s.g = Uint8(green(c));
    s.b = Uint8(blue(c));
    s.unused = 0;
    return s;
}

// Call this right after the failing SDL call, before another one can replace the text of
// SDL_GetError. It returns false so that callers can return its result directly.
bool fail(std::string* err, const std::string& what) {
    if (err)
        *err = "render_text: " + what + ": " + SDL_GetError();
    return false;
}

// Puts the rendered text on a 32-bit canvas of the background colour, the way
// the program blits it onto its window, and reads the canvas back.
bool to_image(SDL_Surface* text, uint32_t bg, Image* out, std::string* err) {
    // The masks lay each pixel out as 0x00RRGGBB; with an alpha mask of 0 the canvas itself is
    // opaque.
    SDL_Surface* canvas =
        SDL_CreateRGBSurface(SDL_SWSURFACE, text->w, text->h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    if (!canvas)
        return fail(err, "SDL_CreateRGBSurface");
    // The fill must precede the blit: solid text has a transparent background and blended text has
    // alpha, so both let the canvas show through.
    bool ok = SDL_FillRect(canvas, nullptr,
                           SDL_MapRGB(canvas->format, Uint8(red(bg)), Uint8(green(bg)),
                                      Uint8(blue(bg)))) == 0 &&
              SDL_BlitSurface(text, nullptr, canvas, nullptr) == 0;
    if (!ok) {
        fail(err, "drawing the text on its background");
    } else if (SDL_LockSurface(canvas) != 0) {
        ok = fail(err, "SDL_LockSurface");
    } else {
        Image img = image_make(canvas->w, canvas->h);
        for (int y = 0; y < canvas->h; ++y) {
            // pitch is the row length in bytes and may exceed w * 4, so the row offset is added to
            // a byte pointer before the cast to 32-bit pixels.
            const Uint32* row = reinterpret_cast<const Uint32*>(
                static_cast<const Uint8*>(canvas->pixels) + ptrdiff_t(y) * canvas->pitch);
            for (int x = 0; x < canvas->w; ++x) {
                Uint8 r = 0, g = 0, b = 0;
                SDL_GetRGB(row[x], canvas->format, &r, &g, &b);
                image_set(img, x, y, rgb(r, g, b));
            }
        }
        SDL_UnlockSurface(canvas);
        if (out)
            *out = std::move(img);
    }
    SDL_FreeSurface(canvas);
    return ok;
}

} // namespace

bool render_text(const std::string& font_path, int point_size, const std::string& text, uint32_t fg,
                 uint32_t bg, TextMode mode, Image* out, std::string* err) {
    // Leave SDL_ttf as we found it: a test may use it itself.
    const bool init_here = !TTF_WasInit();
    if (init_here && TTF_Init() != 0)
        return fail(err, "TTF_Init");
    // Stays false unless to_image succeeds, so a failed step still falls through to the cleanup
    // below.
    bool ok = false;
    TTF_Font* font = TTF_OpenFont(font_path.c_str(), point_size);
    if (!font) {
        fail(err, "TTF_OpenFont " + font_path);
    } else {
        SDL_Surface* s = nullptr;
        switch (mode) {
        case TextMode::Solid:
            s = TTF_RenderText_Solid(font, text.c_str(), colour(fg));
            break;
        case TextMode::Shaded:
            s = TTF_RenderText_Shaded(font, text.c_str(), colour(fg), colour(bg));
            break;
        case TextMode::Blended:
            s = TTF_RenderText_Blended(font, text.c_str(), colour(fg));
            break;
        }
        if (!s) {
            fail(err, "TTF_RenderText");
        } else {
            ok = to_image(s, bg, out, err);
            SDL_FreeSurface(s);
        }
        TTF_CloseFont(font);
    }
    // Comes after TTF_CloseFont, because a font must be closed while the library is still
    // initialised.
    if (init_here)
        TTF_Quit();
    return ok;
}

} // namespace ts
