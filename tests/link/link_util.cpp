/*
 * Redirects fd 1 into a temporary file and reads it back, overrides KELVANE_PORT_DIR for a scope,
 * and escapes bytes for messages; destructors undo the first two.
 */
#include "link_util.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace enlace {

Captura::Captura() {
    fflush(stdout);
    char plantilla[] = "/tmp/kelvane-stdout-XXXXXX";
    archivo_ = mkstemp(plantilla);
    if (archivo_ < 0)
        return;
    // The open descriptor keeps the nameless file alive until it is closed.
    unlink(plantilla);
    guardado_ = dup(STDOUT_FILENO);
    if (guardado_ < 0 || dup2(archivo_, STDOUT_FILENO) < 0) {
        if (guardado_ >= 0)
            close(guardado_);
        guardado_ = -1;
    }
}

Captura::~Captura() {
    take();
    if (archivo_ >= 0)
        close(archivo_);
}

std::string Captura::take() {
    // Makes a repeated call, such as the destructor's, harmless.
    if (guardado_ < 0)
        return "";
    // Text still in the stdio buffer must reach the file before fd 1 is switched back.
    fflush(stdout);
    dup2(guardado_, STDOUT_FILENO);
    close(guardado_);
    guardado_ = -1;

    std::string texto;
    char buf[4096];
    off_t desde = 0;
    for (;;) {
        // Writing through fd 1 moved the shared file offset to the end, so reads pass their own.
        ssize_t n = pread(archivo_, buf, sizeof buf, desde);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        texto.append(buf, static_cast<size_t>(n));
        desde += n;
    }
    return texto;
}

DirPuertos::DirPuertos(const std::string& dir) {
    const char* v = getenv("KELVANE_PORT_DIR");
    habia_ = v != nullptr;
    if (habia_)
        antes_ = v;
    setenv("KELVANE_PORT_DIR", dir.c_str(), 1);
}

DirPuertos::~DirPuertos() {
    if (habia_)
        setenv("KELVANE_PORT_DIR", antes_.c_str(), 1);
    else
        unsetenv("KELVANE_PORT_DIR");
}

std::string Mostrar(const std::string& bytes) {
    std::string s;
    for (unsigned char c : bytes) {
        if (c == '\n') {
            s += "\\n";
        } else if (c == '\r') {
            s += "\\r";
        } else if (c < 32 || c >= 127 || c == '\\') {
            // Backslash comes here too: byte 0x1b gives \x1b, a literal backslash \x5c.
            char h[8];
            snprintf(h, sizeof h, "\\x%02x", c);
            s += h;
        } else {
            s += static_cast<char>(c);
        }
    }
    return s;
}

} // namespace enlace
