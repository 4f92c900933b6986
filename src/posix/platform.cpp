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
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

// Settings for SDL, each made only when the user has made none.
//
// The window's class is what docks and task bars match to the menu entry
// (its StartupWMClass); both SDL 1.2s read it here, and without it name the
// class after the program's file, kelvane_sdl.
//
// The others are read by SDL 2 under the layer alone. SDL 2 drops the click
// that gives its window the focus, which the original SDL 1.2 passes on: a
// user coming back from another program clicks a button, and nothing is
// sent. The two renderer settings keep it from loading the OpenGL driver to
// show a window the program fills in software: by default it draws through
// an OpenGL renderer, and the software renderer on its own still opens an
// OpenGL context to decide how to show its frame. That driver (Mesa) brings a thread per core,
// about 90 wake-ups a second and 85 MB.
// clang-format off
static const struct {
    const char* nombre;
    const char* valor;
} ajustes[] = {
    /* variable                         value */
    { "SDL_VIDEO_X11_WMCLASS",          "kelvane"  }, /* the window's class */
    { "SDL_RENDER_DRIVER",              "software" }, /* draw and scale on the CPU */
    { "SDL_FRAMEBUFFER_ACCELERATION",   "0"        }, /* show the frame with MIT-SHM */
    { "SDL_MOUSE_FOCUS_CLICKTHROUGH",   "1"        }, /* the click that focuses counts */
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

// Whether a window manager runs that takes the window state estado
// (_NET_WM_STATE_FULLSCREEN, _NET_WM_STATE_ABOVE ... of the freedesktop.org
// window manager hints).
static bool GestorConEstado(Display* d, const char* estado) {
    Atom comprobar = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    Atom soportado = XInternAtom(d, "_NET_SUPPORTED", True);
    Atom buscado = XInternAtom(d, estado, True);
    if (comprobar == None || soportado == None || buscado == None)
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
            puede = atomos[i] == buscado;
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
    const bool puede = GestorConEstado(info.info.x11.display, "_NET_WM_STATE_FULLSCREEN");
    if (info.info.x11.unlock_func != nullptr)
        info.info.x11.unlock_func();
    return puede ? 1 : 0;
}

// The X11 display and the window the window manager handles, locked for
// the caller when SDL asks for that; false where the window is no X11 one.
struct VentanaX {
    SDL_SysWMinfo info;
    Display* d;
    Window w;
};

static bool TomarVentana(VentanaX* v) {
    SDL_VERSION(&v->info.version);
    if (SDL_GetWMInfo(&v->info) != 1 || v->info.subsystem != SDL_SYSWM_X11 ||
        v->info.info.x11.display == nullptr)
        return false;
    v->d = v->info.info.x11.display;
    // The original SDL 1.2 draws in a window inside the one the window
    // manager handles; sdl12-compat has the one window and names only it.
    v->w = v->info.info.x11.wmwindow != None ? v->info.info.x11.wmwindow : v->info.info.x11.window;
    if (v->w == None)
        return false;

    if (v->info.info.x11.lock_func != nullptr)
        v->info.info.x11.lock_func();
    return true;
}

static void SoltarVentana(VentanaX* v) {
    XFlush(v->d);
    if (v->info.info.x11.unlock_func != nullptr)
        v->info.info.x11.unlock_func();
}

// Where the window is on the screen, its frame left out.
static bool SitioDe(const VentanaX& v, int* x, int* y) {
    Window hijo = None;
    return XTranslateCoordinates(v.d, v.w, DefaultRootWindow(v.d), 0, 0, x, y, &hijo) != 0;
}

static bool sitioGuardado = false;
static int sitioX = 0, sitioY = 0;

// Only the original SDL 1.2 moves its window; SDL 2 puts it back itself.
static bool VentanaQueSeMueve(VentanaX* v) {
    if (!TomarVentana(v))
        return false;
    if (v->info.info.x11.wmwindow != None)
        return true;
    SoltarVentana(v);
    return false;
}

void GuardarSitio() {
    VentanaX v;
    if (!VentanaQueSeMueve(&v))
        return;
    sitioGuardado = SitioDe(v, &sitioX, &sitioY);
    SoltarVentana(&v);
}

void VolverAlSitio() {
    VentanaX v;
    if (!sitioGuardado || !VentanaQueSeMueve(&v))
        return;
    sitioGuardado = false;
    int x = 0, y = 0;
    if (SitioDe(v, &x, &y) && (x != sitioX || y != sitioY)) {
        // A window manager places the frame where the window is asked to go
        // (the north-west gravity of ICCCM), so the frame's left and top
        // edges (_NET_FRAME_EXTENTS) come off the window's own place.
        long izquierda = 0, arriba = 0;
        Atom bordes = XInternAtom(v.d, "_NET_FRAME_EXTENTS", True);
        Atom tipo = None;
        int formato = 0;
        unsigned long n = 0, resto = 0;
        unsigned char* datos = nullptr;
        if (bordes != None &&
            XGetWindowProperty(v.d, v.w, bordes, 0, 4, False, XA_CARDINAL, &tipo, &formato, &n,
                               &resto, &datos) == Success &&
            tipo == XA_CARDINAL && formato == 32 && n == 4 && datos != nullptr) {
            const long* e = reinterpret_cast<const long*>(datos);
            izquierda = e[0];
            arriba = e[2];
        }
        if (datos != nullptr)
            XFree(datos);
        XMoveWindow(v.d, v.w, sitioX - static_cast<int>(izquierda),
                    sitioY - static_cast<int>(arriba));
    }
    SoltarVentana(&v);
}

// Asks the window manager for what the message of type tipo with the data
// l says of the window, as an EWMH client does; 1 when it was sent.
static int PedirAlGestor(const VentanaX& v, const char* tipo, const long (&l)[4]) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = v.w;
    e.xclient.message_type = XInternAtom(v.d, tipo, False);
    e.xclient.format = 32;
    for (int i = 0; i < 4; i++)
        e.xclient.data.l[i] = l[i];
    return XSendEvent(v.d, DefaultRootWindow(v.d), False,
                      SubstructureRedirectMask | SubstructureNotifyMask, &e) != 0
               ? 1
               : 0;
}

int PonerEncima(int si) {
    VentanaX v;
    if (!TomarVentana(&v))
        return 0;
    int hecho = 0;
    // A mapped window asks the window manager, which owns its state: to
    // add (1) or remove (0) the state, from an application (1).
    if (GestorConEstado(v.d, "_NET_WM_STATE_ABOVE"))
        hecho = PedirAlGestor(
            v, "_NET_WM_STATE",
            {si ? 1 : 0, static_cast<long>(XInternAtom(v.d, "_NET_WM_STATE_ABOVE", False)), 0, 1});
    SoltarVentana(&v);
    return hecho;
}

int TraerAlFrente() {
    VentanaX v;
    if (!TomarVentana(&v))
        return 0;
    // A window manager gives the focus and the front on its own terms (the
    // request as a pager's, 2: the user asked for it elsewhere); a bare X
    // server raises the window when asked.
    int hecho = 1;
    if (GestorConEstado(v.d, "_NET_ACTIVE_WINDOW"))
        hecho = PedirAlGestor(v, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0, 0});
    else
        XRaiseWindow(v.d, v.w);
    SoltarVentana(&v);
    return hecho;
}

// SIGINT, SIGTERM, SIGHUP and SIGQUIT are the program's own: the start-up
// sets its handlers for the first three before SDL starts (arranque.h), so
// that SDL sets none, and from the search on each only sets a flag that the
// loop reads and writes a byte to a pipe whose other end the loop waits on,
// the things a handler may do whatever the program was doing when the
// signal came. SDL's SDL_QUIT would do for the first two, but SDL leaves
// the hangup alone, and the original SDL 1.2 takes its handlers back at
// SDL_Quit (a request in the last second would then kill the program
// before the line is closed).
static volatile sig_atomic_t colgado = 0;
static int tuboCierre[2] = {-1, -1};

static void AlColgar(int) {
    const int e = errno;
    colgado = 1;
    // A full pipe has woken the loop already; the byte is not needed.
    if (tuboCierre[1] >= 0 && write(tuboCierre[1], "", 1) < 0) {
    }
    errno = e;
}

static const int cierres[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void VigilarCierre() {
    // Made before any handler is set: no signal comes while it is missing.
    if (tuboCierre[0] < 0 && pipe2(tuboCierre, O_CLOEXEC | O_NONBLOCK) != 0) {
        fprintf(stderr, "kelvane: a request to end may wait for the next tick: %s\n",
                strerror(errno));
        tuboCierre[0] = tuboCierre[1] = -1;
    }
    for (int senal : cierres) {
        struct sigaction antes;
        if (sigaction(senal, nullptr, &antes) != 0) {
            fprintf(stderr, "kelvane: signal %d: %s\n", senal, strerror(errno));
            continue;
        }
        if (antes.sa_handler == SIG_IGN)
            continue; // nohup: the user wants the program to outlive the terminal
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = AlColgar;
        sa.sa_flags = SA_RESTART;
        if (sigemptyset(&sa.sa_mask) != 0 || sigaction(senal, &sa, nullptr) != 0)
            fprintf(stderr, "kelvane: signal %d: %s\n", senal, strerror(errno));
    }
}

int CierrePedido() {
    return colgado != 0 ? 1 : 0;
}

Fuente FuenteCierre() {
    return tuboCierre[0] >= 0 ? tuboCierre[0] : FUENTE_NINGUNA;
}

void VaciarCierre() {
    char b[64];
    while (tuboCierre[0] >= 0 && read(tuboCierre[0], b, sizeof b) > 0) {
    }
}

// Either SDL 1.2 on X11 reads its events from one connection, the display
// that SDL_GetWMInfo names.
static Display* Conexion() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    return info.info.x11.display;
}

Fuente FuenteVentana() {
    Display* d = Conexion();
    return d != nullptr ? ConnectionNumber(d) : FUENTE_NINGUNA;
}

int VentanaPendiente() {
    static Display* d = nullptr;
    if (d == nullptr)
        d = Conexion();
    // Only what Xlib holds already: no read, no round trip.
    return d != nullptr && XEventsQueued(d, QueuedAlready) > 0 ? 1 : 0;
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
    bool hecho = sigemptyset(&s) == 0;
    for (int senal : cierres)
        hecho = hecho && sigaddset(&s, senal) == 0;
    if (!hecho || sigprocmask(SIG_BLOCK, &s, nullptr) != 0)
        fprintf(stderr, "kelvane: the end may be cut short: %s\n", strerror(errno));
}
