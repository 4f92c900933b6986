// What the platform settles before SDL starts and what its full screen can
// show. One implementation per platform (src/posix/platform.cpp, ...); nothing
// else in the program asks which platform it runs on.
#ifndef KELVANE_PLATFORM_H
#define KELVANE_PLATFORM_H

#include <SDL.h>

// Called once, right before SDL_Init: makes the platform's settings for SDL
// (only those the user has not made) and returns the subsystems to pass to
// SDL_Init.
Uint32 PrepararSDL();

// 1 when a full-screen video mode shows the panel here, 0 when it would leave
// the screen black; then the program keeps its window instead. Asked with the
// window open.
int PantallaCompletaVisible();

// Called once at start, before SDL: from then on a request of the system to
// end the program that SDL turns into no SDL_QUIT of its own (on POSIX the
// hangup, SIGHUP, of the terminal that started it) is kept for the loop.
// A request the user has set to be ignored stays ignored.
void VigilarCierre();

// 1 once such a request came: the loop then ends as after SDL_QUIT.
int CierrePedido();

// Called with the window open: when the display goes away under the program
// (its server ends, the user logs out), ultimo runs, as the last chance to
// mute the receiver and let go of its line, and the program ends with
// status 1 and one line that says why.
void VigilarPantalla(void (*ultimo)());

// Called as the program starts to end: from then on a request to end it
// waits for the end that has begun, so that a second Ctrl+C or SIGTERM
// cannot cut short the close of the line.
void BloquearCierres();

#endif
