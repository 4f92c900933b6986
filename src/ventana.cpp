// The panel at a scale: the video mode, the panel's surface and the copy of
// the panel to the window, pixel by pixel into N x N blocks.
#include "ventana.h"

#include "kelvane.h"

#include <cstddef>
#include <cstring>

static int escala = 1;
static SDL_Surface* panel = nullptr; // ours, at a scale above 1

void FijarEscala(int n) {
    escala = n < 1 ? 1 : n;
}

int Escala() {
    return escala;
}

void SoltarPantalla() {
    if (panel != nullptr) {
        SDL_FreeSurface(panel);
        panel = nullptr;
    }
    screen = nullptr;
}

SDL_Surface* AbrirPantalla(Uint32 flags) {
    SDL_Surface* video =
        SDL_SetVideoMode(PANTALLA_W * escala, PANTALLA_H * escala, PANTALLA_BPP, flags);
    if (video == nullptr || escala == 1)
        return video;
    // The pictures are converted to the window's format, so the panel has
    // that format too: a blit onto it gives the very pixels a blit onto the
    // window gives at scale 1.
    const SDL_PixelFormat* f = video->format;
    SDL_Surface* nuevo =
        SDL_CreateRGBSurface(SDL_SWSURFACE, PANTALLA_W, PANTALLA_H, f->BitsPerPixel, f->Rmask,
                             f->Gmask, f->Bmask, f->Amask);
    if (nuevo == nullptr)
        return nullptr;
    if (panel != nullptr)
        SDL_FreeSurface(panel);
    panel = nuevo;
    return panel;
}

// Copies each pixel of de to an n x n block of a, as far as a reaches.
static void Ampliar(const SDL_Surface* de, SDL_Surface* a, int n) {
    const ptrdiff_t bpp = de->format->BytesPerPixel;
    int w = de->w;
    if (w * n > a->w)
        w = a->w / n;
    int h = de->h;
    if (h * n > a->h)
        h = a->h / n;
    const ptrdiff_t pasoDe = de->pitch;
    const ptrdiff_t pasoA = a->pitch;
    const size_t fila = static_cast<size_t>(w) * static_cast<size_t>(n) * static_cast<size_t>(bpp);
    for (ptrdiff_t y = 0; y < h; y++) {
        const Uint8* origen = static_cast<const Uint8*>(de->pixels) + y * pasoDe;
        Uint8* destino = static_cast<Uint8*>(a->pixels) + y * n * pasoA;
        if (bpp == 4) {
            const Uint32* o = reinterpret_cast<const Uint32*>(origen);
            Uint32* d = reinterpret_cast<Uint32*>(destino);
            for (int x = 0; x < w; x++)
                for (int k = 0; k < n; k++)
                    *d++ = o[x];
        } else {
            Uint8* d = destino;
            for (ptrdiff_t x = 0; x < w; x++)
                for (int k = 0; k < n; k++, d += bpp)
                    memcpy(d, origen + x * bpp, static_cast<size_t>(bpp));
        }
        for (ptrdiff_t k = 1; k < n; k++)
            memcpy(destino + k * pasoA, destino, fila);
    }
}

int MostrarPantalla() {
    if (escala == 1 || panel == nullptr || screen != panel)
        return SDL_Flip(screen);
    SDL_Surface* video = SDL_GetVideoSurface();
    if (video == nullptr)
        return -1;
    if (SDL_MUSTLOCK(video) && SDL_LockSurface(video) != 0)
        return -1;
    Ampliar(panel, video, escala);
    if (SDL_MUSTLOCK(video))
        SDL_UnlockSurface(video);
    return SDL_Flip(video);
}

void PuntoEnPanel(int* x, int* y) {
    *x /= escala;
    *y /= escala;
}
