// The rigctld protocol without a socket: each line a client may send, in
// each form, against a plain radio state, and what it answers and asks.
#include "rigctl.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// Channel 5 at 104.3 MHz and channel 9 at 98.0 MHz were heard; the panel
// shows channel 5 at 104.3 MHz.
struct Radio {
    // Tenths of MHz indexed by channel, with -1 for a channel not heard of. The state below points
    // at this array, so a test can write an entry here and the next call sees it.
    int32_t frecuencias[RIG_NCANALES];
    // It holds a pointer into this same object, so a copied Radio would still read the frequencies
    // of the one it was copied from. The tests build a new Radio where they need a fresh state.
    EstadoRig estado;
    // The values go in by position, so a change in the order of EstadoRig's fields changes what
    // they mean here. The two null pointers leave the station list and its names out, and the
    // zeros and false mean nothing is missing, no channel was just asked for and no option is set.
    Radio() : estado{5, 1043, frecuencias, nullptr, 0, false, 0, nullptr} {
        // The array has no values until this loop runs. That is in time, because the initializer
        // above takes its address and reads nothing from it.
        for (int32_t& f : frecuencias)
            f = -1;
        // This has to agree with the channel 5 and the 1043 given to the state, or the panel and
        // the table of heard channels would tell different stories.
        frecuencias[5] = 1043;
        // The one other channel with a known frequency, and so the one that the sets to 98 MHz in
        // these tests should find.
        frecuencias[9] = 980;
    }
};

// What one line gives: the text for the client and, apart from it, what the radio is asked to do.
// A test can so tell a set that was merely answered RPRT 0 from one that asks for a change.
struct Respuesta {
    std::string texto;
    PeticionRig pide;
};

// Runs one line through ResponderRig with a buffer of the full answer size. The state is taken by
// const reference, so a set shows up in pide and leaves the state as it was. How much of the line
// was used is not asked for here; SeveralCommandsOnOneLine does that.
Respuesta Responder(const std::string& linea, const EstadoRig& e) {
    char out[RIG_RESPUESTA_MAX];
    Respuesta r;
    // r.pide has no value before this call, and the tests read it after refusals and empty lines
    // too, so ResponderRig has to fill it in on those paths as well.
    const size_t n = ResponderRig(linea.c_str(), &e, out, sizeof out, &r.pide);
    r.texto.assign(out, n);
    // The returned length leaves out the closing zero. If the two differ, the answer was not ended
    // where the length says or has a zero inside it. The check is not fatal, so the caller still
    // gets its result.
    EXPECT_EQ(strlen(out), n) << "line \"" << linea << "\"";
    return r;
}

// The rows share one radio and still do not depend on their order, since a set only asks: after "F
// 98000000" the panel stays at 104.3 MHz. In these rows -1 answers an argument that is missing,
// unreadable or out of range, as in "E 211" or "G FOO", and -11 a command or value the radio does
// not offer, as in "G TUNE" or "\bogus".
TEST(Protocol, EveryCommandInEveryForm) {
    struct Caso {
        // The line without its newline. Some rows keep a carriage return or blanks at the end,
        // which must not change the answer.
        const char* linea;
        // The whole answer, byte for byte. A leading + adds the command's long name with its
        // arguments, labels on most values and a closing RPRT; a leading ; does the same but joins
        // the parts with semicolons, and the newline stays at the end.
        const char* respuesta;
        // The kind of request left for the radio. It is RIG_NADA for reads, for refusals and for
        // sets to what already holds, such as "M WFM 0" or "T 0".
        int que;
        // The channel for RIG_CANAL, 1 or -1 for RIG_PASO, and 0 for the rest. A frequency arrives
        // here as a channel: 98049999 Hz and 97950000 Hz both round to 980 tenths of MHz, which is
        // channel 9, while 97940000 rounds to 979 and finds none.
        int32_t valor;
    };
    // clang-format off
    const Caso casos[] = {
        /* linea                    respuesta                                         que           valor */
        { "f",                      "104300000\n",                                    RIG_NADA,     0   },
        { "\\get_freq",             "104300000\n",                                    RIG_NADA,     0   },
        { "f VFOA",                 "104300000\n",                                    RIG_NADA,     0   },
        { "f\r",                    "104300000\n",                                    RIG_NADA,     0   },
        { "f   ",                   "104300000\n",                                    RIG_NADA,     0   },
        { "+f",                     "get_freq:\nFrequency: 104300000\nRPRT 0\n",      RIG_NADA,     0   },
        { "+\\get_freq",            "get_freq:\nFrequency: 104300000\nRPRT 0\n",      RIG_NADA,     0   },
        { ";f",                     "get_freq:;Frequency: 104300000;RPRT 0\n",        RIG_NADA,     0   },
        { "F 98000000",             "RPRT 0\n",                                       RIG_CANAL,    9   },
        { "F 98049999",             "RPRT 0\n",                                       RIG_CANAL,    9   },
        { "F 97950000",             "RPRT 0\n",                                       RIG_CANAL,    9   },
        { "F 104300000.000000",     "RPRT 0\n",                                       RIG_CANAL,    5   },
        { "F VFOA 98000000",        "RPRT 0\n",                                       RIG_CANAL,    9   },
        { "\\set_freq 98000000\r",  "RPRT 0\n",                                       RIG_CANAL,    9   },
        { "+F 98000000",            "set_freq: 98000000\nRPRT 0\n",                   RIG_CANAL,    9   },
        { "F 88000000",             "RPRT -11\n",                                     RIG_NADA,     0   },
        { "F 97940000",             "RPRT -11\n",                                     RIG_NADA,     0   },
        { "F -98000000",            "RPRT -11\n",                                     RIG_NADA,     0   },
        { "F 1e300",                "RPRT -11\n",                                     RIG_NADA,     0   },
        { "+F 88000000",            "set_freq: 88000000\nRPRT -11\n",                 RIG_NADA,     0   },
        { "F",                      "RPRT -1\n",                                      RIG_NADA,     0   },
        { "F abc",                  "RPRT -1\n",                                      RIG_NADA,     0   },
        { "F nan",                  "RPRT -1\n",                                      RIG_NADA,     0   },
        { "e",                      "5\n",                                            RIG_NADA,     0   },
        { "e ",                     "5\n",                                            RIG_NADA,     0   },
        { "+e",                     "get_mem:\nMemory#: 5\nRPRT 0\n",                 RIG_NADA,     0   },
        { "E 0",                    "RPRT 0\n",                                       RIG_CANAL,    0   },
        { "E 210",                  "RPRT 0\n",                                       RIG_CANAL,    210 },
        { "\\set_mem 17",           "RPRT 0\n",                                       RIG_CANAL,    17  },
        { "E VFOA 17",              "RPRT 0\n",                                       RIG_CANAL,    17  },
        { "E 211",                  "RPRT -1\n",                                      RIG_NADA,     0   },
        { "E -1",                   "RPRT -1\n",                                      RIG_NADA,     0   },
        { "E 99999999999999999999", "RPRT -1\n",                                      RIG_NADA,     0   },
        { "E 1x",                   "RPRT -1\n",                                      RIG_NADA,     0   },
        { "E",                      "RPRT -1\n",                                      RIG_NADA,     0   },
        { "G UP",                   "RPRT 0\n",                                       RIG_PASO,     1   },
        { "G DOWN",                 "RPRT 0\n",                                       RIG_PASO,     -1  },
        { "\\vfo_op VFOA UP",       "RPRT 0\n",                                       RIG_PASO,     1   },
        { "G TUNE",                 "RPRT -11\n",                                     RIG_NADA,     0   },
        { "G FOO",                  "RPRT -1\n",                                      RIG_NADA,     0   },
        { "m",                      "WFM\n230000\n",                                  RIG_NADA,     0   },
        { "+m",                     "get_mode:\nMode: WFM\nPassband: 230000\nRPRT 0\n", RIG_NADA,   0   },
        { "M WFM 0",                "RPRT 0\n",                                       RIG_NADA,     0   },
        { "M WFM 230000",           "RPRT 0\n",                                       RIG_NADA,     0   },
        { "M FM 15000",             "RPRT -11\n",                                     RIG_NADA,     0   },
        { "M USB",                  "RPRT -11\n",                                     RIG_NADA,     0   },
        { "U MUTE 1",               "RPRT 0\n",                                       RIG_SILENCIO, 0   },
        { "\\set_func VFOA MUTE 1", "RPRT 0\n",                                       RIG_SILENCIO, 0   },
        { "U MUTE 0",               "RPRT -11\n",                                     RIG_NADA,     0   },
        { "U NB 1",                 "RPRT -11\n",                                     RIG_NADA,     0   },
        { "L AF 0",                 "RPRT 0\n",                                       RIG_SILENCIO, 0   },
        { "L AF 0.000000",          "RPRT 0\n",                                       RIG_SILENCIO, 0   },
        { "L AF 0.5",               "RPRT -11\n",                                     RIG_NADA,     0   },
        { "L RF 0",                 "RPRT -11\n",                                     RIG_NADA,     0   },
        { "v",                      "VFOA\n",                                         RIG_NADA,     0   },
        { "+v",                     "get_vfo:\nVFO: VFOA\nRPRT 0\n",                  RIG_NADA,     0   },
        { "V VFOA",                 "RPRT 0\n",                                       RIG_NADA,     0   },
        { "V currVFO",              "RPRT 0\n",                                       RIG_NADA,     0   },
        { "V VFOB",                 "RPRT -11\n",                                     RIG_NADA,     0   },
        { "V banana",               "RPRT -1\n",                                      RIG_NADA,     0   },
        { "s",                      "0\nVFOA\n",                                      RIG_NADA,     0   },
        { "+s",                     "get_split_vfo:\nSplit: 0\nTX VFO: VFOA\nRPRT 0\n", RIG_NADA,   0   },
        { "t",                      "0\n",                                            RIG_NADA,     0   },
        { "\\chk_vfo",              "0\n",                                            RIG_NADA,     0   },
        { "+\\chk_vfo",             "ChkVFO: 0\n",                                    RIG_NADA,     0   },
        { "\\get_powerstat",        "1\n",                                            RIG_NADA,     0   },
        { "\\get_lock_mode",        "0\nRPRT 0\n",                                    RIG_NADA,     0   },
        { "q",                      "RPRT 0\n",                                       RIG_CERRAR,   0   },
        { "Q",                      "RPRT 0\n",                                       RIG_CERRAR,   0   },
        { "+q",                     "RPRT 0\n",                                       RIG_CERRAR,   0   },
        { "\\quit",                 "RPRT 0\n",                                       RIG_CERRAR,   0   },
        { "T 0",                    "RPRT 0\n",                                       RIG_NADA,     0   },
        { "\\set_ptt 0",            "RPRT 0\n",                                       RIG_NADA,     0   },
        { "+T 0",                   "set_ptt: 0\nRPRT 0\n",                           RIG_NADA,     0   },
        { "T 1",                    "RPRT -11\n",                                     RIG_NADA,     0   },
        { "T x",                    "RPRT -1\n",                                      RIG_NADA,     0   },
        { "S 0",                    "RPRT 0\n",                                       RIG_NADA,     0   },
        { "S 0 VFOA",               "RPRT 0\n",                                       RIG_NADA,     0   },
        { "+S 0 VFOA",              "set_split_vfo: 0 VFOA\nRPRT 0\n",                RIG_NADA,     0   },
        { "S 1 VFOB",               "RPRT -11\n",                                     RIG_NADA,     0   },
        { "S 0 banana",             "RPRT -1\n",                                      RIG_NADA,     0   },
        { "\\set_powerstat 1",      "RPRT 0\n",                                       RIG_NADA,     0   },
        { "\\set_powerstat 0",      "RPRT -11\n",                                     RIG_NADA,     0   },
        { "M WFM -1",               "RPRT 0\n",                                       RIG_NADA,     0   },
        { "M CW -1",                "RPRT -11\n",                                     RIG_NADA,     0   },
        { "l STRENGTH",             "RPRT -11\n",                                     RIG_NADA,     0   },
        { "+l STRENGTH",            "get_level: STRENGTH\nRPRT -11\n",                RIG_NADA,     0   },
        { "\\get_dcd",              "RPRT -11\n",                                     RIG_NADA,     0   },
        { "u MUTE",                 "0\n",                                            RIG_NADA,     0   },
        { "+u MUTE",                "get_func: MUTE\n0\nRPRT 0\n",                    RIG_NADA,     0   },
        { "u NB",                   "RPRT -11\n",                                     RIG_NADA,     0   },
        { "\\get_clock",            "0000-00-00T00:00:00.000+00:00\nRPRT 0\n",        RIG_NADA,     0   },
        { "+\\get_clock",           "get_clock:\n0000-00-00T00:00:00.000+00:00\nRPRT 0\n", RIG_NADA, 0   },
        { "\\get_vfo_list",         "VFOA\n",                                         RIG_NADA,     0   },
        { "+\\get_vfo_list",        "get_vfo_list:\nVFOs: VFOA\nRPRT 0\n",            RIG_NADA,     0   },
        { "\\get_vfo_info VFOA",    "104300000\nWFM\n230000\n0\n0\n",                 RIG_NADA,     0   },
        { "+\\get_vfo_info VFOA",   "get_vfo_info: VFOA\nFreq: 104300000\nMode: WFM\nWidth: 230000\nSplit: 0\nSatMode: 0\nRPRT 0\n", RIG_NADA, 0 },
        { "\\get_vfo_info VFOB",    "RPRT -11\n",                                     RIG_NADA,     0   },
        { "\\get_modes",            "WFM\nBandwidths:\n\tWFM\tNormal: 230.0000 kHz,\tNarrow: 0.0 Hz,\tWide: 0.0 Hz\n", RIG_NADA, 0 },
        { "#  a comment",           "",                                               RIG_NADA,     0   },
        { "f # a comment",          "104300000\n",                                    RIG_NADA,     0   },
        { "",                       "",                                               RIG_NADA,     0   },
        { "   \r",                  "",                                               RIG_NADA,     0   },
        { "\\bogus",                "RPRT -11\n",                                     RIG_NADA,     0   },
        { "X",                      "RPRT -11\n",                                     RIG_NADA,     0   },
        { "\\",                     "RPRT -11\n",                                     RIG_NADA,     0   },
        { "+",                      "",                                               RIG_NADA,     0   },
    };
    // clang-format on
    Radio radio;
    // The checks in the loop are not fatal, so one run shows all the rows that differ, each with
    // its line.
    for (const Caso& c : casos) {
        const Respuesta r = Responder(c.linea, radio.estado);
        EXPECT_EQ(r.texto, c.respuesta) << "line \"" << c.linea << "\"";
        EXPECT_EQ(r.pide.que, c.que) << "line \"" << c.linea << "\"";
        // Compared for refused lines too, so a number that was read before the refusal must not be
        // left behind in the request.
        EXPECT_EQ(r.pide.valor, c.valor) << "line \"" << c.linea << "\"";
    }
}

// Rounding to 100 kHz and the choice among channels that share a frequency.
TEST(Protocol, TheChannelOfAFrequency) {
    Radio radio;
    // The state was built with a pointer to this array, so the change reaches it without setting
    // anything else.
    radio.frecuencias[3] = 980; // 98.0 MHz on 3 as well as on 9
    // The panel is on 5, which is not at 98.0 MHz, so it does not settle the tie and the lower
    // channel, 3, wins over 9.
    EXPECT_EQ(CanalDeHz(&radio.estado, 98000000), 3);
    // Now the current channel is itself one of the two. It must be preferred, or a client that
    // sets the frequency it already hears would be moved to channel 3.
    radio.estado.canal = 9;
    EXPECT_EQ(CanalDeHz(&radio.estado, 98000000), 9);
    // The last hertz that still rounds to 1043. The answer is 5 although the current channel is 9,
    // because 9 has another frequency.
    EXPECT_EQ(CanalDeHz(&radio.estado, 104349999), 5);
    // One hertz more is exactly half a step, which rounds up to 1044, and no channel has that.
    EXPECT_EQ(CanalDeHz(&radio.estado, 104350000), -1);
    // Zero must match nothing, the -1 of the channels not heard of included.
    EXPECT_EQ(CanalDeHz(&radio.estado, 0), -1);
    // A channel the receiver reported out of its range is no index.
    radio.estado.canal = 9999;
    // The current channel is used to look up its frequency, so it has to be checked against the
    // table's range first. When it is out of range, the choice falls back to the lowest match.
    EXPECT_EQ(CanalDeHz(&radio.estado, 98000000), 3);
    radio.estado.canal = -5;
    // The same at the lower end: a negative channel must not be used as an index either.
    EXPECT_EQ(CanalDeHz(&radio.estado, 98000000), 3);
}

// The station list fills in the channels this run has not heard of, and a
// report of this run beats it.
TEST(Protocol, TheStationListKnowsTheChannelsNotHeardOf) {
    Radio radio;
    // A table like the radio's own: tenths of MHz by channel, and -1 where the list has no
    // station.
    int32_t lista[RIG_NCANALES];
    for (int32_t& f : lista)
        f = -1;
    lista[12] = 887; // 88.7 MHz, from an earlier run
    // A deliberate conflict with the 1043 in the radio's own table, to show which of the two
    // sources wins.
    lista[5] = 1000; // this run heard 5 at 104.3 MHz
    // The state keeps a pointer to the local array, so the array has to live as long as the state
    // is asked about it.
    radio.estado.frecuenciaLista = lista;
    // 88.7 MHz is in the list alone, as this run has heard nothing on 12, so the search has to
    // look there too.
    EXPECT_EQ(CanalDeHz(&radio.estado, 88700000), 12);
    // The list has 1000 for channel 5, but the report of this run hides it. Answering 5 here would
    // send the client to a station at 104.3 MHz.
    EXPECT_EQ(CanalDeHz(&radio.estado, 100000000), -1);
    EXPECT_EQ(FrecuenciaConocida(&radio.estado, 5), 1043);
    EXPECT_EQ(FrecuenciaConocida(&radio.estado, 12), 887);
    // Channel 13 is in neither table, so the -1 comes through as the answer.
    EXPECT_EQ(FrecuenciaConocida(&radio.estado, 13), -1);
    // 210 is the last channel, so this is the first number past both tables and has to be turned
    // away before either is read.
    EXPECT_EQ(FrecuenciaConocida(&radio.estado, 211), -1);
    // The same lookup from the client's side: the set is accepted and asks for channel 12, which
    // is known from the list alone.
    const Respuesta r = Responder("F 88700000", radio.estado);
    EXPECT_EQ(r.texto, "RPRT 0\n");
    EXPECT_EQ(r.pide.que, RIG_CANAL);
    EXPECT_EQ(r.pide.valor, 12);
}

// Before the receiver's first report there is nothing to tell: a logger
// would log 0 Hz. Right after a channel was sent, the channel asked for
// and the frequency known for it are the answer, before the receiver's
// report comes.
TEST(Protocol, WhatIsNotReportedYetAndWhatWasJustAsked) {
    // Each row crosses what has not been reported with whether a channel was just asked for, and
    // gives the answers to f and e. The two are judged apart, so one can fail while the other
    // answers.
    struct Caso {
        // Bits that can be joined, one for each thing still missing; 0 means both the channel and
        // the frequency were reported.
        int falta;
        // When true, canal is the channel asked for and counts even while the bits say that no
        // report has come.
        bool pedido;
        int32_t canal;
        // With a channel asked for, its known frequency comes before the panel's: 9 gives 98000000
        // although the panel is at 1043. Channel 12 has none known, so the panel's 104300000 is
        // told if it was reported, and -6 if not. With nothing asked for, the panel's own
        // frequency is the answer, even on channel 9.
        const char* f;
        // This needs the channel alone: 5 is told while the frequency is missing, and a channel
        // just asked for is told with both bits set.
        const char* e;
    };
    // clang-format off
    const Caso casos[] = {
        /* falta                                      pedido  canal  f                 e           */
        { RIG_FALTA_CANAL | RIG_FALTA_FRECUENCIA,     false,  0,     "RPRT -6\n",      "RPRT -6\n" },
        { RIG_FALTA_FRECUENCIA,                       false,  5,     "RPRT -6\n",      "5\n"       },
        { RIG_FALTA_CANAL,                            false,  5,     "104300000\n",    "RPRT -6\n" },
        { RIG_FALTA_CANAL | RIG_FALTA_FRECUENCIA,     true,   9,     "98000000\n",     "9\n"       },
        { RIG_FALTA_CANAL | RIG_FALTA_FRECUENCIA,     true,   12,    "RPRT -6\n",      "12\n"      },
        { 0,                                          true,   9,     "98000000\n",     "9\n"       },
        { 0,                                          true,   12,    "104300000\n",    "12\n"      },
        { 0,                                          false,  9,     "104300000\n",    "9\n"       },
    };
    // clang-format on
    for (const Caso& c : casos) {
        // A new radio for each row, so that the missing bits and the channel of one row do not
        // reach the next.
        Radio radio;
        radio.estado.falta = c.falta;
        radio.estado.canalPedido = c.pedido;
        radio.estado.canal = c.canal;
        EXPECT_EQ(Responder("f", radio.estado).texto, c.f) << c.falta << " " << c.canal;
        EXPECT_EQ(Responder("e", radio.estado).texto, c.e) << c.falta << " " << c.canal;
    }
}

// With no line to the receiver every set fails, a set to the channel it is
// on among them, and asks for nothing; what it reported is still told.
TEST(Protocol, WithNoLineEverySetIsAnIoError) {
    // The arguments are judged before the line to the receiver: "E 211" still gets -1 and "F
    // 88000000" still gets -11. Just the sets that would otherwise be accepted turn into -6.
    struct Caso {
        const char* linea;
        const char* respuesta;
    };
    // clang-format off
    const Caso casos[] = {
        /* linea                respuesta                      */
        { "E 5",                "RPRT -6\n"                    },
        { "F 104300000",        "RPRT -6\n"                    },
        { "E 9",                "RPRT -6\n"                    },
        { "F 98000000",         "RPRT -6\n"                    },
        { "G UP",               "RPRT -6\n"                    },
        { "U MUTE 1",           "RPRT -6\n"                    },
        { "L AF 0",             "RPRT -6\n"                    },
        { "+E 5",               "set_mem: 5\nRPRT -6\n"        },
        { "E 211",              "RPRT -1\n"                    },
        { "F 88000000",         "RPRT -11\n"                   },
        { "f",                  "104300000\n"                  },
        { "e",                  "5\n"                          },
    };
    // clang-format on
    for (const Caso& c : casos) {
        Radio radio;
        // The line is missing but the channel and the frequency count as reported, which is why f
        // and e still answer.
        radio.estado.falta = RIG_FALTA_LINEA;
        const Respuesta r = Responder(c.linea, radio.estado);
        EXPECT_EQ(r.texto, c.respuesta) << c.linea;
        // A request left behind next to an error would be carried out although the client was told
        // that it failed.
        EXPECT_EQ(r.pide.que, RIG_NADA) << c.linea;
    }
}

// The state block: the receive range covers every frequency a report can
// give, and both lists of ranges end; the block ends in done.
TEST(Protocol, TheStateBlock) {
    Radio radio;
    const Respuesta r = Responder("\\dump_state", radio.estado);
    // rfind with position 0 looks at the start alone, so this means that the text begins with "1"
    // on a line of its own.
    EXPECT_EQ(r.texto.rfind("1\n", 0), 0u) << r.texto;
    // The newline in front makes the range start a line, so the numbers cannot match in the middle
    // of another one.
    EXPECT_NE(r.texto.find("\n87500000.000000 108000000.000000 0x40 "), std::string::npos);
    // The two rows of zeros have to follow each other directly: the first ends the receive ranges
    // and the second ends a transmit list that has no entries.
    EXPECT_NE(r.texto.find("\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n"), std::string::npos);
    EXPECT_NE(r.texto.find("\nvfo_ops=0x60\n"), std::string::npos);
    // This one is fatal because the next line subtracts 5 from the size, which would wrap round on
    // a shorter text and make substr throw.
    ASSERT_GE(r.texto.size(), 5u);
    EXPECT_EQ(r.texto.substr(r.texto.size() - 5), "done\n");
    const Respuesta x = Responder("+\\dump_state", radio.estado);
    // The plain block has no RPRT after it, so the long form is that same block between its header
    // and the RPRT line.
    EXPECT_EQ(x.texto, "dump_state:\n" + r.texto + "RPRT 0\n");
}

// The band of the state block and of the capabilities is the receiver's,
// widened to cover any channel known outside it: one station is no band of
// a single point.
TEST(Protocol, TheBandIsTheReceiversWidenedToEveryChannelKnown) {
    // The same band is looked for in two commands that write it differently, so that they cannot
    // drift apart. Only the ends that a known channel passes move: 760 lowers the start to
    // 76000000 Hz and 1085 raises the end to 108500000 Hz, while stations inside the band change
    // nothing.
    const struct {
        const char* what;
        std::vector<std::pair<int, int32_t>> lista; // channel, tenths of MHz
        int32_t heard9;                             // what this run heard on 9
        // The ends in Hz with six decimals, as the state block writes them.
        const char* rango;
        // The same two ends in whole Hz with their unit, as the capabilities write them.
        const char* caps;
    } casos[] = {
        {"no list", {}, 980, "87500000.000000 108000000.000000", "87500000 Hz - 108000000 Hz"},
        {"one station",
         {{3, 1043}},
         980,
         "87500000.000000 108000000.000000",
         "87500000 Hz - 108000000 Hz"},
        {"stations inside",
         {{3, 1043}, {40, 889}, {100, 1012}},
         980,
         "87500000.000000 108000000.000000",
         "87500000 Hz - 108000000 Hz"},
        {"a station below and one above",
         {{3, 760}, {40, 1085}},
         980,
         "76000000.000000 108500000.000000",
         "76000000 Hz - 108500000 Hz"},
        {"a channel heard below",
         {},
         650,
         "65000000.000000 108000000.000000",
         "65000000 Hz - 108000000 Hz"},
    };
    for (const auto& c : casos) {
        // Puts the row's name on the failures below, which would otherwise not say which list they
        // had.
        SCOPED_TRACE(c.what);
        Radio radio;
        // 980 is what the radio already has on 9, so those rows leave it alone. The last row puts
        // 650 there to show that a channel heard in this run widens the band without any list.
        radio.frecuencias[9] = c.heard9;
        int32_t lista[RIG_NCANALES];
        for (int32_t& f : lista)
            f = -1;
        for (const auto& e : c.lista)
            lista[e.first] = e.second;
        // A row without stations passes a null pointer, not a list full of -1, so that the state
        // with no list is tried too.
        radio.estado.frecuenciaLista = c.lista.empty() ? nullptr : lista;
        EXPECT_NE(Responder("\\dump_state", radio.estado)
                      .texto.find(std::string("\n") + c.rango + " 0x40 "),
                  std::string::npos);
        const std::string caps = Responder("\\dump_caps", radio.estado).texto;
        EXPECT_NE(caps.find(std::string("\t") + c.caps + "\n"), std::string::npos) << caps;
        EXPECT_NE(caps.find("Mode list: WFM \n"), std::string::npos) << caps;
        // The transmit heading is followed at once by the receive one, which means that no
        // transmit range is listed.
        EXPECT_NE(caps.find("TX ranges #1 for Kelvane:\nRX ranges"), std::string::npos) << caps;
        EXPECT_NE(caps.find("\t0..210:   \tMEM\n"), std::string::npos) << caps;
        EXPECT_NE(caps.find("Can get Channel:\tY\n"), std::string::npos) << caps;
        // The last seven characters: unlike the state block, the capabilities end with a RPRT line
        // even in the plain form.
        EXPECT_EQ(caps.substr(caps.size() - 7), "RPRT 0\n");
    }
}

// Each channel as a memory channel: its frequency and its station's name,
// -11 for a channel never heard of.
TEST(Protocol, EachChannelIsAMemoryChannel) {
    Radio radio;
    int32_t lista[RIG_NCANALES];
    // Names by channel, next to the frequencies in lista. The entries are pointers to literals,
    // and a channel without a name gets an empty text.
    const char* nombres[RIG_NCANALES];
    for (int c = 0; c < RIG_NCANALES; c++) {
        lista[c] = -1;
        nombres[c] = "";
    }
    lista[12] = 887;
    // The comma, the ampersand and the quotes are there on purpose: the name goes out as it is,
    // with no escaping, although the answer puts quotes of its own round it.
    nombres[12] = "Jazz, Blues & 'More'";
    radio.estado.frecuenciaLista = lista;
    radio.estado.nombreLista = nombres;
    // Builds the expected block for one channel. Just the number, the name and the frequency vary;
    // the rest is fixed text. The frequency is passed as text with seven decimals, so the test
    // does not repeat the conversion it checks: 887 has to come out as 88.7000000.
    const auto canal = [](int c, const char* nombre, const char* mhz) {
        return std::string("Channel: ") + std::to_string(c) + ", Name: '" + nombre +
               "'\nVFO: MEM, Antenna: 0, Split: OFF\nFreq:   " + mhz +
               " MHz\tMode:   WFM\tWidth:   230.0000 kHz\ntxFreq: 0.0 Hz\ttxMode: \ttxWidth: "
               "0.0 Hz\nShift: None, Offset: 0.0 Hz, Step: 0.0 Hz, RIT: 0.0 Hz, XIT: 0.0 "
               "Hz\nCTCSS: 0.0Hz, CTCSSsql: 0.0Hz, DCS: 0.0, DCSsql: 0.0\nFunctions: "
               "\nLevels:\n";
    };
    // The second argument may be left out or be 0 or 1, with the same block as the result, but it
    // has to be a number: "h 5 x" gets -1. A channel in range with no known frequency gets -11, as
    // 13 does, and one out of range gets -1, as 211 does.
    const struct {
        const char* linea;
        // A std::string and not a plain pointer, because the expected texts are put together when
        // the table is built and the row has to own them.
        std::string respuesta;
    } casos[] = {
        {"h 12", canal(12, "Jazz, Blues & 'More'", "88.7000000") + "RPRT 0\n"},
        {"h 12 1", canal(12, "Jazz, Blues & 'More'", "88.7000000") + "RPRT 0\n"},
        {"\\get_channel 9 0", canal(9, "", "98.0000000") + "RPRT 0\n"},
        {"+h 5 1", "get_channel: 5 1\n" + canal(5, "", "104.3000000") + "RPRT 0\n"},
        {"h 13", "RPRT -11\n"},
        {"h 211", "RPRT -1\n"},
        {"h -1", "RPRT -1\n"},
        {"h x", "RPRT -1\n"},
        {"h 5 x", "RPRT -1\n"},
        {"h", "RPRT -1\n"},
    };
    for (const auto& c : casos) {
        const Respuesta r = Responder(c.linea, radio.estado);
        EXPECT_EQ(r.texto, c.respuesta) << c.linea;
        // Reading a memory channel must not tune the radio to it.
        EXPECT_EQ(r.pide.que, RIG_NADA) << c.linea;
    }
    // Without names the frequency list is still in use: channel 12 keeps its 88.7 MHz and its name
    // comes out empty.
    radio.estado.nombreLista = nullptr;
    EXPECT_EQ(Responder("h 12", radio.estado).texto, canal(12, "", "88.7000000") + "RPRT 0\n");
}

// Several commands on one line, as Hamlib's rigctld takes them: each
// answer, then how much of the line is left.
TEST(Protocol, SeveralCommandsOnOneLine) {
    // One call answers the first command alone, and the count tells the caller where the next one
    // starts. In "fm" that is 1, so the m is left for another call.
    struct Caso {
        const char* linea;
        const char* respuesta;
        // Bytes used, with the arguments and the blank after them: "F 98000000 f" gives 1 + 1 + 8
        // + 1 = 11, which leaves "f". A comment takes the rest of its line, so "f # m" uses all 5
        // and the m is not run.
        size_t usado;
    };
    // clang-format off
    const Caso casos[] = {
        /* linea                 respuesta          usado */
        { "fm",                  "104300000\n",     1  },
        { "f m",                 "104300000\n",     2  },
        { "f VFOA m",            "104300000\n",     7  },
        { "F 98000000 f",        "RPRT 0\n",        11 },
        { "E VFOA 9 e",          "RPRT 0\n",        9  },
        { "M WFM 0 m",           "RPRT 0\n",        8  },
        { "f # m",               "104300000\n",     5  },
        { "f",                   "104300000\n",     1  },
        { "\\get_freq e",        "104300000\n",     10 },
    };
    // clang-format on
    Radio radio;
    for (const Caso& c : casos) {
        char out[RIG_RESPUESTA_MAX];
        PeticionRig p;
        // Reset for each row, so a count from the row before cannot pass for this one.
        size_t usado = 0;
        const size_t n = ResponderRig(c.linea, &radio.estado, out, sizeof out, &p, &usado);
        // The text is built from the returned length, so bytes after it in the buffer do not
        // matter.
        EXPECT_EQ(std::string(out, n), c.respuesta) << c.linea;
        EXPECT_EQ(usado, c.usado) << c.linea;
    }
}

// VFO mode tells the client so; read-only clients change nothing.
TEST(Protocol, VfoModeAndReadOnly) {
    Radio radio;
    // Set alone, with no other option. The receiver and its answers stay the same; what changes is
    // that chk_vfo says 1.
    radio.estado.opciones = RIG_OPCION_VFO;
    EXPECT_EQ(Responder("\\chk_vfo", radio.estado).texto, "1\n");
    // chk_vfo answers with its label and no RPRT line even in the long form, unlike the other
    // commands asked with + here.
    EXPECT_EQ(Responder("+\\chk_vfo", radio.estado).texto, "ChkVFO: 1\n");
    EXPECT_EQ(Responder("f VFOA", radio.estado).texto, "104300000\n");
    // The VFO given is echoed in the header, but the value is the same as without it.
    EXPECT_EQ(Responder("+f VFOA", radio.estado).texto,
              "get_freq: VFOA\nFrequency: 104300000\nRPRT 0\n");
    // The VFO is stepped over and the number after it is read as the frequency, so the request is
    // still for channel 9.
    EXPECT_EQ(Responder("F VFOA 98000000", radio.estado).pide.que, RIG_CANAL);
    // A read-only client: what is already so is done, a change refused.
    radio.estado.opciones = RIG_OPCION_LECTURA;
    // A set that would change nothing succeeds, and -22 is kept for those that would. What cannot
    // be done at all is still -11, even here: "F 100000000" has no channel. "F 104349999" rounds
    // to 1043, the channel it is on, so it succeeds, and "E 7" is refused as a change although 7
    // was never heard.
    const struct {
        const char* linea;
        const char* respuesta;
    } lectura[] = {
        {"V VFOA", "RPRT 0\n"},
        {"V currVFO", "RPRT 0\n"},
        {"V VFOB", "RPRT -11\n"}, // as any client: no such VFO, nothing changed
        {"F 104300000", "RPRT 0\n"},
        {"F 104349999", "RPRT 0\n"},
        {"F 98000000", "RPRT -22\n"},
        {"F 100000000", "RPRT -11\n"},
        {"E 5", "RPRT 0\n"},
        {"E 9", "RPRT -22\n"},
        {"E 7", "RPRT -22\n"},
        {"T 0", "RPRT 0\n"},
        {"T 1", "RPRT -11\n"},
        {"M WFM 0", "RPRT 0\n"},
        {"M WFM 230000", "RPRT 0\n"},
        {"S 0 VFOA", "RPRT 0\n"},
        {"\\set_powerstat 1", "RPRT 0\n"},
        {"G UP", "RPRT -22\n"},
        {"G DOWN", "RPRT -22\n"},
        {"U MUTE 1", "RPRT -22\n"},
        {"L AF 0", "RPRT -22\n"},
        {"+V VFOA", "set_vfo: VFOA\nRPRT 0\n"},
        {"+E 9", "set_mem: 9\nRPRT -22\n"},
    };
    for (const auto& l : lectura) {
        const Respuesta r = Responder(l.linea, radio.estado);
        EXPECT_EQ(r.texto, l.respuesta) << l.linea;
        // This holds for the successes too: they are answered without a request to the radio,
        // since what was asked for is already so.
        EXPECT_EQ(r.pide.que, RIG_NADA) << l.linea;
    }
    // Just after a channel was asked for, that channel is the one it is on.
    radio.estado.canalPedido = true;
    // The panel's frequency stays at 1043 here, as it would before the receiver's next report.
    radio.estado.canal = 9;
    EXPECT_EQ(Responder("E 9", radio.estado).texto, "RPRT 0\n");
    // The comparison goes by channel: 98.0 MHz is channel 9, the one asked for, even though the
    // panel still shows 104.3 MHz.
    EXPECT_EQ(Responder("F 98000000", radio.estado).texto, "RPRT 0\n");
    // Channel 5 is now the change, although it is the one the old frequency belongs to.
    EXPECT_EQ(Responder("E 5", radio.estado).texto, "RPRT -22\n");
    radio.estado.canalPedido = false;
    radio.estado.canal = 5;
    EXPECT_EQ(Responder("f", radio.estado).texto, "104300000\n");
    // Leaving is no change to the radio, so a read-only client may still ask for its connection to
    // be closed.
    EXPECT_EQ(Responder("q", radio.estado).pide.que, RIG_CERRAR);
}

// The rig's information ends with the checksum of all before it.
TEST(Protocol, TheRigInformation) {
    Radio radio;
    const std::string info = Responder("\\get_rig_info", radio.estado).texto;
    EXPECT_EQ(info.rfind("VFO=VFOA Freq=104300000 Mode=WFM Width=230000 RX=1 TX=0\n"
                         "Split=0 SatMode=0\n",
                         0),
              0u)
        << info;
    const size_t crc = info.find("CRC=0x");
    // Fatal because npos + 14 wraps round to 13, and the next check would then compare the wrong
    // part of the text.
    ASSERT_NE(crc, std::string::npos) << info;
    // The six characters of "CRC=0x" and eight digits make 14. After them come just the two
    // newlines, so this fixes the width of the checksum and that nothing follows it.
    EXPECT_EQ(info.substr(crc + 14), "\n\n") << info;
    radio.estado.falta = RIG_FALTA_FRECUENCIA;
    // With the frequency missing the answer is the error alone, with no part of the block before
    // it.
    EXPECT_EQ(Responder("\\get_rig_info", radio.estado).texto, "RPRT -6\n");
}

// A line longer than the protocol's is cut, never overrun; a small buffer
// gets as much of the answer as it holds, ended.
TEST(Protocol, LongLinesAndSmallBuffers) {
    Radio radio;
    // Four times the longest line the protocol takes, all digits after the command, so the cut
    // falls inside the number.
    const std::string larga = "F " + std::string(RIG_LINEA_MAX * 4, '9');
    const Respuesta r = Responder(larga, radio.estado);
    // The digits that are left must not be taken for a frequency that has a channel.
    EXPECT_EQ(r.pide.que, RIG_NADA);
    // Just the start of the error is compared, so the test holds whichever code the cut number
    // ends in.
    EXPECT_EQ(r.texto.rfind("RPRT -", 0), 0u) << r.texto;
    // Room for five characters and the closing zero, far less than the state block needs.
    char poco[6];
    PeticionRig p;
    // The count is what was put in the buffer, not the length the full answer would have had, so a
    // caller can send that many bytes as they are.
    EXPECT_EQ(ResponderRig("\\dump_state", &radio.estado, poco, sizeof poco, &p), 5u);
    // The first five characters of the block, cut in the middle of a line. Comparing it as a C
    // string also needs the closing zero in the sixth byte.
    EXPECT_STREQ(poco, "1\n2\n0");
}

} // namespace
