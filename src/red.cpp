// What both platforms' sockets share: how an address is written.
#include "red.h"

#include <cstdio>
#include <cstring>

void RedNombre(const char* host, const char* puerto, char* quien, size_t n) {
    if (host == nullptr) {
        snprintf(quien, n, "a client");
        return;
    }
    // Only an IPv6 address has colons, and its port needs the brackets to
    // stand apart from them.
    if (strchr(host, ':') != nullptr)
        snprintf(quien, n, "[%s]:%s", host, puerto);
    else
        snprintf(quien, n, "%s:%s", host, puerto);
}
