// The window: the 388x138 panel, shown N times larger when asked for.
//
// Everything draws on `screen`, which is always the panel's size. In a
// window at scale 1 it is the window's own surface; otherwise it is a
// surface of ours in the window's pixel format, and showing it copies each
// of its pixels to an N x N block of the window (in full screen, from a
// margin of black on).
#ifndef KELVANE_VENTANA_H
#define KELVANE_VENTANA_H

#include <SDL.h>

// A drawing call that fails spoils a picture, not the program: the first
// failure of each is told on standard error, and the program carries on.
enum { FALLO_BLIT, FALLO_RELLENO, FALLO_FLIP, FALLOS };
void AvisarFallo(int cual);

// The scale, 1 to 4; set once before the window opens.
void FijarEscala(int n);
int Escala();

// Whether the window is kept above the others: set before the window opens
// (the settings file's on_top), and turned over by CambiarEncima. Each
// window the program opens takes it; a full screen is above all anyway.
void FijarEncima(int si);
void CambiarEncima();

// Sets the video mode for the panel with these flags and makes `screen` the
// surface to draw on, which it returns; nullptr (and `screen` too) when the
// mode or the panel's surface cannot be had, with the reason in
// SDL_GetError. Flags 0 give a
// window at the scale; SDL_FULLSCREEN gives the whole screen, black, with
// the panel in its middle at the largest whole scale that fits.
SDL_Surface* AbrirPantalla(Uint32 flags);

// The largest whole scale at which the panel fits in ancho x alto, at least 1.
int EscalaQueCabe(int ancho, int alto);

// Shows what is drawn on `screen` in the window: SDL_Flip's result, 0 or -1.
int MostrarPantalla();

// Lets the panel's own surface go; `screen` is nullptr afterwards.
void SoltarPantalla();

// A point of the window as a point of the panel, for the hit-test.
void PuntoEnPanel(int* x, int* y);

// The window's title: "Kelvane_sdl", or "Kelvane_sdl - NAME" for a station
// that has a name (nullptr: none).
void PonerTitulo(const char* nombre);

#endif
