// A library loaded when it is first needed, not linked in: the speech's
// (libspeechd) and the notification's (libnotify) bring GLib and more into
// every start of the program, and the program runs where they are not
// installed. Their own headers give the calls' types; the calls themselves
// are found in the library by name. POSIX alone loads libraries this way.
#ifndef KELVANE_BIBLIOTECA_H
#define KELVANE_BIBLIOTECA_H

#include <cstddef>

// Loads the library of that name (its soname, "libnotify.so.4"), its calls
// bound at once and kept to itself. Returns it, or nullptr with why in
// porque (n bytes, always ended; porque may be nullptr). A library once
// loaded stays: GLib cannot be unloaded once it has run.
void* CargarBiblioteca(const char* nombre, char* porque, size_t n);

// The call of that name in lib, or nullptr.
void* LlamadaDe(void* lib, const char* nombre);

// Finds each call named in lib into the pointer after its name, as in
// Buscar(lib, "notify_init", &init, "notify_uninit", &fin). Returns true
// when every one was found.
inline bool Buscar(void*) {
    return true;
}

template <typename F, typename... Resto>
bool Buscar(void* lib, const char* nombre, F* f, Resto... resto) {
    // A function pointer through an object pointer, as dlsym hands it:
    // POSIX guarantees that the two convert.
    *f = reinterpret_cast<F>(LlamadaDe(lib, nombre));
    return *f != nullptr && Buscar(lib, resto...);
}

#endif
