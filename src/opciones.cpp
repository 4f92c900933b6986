// The command line: -p/--port DEVICE, -d/--demo, -s/--scale N, -h/--help,
// -V/--version.
#include "opciones.h"

#include "console.h"
#include "estaciones.h"
#include "legible.h"
#include "port.h"
#include "rigctld.h"

#include <cstdio>
#include <cstring>
#include <getopt.h>

#ifndef KELVANE_VERSION
#error "KELVANE_VERSION comes from the CMake project's VERSION"
#endif

// The help, around the platform's example of a device (port.h).
static const char ayuda[] =
    "Usage: kelvane [OPTION]...\n"
    "The front panel of a radio receiver on a serial port.\n"
    "\n"
    "  -p, --port DEVICE  use this serial device alone instead of searching\n"
    "                     the port names, e.g. ";
// The help is cut where two strings from elsewhere go in: this part opens with the line end that
// closes the EJEMPLO_PUERTO line, and stops inside a parenthesis that GUIA_AJUSTES fills. The
// range 1 to 4 is written out here, so a change of ESCALA_MIN or ESCALA_MAX has to be repeated in
// this text and in the message of -s.
static const char ayudaTras[] =
    "\n"
    "  -d, --demo         try the panel on a demo receiver inside the program,\n"
    "                     without a receiver; no serial port is opened, and\n"
    "                     KELVANE_DEMO_LOG=FILE logs what the receiver hears\n"
    "  -s, --scale N      show the panel N times larger, N from 1 to 4 (by default\n"
    "                     what the settings file says, else what the screen asks)\n"
    "      --rigctld [ADDR:]PORT\n"
    "                     serve Hamlib's rigctld protocol on this TCP port, for\n"
    "                     loggers, SDR programs and scripts (rigctl -m 2); a bare\n"
    "                     port listens on 127.0.0.1 only, ADDR is IPv4 or [IPv6]\n"
    "      --speak        say the channel, the frequency and what happens aloud,\n"
    "                     through the desktop's speech service; i says the state\n"
    "      --no-mpris     no media controls: by default the panel is a player\n"
    "                     on the desktop's session bus (MPRIS), whose Next and\n"
    "                     Previous step through the station list and Pause mutes\n"
    "      --stations FILE\n"
    "                     keep the station list in FILE instead of the user's\n"
    "                     data folder (kelvane/stations.csv)\n"
    "      --export-stations FORMAT\n"
    "                     print the station list as csv, gqrx (gqrx's bookmarks)\n"
    "                     or chirp (CHIRP's generic CSV) and end\n"
    "      --import-stations FORMAT FILE\n"
    "                     merge another program's list (csv, gqrx or chirp) into\n"
    "                     the station list, each entry on the channel known at\n"
    "                     its frequency, and end\n"
    "      --rigctld-vfo  every rigctld command takes its VFO first, as with\n"
    "                     Hamlib's rigctld -o (for rigctl -o and its kind)\n"
    "      --rigctld-read-only\n"
    "                     rigctld clients may read, but change nothing\n"
    "  -h, --help         print this help and end\n"
    "  -V, --version      print the version and end\n"
    "\n"
    "Keys: Right and Left change the channel, Page Up and Page Down seek,\n"
    "+ and - set the volume; digits and Enter tune to a channel by its\n"
    "number, with a point to a station by its MHz (104.3), Backspace takes\n"
    "a digit back; Up and Down step through the station list, s scans the\n"
    "band for its stations; f is full screen, m a window, t keeps the window\n"
    "on top of the others (or lets it go), Escape ends.\n"
    "\n"
    "The settings file (see ";
static const char ayudaFin[] = ") takes port, scale, rigctld and stations as well, and\n"
                               "on_top = yes for a window kept on top, rigctld_vfo = yes and\n"
                               "rigctld_access = read; the options win over it.\n"
                               "With speak = yes in it the panel speaks, as with --speak;\n"
                               "mpris = no turns the media controls off, as --no-mpris.\n";

// clang-format off
static const struct option largas[] = {
    /* name                has_arg            flag     val */
    { "port",              required_argument, nullptr, 'p' },
    { "demo",              no_argument,       nullptr, 'd' },
    { "scale",             required_argument, nullptr, 's' },
    { "rigctld",           required_argument, nullptr, 'r' },
    { "rigctld-vfo",       no_argument,       nullptr, 'o' },
    { "rigctld-read-only", no_argument,       nullptr, 'R' },
    { "speak",             no_argument,       nullptr, 'k' },
    { "no-mpris",          no_argument,       nullptr, 'M' },
    { "stations",          required_argument, nullptr, 'S' },
    { "export-stations",   required_argument, nullptr, 'E' },
    { "import-stations",   required_argument, nullptr, 'I' },
    { "help",              no_argument,       nullptr, 'h' },
    { "version",           no_argument,       nullptr, 'V' },
    { nullptr,             0,                 nullptr, 0   },
};
// clang-format on

// The leading ':' makes a missing value ':' rather than '?'.
static const char cortas[] = ":p:ds:hV";

// Puts together one line from que, the quoted word and tras, so "missing value for " with --port
// reads: kelvane: missing value for '--port'. It gives back the exit status, so that a caller can
// report and leave in one return.
static int MalUso(const char* que, const char* palabra, const char* tras = "") {
    static char legible[LEGIBLE_CAP];
    fprintf(stderr, "kelvane: %s'%s'%s\n", que, Legible(palabra, legible, sizeof legible), tras);
    fprintf(stderr, "Try 'kelvane --help'.\n");
    return SALIDA_USO;
}

// The option as the user wrote it: "--port" (without any "=value") or "-p".
static void Escrita(const char* arg, int letra, char* buf, size_t size) {
    // Only a word starting with "--" is quoted from the command line, cut at its "=": --port=
    // becomes --port. A short option may sit in a cluster such as -dp, where the whole word would
    // name too much, so it is rebuilt from its letter.
    if (arg != nullptr && strncmp(arg, "--", 2) == 0) {
        size_t n = strcspn(arg, "=");
        snprintf(buf, size, "%.*s", static_cast<int>(n), arg);
    } else {
        snprintf(buf, size, "-%c", letra);
    }
}

int LeerEscala(const char* s) {
    // The empty word needs its own test: strspn and strlen are both 0 for it, so the digit test
    // alone would let it through. Signs, blanks and forms such as 2x stop here.
    if (s[0] == '\0' || strspn(s, "0123456789") != strlen(s))
        return -1;
    long v = 0;
    // Stopping as soon as v passes ESCALA_MAX keeps a long row of digits from overflowing: v is at
    // most 4 when a digit is added, so it never exceeds 49. "12" ends as 12 and is refused below,
    // while "0002" ends as 2 and is taken.
    for (const char* c = s; *c != '\0' && v <= ESCALA_MAX; c++)
        v = v * 10 + (*c - '0');
    return v >= ESCALA_MIN && v <= ESCALA_MAX ? static_cast<int>(v) : -1;
}

// The order of the five pieces matters, since each one goes on in the middle of the line where the
// one before it stopped.
static int Ayuda() {
    fputs(ayuda, stdout);
    fputs(EJEMPLO_PUERTO, stdout);
    fputs(ayudaTras, stdout);
    fputs(GUIA_AJUSTES, stdout);
    fputs(ayudaFin, stdout);
    return 0;
}

// Sets every field to its "not given" value, looks for a request for help, then lets getopt_long
// walk the words and stops at the first error. The text fields point into argv, which must outlive
// *op. An option given twice keeps its last value. After any result but -1, *op may be only partly
// filled.
int LeerOpciones(int argc, char* argv[], Opciones* op) {
    op->puerto = nullptr;
    op->demo = 0;
    op->escala = 0;
    op->rigctld = nullptr;
    op->rigctldOpciones = 0;
    // No option sets this one; it leaves here as 0.
    op->encima = 0;
    op->hablar = 0;
    op->sinMpris = 0;
    op->estaciones = nullptr;
    op->exportar = nullptr;
    op->importar = nullptr;
    op->importarDe = nullptr;
    // A pass of its own, so that help wins over a mistake earlier in the line: -s 9 --help prints
    // the help instead of complaining about the 9.
    for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; i++) {
        if (PideAyuda(argv[i]))
            return Ayuda();
    }
    opterr = 0; // the messages are ours, in one line each
    // getopt keeps its place in this global, so a reading has to start it at the first word after
    // the program's name.
    optind = 1;
    char nombre[64];
    for (;;) {
        int c = getopt_long(argc, argv, cortas, largas, nullptr);
        if (c == -1)
            break;
        // For a long option the word that failed is the last one taken.
        const char* ultima = optind > 0 && optind <= argc ? argv[optind - 1] : nullptr;
        switch (c) {
        case 'p':
            if (optarg[0] == '\0') { // an empty word names no device
                Escrita(ultima, 'p', nombre, sizeof nombre);
                return MalUso("missing value for ", nombre);
            }
            op->puerto = optarg;
            break;
        case 'd':
            op->demo = 1;
            break;
        case 's':
            op->escala = LeerEscala(optarg);
            if (op->escala == -1)
                return MalUso("the scale must be a whole number from 1 to 4, not ", optarg);
            break;
        case 'r': {
            EscuchaRig e;
            // The parsed address in e is dropped: this call only checks the text, so that a bad
            // one ends as a wrong usage, and the text itself is what is kept.
            if (LeerEscuchaRig(optarg, &e) != 0)
                return MalUso("--rigctld takes [ADDRESS:]PORT, PORT 1 to 65535, not ", optarg);
            op->rigctld = optarg;
            break;
        }
        case 'o':
            // Added as a bit, so that --rigctld-vfo and --rigctld-read-only combine in either
            // order.
            op->rigctldOpciones |= RIG_OPCION_VFO;
            break;
        case 'R':
            op->rigctldOpciones |= RIG_OPCION_LECTURA;
            break;
        case 'k':
            op->hablar = 1;
            break;
        case 'M':
            op->sinMpris = 1;
            break;
        case 'S':
            // A long option alone: no short name to tell it by.
            if (optarg[0] == '\0')
                return MalUso("missing value for ", "--stations");
            op->estaciones = optarg;
            break;
        case 'E':
            if (FormatoExportar(optarg) == -1)
                return MalUso("--export-stations takes csv, gqrx or chirp, not ", optarg);
            op->exportar = optarg;
            break;
        case 'I':
            if (FormatoExportar(optarg) == -1)
                return MalUso("--import-stations takes csv, gqrx or chirp, not ", optarg);
            // Its file is the word after the format.
            if (optind >= argc || argv[optind][0] == '\0')
                return MalUso("missing file for ", "--import-stations");
            op->importar = optarg;
            // getopt_long hands over one value per option, so the second is taken by hand, and
            // moving optind past it keeps it from being read as a stray argument. With
            // --import-stations gqrx lista.csv, optind is 3 here, the file is argv[3] and the
            // reading goes on at 4.
            op->importarDe = argv[optind++];
            break;
        case 'h':
            // Still reachable after the first pass: in -p -- --help that pass stops at the "--",
            // which getopt then takes as the value of -p.
            return Ayuda();
        case 'V':
            printf("kelvane %s\n", KELVANE_VERSION);
            return 0;
        case ':':
        default:
            // An option of ours given a value it does not take (--help=x):
            // glibc tells it as an unknown option, the BSD getopt of
            // mingw-w64 as a missing value.
            // The long options alone have k, o, R and M, which no short one is.
            const bool larga = ultima != nullptr && strncmp(ultima, "--", 2) == 0;
            // The test for 0 comes first because strchr also finds the closing zero of a string,
            // so an unknown long option would match. d, h and V fail only in their long form, as
            // -dx is read as -d and -x. For k, o, R and M the word must be long: --speak=x takes
            // no value, but -k is simply unknown.
            if (optopt != 0 && (strchr("dhV", optopt) != nullptr ||
                                (larga && strchr("koRM", optopt) != nullptr))) {
                Escrita(ultima, optopt, nombre, sizeof nombre);
                return MalUso("", nombre, " takes no value");
            }
            // Has to come after the test above, since ':' can also stand for a value too many.
            if (c == ':') {
                Escrita(ultima, optopt, nombre, sizeof nombre);
                return MalUso("missing value for ", nombre);
            }
            // Here optopt is an unknown short letter, named alone: -dx complains of -x. For an
            // unknown long option it is 0, and the whole word is quoted below.
            if (optopt != 0) {
                snprintf(nombre, sizeof nombre, "-%c", optopt);
                return MalUso("unknown option ", nombre);
            }
            return MalUso("unknown option ", ultima != nullptr ? ultima : "?");
        }
    }
    // Options are used up, and the program takes no plain arguments, so a word left over, also one
    // after "--", is an error.
    if (optind < argc)
        return MalUso("unexpected argument ", argv[optind]);
    // Neither 0 nor SALIDA_USO, so the caller can tell it from an exit status. An export or import
    // also ends here, and is known only by its fields in *op.
    return -1;
}
