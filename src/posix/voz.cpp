// Speech through speech-dispatcher (libspeechd). Its calls wait for the
// daemon's answer, and a daemon can be slow to start or hang, so the
// connection lives on a thread of its own; the loop only leaves texts in a
// short queue under a lock, where a newer value replaces an older one that
// has not been handed over yet. The library (and the GLib under it) is
// loaded by that thread when the panel is to speak, so that a panel that
// does not speak costs what it did before it could, and runs where the
// library is not installed.
#include "voz.h"

#include "habla.h"

#include <dlfcn.h>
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
    bool abierta = true; // texts are taken
    bool fin = false;    // the program is ending
    bool hecha = false;  // the thread has let the daemon go
    FILE* errores = nullptr;
};

Voz* voz = nullptr;

// The calls of the library, found in it by name.
struct Libspeechd {
    decltype(&spd_open2) open2;
    decltype(&spd_say) say;
    decltype(&spd_close) close;
    decltype(&spd_list_modules) listModules;
};

// The library's major version: the one Debian 12 and 13 ship.
const char kLibspeechd[] = "libspeechd.so.2";

template <typename F> bool Buscar(void* lib, const char* nombre, F* f) {
    *f = reinterpret_cast<F>(dlsym(lib, nombre));
    return *f != nullptr;
}

// Loads the library into *l; false with the reason in porque.
bool Cargar(Libspeechd* l, char* porque, size_t n) {
    void* lib = dlopen(kLibspeechd, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        const char* e = dlerror();
        snprintf(porque, n, "speech-dispatcher's library cannot be loaded (%s)",
                 e != nullptr ? e : kLibspeechd);
        return false;
    }
    if (!Buscar(lib, "spd_open2", &l->open2) || !Buscar(lib, "spd_say", &l->say) ||
        !Buscar(lib, "spd_close", &l->close) || !Buscar(lib, "spd_list_modules", &l->listModules)) {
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

void Callar(FILE* errores, const char* porque) {
    fprintf(errores, "kelvane: no speech: %s; the panel goes on without it\n", porque);
    std::lock_guard<std::mutex> l(voz->mu);
    voz->abierta = false;
    voz->n = 0;
    voz->hecha = true;
    voz->cv.notify_all();
}

void Hilo() {
    Libspeechd spd;
    char porque[512];
    if (!Cargar(&spd, porque, sizeof porque)) {
        Callar(voz->errores, porque);
        return;
    }
    char* error = nullptr;
    // The address comes from SPEECHD_ADDRESS or the user's runtime folder;
    // a daemon that is not running yet is started as the desktop would.
    SPDConnection* c = spd.open2("kelvane", "panel", nullptr, SPD_MODE_SINGLE, nullptr, 1, &error);
    if (c == nullptr) {
        snprintf(porque, sizeof porque, "cannot reach speech-dispatcher (%s)",
                 error != nullptr ? error : "no reason given");
        // The reason may end in a line feed of its own.
        porque[strcspn(porque, "\n")] = '\0';
        free(error);
        Callar(voz->errores, porque);
        return;
    }
    if (!HayVoz(spd, c)) {
        spd.close(c);
        Callar(voz->errores, "speech-dispatcher has no voice");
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
        if (spd.say(c, p.como == HABLA_VALOR ? SPD_TEXT : SPD_MESSAGE, p.texto) == -1) {
            spd.close(c);
            Callar(voz->errores, "speech-dispatcher stopped answering");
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
        std::thread(Hilo).detach();
    } catch (const std::system_error& e) {
        voz->abierta = false;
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
