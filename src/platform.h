// What the platform settles before SDL starts and what its full screen can
// show. One implementation per platform (src/posix/platform.cpp, ...); nothing
// else in the program asks which platform it runs on.
#ifndef KELVANE_PLATFORM_H
#define KELVANE_PLATFORM_H

#include "bucle.h"

#include <SDL.h>

// Called once, right before SDL_Init: makes the platform's settings for SDL
// (only those the user has not made) and returns the subsystems to pass to
// SDL_Init.
Uint32 PrepararSDL();

// 1 when a full-screen video mode shows the panel here, 0 when it would leave
// the screen black; then the program keeps its window instead. Asked with the
// window open.
int PantallaCompletaVisible();

// Full screen moves the window with some window managers (the original
// SDL 1.2 places its window at the screen's corner for it): GuardarSitio,
// before full screen, keeps where the window is, and VolverAlSitio, back in
// a window, puts it there again.
void GuardarSitio();
void VolverAlSitio();

// Asks that the open window be kept above the other windows (si 1) or not
// any more (si 0): through the window manager on X11 (_NET_WM_STATE_ABOVE),
// HWND_TOPMOST on Windows. Returns 0 when nothing here can keep a window on
// top (no window manager that knows the request), else 1.
int PonerEncima(int si);

// Brings the open window to the front of the others, as the desktop's
// media controls ask (Raise): through the window manager on X11
// (_NET_ACTIVE_WINDOW), else the window raised. Returns 0 when there is no
// window to bring, else 1.
int TraerAlFrente();

// Called once, before the search opens a port (until then a request to end
// ends the program at once, arranque.h): from then on a request of the
// system to end the program (on POSIX SIGINT, SIGTERM, SIGQUIT and the
// hangup, SIGHUP, of the terminal that started it) is kept for the loop,
// and wakes its wait through FuenteCierre.
// A request the user has set to be ignored stays ignored.
void VigilarCierre();

// 1 once such a request came: the loop then ends as after SDL_QUIT.
int CierrePedido();

// What the loop waits on for such a request (a descriptor of the loop's
// FUENTE_DESCRIPTOR kind), or FUENTE_NINGUNA before VigilarCierre; once
// it is found ready, VaciarCierre takes what woke it.
Fuente FuenteCierre();
void VaciarCierre();

// The window system's connection, for the loop to wait on as its
// FUENTE_VENTANA, with the window open: its descriptor on X11, or
// FUENTE_NINGUNA where there is none to wait on (another video driver).
Fuente FuenteVentana();

// 1 when the window system's library holds events it has read from the
// connection already and SDL has not taken yet: the wait would not see
// them.
int VentanaPendiente();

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
