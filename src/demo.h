// The demo receiver: the receiver that the simulator plays (receptor.h),
// inside the program, at the far end of a line of its own that carries each
// byte at the pace of 9600 baud (ten bits, about 1.04 ms) both ways. Once
// its table of ports (PUERTOS_DEMO) is chosen, the port layer (port.h)
// opens it under the name NOMBRE_DEMO and opens nothing else; the rest of
// the program sees a port like any other.
#ifndef KELVANE_DEMO_H
#define KELVANE_DEMO_H

#include "port.h"

#include <cstdint>

extern const char NOMBRE_DEMO[];

// The demo receiver's open port: neither a descriptor nor a handle that
// opening a file can give.
enum { PUERTO_DEMO = -2 };

// The receiver as it starts, its port closed and no log.
void IniDemo();
// Starts the receiver now and, when KELVANE_DEMO_LOG names a file, logs
// every line it hears and sends there, in the words and the form of the
// simulator's log.
void ActivarDemo();

// The demo receiver's port for the port layer (ElegirPuertos): it opens the
// name NOMBRE_DEMO alone; a read waits for a byte as a port does, up to its
// time-out, and a write returns once its last byte has reached the receiver.
extern const Puertos PUERTOS_DEMO;

// Milliseconds until the demo receiver's next byte reaches the program's
// end of the line, or until the receiver next does something that may
// send one; -1 while its port is closed. The loop reads the port then, as
// it reads a descriptor that is ready.
int DemoProximoMs();

// The clock the line runs on: RelojMs and DelayMs unless a test gives its
// own. Takes effect at the next ActivarDemo.
void RelojDemo(uint32_t (*ahora)(), void (*esperar)(int));

#endif
