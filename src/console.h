// Where the program's diagnostic lines go: the first step of the start-up.
// src/posix/console.cpp and src/win32/console.cpp know each platform's console.
#ifndef KELVANE_CONSOLE_H
#define KELVANE_CONSOLE_H

// Points standard output and standard error at the user's console and makes
// every line reach it as soon as it is printed. No line waits for its
// reader: one that a pipe (on POSIX a terminal too) does not take is
// dropped, and how many were is told once it takes lines again. Windows
// holds a few lines for a slow pipe before it drops any.
void AbrirConsola();

// Shows a start-up error that ends the program (its line as printed, and
// what more the user needs to mend it) where a user sees it even with no
// console to read the line on: on Windows a message box, when neither
// standard output nor standard error reaches a console, a pipe or a file.
void AvisarArranque(const char* texto);

// 1 when word asks for the help in this platform's own way besides -h and
// --help (on Windows "/?" and "-?"), else 0.
int PideAyuda(const char* word);

// Where the user reads of the settings file, as the help names it: the
// manual page, or the README.txt beside kelvane.exe.
extern const char* const GUIA_AJUSTES;

#endif
