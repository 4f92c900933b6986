// Names as messages show them. A port name, a path or a word from the user
// or from a file may hold any byte, and a line feed or an escape sequence
// printed as it is would start a line of its own on the terminal, one that
// looks like the program's ("kelvane: ..."). Control characters are shown
// as C writes them instead: \n, \r, \t, \xNN. Everything else, backslashes
// and UTF-8 included, stays as it is, so that \\.\COM10 reads as typed.
#ifndef KELVANE_LEGIBLE_H
#define KELVANE_LEGIBLE_H

#include <cstddef>

// Room for any name of up to 4096 bytes with every byte escaped.
enum { LEGIBLE_CAP = 4 * 4096 + 1 };

// Writes s, escaped, into buf (n bytes, cut to fit, always ended) and
// returns buf, for use as a printf argument.
const char* Legible(const char* s, char* buf, size_t n);

#endif
