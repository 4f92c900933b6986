// The panel at a scale: the video mode, the panel's surface and the copy of
// the panel to the window, pixel by pixel into N x N blocks.
#include "ventana.h"

#include "kelvane.h"
#include "platform.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

SDL_Surface* screen = nullptr;

static int escala = 1;                       // the window's, as asked for
static int enUso = 1;                        // the mode's: escala, or full screen's own
static int margenX = 0, margenY = 0;         // where the panel starts in the mode
static int escritorioW = 0, escritorioH = 0; // the screen, before any mode changed it
static SDL_Surface* panel = nullptr;         // ours, whenever the mode is not the panel as it is
static int encima = 0;                       // the window kept above the others
static int pedido = 0;                       // what the window manager was last asked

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

// Tells the window manager what encima says; a request that nothing here
// can carry out is told once each time it is made.
static void Encimar() {
    if (PonerEncima(encima) == 0) {
        if (encima)
            fprintf(stderr, "kelvane: no window manager here keeps a window on top\n");
        return;
    }
    pedido = encima;
}

void FijarEncima(int si) {
    encima = si ? 1 : 0;
}

void CambiarEncima() {
    encima = !encima;
    const SDL_Surface* video = SDL_GetVideoSurface();
    if (video != nullptr && (video->flags & SDL_FULLSCREEN) == 0)
        Encimar();
}

int EscalaQueCabe(int ancho, int alto) {
    const int n = ancho / PANTALLA_W < alto / PANTALLA_H ? ancho / PANTALLA_W : alto / PANTALLA_H;
    return n < 1 ? 1 : n;
}

// The screen's size as the desktop has it. Asked before the first mode,
// since afterwards SDL 1.2 gives the mode's size instead; 0 x 0 when SDL
// does not tell.
static void MedirEscritorio() {
    if (escritorioW > 0 || SDL_GetVideoSurface() != nullptr)
        return;
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    if (info != nullptr && info->current_w > 0 && info->current_h > 0) {
        escritorioW = info->current_w;
        escritorioH = info->current_h;
    }
}

void AvisarFallo(int cual) {
    // Only once: a tick repeats the failing call five times a second.
    static const char* const llamadas[FALLOS] = {"SDL_BlitSurface", "SDL_FillRect", "SDL_Flip"};
    static bool dicho[FALLOS];
    if (cual < 0 || cual >= FALLOS || dicho[cual])
        return;
    dicho[cual] = true;
    fprintf(stderr, "kelvane: %s: %s\n", llamadas[cual], SDL_GetError());
}

// The mode and the surface to draw on, which AbrirPantalla makes `screen`.
static SDL_Surface* Modo(Uint32 flags) {
    MedirEscritorio();
    // A window larger than the screen has buttons out of reach: it takes
    // the largest scale that fits, as full screen does, from then on.
    const int cabe = EscalaQueCabe(escritorioW, escritorioH);
    if (escritorioW > 0 && (flags & SDL_FULLSCREEN) == 0 && cabe < escala) {
        fprintf(stderr,
                "kelvane: at scale %d the window does not fit on the %dx%d screen; "
                "scale %d\n",
                escala, escritorioW, escritorioH, cabe);
        escala = cabe;
    }
    int n = escala;
    int w = PANTALLA_W * escala;
    int h = PANTALLA_H * escala;
    // Full screen is the whole screen, the panel in it at the largest whole
    // scale that fits, centred; a mode of the panel's size would leave it
    // small in the middle (the original SDL 1.2) or stretched out of its
    // square pixels (sdl12-compat).
    const bool completa = (flags & SDL_FULLSCREEN) != 0 && escritorioW > 0;
    if (completa) {
        n = EscalaQueCabe(escritorioW, escritorioH);
        w = escritorioW;
        h = escritorioH;
    }
    SDL_Surface* video = SDL_SetVideoMode(w, h, PANTALLA_BPP, flags);
    if (video == nullptr)
        return nullptr;
    enUso = n;
    // Only what the user asked for: a window that nobody asked to keep on
    // top sends the window manager nothing.
    if (!completa && (encima || pedido))
        Encimar();
    margenX = video->w > PANTALLA_W * n ? (video->w - PANTALLA_W * n) / 2 : 0;
    margenY = video->h > PANTALLA_H * n ? (video->h - PANTALLA_H * n) / 2 : 0;
    if (n == 1 && margenX == 0 && margenY == 0)
        return video;
    if (completa && SDL_FillRect(video, nullptr, SDL_MapRGB(video->format, 0, 0, 0)) != 0)
        AvisarFallo(FALLO_RELLENO);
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

SDL_Surface* AbrirPantalla(Uint32 flags) {
    screen = Modo(flags);
    return screen;
}

// Copies each pixel of de to an n x n block of a, from (x0, y0) of a on and
// as far as a reaches.
static void Ampliar(const SDL_Surface* de, SDL_Surface* a, int n, int x0, int y0) {
    const ptrdiff_t bpp = de->format->BytesPerPixel;
    int w = de->w;
    if (x0 + w * n > a->w)
        w = (a->w - x0) / n;
    int h = de->h;
    if (y0 + h * n > a->h)
        h = (a->h - y0) / n;
    const ptrdiff_t pasoDe = de->pitch;
    const ptrdiff_t pasoA = a->pitch;
    const size_t fila = static_cast<size_t>(w) * static_cast<size_t>(n) * static_cast<size_t>(bpp);
    for (ptrdiff_t y = 0; y < h; y++) {
        const Uint8* origen = static_cast<const Uint8*>(de->pixels) + y * pasoDe;
        Uint8* destino = static_cast<Uint8*>(a->pixels) + (y0 + y * n) * pasoA +
                         static_cast<ptrdiff_t>(x0) * bpp;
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
    if (panel == nullptr || screen != panel)
        return SDL_Flip(screen);
    SDL_Surface* video = SDL_GetVideoSurface();
    if (video == nullptr)
        return -1;
    if (SDL_MUSTLOCK(video) && SDL_LockSurface(video) != 0)
        return -1;
    Ampliar(panel, video, enUso, margenX, margenY);
    if (SDL_MUSTLOCK(video))
        SDL_UnlockSurface(video);
    return SDL_Flip(video);
}

void PuntoEnPanel(int* x, int* y) {
    // The black around a full-screen panel is no part of it: -1 is outside
    // every button, where a division alone would round a point just left of
    // the panel onto its first column.
    *x = *x < margenX ? -1 : (*x - margenX) / enUso;
    *y = *y < margenY ? -1 : (*y - margenY) / enUso;
}

void PonerTitulo(const char* nombre) {
    if (nombre == nullptr) {
        SDL_WM_SetCaption("Kelvane_sdl", nullptr);
        return;
    }
    char titulo[256];
    snprintf(titulo, sizeof titulo, "Kelvane_sdl - %s", nombre);
    SDL_WM_SetCaption(titulo, nullptr);
}
