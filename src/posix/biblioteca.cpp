/*
 * Opens shared libraries with dlopen and looks up their symbols with dlsym.
 */
#include "biblioteca.h"

#include <cstdio>
#include <dlfcn.h>

void* CargarBiblioteca(const char* nombre, char* porque, size_t n) {
    void* lib = dlopen(nombre, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr && porque != nullptr && n > 0) {
        // dlerror clears its message once read, so one call's result serves both test and copy.
        const char* e = dlerror();
        snprintf(porque, n, "%s", e != nullptr ? e : nombre);
    }
    return lib;
}

void* LlamadaDe(void* lib, const char* nombre) {
    return dlsym(lib, nombre);
}
