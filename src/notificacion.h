// A word on the desktop for a user who has no terminal to read the
// program's lines in: one started from the menu, a file manager or the
// session's autostart. Each platform shows it its own way
// (src/posix/notificacion.cpp, src/win32/notificacion.cpp).
#ifndef KELVANE_NOTIFICACION_H
#define KELVANE_NOTIFICACION_H

// After a search that found no receiver: when standard error is no
// terminal, one desktop notification says so and what to do. It is handed
// over without waiting; with no notification service nothing is shown.
void AvisarSinReceptor();

#endif
