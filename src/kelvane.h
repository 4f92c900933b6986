// Shared record, tables and globals of the Kelvane front panel.
//
// The program is plain procedural code over global tables: every source file
// that draws, talks to the receiver or runs the loop meets here.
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
};

enum {
    PANTALLA_W = 388,
    PANTALLA_H = 138,
    PANTALLA_BPP = 32,
    SPRITE_W = 89,
    SPRITE_H = 25,
    FONT_SIZE = 20,
};

enum { NPUERTOS = 12, NPUERTOS_BUSCADOS = 11 };

enum { BINPUT_CAP = 100, VARI_CAP = 100, BINPUT2_CAP = 12 };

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
// A drawing call that fails spoils a picture, not the program: the first
// failure of each is told on standard error, and the program carries on.
enum { FALLO_BLIT, FALLO_RELLENO, FALLO_FLIP, FALLOS };
void AvisarFallo(int cual);

// main: surfaces, font, value display and asset loading.
extern SDL_Surface* screen;
extern SDL_Surface* background;
extern SDL_Surface* dots;
extern TTF_Font* font;
extern SDL_Color textColor;
int load_files();
void PrintTextI(int i, int value);
void PrintTextF(int i, float value);
void PrintTextAll();

// main: radio state and the line protocol.
extern const char* const myport[NPUERTOS];
extern const char* MODEMDEVICE;
// The names the search tries, in order: the first NPUERTOS_BUSCADOS of
// myport, or the one device that UsarDispositivo gave. The re-initialisation
// opens the first of them.
extern const char* const* puertosBuscados;
extern int npuertosBuscados;
// Makes device (kept as a pointer) the only port: searched alone, shown by
// its file name, and the only device the port layer opens.
void UsarDispositivo(const char* device);
extern int32_t canal;
extern int32_t frecuencia;
extern float frecu;
extern uint8_t portok;
extern char VARI[VARI_CAP];
extern char Binput[BINPUT_CAP];
extern int32_t ContadorI;
extern char Binput2[BINPUT2_CAP];
extern uint8_t LineaLarga; // 1 while the rest of an over-long line is dropped
extern int32_t tiempo1;
extern int32_t tiempo2;

// Most bytes one status read or one search poll takes, so that a receiver
// that never pauses cannot freeze the window; the rest waits in the port.
enum { LECTURA_MAX = 1024 };

// Line assembly shared by the search and the status read. EnsamblarByte
// takes one received byte and returns 1 when it completed a line, which is
// then in VARI without its LF and without a CR right before the LF.
int EnsamblarByte(char b);
// Reads and assembles the bytes waiting in hSerial, at most LECTURA_MAX of
// them, handing each completed line to alCompletar; stops early when that
// returns non-zero and then returns 1; returns -1 after a read error, else 0.
int LeerLineas(int (*alCompletar)());
// The status read of the tick: every completed line goes to analizarIN. A
// read error closes the port and counts the line as lost (PerderLinea).
void LecturaEstado();
// Getting a lost line back. LineaPerdida is LINEA_PERDIDA from the read
// error that lost the line until the same name opens again; LINEA_AUSENTE
// while a device that the user named (EsperarPuerto 1) and that could not
// be opened at start is waited for. Reabrir, from the tick, opens
// MODEMDEVICE once every REABRIR_MS at most while the line is away.
enum { LINEA_PERDIDA = 1, LINEA_AUSENTE = 2, REABRIR_MS = 1000 };
extern uint8_t LineaPerdida;
extern uint8_t EsperarPuerto;
void PerderLinea();
void Reabrir();
void analizarIN();
int SearchPort();
void EV_Init();
void MiTimer();
void RepintarPantalla();
int SDL_main(int argc, char* argv[]);

#endif
