// Screen set-up, the assets, the painters of buttons, entry boxes, labels
// and lights, the hit-test of buttons, and the value boxes.
#include "arranque.h"
#include "console.h"
#include "datos.h"
#include "enlace.h"
#include "kelvane.h"
#include "platform.h"
#include "ventana.h"

#include <SDL_image.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

SDL_Surface* background = nullptr;
SDL_Surface* dots = nullptr;
TTF_Font* font = nullptr;
SDL_Color textColor = {25, 25, 25, 0};

// Sprites of the sheet, each SPRITE_W x SPRITE_H.
// clang-format off
static const struct {
    Sint16 x, y;
} sprites[] = {
    /* x         y */
    { 0,         0  }, /* button released */
    { SPRITE_W,  0  }, /* button pressed */
    { 0,         25 }, /* light off */
    { SPRITE_W,  25 }, /* light lit, style 2 */
    { 0,         75 }, /* light lit, style 3 */
};
// clang-format on
enum { SPR_SUELTO, SPR_PULSADO, SPR_LUZ_APAGADA, SPR_LUZ_2, SPR_LUZ_3 };

// Captions are centred on this span whatever the widget's width.
enum { ANCHO_ROTULO = 90, ROTULO_DY = 2, LUZ_ROTULO_DX = 28 };

// Standard output stays silent here; without a word on standard error a user
// started with no display would see only the greeting and an exit status.
static int SinVentana() {
    char linea[512];
    snprintf(linea, sizeof linea, "kelvane: cannot open the window: %s", SDL_GetError());
    fprintf(stderr, "%s\n", linea);
    AvisarArranque(linea);
    return 0;
}

// The picture window managers and task bars show for the window. SDL 1.2
// takes it only before the first video mode, and copies it (the mask from
// its alpha); a window without it is still the panel, so a missing picture
// costs one line.
static void PonerIcono() {
    char ruta[4096];
    RutaDato("kelvane-icon.png", ruta, sizeof ruta);
    SDL_Surface* icono = IMG_Load(ruta);
    if (icono == nullptr) {
        fprintf(stderr, "kelvane: no window icon: %s\n", SDL_GetError());
        return;
    }
    SDL_WM_SetIcon(icono, nullptr);
    SDL_FreeSurface(icono);
}

int init() {
    if (SDL_Init(PrepararSDL()) == -1)
        return SinDisplay() ? 0 : SinVentana();
    PonerIcono();
    PidiendoVentana();
    const SDL_Surface* pantalla = AbrirPantalla(0);
    VentanaPedida();
    if (pantalla == nullptr)
        return SinVentana();
    if (!VentanaVisible())
        return 0;
    if (TTF_Init() == -1) {
        char linea[512];
        snprintf(linea, sizeof linea, "TTF_Init: %s", SDL_GetError());
        printf("%s\n", linea);
        AvisarArranque(linea);
        return 0;
    }
    return 1;
}

SDL_Surface* load_image(const char* filename) {
    char ruta[4096];
    RutaDato(filename, ruta, sizeof ruta);
    SDL_Surface* leida = IMG_Load(ruta);
    if (leida == nullptr) {
        char linea[512];
        snprintf(linea, sizeof linea, "Error al cargar %s", filename);
        printf("%s\n", linea);
        FaltaDato(filename, linea, SDL_GetError());
        exit(1);
    }
    SDL_Surface* optimizada = SDL_DisplayFormat(leida);
    SDL_FreeSurface(leida);
    if (optimizada != nullptr) {
        Uint32 cian = SDL_MapRGB(optimizada->format, 0, 255, 255);
        if (SDL_SetColorKey(optimizada, SDL_SRCCOLORKEY, cian) != 0) {
            // Without its key the picture still shows, only with cyan where
            // it should be transparent: not worth stopping the program for.
            printf("%s\n", SDL_GetError());
        }
    }
    return optimizada;
}

int load_files() {
    background = load_image("modelo2.png");
    if (background == nullptr)
        return 0;
    dots = load_image("modelo1.png");
    if (dots == nullptr)
        return 0;
    char ruta[4096];
    RutaDato("seta.ttf", ruta, sizeof ruta);
    font = TTF_OpenFont(ruta, FONT_SIZE);
    if (font == nullptr) {
        printf("Error cargando Font\n");
        FaltaDato("seta.ttf", "Error cargando Font", SDL_GetError());
        return 0;
    }
    return 1;
}

void clean_up() {
    SDL_FreeSurface(background);
    SDL_FreeSurface(dots);
    background = nullptr;
    dots = nullptr;
    SDL_Quit();
}

void apply_surface(int x, int y, SDL_Surface* source, SDL_Surface* destination) {
    SDL_Rect donde = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
    if (SDL_BlitSurface(source, nullptr, destination, &donde) != 0)
        AvisarFallo(FALLO_BLIT);
}

void apply_surfaceB(int x, int y, SDL_Surface* source, SDL_Surface* destination, SDL_Rect* clip) {
    SDL_Rect donde = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
    if (SDL_BlitSurface(source, clip, destination, &donde) != 0)
        AvisarFallo(FALLO_BLIT);
}

static void PonerSprite(int cual, int x, int y) {
    SDL_Rect recorte = {sprites[cual].x, sprites[cual].y, SPRITE_W, SPRITE_H};
    apply_surfaceB(x, y, dots, screen, &recorte);
}

// Renders a caption, blits it and lets it go. The font is missing only in a
// program that failed to start, and then there is nothing to draw.
static SDL_Surface* Renderizar(const char* text) {
    if (font == nullptr || text == nullptr)
        return nullptr;
    return TTF_RenderText_Solid(font, text, textColor);
}

static void Estampar(SDL_Surface* texto, int x, int y) {
    if (texto == nullptr)
        return;
    apply_surface(x, y, texto, screen);
    SDL_FreeSurface(texto);
}

void Paintbutton(int x, int y, int w, int h, const char* text, uint8_t pressed) {
    (void)w;
    (void)h;
    PonerSprite(pressed == 0 ? SPR_SUELTO : SPR_PULSADO, x, y);
    SDL_Surface* rotulo = Renderizar(text);

    int ancho = 0;
    int alto = 0;
    if (font == nullptr || TTF_SizeText(font, text, &ancho, &alto) != 0) {
        printf("Error tamaño texto");
        fflush(stdout);
        // Centre what was rendered, which is as wide as the caption.
        ancho = rotulo != nullptr ? rotulo->w : ANCHO_ROTULO;
    }
    int dx = ANCHO_ROTULO / 2 - ancho / 2;
    if (dx < 0)
        dx = 0;
    Estampar(rotulo, x + dx, y + ROTULO_DY);
}

// Record i of a table, or nullptr for an index outside it.
template <size_t N> static const Componente* Registro(const Componente (&tabla)[N], int i) {
    return i >= 0 && static_cast<size_t>(i) < N ? &tabla[i] : nullptr;
}

// Whether a walk over a table goes on to record i: every walk starts at 0
// and stops at the end marker or at the table's capacity.
template <size_t N> static bool Sigue(const Componente (&tabla)[N], int i) {
    return static_cast<size_t>(i) < N && tabla[i].tipo != TIPO_FIN;
}

// The same for a table of buttons or entry boxes, whose hidden records are
// neither drawn nor written.
template <size_t N> static const Componente* Visible(const Componente (&tabla)[N], int i) {
    const Componente* r = Registro(tabla, i);
    return r != nullptr && r->estado != ESTADO_OCULTO ? r : nullptr;
}

void PaintBoton(int i, int pressed) {
    if (const Componente* b = Visible(nboton, i))
        Paintbutton(b->x, b->y, b->w, b->h, b->texto, static_cast<uint8_t>(pressed));
}

void PaintBotones() {
    for (int i = 0; Sigue(nboton, i); i++)
        PaintBoton(i, 0);
}

int DetecBotones(int x, int y) {
    for (int i = 0; Sigue(nboton, i); i++) {
        const Componente& b = nboton[i];
        if (b.estado == ESTADO_OCULTO)
            continue;
        if (b.x < x && b.y < y && x < b.x + b.w && y < b.y + b.h)
            return i;
    }
    return -1;
}

void PaintInput(int x, int y, int w, int h, const char* text, uint8_t flag) {
    (void)flag;
    if (screen == nullptr)
        return;
    SDL_Rect caja = {static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(w),
                     static_cast<Uint16>(h)};
    if (SDL_FillRect(screen, &caja, SDL_MapRGB(screen->format, 255, 255, 255)) != 0)
        AvisarFallo(FALLO_RELLENO);
    Estampar(Renderizar(text), x + 2, y + 2);
}

void PaintEntrada(int i, int flag) {
    if (const Componente* e = Visible(nentrada, i))
        PaintInput(e->x, e->y, e->w, e->h, e->texto, static_cast<uint8_t>(flag));
}

void PaintEntradas() {
    for (int i = 0; Sigue(nentrada, i); i++)
        PaintEntrada(i, 0);
}

void TextEntrada(int i, const char* text) {
    if (const Componente* e = Visible(nentrada, i))
        PaintInput(e->x, e->y, e->w, e->h, text, 0);
}

void PaintText(int x, int y, int w, int h, const char* text, uint8_t flag, int tipo) {
    (void)w;
    (void)h;
    (void)flag;
    (void)tipo;
    Estampar(Renderizar(text), x, y);
}

void PaintTex(int i, int flag) {
    if (const Componente* t = Registro(ntexto, i))
        PaintText(t->x, t->y, t->w, t->h, t->texto, static_cast<uint8_t>(flag), t->tipo);
}

void PaintTextos() {
    for (int i = 0; Sigue(ntexto, i); i++)
        PaintTex(i, ntexto[i].estado != 0 ? 1 : 0);
}

void PaintLight(int x, int y, int w, int h, const char* text, uint8_t on, int kind) {
    (void)w;
    (void)h;
    // A lit light of a style the sheet has no sprite for shows as off, so
    // nothing is ever taken from outside the sheet.
    int cual = SPR_LUZ_APAGADA;
    if (on != 0 && kind == TIPO_LUZ_2)
        cual = SPR_LUZ_2;
    else if (on != 0 && kind == TIPO_LUZ_3)
        cual = SPR_LUZ_3;
    PonerSprite(cual, x, y);
    Estampar(Renderizar(text), x + LUZ_ROTULO_DX, y + ROTULO_DY);
}

void PaintLuz(int i, int on) {
    if (const Componente* l = Registro(nluz, i))
        PaintLight(l->x, l->y, l->w, l->h, l->texto, static_cast<uint8_t>(on), l->tipo);
}

void PaintLuces() {
    for (int i = 0; Sigue(nluz, i); i++)
        PaintLuz(i, nluz[i].estado != 0 ? 1 : 0);
}

void Presentar() {
    if (screen != nullptr && MostrarPantalla() == -1)
        AvisarFallo(FALLO_FLIP);
}

// The text of a value box's number; the link's line buffer is the link's.
static char cifra[32];

void PrintTextF(int i, float value) {
    snprintf(cifra, sizeof cifra, "%.2f", static_cast<double>(value));
    TextEntrada(i, cifra);
}

void PrintTextI(int i, int value) {
    snprintf(cifra, sizeof cifra, "%d", value);
    TextEntrada(i, cifra);
}

// A device named on the command line is shown by its file name, the last
// part of its path, cut to what fits in the box: a /dev/serial/by-id name is
// far wider than the box, and the text would run out over the background.
// The port names have no '/' and are shown as they are.
static const char* NombreEnCaja(const char* nombre) {
    const char* barra = strrchr(nombre, '/');
    if (barra == nullptr)
        return nombre;
    static const char* hecho = nullptr; // the last name cut, and its cut
    static char corto[64];
    if (nombre == hecho)
        return corto;
    snprintf(corto, sizeof corto, "%s", barra + 1);
    const int ancho = nentrada[ENTRADA_PUERTO].w - 2; // the text starts 2 pixels in
    for (size_t n = strlen(corto); n > 0; n--) {
        corto[n] = '\0';
        int w = 0;
        int h = 0;
        if (font == nullptr || TTF_SizeText(font, corto, &w, &h) != 0 || w <= ancho)
            break;
    }
    hecho = font != nullptr ? nombre : nullptr;
    return corto;
}

// What the channel box shows instead of the channel, or nullptr.
static const char* canalTecleado = nullptr;

void MostrarTecleo(const char* texto) {
    canalTecleado = texto;
}

// What the port box shows instead of the port, or nullptr.
static const char* puertoBuscado = nullptr;

void MostrarBusqueda(const char* puerto) {
    puertoBuscado = puerto;
}

void PrintTextAll() {
    PrintTextF(ENTRADA_FRECUENCIA, frecu);
    if (canalTecleado != nullptr)
        TextEntrada(ENTRADA_CANAL, canalTecleado);
    else
        PrintTextI(ENTRADA_CANAL, canal);
    if (puertoBuscado != nullptr)
        TextEntrada(ENTRADA_PUERTO, NombreEnCaja(puertoBuscado));
    else
        TextEntrada(ENTRADA_PUERTO, portok == 1 ? NombreEnCaja(MODEMDEVICE) : "No_radio");
    Presentar();
}
