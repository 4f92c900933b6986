// The program: start-up, event loop, tick and shutdown; the line protocol
// spoken with the receiver; the value boxes and the assets.
#include "console.h"
#include "kelvane.h"
#include "platform.h"
#include "port.h"
#include "ventana.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

SDL_Surface* screen = nullptr;
SDL_Surface* background = nullptr;
SDL_Surface* dots = nullptr;
TTF_Font* font = nullptr;
SDL_Color textColor = {25, 25, 25, 0};

const char* const myport[NPUERTOS] = {
    "com1", "com2", "com3", "com4",         "com5",         "com6",
    "com7", "com8", "com9", "\\\\.\\COM10", "\\\\.\\COM11", "\\\\.\\COM12",
};
const char* MODEMDEVICE = myport[0];
const char* const* puertosBuscados = myport;
int npuertosBuscados = NPUERTOS_BUSCADOS;
int32_t canal = 0;
int32_t frecuencia = 0;
float frecu = 0.0f;
uint8_t portok = 0;
char VARI[VARI_CAP];
char Binput[BINPUT_CAP];
int32_t ContadorI = 0;
char Binput2[BINPUT2_CAP];
uint8_t LineaLarga = 0;
int32_t tiempo1 = 2;
int32_t tiempo2 = 2;

static SDL_Event event;

// The flips of the running program; the first one of all has its own exit.
static void Presentar() {
    if (screen != nullptr && MostrarPantalla() == -1)
        AvisarFallo(FALLO_FLIP);
}

int load_files() {
    background = load_image("modelo2.png");
    if (background == nullptr)
        return 0;
    dots = load_image("modelo1.png");
    if (dots == nullptr)
        return 0;
    font = TTF_OpenFont("seta.ttf", FONT_SIZE);
    if (font == nullptr) {
        printf("Error cargando Font\n");
        return 0;
    }
    return 1;
}

void PrintTextF(int i, float value) {
    snprintf(VARI, sizeof VARI, "%.2f", static_cast<double>(value));
    TextEntrada(i, VARI);
}

void PrintTextI(int i, int value) {
    snprintf(VARI, sizeof VARI, "%d", value);
    TextEntrada(i, VARI);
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
    const int ancho = nentrada[2].w - 2; // the text starts 2 pixels in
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

void PrintTextAll() {
    PrintTextF(0, frecu);
    PrintTextI(1, canal);
    TextEntrada(2, portok == 1 ? NombreEnCaja(MODEMDEVICE) : "No_radio");
    Presentar();
}

int EnsamblarByte(char b) {
    // The receiver may send lines of any length; one that does not fit the
    // buffer is dropped whole, up to its LF, and the next line starts clean.
    if (LineaLarga) {
        if (b == '\n')
            LineaLarga = 0;
        return 0;
    }
    if (ContadorI < 0 || ContadorI >= BINPUT_CAP) {
        ContadorI = 0;
        LineaLarga = b != '\n';
        return 0;
    }
    Binput[ContadorI++] = b;
    if (b != '\n') {
        // A full buffer without its LF cannot take the LF any more: the line
        // is too long already, so the dropping starts now and ContadorI
        // never leaves 0..99.
        if (ContadorI >= BINPUT_CAP) {
            ContadorI = 0;
            LineaLarga = 1;
        }
        return 0;
    }

    int largo = ContadorI - 1;
    if (largo > 0 && Binput[largo - 1] == '\r')
        largo--;
    Binput[largo] = '\0';
    ContadorI = 0;
    snprintf(VARI, sizeof VARI, "%s", Binput);
    return 1;
}

int LeerLineas(int (*alCompletar)()) {
    for (int n = 0; n < LECTURA_MAX; n++) {
        int r = ReadSerie(hSerial, Binput2, 1);
        if (r == LEIDO_ERROR)
            return -1;
        if (r <= 0)
            break;
        if (EnsamblarByte(Binput2[0]) && alCompletar())
            return 1;
    }
    return 0;
}

static int AnalizarLinea() {
    analizarIN();
    return 0;
}

// A serial line whose read fails is gone: pulled, reset, hung up. It is
// closed at once, so that poll stops reporting the hangup and a USB adapter
// plugged back in gets its old device node (a node still held open makes
// the kernel give it the next one); the tick then opens it again.
void LecturaEstado() {
    if (LeerLineas(AnalizarLinea) >= 0 || hSerial == PUERTO_NINGUNO)
        return;
    CloseRs232();
    PerderLinea();
}

// The value after a prefix: at most four characters, since Binput2[4] is
// never written and stays 0.
static int32_t ValorTras(size_t prefijo) {
    const char* valor = VARI + prefijo;
    size_t n = 0;
    for (; n < 4 && valor[n] != '\0'; n++)
        Binput2[n] = valor[n];
    for (; n < 4; n++)
        Binput2[n] = '\0';
    return atoi(Binput2);
}

void analizarIN() {
    if (strncmp(VARI, "Canal=", 6) == 0) {
        canal = ValorTras(6);
        PrintTextAll();
    } else if (strncmp(VARI, "Frecuencia=", 11) == 0) {
        frecuencia = ValorTras(11);
        frecu = static_cast<float>(frecuencia) / 10.0f;
        PrintTextAll();
    }
}

static int EsRespuesta() {
    return VARI[0] == 'O' && VARI[1] == 'K';
}

// Why each name of the last search could not be opened, so that a user whose
// receiver is plugged in learns what kept the program from it.
static int motivos[NPUERTOS_BUSCADOS];

static void ExplicarPuertos() {
    for (int i = 0; i < npuertosBuscados; i++)
        if (motivos[i] != 0)
            ExplicarApertura(puertosBuscados[i], motivos[i]);
}

int SearchPort() {
    printf("Search serial\n");
    for (int i = 0; i < npuertosBuscados; i++) {
        MODEMDEVICE = puertosBuscados[i];
        int abierto = IniRs232();
        motivos[i] = hSerial == PUERTO_NINGUNO ? errnoApertura : 0;
        if (abierto == 0) {
            DelayMs(1000);
            PrintSerial("\n\n");
            DelayMs(100);
            PrintSerial("RADIO1=\n");
            DelayMs(100);
            ContadorI = 0;
            LineaLarga = 0;
            for (int sondeo = 0; sondeo < 10; sondeo++) {
                DelayMs(200);
                if (LeerLineas(EsRespuesta) == 1) {
                    printf("Radio found at %s\n", MODEMDEVICE);
                    CloseRs232();
                    return i;
                }
            }
        }
        CloseRs232();
    }
    printf("Radio no found \n");
    ExplicarPuertos();
    return -1;
}

void EV_Init() {
    CloseRs232();
    MODEMDEVICE = puertosBuscados[0];
    portok = IniRs232() == 0 ? 1 : 0;
}

// Getting the line back. While it is away the status read goes on failing
// as before (its line, the link up, the last values shown); beside it the
// tick opens the same name again, once a second at most, and never any
// other name. An open of a missing or busy device returns at once, so the
// loop keeps its pace.
uint8_t LineaPerdida = 0;
uint8_t EsperarPuerto = 0;
static Uint32 ultimoIntento = 0;

static void AvisarLinea(const char* que) {
    char ruta[256];
    RutaPuerto(MODEMDEVICE, ruta, sizeof ruta);
    if (ruta[0] == '\0' || strcmp(ruta, MODEMDEVICE) == 0)
        fprintf(stderr, "kelvane: %s: %s\n", MODEMDEVICE, que);
    else
        fprintf(stderr, "kelvane: %s (%s): %s\n", MODEMDEVICE, ruta, que);
}

void PerderLinea() {
    ultimoIntento = SDL_GetTicks();
    if (LineaPerdida != 0)
        return;
    LineaPerdida = LINEA_PERDIDA;
    AvisarLinea("the line is gone; trying to open it again every second");
}

void Reabrir() {
    if (hSerial != PUERTO_NINGUNO)
        return;
    if (LineaPerdida == 0 && (EsperarPuerto != 1 || portok == 1))
        return;
    const Uint32 ahora = SDL_GetTicks();
    if (LineaPerdida != 0 && ahora - ultimoIntento < REABRIR_MS)
        return;
    ultimoIntento = ahora;
    if (LineaPerdida == 0) {
        // The device the user named could not be opened at start.
        LineaPerdida = LINEA_AUSENTE;
        AvisarLinea(AperturaAusente(errnoApertura)
                        ? "not there yet; trying to open it every second"
                        : "cannot be opened yet; trying to open it every second");
        return;
    }
    if (IniRs232() != 0) {
        CloseRs232();
        return;
    }
    // As after the open at start: a line begun on the old port is no line.
    AvisarLinea(LineaPerdida == LINEA_PERDIDA ? "the line is back" : "open");
    LineaPerdida = 0;
    portok = 1;
    ContadorI = 0;
    LineaLarga = 0;
    PrintTextAll();
}

void MiTimer() {
    tiempo1--;
    tiempo2--;
    if (portok == 1 && tiempo2 < 0) {
        tiempo2 = 2;
        LecturaEstado();
    }
    Reabrir();
    if (tiempo1 < 0) {
        tiempo1 = 20;
        PrintTextAll();
        Presentar();
    }
}

void RepintarPantalla() {
    SDL_WM_SetCaption("Kelvane_sdl", nullptr);
    apply_surface(0, 0, background, screen);
    PaintBotones();
    PaintLuces();
    PaintEntradas();
    PaintTextos();
    PrintTextAll();
    Presentar();
}

// Switches between window and full screen. When the mode cannot be had, the
// windowed mode is tried again; returns 0 when neither gave a surface and
// there is nothing left to draw on.
static int CambiarModo(Uint32 flags) {
    // A full screen that would show only black is no full screen: the window
    // is set again and stays (SDL 2 under sdl12-compat with no window
    // manager).
    if ((flags & SDL_FULLSCREEN) != 0 && !PantallaCompletaVisible()) {
        printf("Full screen needs a window manager here; the window stays\n");
        flags &= ~static_cast<Uint32>(SDL_FULLSCREEN);
    }
    screen = AbrirPantalla(flags);
    if (screen == nullptr) {
        printf("%s\n", SDL_GetError());
        screen = AbrirPantalla(0);
        if (screen == nullptr) {
            printf("%s\n", SDL_GetError());
            return 0;
        }
    }
    RepintarPantalla();
    return 1;
}

static void Accion(int boton) {
    switch (boton) {
    case BOTON_CANAL_MAS:
    case BOTON_CANAL_MENOS:
        if (boton == BOTON_CANAL_MAS && canal <= 209)
            canal++;
        else if (boton == BOTON_CANAL_MENOS && canal > 0)
            canal--;
        snprintf(VARI, sizeof VARI, "ncanal=%d\n", canal);
        PrintSerial(VARI);
        break;
    case BOTON_BUSCAR_MENOS:
        PrintSerial("buscar-\n");
        break;
    case BOTON_BUSCAR_MAS:
        PrintSerial("buscar+\n");
        break;
    case BOTON_INIT:
        EV_Init();
        break;
    case BOTON_VOL_MAS:
        PrintSerial("volume+\n");
        break;
    case BOTON_VOL_MENOS:
        PrintSerial("volume-\n");
        break;
    default:
        break;
    }
}

// Keys for the buttons, so that the panel works without a mouse: a key down
// is a press of its button and its release the release.
// clang-format off
static const struct {
    SDLKey tecla;
    int boton;
} teclasBoton[] = {
    /* tecla           boton */
    { SDLK_RIGHT,      BOTON_CANAL_MAS    },
    { SDLK_LEFT,       BOTON_CANAL_MENOS  },
    { SDLK_PAGEUP,     BOTON_BUSCAR_MAS   },
    { SDLK_PAGEDOWN,   BOTON_BUSCAR_MENOS },
    { SDLK_PLUS,       BOTON_VOL_MAS      },
    { SDLK_EQUALS,     BOTON_VOL_MAS      },
    { SDLK_KP_PLUS,    BOTON_VOL_MAS      },
    { SDLK_MINUS,      BOTON_VOL_MENOS    },
    { SDLK_KP_MINUS,   BOTON_VOL_MENOS    },
    { SDLK_UNKNOWN,    -1                 }, /* end */
};
// clang-format on

// The button of a key, or -1 for a key that is no button's.
static int BotonDeTecla(SDLKey tecla) {
    for (int i = 0; teclasBoton[i].boton != -1; i++)
        if (teclasBoton[i].tecla == tecla)
            return teclasBoton[i].boton;
    return -1;
}

// A press of a button found by the hit-test or by a key: its action, the
// button drawn pressed and the value boxes redrawn. Returns 0 when the
// press ends the program.
static int Pulsar(int boton) {
    if (boton == BOTON_EXIT)
        return 0;
    if (boton != -1) {
        Accion(boton);
        PaintBoton(boton, 1);
        PrintTextAll();
    }
    return 1;
}

// The release that follows: every button drawn released again.
static void Soltar(int* recordado) {
    if (*recordado != -1) {
        SDL_Delay(100);
        PaintBotones();
        PaintLuces();
        Presentar();
    }
    *recordado = -1;
}

void UsarDispositivo(const char* device) {
    static const char* uno[1];
    uno[0] = device;
    puertosBuscados = uno;
    npuertosBuscados = 1;
    MODEMDEVICE = device;
    NombrarDispositivo(device);
    // Users start the panel first and plug the receiver in after.
    EsperarPuerto = 1;
}

static int Terminar() {
    PrintSerial("volume=0\n");
    SoltarPantalla();
    clean_up();
    DelayMs(1000);
    CloseRs232();
    return 0;
}

int SDL_main(int argc, char* argv[]) {
    (void)argc;
    (void)argv;
    AbrirConsola();
    printf("SDL_Kelvane\n");

    Initextos();
    Inibotones();
    IniLuces();
    Inientradas();
    if (!init())
        return 1;
    if (!load_files())
        return 2;
    RepintarPantalla();
    if (MostrarPantalla() == -1)
        return 3;
    RepintarPantalla();

    int encontrado = SearchPort();
    if (encontrado == -1)
        printf("No RADIO %d\n", -1);
    else
        MODEMDEVICE = puertosBuscados[encontrado];
    portok = IniRs232() == 0 ? 1 : 0;
    ContadorI = 0;

    int quit = 0;
    int recordado = -1;
    while (quit == 0) {
        SDL_Delay(200);
        MiTimer();
        while (SDL_PollEvent(&event)) {
            const Uint8* teclas = SDL_GetKeyState(nullptr);
            if (teclas != nullptr && teclas[SDLK_ESCAPE]) {
                printf("K_END Programa\n");
                return Terminar();
            }
            switch (event.type) {
            case SDL_QUIT:
                quit = 1;
                break;
            case SDL_KEYDOWN:
                if (event.key.keysym.sym == SDLK_f && !CambiarModo(SDL_FULLSCREEN))
                    return Terminar();
                if (event.key.keysym.sym == SDLK_m && !CambiarModo(0))
                    return Terminar();
                if (BotonDeTecla(event.key.keysym.sym) != -1) {
                    recordado = BotonDeTecla(event.key.keysym.sym);
                    Pulsar(recordado);
                }
                break;
            case SDL_KEYUP:
                if (BotonDeTecla(event.key.keysym.sym) != -1)
                    Soltar(&recordado);
                break;
            case SDL_MOUSEBUTTONDOWN: {
                int x = event.button.x;
                int y = event.button.y;
                PuntoEnPanel(&x, &y);
                recordado = DetecBotones(x, y);
                if (!Pulsar(recordado))
                    return Terminar();
                break;
            }
            case SDL_MOUSEBUTTONUP:
                Soltar(&recordado);
                break;
            default:
                break;
            }
        }
    }
    return Terminar();
}
