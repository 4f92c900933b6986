// Speech through speech-dispatcher (libspeechd). Its calls wait for the
// daemon's answer, and a daemon can be slow to start or hang, so the
// connection lives on a thread of its own; the loop only leaves texts in a
// short queue under a lock, where a newer value replaces an older one that
// has not been handed over yet. A second thread watches the calls: one
// that has had no answer within VOZ_ESPERA_MS is told, once, and the speech
// ends there. The library (and the GLib under it) is
// loaded by that thread when the panel is to speak, so that a panel that
// does not speak costs what it did before it could, and runs where the
// library is not installed.
#include "voz.h"

#include "biblioteca.h"
#include "habla.h"
#include "legible.h"

#include <libspeechd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

enum { COLA = 8 };

// How long a call to the daemon may wait for its answer. A daemon that is
// running answers at once, and one that has to be started first within a
// second or two.
enum { VOZ_ESPERA_MS = 5000 };

struct Pendiente {
    char texto[HABLA_CAP + 64];
    int como;
};

// Made once and never freed: the thread may still be in a call to the
// daemon when the process ends, by any of its ways out, and must find the
// lock and the queue there.
struct Voz {
    std::mutex mu;
    std::condition_variable cv;
    Pendiente cola[COLA];
    int n = 0;
    bool abierta = true;  // texts are taken
    bool fin = false;     // the program is ending
    bool hecha = false;   // the thread has let the daemon go
    bool callada = false; // the end of the speech has been told
    // A call to the daemon is waiting for its answer, since desde.
    bool llamando = false;
    std::chrono::steady_clock::time_point desde;
    FILE* errores = nullptr;
};

Voz* voz = nullptr;

// The calls of the library, found in it by name (biblioteca.h).
struct Libspeechd {
    decltype(&spd_open2) open2;
    decltype(&spd_say) say;
    decltype(&spd_close) close;
    decltype(&spd_list_modules) listModules;
};

// The library's major version: the one Debian 12 and 13 ship.
const char kLibspeechd[] = "libspeechd.so.2";

// Loads the library into *l; false with the reason in porque.
bool Cargar(Libspeechd* l, char* porque, size_t n) {
    char error[400];
    void* lib = CargarBiblioteca(kLibspeechd, error, sizeof error);
    if (lib == nullptr) {
        snprintf(porque, n, "speech-dispatcher's library cannot be loaded (%s)", error);
        return false;
    }
    if (!Buscar(lib, "spd_open2", &l->open2, "spd_say", &l->say, "spd_close", &l->close,
                "spd_list_modules", &l->listModules)) {
        snprintf(porque, n, "%s lacks a call of speech-dispatcher's", kLibspeechd);
        return false;
    }
    return true;
}

// Whether the daemon has an output module that speaks: with none, or only
// the one that stands for none, nothing would be heard.
bool HayVoz(const Libspeechd& spd, SPDConnection* c) {
    char** modulos = spd.listModules(c);
    if (modulos == nullptr)
        return false;
    bool hay = false;
    for (char** m = modulos; *m != nullptr; m++) {
        if (strcmp(*m, "dummy") != 0)
            hay = true;
        free(*m);
    }
    free(static_cast<void*>(modulos));
    return hay;
}

// The end of the speech, told in linea once, whoever comes first: the
// thread that found the daemon missing or the watch that found it silent.
void Terminar(const char* linea) {
    {
        std::lock_guard<std::mutex> l(voz->mu);
        if (voz->callada)
            return;
        voz->callada = true;
        voz->abierta = false;
        voz->n = 0;
        voz->hecha = true;
        voz->cv.notify_all();
    }
    fprintf(voz->errores, "%s\n", linea);
}

// A reason from the library may run over several lines (the daemon's own
// words when it would not start): one line of it into buf, each run of
// blanks and line ends one space, none at either end.
const char* Junto(const char* s, char* buf, size_t n) {
    size_t k = 0;
    bool blanco = false;
    for (; *s != '\0' && k + 2 < n; s++) {
        if (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') {
            blanco = k > 0;
            continue;
        }
        if (blanco)
            buf[k++] = ' ';
        blanco = false;
        buf[k++] = *s;
    }
    buf[k] = '\0';
    return buf;
}

// The line of a speech that cannot start or go on, with its reason, any
// control byte in it escaped.
void Callar(const char* porque) {
    static char junto[512];
    static char legible[LEGIBLE_CAP];
    static char linea[LEGIBLE_CAP + 80];
    snprintf(linea, sizeof linea, "kelvane: no speech: %s; the panel goes on without it",
             Legible(Junto(porque, junto, sizeof junto), legible, sizeof legible));
    Terminar(linea);
}

// A call to the daemon, timed by the watch; false when the speech was ended
// meanwhile, and whatever the call brought is to be let go unused.
template <typename F> bool Llamar(F llamada) {
    {
        std::lock_guard<std::mutex> l(voz->mu);
        voz->llamando = true;
        voz->desde = std::chrono::steady_clock::now();
        voz->cv.notify_all();
    }
    llamada();
    std::lock_guard<std::mutex> l(voz->mu);
    voz->llamando = false;
    voz->cv.notify_all();
    return !voz->callada;
}

// The watch over the calls, until the speech ends.
void Vigia() {
    std::unique_lock<std::mutex> l(voz->mu);
    for (;;) {
        voz->cv.wait(l, [] { return voz->llamando || voz->hecha || voz->fin; });
        if (!voz->llamando)
            return;
        const auto desde = voz->desde;
        const bool respondida =
            voz->cv.wait_until(l, desde + std::chrono::milliseconds(VOZ_ESPERA_MS), [desde] {
                return !voz->llamando || voz->desde != desde || voz->fin;
            });
        if (voz->fin)
            return;
        if (!respondida)
            break;
    }
    l.unlock();
    Terminar("kelvane: no speech: the speech service does not answer");
}

void Hilo() {
    Libspeechd spd;
    char porque[512];
    if (!Cargar(&spd, porque, sizeof porque)) {
        Callar(porque);
        return;
    }
    char* error = nullptr;
    // The address comes from SPEECHD_ADDRESS or the user's runtime folder;
    // a daemon that is not running yet is started as the desktop would.
    SPDConnection* c = nullptr;
    if (!Llamar([&] {
            c = spd.open2("kelvane", "panel", nullptr, SPD_MODE_SINGLE, nullptr, 1, &error);
        }))
        return; // a connection that came too late is let be: a call to close it could wait too
    if (c == nullptr) {
        char razon[400];
        snprintf(porque, sizeof porque, "cannot reach speech-dispatcher (%s)",
                 error != nullptr ? Junto(error, razon, sizeof razon) : "no reason given");
        free(error);
        Callar(porque);
        return;
    }
    bool hay = false;
    if (!Llamar([&] { hay = HayVoz(spd, c); }))
        return;
    if (!hay) {
        spd.close(c);
        Callar("speech-dispatcher has no voice");
        return;
    }
    std::unique_lock<std::mutex> l(voz->mu);
    for (;;) {
        voz->cv.wait(l, [] { return voz->n > 0 || voz->fin; });
        if (voz->n == 0)
            break;
        Pendiente p = voz->cola[0];
        memmove(voz->cola, voz->cola + 1, sizeof voz->cola[0] * static_cast<size_t>(voz->n - 1));
        voz->n--;
        l.unlock();
        // A text cuts off an older text, and waits behind a message: the
        // daemon's own priorities do what HABLA_VALOR and HABLA_AVISO ask.
        int dicho = 0;
        if (!Llamar([&] {
                dicho = spd.say(c, p.como == HABLA_VALOR ? SPD_TEXT : SPD_MESSAGE, p.texto);
            }))
            return;
        if (dicho == -1) {
            spd.close(c);
            Callar("speech-dispatcher stopped answering");
            return;
        }
        l.lock();
    }
    l.unlock();
    spd.close(c);
    l.lock();
    voz->hecha = true;
    voz->cv.notify_all();
}

} // namespace

int AbrirVoz(FILE* errores) {
    if (voz != nullptr)
        return 0;
    voz = new Voz;
    voz->errores = errores;
    try {
        std::thread(Vigia).detach();
        std::thread(Hilo).detach();
    } catch (const std::system_error& e) {
        std::lock_guard<std::mutex> l(voz->mu);
        voz->abierta = false;
        voz->hecha = true; // the watch, when it started, has nothing to watch
        voz->cv.notify_all();
        fprintf(errores,
                "kelvane: no speech: no thread for it (%s); the panel goes on without it\n",
                e.what());
        return -1;
    }
    return 0;
}

void Decir(const char* texto, int como) {
    if (voz == nullptr)
        return;
    std::lock_guard<std::mutex> l(voz->mu);
    if (!voz->abierta || voz->fin)
        return;
    // A value not handed over yet is worth nothing once a newer one comes.
    if (como == HABLA_VALOR) {
        int k = 0;
        for (int i = 0; i < voz->n; i++)
            if (voz->cola[i].como != HABLA_VALOR)
                voz->cola[k++] = voz->cola[i];
        voz->n = k;
    }
    // A daemon that takes nothing for long keeps only the newest texts.
    if (voz->n == COLA) {
        memmove(voz->cola, voz->cola + 1, sizeof voz->cola[0] * (COLA - 1));
        voz->n--;
    }
    snprintf(voz->cola[voz->n].texto, sizeof voz->cola[voz->n].texto, "%s", texto);
    voz->cola[voz->n].como = como;
    voz->n++;
    voz->cv.notify_all();
}

void CerrarVoz(int espera_ms) {
    if (voz == nullptr)
        return;
    std::unique_lock<std::mutex> l(voz->mu);
    voz->fin = true;
    voz->cv.notify_all();
    // A daemon that does not answer keeps the thread in its call; the
    // process ends all the same.
    voz->cv.wait_for(l, std::chrono::milliseconds(espera_ms), [] { return voz->hecha; });
}
