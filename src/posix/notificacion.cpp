// The notification through libnotify, the freedesktop.org notification
// service's library. It is loaded only when there is something to say:
// linked in, it would bring GLib, GIO and gdk-pixbuf into every start of
// the program, which has a receiver nearly every time. The call waits for
// the service's answer (up to D-Bus's 25 s where a service hangs), so it
// runs on a thread of its own, and the panel goes on at once.
#include "notificacion.h"

#include "biblioteca.h"

#include <cstdio>
#include <libnotify/notify.h>
#include <system_error>
#include <thread>
#include <unistd.h>

static const char* const AVISO_TITULO = "Kelvane: no receiver answered";
static const char* const AVISO_TEXTO =
    "Plug in the receiver and start Kelvane again, or choose \"Try with a demo receiver\" in "
    "the menu.";

// The calls of the library, found in it by name (biblioteca.h).
struct Notify {
    decltype(&notify_init) init;
    decltype(&notify_notification_new) nueva;
    decltype(&notify_notification_show) mostrar;
    decltype(&notify_uninit) fin;
    decltype(&g_object_unref) soltar; // GObject's, found through libnotify's own
};

static void Mostrar() {
    void* lib = CargarBiblioteca("libnotify.so.4", nullptr, 0);
    if (lib == nullptr)
        return; // no libnotify: nobody here shows notifications
    Notify n{};
    if (Buscar(lib, "notify_init", &n.init, "notify_notification_new", &n.nueva,
               "notify_notification_show", &n.mostrar, "notify_uninit", &n.fin, "g_object_unref",
               &n.soltar) &&
        n.init("kelvane")) {
        NotifyNotification* aviso = n.nueva(AVISO_TITULO, AVISO_TEXTO, "kelvane");
        if (aviso != nullptr) {
            // With no service the error says only that; there is no one to
            // tell it to.
            (void)n.mostrar(aviso, nullptr);
            n.soltar(aviso);
        }
        n.fin();
    }
}

void AvisarSinReceptor() {
    if (isatty(STDERR_FILENO))
        return; // the hint on standard error is read there
    try {
        std::thread(Mostrar).detach();
    } catch (const std::system_error& e) {
        // No thread to spare: the hint on standard error is all there is.
        fprintf(stderr, "kelvane: no notification: %s\n", e.what());
    }
}
