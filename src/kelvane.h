// The front panel's shared record, tables, surfaces and painters, and the
// program's entry points.
//
// The program is plain procedural code over global tables: the painters and
// the loop meet here; the radio link has its own header (enlace.h).
#ifndef KELVANE_H
#define KELVANE_H

#include <SDL.h>
#include <SDL_ttf.h>
#include <cstdint>

// One widget of any table. A record whose tipo is TIPO_FIN ends its table.
struct Componente {
    int32_t tipo;
    const char* texto; // constant string, never freed
    uint8_t estado;
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
};

enum {
    TIPO_FIN = -1,
    TIPO_BOTON = 1,
    TIPO_LUZ_2 = 2,
    TIPO_LUZ_3 = 3,
    TIPO_ENTRADA = 4,
    TIPO_TEXTO = 5,
};

enum { ESTADO_OCULTO = 255 };

enum {
    NBOTON_CAP = 24,
    NENTRADA_CAP = 20,
    NTEXTO_CAP = 20,
    NLUZ_CAP = 20,
};

// Indices of nboton; the program names its buttons by index.
enum {
    BOTON_EXIT = 0,
    BOTON_CANAL_MAS = 1,
    BOTON_CANAL_MENOS = 2,
    BOTON_BUSCAR_MENOS = 3,
    BOTON_BUSCAR_MAS = 4,
    BOTON_INIT = 5,
    BOTON_VOL_MAS = 6,
    BOTON_VOL_MENOS = 7,
    NBOTONES = 8,
};

// Indices of nentrada, the value boxes.
enum {
    ENTRADA_FRECUENCIA = 0,
    ENTRADA_CANAL = 1,
    ENTRADA_PUERTO = 2,
    NENTRADAS = 3,
};

// The window, a sprite of the sheet, and the font's size in points.
enum { PANTALLA_W = 388, PANTALLA_H = 138, PANTALLA_BPP = 32 };
enum { SPRITE_W = 89, SPRITE_H = 25 };
enum { FONT_SIZE = 20 };

// compo: the widget tables.
extern Componente nboton[NBOTON_CAP];
extern Componente nentrada[NENTRADA_CAP];
extern Componente ntexto[NTEXTO_CAP];
extern Componente nluz[NLUZ_CAP];
void Inibotones();
void Inientradas();
void Initextos();
void IniLuces();

// grafi: screen, pictures and painters.
int init();
SDL_Surface* load_image(const char* filename);
void clean_up();
void apply_surface(int x, int y, SDL_Surface* source, SDL_Surface* destination);
void apply_surfaceB(int x, int y, SDL_Surface* source, SDL_Surface* destination, SDL_Rect* clip);
void Paintbutton(int x, int y, int w, int h, const char* text, uint8_t pressed);
void PaintBoton(int i, int pressed);
void PaintBotones();
int DetecBotones(int x, int y);
void PaintInput(int x, int y, int w, int h, const char* text, uint8_t flag);
void PaintEntrada(int i, int flag);
void PaintEntradas();
void TextEntrada(int i, const char* text);
void PaintText(int x, int y, int w, int h, const char* text, uint8_t flag, int tipo);
void PaintTex(int i, int flag);
void PaintTextos();
void PaintLight(int x, int y, int w, int h, const char* text, uint8_t on, int kind);
void PaintLuz(int i, int on);
void PaintLuces();

// What everything draws on; ventana alone sets it (AbrirPantalla,
// SoltarPantalla).
extern SDL_Surface* screen;
// grafi: the pictures, the font, the assets and the value boxes. The boxes
// show the radio link's values (enlace.h).
extern SDL_Surface* background;
extern SDL_Surface* dots;
extern TTF_Font* font;
extern SDL_Color textColor;
int load_files();
void PrintTextI(int i, int value);
void PrintTextF(int i, float value);
void PrintTextAll();
// While a channel is typed the channel box shows texto (kept as a pointer)
// instead of the channel; nullptr shows the channel again.
void MostrarTecleo(const char* texto);
// While the search runs the port box shows the port being tried (kept as a
// pointer) instead of the port in use; nullptr shows that again.
void MostrarBusqueda(const char* puerto);
// Shows the picture drawn on screen; a failure is told once (AvisarFallo).
// The first flip of all has an exit status of its own instead.
void Presentar();

// main: the program.
extern int32_t tiempo1;
extern int32_t tiempo2;
void MiTimer();
void RepintarPantalla();
// The window's title: the name of the station on the channel shown, when
// it has one; set again only when it changes, unless siempre.
void Titular(bool siempre);
// The pair the last read of the line brought goes into the station list,
// and the list to its file when it changed.
void Anotar();
// Where the rigctld server (rigctld.h) is to listen, as --rigctld takes it,
// and how it answers (rigctl.h's RIG_OPCION_*); called before SDL_main,
// which opens it after the start-up's search.
void ServirRigctld(const char* donde, int opciones);
// Whether the program speaks (--speak); set before SDL_main.
void Hablar(int si);
// Whether the panel is a player of the desktop's media controls where a
// session bus is (on unless --no-mpris or mpris = no); set before SDL_main.
void UsarMpris(int si);
// The station list the program keeps, read before SDL_main; it lives as
// long as the program.
struct ListaEstaciones;
void UsarEstaciones(ListaEstaciones* lista);
int SDL_main(int argc, char* argv[]);

#endif
