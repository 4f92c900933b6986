// What showing one frame costs at each scale: the copy of the panel into
// N x N blocks plus the flip, with SDL's dummy video driver (the copy alone,
// since its flip does nothing) and with the x11 driver on a private Xvfb
// (the copy and the upload to the X server). Prints figures; it judges
// nothing.
//
//   bench_scale [frames]   (default 300), run from the folder with the assets
#include "enlace.h"
#include "kelvane.h"
#include "testsupport.h"
#include "ventana.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Reloj = std::chrono::steady_clock;

// Mean milliseconds of one MostrarPantalla at scale n, or a negative figure
// when the window could not be had.
double Medir(int n, int frames) {
    FijarEscala(n);
    if (!init() || !load_files())
        return -1;
    RepintarPantalla();
    MostrarPantalla(); // the first one pays for what SDL sets up lazily
    const Reloj::time_point t0 = Reloj::now();
    for (int i = 0; i < frames; i++)
        if (MostrarPantalla() != 0)
            return -2;
    const std::chrono::duration<double, std::milli> d = Reloj::now() - t0;
    TTF_CloseFont(font);
    font = nullptr;
    SoltarPantalla();
    clean_up();
    return d.count() / frames;
}

void Tabla(const char* driver, int frames) {
    printf("%s\n", driver);
    for (int n = 1; n <= 4; n++) {
        const double ms = Medir(n, frames);
        if (ms < 0)
            printf("  scale %d: no window (%s)\n", n, SDL_GetError());
        else
            printf("  scale %d (%4dx%-4d): %8.3f ms per frame   (mean of %d)\n", n, PANTALLA_W * n,
                   PANTALLA_H * n, ms, frames);
        fflush(stdout);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    const int frames = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 300;
    Inibotones();
    Inientradas();
    Initextos();
    IniLuces();

    setenv("SDL_VIDEODRIVER", "dummy", 1);
    Tabla("dummy video driver: the copy into blocks", frames);

    ts::Xvfb x;
    if (!ts::xvfb_start(x, 10000, "2048x1024x24")) {
        printf("x11: no Xvfb: %s\n", x.error.c_str());
        return 0;
    }
    for (const auto& kv : ts::xvfb_env(x))
        setenv(kv.first.c_str(), kv.second.c_str(), 1);
    Tabla("x11 video driver on Xvfb: the copy and the upload", frames);
    return 0;
}
