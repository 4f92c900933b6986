// SDL's start-up and full screen on Linux and other X11 desktops, on either
// SDL 1.2: the original, or sdl12-compat, the layer that runs SDL 1.2
// programs on SDL 2 (the only SDL 1.2 of Debian 13, Ubuntu 24.04, Fedora).
#include "platform.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Settings for SDL, each made only when the user has made none.
//
// The window's class is what docks and task bars match to the menu entry
// (its StartupWMClass); both SDL 1.2s read it here, and without it name the
// class after the program's file, kelvane_sdl.
//
// The other two are read by SDL 2 under the layer alone. Together they keep
// it from loading the OpenGL driver to show a window the program fills in
// software: by default it draws through an OpenGL renderer, and the software
// renderer on its own still opens an OpenGL context to decide how to show
// its frame. That driver (Mesa) brings a thread per core, about 90 wake-ups
// a second and 85 MB.
// clang-format off
static const struct {
    const char* nombre;
    const char* valor;
} ajustes[] = {
    /* variable                         value */
    { "SDL_VIDEO_X11_WMCLASS",          "kelvane"  }, /* the window's class */
    { "SDL_RENDER_DRIVER",              "software" }, /* draw and scale on the CPU */
    { "SDL_FRAMEBUFFER_ACCELERATION",   "0"        }, /* show the frame with MIT-SHM */
};
// clang-format on

// sdl12-compat counts its versions from 1.2.50 on; the original ended at
// 1.2.15.
static bool EsCapaSobreSDL2() {
    const SDL_version* v = SDL_Linked_Version();
    return v != nullptr && v->major == 1 && v->minor == 2 && v->patch >= 50;
}

Uint32 PrepararSDL() {
    for (const auto& a : ajustes) {
        // A setting that cannot be made costs idle time, not a function.
        if (setenv(a.nombre, a.valor, 0) != 0)
            fprintf(stderr, "kelvane: cannot set %s: %s\n", a.nombre, strerror(errno));
    }
    // Without a display the original SDL 1.2 goes on to its other drivers:
    // a text-mode one draws the panel as characters on standard output,
    // where nobody can use it and a signal ends it without the receiver's
    // mute. Its window driver here is x11 alone, unless the user names
    // another. sdl12-compat leaves the choice to SDL 2.
    if (!EsCapaSobreSDL2() && setenv("SDL_VIDEODRIVER", "x11", 0) != 0)
        fprintf(stderr, "kelvane: cannot set SDL_VIDEODRIVER: %s\n", strerror(errno));
    // The program uses no SDL timer (SDL_Delay and SDL_GetTicks need none),
    // and the original SDL 1.2 runs its timer subsystem as a thread that
    // wakes every millisecond for as long as the program runs. It plays no
    // sound either: SDL's audio loads the sound server's library, and on
    // sdl12-compat stays connected to the server with a thread of its own;
    // where there is no server, ALSA's probe fills the terminal with
    // complaints.
    return SDL_INIT_EVERYTHING & ~(SDL_INIT_TIMER | SDL_INIT_AUDIO);
}

// Whether a window manager runs that takes windows to full screen
// (_NET_WM_STATE_FULLSCREEN of the freedesktop.org window manager hints).
static bool GestorConPantallaCompleta(Display* d) {
    Atom comprobar = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    Atom soportado = XInternAtom(d, "_NET_SUPPORTED", True);
    Atom completa = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", True);
    if (comprobar == None || soportado == None || completa == None)
        return false;

    Atom tipo = None;
    int formato = 0;
    unsigned long n = 0, resto = 0;
    unsigned char* datos = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), comprobar, 0, 1, False, XA_WINDOW, &tipo,
                           &formato, &n, &resto, &datos) != Success)
        return false;
    const bool hay = tipo == XA_WINDOW && formato == 32 && n == 1;
    if (datos != nullptr)
        XFree(datos);
    if (!hay)
        return false;

    bool puede = false;
    if (XGetWindowProperty(d, DefaultRootWindow(d), soportado, 0, 4096, False, XA_ATOM, &tipo,
                           &formato, &n, &resto, &datos) != Success)
        return false;
    if (tipo == XA_ATOM && formato == 32 && datos != nullptr) {
        const Atom* atomos = reinterpret_cast<const Atom*>(datos);
        for (unsigned long i = 0; i < n && !puede; i++)
            puede = atomos[i] == completa;
    }
    if (datos != nullptr)
        XFree(datos);
    return puede;
}

int PantallaCompletaVisible() {
    // The original SDL 1.2 makes a full-screen window of its own, which
    // shows with a window manager and without one. SDL 2 asks the window
    // manager instead, and where none runs, its window keeps its size while
    // the panel is drawn, scaled, into a screen-sized frame around it: what
    // shows is the frame's black border.
    if (!EsCapaSobreSDL2())
        return 1;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11 ||
        info.info.x11.display == nullptr)
        return 1; // Wayland and the rest have their own ways; trust them
    if (info.info.x11.lock_func != nullptr)
        info.info.x11.lock_func();
    const bool puede = GestorConPantallaCompleta(info.info.x11.display);
    if (info.info.x11.unlock_func != nullptr)
        info.info.x11.unlock_func();
    return puede ? 1 : 0;
}

// SDL turns SIGINT and SIGTERM into SDL_QUIT on either SDL 1.2, but leaves
// SIGHUP alone, and a hangup would end the program without muting the
// receiver. The handler only sets a flag, the one thing a handler may do
// whatever the program was doing when the signal came. Raising SIGTERM from
// it instead would hand the hangup to SDL's own handler, which the original
// SDL 1.2 takes back at SDL_Quit (a hangup in the last second would then
// kill the program) and SDL 2 leaves out when asked to (SDL_NO_SIGNAL_HANDLERS).
static volatile sig_atomic_t colgado = 0;

static void AlColgar(int) {
    colgado = 1;
}

void VigilarCierre() {
    struct sigaction antes;
    if (sigaction(SIGHUP, nullptr, &antes) != 0) {
        fprintf(stderr, "kelvane: SIGHUP: %s\n", strerror(errno));
        return;
    }
    if (antes.sa_handler == SIG_IGN)
        return; // nohup: the user wants the program to outlive the terminal
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = AlColgar;
    sa.sa_flags = SA_RESTART;
    if (sigemptyset(&sa.sa_mask) != 0 || sigaction(SIGHUP, &sa, nullptr) != 0)
        fprintf(stderr, "kelvane: SIGHUP: %s\n", strerror(errno));
}

int CierrePedido() {
    return colgado != 0 ? 1 : 0;
}

// Xlib calls this when the connection to the X server breaks, and ends the
// process if it returns; SDL's own handler (where it has one) only ends it
// the same way. Nothing of X can be used any more, and SDL cannot be shut
// down: what is left to do is the receiver's.
static void (*ultimoPaso)() = nullptr;

static int PantallaPerdida(Display* d) {
    if (ultimoPaso != nullptr)
        ultimoPaso();
    fprintf(stderr, "kelvane: lost the connection to the display %s\n",
            d != nullptr ? DisplayString(d) : "");
    // A flush that fails has nowhere left to be told; the status still tells.
    (void)fflush(nullptr);
    _exit(1);
}

void VigilarPantalla(void (*ultimo)()) {
    ultimoPaso = ultimo;
    // Set after SDL's window exists: either SDL 1.2 sets its own as it
    // opens the display, and Xlib keeps one handler for all.
    XSetIOErrorHandler(PantallaPerdida);
}

void BloquearCierres() {
    // Blocked, not ignored: SDL_Quit puts back the handlers it found, the
    // system's default among them, and would undo an ignore.
    sigset_t s;
    if (sigemptyset(&s) != 0 || sigaddset(&s, SIGINT) != 0 || sigaddset(&s, SIGTERM) != 0 ||
        sigaddset(&s, SIGHUP) != 0 || sigprocmask(SIG_BLOCK, &s, nullptr) != 0)
        fprintf(stderr, "kelvane: the end may be cut short: %s\n", strerror(errno));
}
