/*
 * Copies a string into the caller's buffer, turning control characters into visible escapes and
 * stopping before the first piece that would not leave room for the closing null.
 */
#include "legible.h"

#include <cstdio>

const char* Legible(const char* s, char* buf, size_t n) {
    if (n == 0)
        return buf;
    size_t at = 0;
    for (; *s != '\0'; s++) {
        // As a signed char, a UTF-8 byte such as 0xc3 would be negative and pass for a control
        // character below 0x20.
        const unsigned char c = static_cast<unsigned char>(*s);
        // Five bytes hold the longest escape, such as \x1b, and its null.
        char esc[5] = {static_cast<char>(c), '\0', '\0', '\0', '\0'};
        if (c == '\n')
            snprintf(esc, sizeof esc, "\\n");
        else if (c == '\r')
            snprintf(esc, sizeof esc, "\\r");
        else if (c == '\t')
            snprintf(esc, sizeof esc, "\\t");
        else if (c < 0x20 || c == 0x7f)
            snprintf(esc, sizeof esc, "\\x%02x", c);
        size_t largo = 0;
        while (esc[largo] != '\0')
            largo++;
        // A name is cut before an escape, never inside one.
        if (at + largo >= n)
            break;
        for (size_t i = 0; i < largo; i++)
            buf[at++] = esc[i];
    }
    buf[at] = '\0';
    return buf;
}
