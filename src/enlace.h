// The radio link: the radio state and the line protocol spoken with the
// receiver over the serial port layer, both ways. It draws nothing; where a
// received line changes what the panel shows, it says so, and the program
// redraws. Only the link writes the values declared here; the rest of the
// program reads them.
#ifndef KELVANE_ENLACE_H
#define KELVANE_ENLACE_H

#include "port.h"

#include <cstdint>

enum { NPUERTOS = 12, NPUERTOS_BUSCADOS = 11 };

enum { BINPUT_CAP = 100, VARI_CAP = 100, BINPUT2_CAP = 12 };

extern const char* const myport[NPUERTOS];
// The names the search tries, in order: the first NPUERTOS_BUSCADOS of
// myport, or the one device that UsarDispositivo gave. The re-initialisation
// opens the first of them.
extern const char* const* puertosBuscados;
extern int npuertosBuscados;
extern int32_t canal;
extern int32_t frecuencia;
extern float frecu;
extern uint8_t portok;
extern char VARI[VARI_CAP];
extern char Binput[BINPUT_CAP];
extern int32_t ContadorI;
extern char Binput2[BINPUT2_CAP];
extern uint8_t LineaLarga; // 1 while the rest of an over-long line is dropped

// Every value of the link as the program starts: no port open, the port
// names searched, nothing received.
void IniEnlace();

// Makes device (kept as a pointer) the only port: searched alone, shown by
// its file name, and the only device the port layer opens.
void UsarDispositivo(const char* device);

// Makes the demo receiver (demo.h) the only port, searched alone under its
// name; no device is opened then, whatever UsarDispositivo or
// KELVANE_PORT_DIR said before.
void UsarDemo();

// Most bytes one status read or one search poll takes, and the time after
// which it takes no more, so that a receiver that never pauses, or one that
// sends a byte now and then, cannot freeze the window; the rest waits in
// the port. A read that has begun may still wait its own time-out.
enum { LECTURA_MAX = 1024, LECTURA_MAX_MS = 20 };

// Line assembly shared by the search and the status read. EnsamblarByte
// takes one received byte and returns 1 when it completed a line, which is
// then in VARI without its LF, without a CR right before the LF and without
// a CR as its first byte.
int EnsamblarByte(char b);
// Reads and assembles the bytes waiting in hSerial, at most LECTURA_MAX of
// them and for at most LECTURA_MAX_MS, handing each completed line to alCompletar; stops early when
// that returns non-zero and then returns 1; returns -1 after a read error, else 0.
// With espera 0 or more, a read between two lines is made only once a
// byte has come within espera ms; a line begun is waited for as the read's
// own time-out says. *corte, when given, tells whether the read stopped at
// those bounds rather than because nothing more came.
int LeerLineas(int (*alCompletar)(), int espera = -1, int* corte = nullptr);
// How long the status read waits for the receiver's next line: its lines
// come back to back, and past this nothing more is coming now. So the
// tick, and the clients and keys behind it, never wait a read's whole
// time-out for a receiver that has nothing to say.
enum { ESTADO_ESPERA_MS = 20 };
// Whether the line in VARI is the receiver's answer to the handshake.
int EsRespuesta();
// Parses the line in VARI; returns 1 when it changed a value the panel
// shows (a "Canal=" or "Frecuencia=" line), else 0.
int analizarIN();
// A status read that waits for the receiver's lines, as the tick once had
// it (the loop reads with LeerLlegado): every completed line goes to analizarIN,
// and mostrar runs right after each one that changed a shown value. A read
// error closes the port and counts the line as lost (PerderLinea). With
// hastaPar 1 the read ends as soon as a "Canal=" and a "Frecuencia=" line
// have come, so that the one who waits for a report goes on at once; the
// rest waits in the port.
void LecturaEstado(void (*mostrar)(), int hastaPar = 0);

// The loop's read: the bytes that have come, and no wait for more, not
// even in the middle of a line, at most LECTURA_MAX of them. Each line
// completed goes to analizarIN at once, and mostrar runs right after each
// one that changed a shown value. A "Canal=" line and the "Frecuencia="
// line after it are a pair, in one read or in two. A read error closes the
// port and counts the line as lost, as the status read does. Returns 1
// when this read completed a pair (ParLeido), -1 after the error, else 0.
int LeerLlegado(void (*mostrar)());

// 1 when the last status read (with the one before it, when that stopped at
// its bounds in the middle of a pair) brought a "Canal=" and a "Frecuencia=" line,
// the pair that canal and frecuencia hold now; else 0.
extern uint8_t ParLeido;

// Getting a lost line back. LineaPerdida is LINEA_PERDIDA from the read
// error that lost the line until the same name opens again; LINEA_AUSENTE
// while a device that the user named (EsperarPuerto 1) and that could not
// be opened at start is waited for. Reabrir, on the loop's timer, opens
// MODEMDEVICE once every REABRIR_MS at most while the line is away, and
// returns 1 when it is open again and the values are to be shown, else 0.
enum { LINEA_PERDIDA = 1, LINEA_AUSENTE = 2, REABRIR_MS = 1000 };
extern uint8_t LineaPerdida;
extern uint8_t EsperarPuerto;
void PerderLinea();
int Reabrir();
// Milliseconds until Reabrir has an open to try, or -1 while the line is
// not away: the loop's timer for it.
int MsHastaReabrir();

// The receiver's channels.
enum { CANAL_MIN = 0, CANAL_MAX = 210 };

// The channel that the > (paso 1) or < (paso -1) button sends after canal:
// one of the receiver's channels, 0 to 210, whatever canal is.
int32_t CanalSiguiente(int32_t canal, int paso);

// The commands. Each writes its line to the open port (nothing when none is
// open) and returns what the write did (ESCRITO_OK, ESCRITO_ERROR,
// ESCRITO_TARDE); the channel commands leave the line in VARI and, once it
// has reached the port, set canal to the channel sent and CanalEnviado.
int CanalPaso(int paso);    // "ncanal=N" for CanalSiguiente(canal, paso)
int CanalA(int32_t numero); // "ncanal=N" for numero held to 0..210
int Buscar(int sentido);    // "buscar+" for sentido > 0, else "buscar-"
int Volumen(int sentido);   // "volume+" for sentido > 0, else "volume-"
int Silenciar();            // "volume=0", on every way out of the program
// 1 from a "volume=0" that reached the port until a "volume+" or
// "volume-" that did: the receiver tells no volume, so the program keeps
// whether it is muted.
extern uint8_t Silenciado;

// What the receiver has reported since the link started: INFORME_CANAL once
// a "Canal=" line came, INFORME_FRECUENCIA once a "Frecuencia=" line did.
enum { INFORME_CANAL = 1, INFORME_FRECUENCIA = 2 };
extern uint8_t Informado;
// 1 from a channel command that reached the port until the receiver's next
// "Frecuencia=" line: frecuencia is still the old channel's meanwhile.
extern uint8_t CanalEnviado;
// 1 from a write whose time-out passed until one goes through again.
extern uint8_t LineaAtascada;

// The frequency, in tenths of MHz, that the receiver reported with each of
// its channels in this run, or -1 for one not heard of: a "Canal=" and a
// "Frecuencia=" line that came in one status read pair the two.
enum { NCANALES = CANAL_MAX + 1 };
extern int32_t frecuenciaCanal[NCANALES];

// The search, with a pause of its own between its steps: atender, when
// given, runs at least every BUSQUEDA_PASO_MS while the search waits, so
// that the program keeps its window painted and sees a request to end; it
// returns 1 to stop the search. A stopped search closes the port it had
// open and returns BUSQUEDA_PARADA, without the messages of a search that
// found nothing. probando, when given, is told the name of each port
// before it is tried, so that the window can show it.
enum { BUSQUEDA_PARADA = -2, BUSQUEDA_PASO_MS = 50 };
// With esperar given, every wait of the search is esperar's instead (ms at
// most; it returns 1 to stop the search), and atender is not called.
int SearchPort(int (*atender)() = nullptr, void (*probando)(const char* puerto) = nullptr,
               int (*esperar)(int ms) = nullptr);
// The open after the search at start, given what SearchPort returned: the
// port found, or after none the device the user named; else no port, and
// the link is down. A port that does not open then is waited for and
// opened by Reabrir, as a device that the user named is.
void Conectar(int encontrado);
void EV_Init();

#endif
