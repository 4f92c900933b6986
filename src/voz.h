// The platform's speech service: speech-dispatcher on Linux, SAPI on
// Windows, with the user's own voice, rate and language. A text handed to
// Decir is spoken later; no call here waits for the speech or for the
// service, so the loop keeps its pace whatever the service does.
#ifndef KELVANE_VOZ_H
#define KELVANE_VOZ_H

#include <cstdio>

// Starts the speech. With no service or no voice, one line goes to errores
// (now, or a moment later when the service is reached in the background)
// and every text after it is let go. Returns 0 when started or being
// started, -1 when there is no speech at all.
int AbrirVoz(FILE* errores);

// Says texto: como is HABLA_VALOR (it cuts off an older value still being
// spoken) or HABLA_AVISO (it waits its turn) of habla.h. Copied; nothing
// when the speech is not open.
void Decir(const char* texto, int como);

// Ends the speech, giving what is still to be said at most espera_ms to
// reach the service.
void CerrarVoz(int espera_ms);

#endif
