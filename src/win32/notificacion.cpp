// Windows: no notification. A start from the Start menu with no receiver
// finds the panel saying No_radio, and README.txt tells what to do.
#include "notificacion.h"

void AvisarSinReceptor() {}
