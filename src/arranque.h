// The start-up's guards: a window that shows nowhere, a window that never
// appears, and a request to end that comes before any port is open.
// VentanaVisible is shared (src/arranque.cpp); the rest is each platform's
// (src/posix/arranque.cpp, src/win32/arranque.cpp).
#ifndef KELVANE_ARRANQUE_H
#define KELVANE_ARRANQUE_H

// How long the window may take to appear before the program gives up
// (ARRANQUE_MAX_S, from the program's start), or, once SDL is asked for it,
// before the program starts itself again instead (ARRANQUE_REINTENTO_S),
// which it does up to ARRANQUE_REINTENTOS times.
enum { ARRANQUE_MAX_S = 10, ARRANQUE_REINTENTO_S = 3, ARRANQUE_REINTENTOS = 3 };

// The environment variable that carries the count of starts again from one
// start to the next; the program's own, taken out of the environment by
// GuardarArranque before anything else sees it.
extern const char* const VARIABLE_REINTENTOS;

// Called first of all, with the program's arguments as the system gave
// them: takes the count of starts again out of the environment (a value
// that is no count is told in one line and taken as none), and keeps the
// arguments and the environment as they are now, for a start again.
void GuardarArranque(int argc, char* argv[]);

// Called as the program starts, before anything asks the display: from
// then on, a window that has not appeared within ARRANQUE_MAX_S seconds is
// told in one line on standard error, and the program ends with status 1;
// and a request to end (SIGINT, SIGTERM, SIGHUP) ends the program at once,
// since no port is open and there is nothing to mute. A request the user
// has set to be ignored stays ignored.
void VigilarArranque();

// Called right before SDL is asked for the window, and right after it has
// given it (or failed to). SDL waits there for the window to be mapped,
// which a window manager starting at the same moment may never do: when
// the wait takes ARRANQUE_REINTENTO_S seconds, the program starts itself
// again, told in one line on standard error, with the same arguments and
// environment, unless it has done so ARRANQUE_REINTENTOS times already.
void PidiendoVentana();
void VentanaPedida();

// Called with the window shown, before the search opens any port: the time
// limit is off, and the requests to end are as they were found, for
// VigilarCierre (platform.h) to take.
void ArranqueHecho();

// Called with the video mode set: 1 when SDL shows the window somewhere.
// A driver that draws nowhere (offscreen, dummy) and that the user did not
// name in SDL_VIDEODRIVER is no window: the program's line is printed and
// 0 returned.
int VentanaVisible();

// Called when SDL_Init fails: where SDL was to use X11 (on POSIX the
// original SDL 1.2's one driver, unless the user names another) the display
// is what it could not have, and LINEA_SIN_DISPLAY says so; returns 1 then,
// else 0 and nothing is printed.
int SinDisplay();

// The line of a window that cannot show for want of a display.
extern const char* const LINEA_SIN_DISPLAY;

#endif
