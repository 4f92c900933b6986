// The one call of SDL_image 1.2 that Kelvane makes, for the Windows build:
// Debian's archive, where that build takes its libraries from, serves no
// source of SDL_image 1.2, so imagen_png.cpp loads the PNG pictures itself.
#ifndef KELVANE_WIN32_SDL_IMAGE_H
#define KELVANE_WIN32_SDL_IMAGE_H

#include <SDL.h>

// Reads a PNG file into a new surface: 24 bits for an opaque picture, 32
// with alpha for one that has transparency. nullptr with SDL_GetError's text
// set when the file cannot be read or is no PNG.
SDL_Surface* IMG_Load(const char* file);

#endif
