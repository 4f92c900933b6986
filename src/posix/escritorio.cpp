// The desktop on Linux and other X11 systems: the settings, the station
// list and the channel cache under the XDG base directories, the scale from GDK_SCALE or the X
// resource Xft.dpi.
#include "escritorio.h"

#include "opciones.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int RutaAjustes(char* buf, size_t n) {
    // A relative XDG_CONFIG_HOME is no folder of the user's: the XDG base
    // directory rules have it ignored.
    const char* xdg = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    int escrito;
    if (xdg != nullptr && xdg[0] == '/')
        escrito = snprintf(buf, n, "%s/kelvane/kelvane.conf", xdg);
    else if (home != nullptr && home[0] != '\0')
        escrito = snprintf(buf, n, "%s/.config/kelvane/kelvane.conf", home);
    else
        return 0;
    if (escrito < 0 || static_cast<size_t>(escrito) >= n) {
        fprintf(stderr, "kelvane: the settings file's path is too long; no settings read\n");
        return 0;
    }
    return 1;
}

int RutaEstaciones(char* buf, size_t n) {
    const char* xdg = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    int escrito;
    if (xdg != nullptr && xdg[0] == '/')
        escrito = snprintf(buf, n, "%s/kelvane/stations.csv", xdg);
    else if (home != nullptr && home[0] != '\0')
        escrito = snprintf(buf, n, "%s/.local/share/kelvane/stations.csv", home);
    else
        return 0;
    if (escrito < 0 || static_cast<size_t>(escrito) >= n) {
        fprintf(stderr, "kelvane: the station list's path is too long; no station list\n");
        return 0;
    }
    return 1;
}

int RutaCanales(char* buf, size_t n) {
    const char* xdg = getenv("XDG_STATE_HOME");
    const char* home = getenv("HOME");
    int escrito;
    if (xdg != nullptr && xdg[0] == '/')
        escrito = snprintf(buf, n, "%s/kelvane/channels.csv", xdg);
    else if (home != nullptr && home[0] != '\0')
        escrito = snprintf(buf, n, "%s/.local/state/kelvane/channels.csv", home);
    else
        return 0;
    if (escrito < 0 || static_cast<size_t>(escrito) >= n) {
        fprintf(stderr, "kelvane: the channel cache's path is too long; no channels kept\n");
        return 0;
    }
    return 1;
}

// A number of dots per inch as xrdb writes it: digits, maybe a fraction.
static double LeerDpi(const char* s) {
    if (s[0] == '\0' || strspn(s, "0123456789.") != strlen(s))
        return 0;
    return strtod(s, nullptr);
}

// Xft.dpi of the resources that xrdb (or the desktop's settings daemon)
// left on the root window, in the RESOURCE_MANAGER property; 0 when there
// is no display or no such resource.
static double DpiDeX() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return 0;
    double dpi = 0;
    const char* recursos = XResourceManagerString(d);
    if (recursos != nullptr) {
        XrmInitialize();
        XrmDatabase db = XrmGetStringDatabase(recursos);
        if (db != nullptr) {
            char* tipo = nullptr;
            XrmValue valor{};
            if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &tipo, &valor) == True &&
                valor.addr != nullptr)
                dpi = LeerDpi(valor.addr);
            XrmDestroyDatabase(db);
        }
    }
    XCloseDisplay(d);
    return dpi;
}

int EscalaPantalla() {
    // GTK's own variable, which the desktops set for a scaled session.
    const char* gdk = getenv("GDK_SCALE");
    if (gdk != nullptr) {
        const int n = LeerEscala(gdk);
        if (n != -1)
            return n;
    }
    const int n = EscalaDeDpi(DpiDeX());
    return n != 0 ? n : 1;
}
