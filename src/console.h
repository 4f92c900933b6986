// Where the program's diagnostic lines go: the first step of the start-up.
// src/posix/console.cpp and src/win32/console.cpp know each platform's console.
#ifndef KELVANE_CONSOLE_H
#define KELVANE_CONSOLE_H

// Points standard output and standard error at the user's console and makes
// every line reach it as soon as it is printed.
void AbrirConsola();

#endif
