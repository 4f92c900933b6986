// Text on FreeType, for the Windows build: the layout of SDL_ttf 2.0's
// solid rendering (hinted glyphs rendered one bit deep, placed by their
// whole-pixel metrics, the surface as high as the font), so that a caption
// has the same pixels as on Linux.
#include "SDL_ttf.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdlib>

// Measures and draws one-line captions with FreeType behind SDL_ttf's function names. TTF_Init
// makes the one shared library object, TTF_OpenFont needs it, and the fonts have to be closed
// before TTF_Quit, which destroys the faces still open. TTF_SizeText and TTF_RenderText_Solid walk
// the text in the same way, through Cargar and Kerning, and the second takes its surface size from
// the first, so a change to the spacing of one has to be made in the other.
struct TTF_Font {
    FT_Face face;
    int ascent;
    int height;
};

static FT_Library biblioteca = nullptr;

// 26.6 fixed point to whole pixels.
static int Suelo(FT_Pos x) {
    return static_cast<int>((x & -64) / 64);
}
// Rounds up: 65 gives 2, 64 gives 1 and -65 gives -1.
static int Techo(FT_Pos x) {
    return static_cast<int>(((x + 63) & -64) / 64);
}

// One glyph loaded into the face's slot, with its whole-pixel box.
struct Glifo {
    FT_UInt index;
    int minx, maxx, miny, maxy, yoffset, advance;
};

// Each load overwrites the face's single glyph slot, so a bitmap has to be copied out before the
// next call. Measuring passes bitmap as false and skips the drawing. A character the font lacks
// has index 0, and the font's own replacement glyph is loaded for it.
static int Cargar(const TTF_Font* font, unsigned char c, bool bitmap, Glifo* g) {
    FT_Face face = font->face;
    g->index = FT_Get_Char_Index(face, c);
    FT_Error e = FT_Load_Glyph(face, g->index, FT_LOAD_DEFAULT);
    if (e == 0 && bitmap)
        e = FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
    if (e != 0) {
        SDL_SetError("Couldn't load glyph %u: FreeType error %d", c, e);
        return -1;
    }
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    g->minx = Suelo(m.horiBearingX);
    g->maxx = g->minx + Techo(m.width);
    g->maxy = Suelo(m.horiBearingY);
    g->miny = g->maxy - Techo(m.height);
    // The surface row of the glyph's top: with an ascent of 12 and a top 9 above the baseline,
    // drawing starts at row 3.
    g->yoffset = font->ascent - g->maxy;
    g->advance = Techo(m.horiAdvance);
    return 0;
}

// Index 0 stands for no glyph before this one or a character the font lacks; neither has a pair to
// adjust. A failed look-up costs only the adjustment, not the caption.
static int Kerning(const TTF_Font* font, FT_UInt antes, FT_UInt ahora) {
    if (!FT_HAS_KERNING(font->face) || antes == 0 || ahora == 0)
        return 0;
    FT_Vector d;
    if (FT_Get_Kerning(font->face, antes, ahora, FT_KERNING_DEFAULT, &d) != 0)
        return 0;
    return static_cast<int>(d.x >> 6);
}

int TTF_Init() {
    if (biblioteca != nullptr)
        return 0;
    if (FT_Init_FreeType(&biblioteca) != 0) {
        biblioteca = nullptr;
        SDL_SetError("Couldn't init FreeType engine");
        return -1;
    }
    return 0;
}

void TTF_Quit() {
    if (biblioteca != nullptr)
        FT_Done_FreeType(biblioteca);
    biblioteca = nullptr;
}

TTF_Font* TTF_OpenFont(const char* file, int ptsize) {
    if (biblioteca == nullptr) {
        SDL_SetError("Library not initialized");
        return nullptr;
    }
    FT_Face face;
    if (FT_New_Face(biblioteca, file, 0, &face) != 0) {
        SDL_SetError("Couldn't open font %s", file);
        return nullptr;
    }
    // The size is in 64ths of a point, and a resolution of 0 means 72 dpi, so 12 points are 768
    // units and 12 pixels. A width of 0 takes the height's value.
    if (!FT_IS_SCALABLE(face) || FT_Set_Char_Size(face, 0, ptsize * 64, 0, 0) != 0) {
        SDL_SetError("Couldn't set font size");
        FT_Done_Face(face);
        return nullptr;
    }
    auto* font = static_cast<TTF_Font*>(malloc(sizeof(TTF_Font)));
    if (font == nullptr) {
        SDL_OutOfMemory();
        FT_Done_Face(face);
        return nullptr;
    }
    FT_Fixed scale = face->size->metrics.y_scale;
    font->face = face;
    font->ascent = Techo(FT_MulFix(face->ascender, scale));
    int descent = Techo(FT_MulFix(face->descender, scale));
    // The descender lies below the baseline and is normally negative: an ascent of 12 and a
    // descent of -3 give 12 + 3 + 1 = 16 rows.
    font->height = font->ascent - descent + 1;
    return font;
}

void TTF_CloseFont(TTF_Font* font) {
    if (font == nullptr)
        return;
    FT_Done_Face(font->face);
    free(font);
}

// SDL_ttf's own signature takes the font as it is, not as const.
// cppcheck-suppress constParameterPointer
int TTF_SizeText(TTF_Font* font, const char* text, int* w, int* h) {
    int minx = 0, maxx = 0, x = 0;
    FT_UInt antes = 0;
    for (const char* p = text; *p != '\0'; p++) {
        Glifo g;
        if (Cargar(font, static_cast<unsigned char>(*p), false, &g) != 0)
            return -1;
        x += Kerning(font, antes, g.index);
        if (x + g.minx < minx)
            minx = x + g.minx;
        // The wider of advance and ink counts: a trailing space keeps its width and a slanted last
        // letter is not cut. One glyph with minx -1, maxx 9 and advance 8 measures 9 + 1 = 10
        // pixels.
        int z = x + (g.advance > g.maxx ? g.advance : g.maxx);
        if (z > maxx)
            maxx = z;
        x += g.advance;
        antes = g.index;
    }
    if (w != nullptr)
        *w = maxx - minx;
    if (h != nullptr)
        *h = font->height;
    return 0;
}

// cppcheck-suppress constParameterPointer
SDL_Surface* TTF_RenderText_Solid(TTF_Font* font, const char* text, SDL_Color fg) {
    int ancho = 0, alto = 0;
    if (TTF_SizeText(font, text, &ancho, &alto) != 0)
        return nullptr;
    if (ancho == 0) {
        SDL_SetError("Text has zero width");
        return nullptr;
    }
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, ancho, alto, 8, 0, 0, 0, 0);
    if (s == nullptr)
        return nullptr;
    // Index 0 is the transparent ground and 1 the text. The ground is the inverse of fg, and as
    // 255 - v never equals a whole v, the key colour cannot match the text's.
    SDL_Color colores[2] = {
        {static_cast<Uint8>(255 - fg.r), static_cast<Uint8>(255 - fg.g),
         static_cast<Uint8>(255 - fg.b), 0},
        fg,
    };
    if (SDL_SetColors(s, colores, 0, 2) != 1 || SDL_SetColorKey(s, SDL_SRCCOLORKEY, 0) != 0 ||
        SDL_LockSurface(s) != 0) {
        SDL_FreeSurface(s);
        return nullptr;
    }
    auto* pixeles = static_cast<Uint8*>(s->pixels);
    int xstart = 0;
    FT_UInt antes = 0;
    for (const char* p = text; *p != '\0'; p++) {
        Glifo g;
        if (Cargar(font, static_cast<unsigned char>(*p), true, &g) != 0) {
            SDL_UnlockSurface(s);
            SDL_FreeSurface(s);
            return nullptr;
        }
        const FT_Bitmap& bm = font->face->glyph->bitmap;
        int columnas = static_cast<int>(bm.width);
        if (columnas > g.maxx - g.minx)
            columnas = g.maxx - g.minx; // FreeType may report a wider bitmap
        xstart += Kerning(font, antes, g.index);
        // A first glyph reaching left of its origin is moved right by that much, the room
        // TTF_SizeText counted through its own minx; otherwise its left edge would be clipped.
        if (p == text && g.minx < 0)
            xstart -= g.minx;
        for (int fila = 0; fila < static_cast<int>(bm.rows); fila++) {
            int y = fila + g.yoffset;
            if (y < 0 || y >= s->h)
                continue;
            const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(fila) * bm.pitch;
            for (int col = 0; col < columnas; col++) {
                int x = xstart + g.minx + col;
                if (x < 0 || x >= s->w)
                    continue;
                // Eight pixels to a byte, leftmost in the highest bit: column 10 is byte 1, mask
                // 0x20. Only set bits are written, so where boxes overlap a glyph does not erase
                // its neighbour.
                if (src[col / 8] & (0x80 >> (col % 8)))
                    pixeles[y * s->pitch + x] = 1;
            }
        }
        xstart += g.advance;
        antes = g.index;
    }
    SDL_UnlockSurface(s);
    return s;
}
