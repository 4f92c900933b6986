// The calls of SDL_ttf 2.0 that Kelvane makes, for the Windows build:
// Debian's archive, where that build takes its libraries from, serves no
// source of SDL_ttf 2.0, so texto_ft.cpp renders text on FreeType itself,
// the way SDL_ttf 2.0 lays it out (the panel's boxes look the same on
// Linux and Windows).
#ifndef KELVANE_WIN32_SDL_TTF_H
#define KELVANE_WIN32_SDL_TTF_H

#include <SDL.h>

struct TTF_Font;

// 0, or -1 with SDL_GetError's text set when FreeType cannot start.
int TTF_Init();
void TTF_Quit();
// The font file at a size in points (at 72 dpi, so points are pixels).
TTF_Font* TTF_OpenFont(const char* file, int ptsize);
void TTF_CloseFont(TTF_Font* font);
// The size of the surface TTF_RenderText_Solid makes for text; 0 or -1.
int TTF_SizeText(TTF_Font* font, const char* text, int* w, int* h);
// An 8-bit surface: index 1 is fg, index 0 its opposite and the colour key.
// nullptr for an empty text.
SDL_Surface* TTF_RenderText_Solid(TTF_Font* font, const char* text, SDL_Color fg);

#endif
