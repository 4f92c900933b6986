// The scale from a screen's resolution, the same on every platform.
#include "escritorio.h"

#include "opciones.h"

#include <cmath>

int EscalaDeDpi(double dpi) {
    if (!(dpi > 0))
        return 0;
    // 96 dots per inch is what desktops call a scale of 1.
    const double n = std::floor(dpi / 96 + 0.5);
    if (n < ESCALA_MIN)
        return ESCALA_MIN;
    if (n > ESCALA_MAX)
        return ESCALA_MAX;
    return static_cast<int>(n);
}
