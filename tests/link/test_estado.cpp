// The status read of the tick over a pseudo-terminal: the receiver's bytes,
// in whatever pieces they come, through the line assembly into the parser.
#include "enlace.h"
#include "link_util.h"
#include "port.h"
#include "ts_pty.h"
#include "ts_tempdir.h"
#include "ts_wait.h"

#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t kCanal = -77; // values no line of these tables sends
constexpr int32_t kFrecuencia = -777;

class Estado : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok()) << dir.error;
        IniEnlace();
        ASSERT_TRUE(ts::pty_open(radio, dir.path, 1)) << radio.error;
        enlace::Captura cap;
        ASSERT_TRUE(cap.ok());
        EV_Init();
        ASSERT_EQ(cap.take(), "YES-- com1 \n");
        ASSERT_EQ(portok, 1);
        canal = kCanal;
        frecuencia = kFrecuencia;
    }
    void TearDown() override { IniEnlace(); }

    // Bytes waiting in the port, not yet taken by the program.
    int Pendientes() {
        int n = -1;
        if (ioctl(radio.slave, FIONREAD, &n) != 0)
            ADD_FAILURE() << "FIONREAD: " << strerror(errno);
        return n;
    }

    // Sends bytes as the receiver and waits until all of them wait in the
    // port, so that one status read sees them together.
    void Enviar(const std::string& bytes) {
        const int antes = Pendientes();
        ASSERT_TRUE(ts::pty_write(radio, bytes)) << radio.error;
        const int todos = antes + static_cast<int>(bytes.size());
        ASSERT_TRUE(ts::wait_until([&] { return Pendientes() >= todos; }, 2000))
            << Pendientes() << " of " << todos << " bytes arrived";
    }

    // One status read; it prints nothing while the line is fine.
    void Leer() {
        enlace::Captura cap;
        ASSERT_TRUE(cap.ok());
        LecturaEstado(nullptr);
        EXPECT_EQ(cap.take(), "");
    }

    ts::TempDir dir;
    enlace::DirPuertos env{dir.path};
    ts::Pty radio;
};

// What one status read is given and what the values are after it.
struct Paso {
    std::string bytes;
    int32_t canal;
    int32_t frecuencia;
};

struct Caso {
    const char* nombre;
    std::vector<Paso> pasos;
};

// The case's name stands for it in test names.
void PrintTo(const Caso& c, std::ostream* os) {
    *os << c.nombre;
}

class EstadoTabla : public Estado, public ::testing::WithParamInterface<Caso> {};

TEST_P(EstadoTabla, ValuesAfterEachRead) {
    const Caso& c = GetParam();
    for (size_t i = 0; i < c.pasos.size(); i++) {
        const Paso& p = c.pasos[i];
        SCOPED_TRACE("read " + std::to_string(i) + " of \"" + enlace::Mostrar(p.bytes) + "\"");
        Enviar(p.bytes);
        Leer();
        EXPECT_EQ(canal, p.canal);
        EXPECT_EQ(frecuencia, p.frecuencia);
        EXPECT_FLOAT_EQ(frecu, p.frecuencia == kFrecuencia ? 0.0f : p.frecuencia / 10.0f);
        EXPECT_EQ(Pendientes(), 0);
    }
}

std::string Xs(size_t n) {
    return std::string(n, 'x');
}

INSTANTIATE_TEST_SUITE_P(
    Streams, EstadoTabla,
    ::testing::Values(
        Caso{"OneLine", {{"Canal=7\n", 7, kFrecuencia}}},
        Caso{"CrLf", {{"Canal=12\r\n", 12, kFrecuencia}}},
        Caso{"Frequency", {{"Frecuencia=875\r\n", kCanal, 875}}},
        Caso{"LfCr",
             {{"Canal=7\n\r", 7, kFrecuencia},
              {"Frecuencia=875\n\r", 7, 875},
              {"Canal=8\n\r", 8, 875}}},
        // Parsed once, whole: the first half alone changes nothing.
        Caso{"LineSplitAcrossReads", {{"Canal=1", kCanal, kFrecuencia}, {"2\n", 12, kFrecuencia}}},
        Caso{"CrAndLfInDifferentReads",
             {{"Frecuencia=1079\r", kCanal, kFrecuencia}, {"\n", kCanal, 1079}}},
        Caso{"SeveralLinesAtOnce", {{"Canal=1\nFrecuencia=875\nCanal=3\r\n", 3, 875}}},
        Caso{"EmptyLines", {{"\n\n\r\nCanal=9\n\n\r\n", 9, kFrecuencia}}},
        Caso{"OtherLinesIgnored",
             {{"hello\nRADIO1=\nOK\ncanal=5\n Canal=6\n", kCanal, kFrecuencia}}},
        Caso{"NegativeValues", {{"Canal=-5\nFrecuencia=-999\n", -5, -999}}},
        Caso{"FiveDigitValues", {{"Canal=12345\nFrecuencia=10795\n", 1234, 1079}}},
        Caso{"EmptyValue", {{"Canal=\n", 0, kFrecuencia}}},
        // 100 bytes with the LF fit; 101 do not, and the next line is fine.
        Caso{"HundredByteLineKept", {{"Canal=55" + Xs(91) + "\n", 55, kFrecuencia}}},
        Caso{"HundredOneByteLineDropped",
             {{"Canal=56" + Xs(92) + "\nFrecuencia=900\n", kCanal, 900}}},
        Caso{"LongLineDroppedAcrossReads",
             {{"Canal=57" + Xs(300), kCanal, kFrecuencia},
              {Xs(300) + "Canal=58\n", kCanal, kFrecuencia},
              {"Canal=59\n", 59, kFrecuencia}}}));

// A receiver that never pauses: one read takes at most LECTURA_MAX bytes (or
// what LECTURA_MAX_MS lets it take, on a busy machine) and the rest waits in
// the port for the next read, nothing lost or mangled.
TEST_F(Estado, FloodIsTakenAcrossReadsWithNothingLost) {
    std::string flujo;
    for (int i = 0; i < 260; i++) {
        char linea[16];
        snprintf(linea, sizeof linea, "Canal=%03d\n", i); // 10 bytes each
        flujo += linea;
    }
    ASSERT_EQ(flujo.size(), 2600u);
    Enviar(flujo);

    int lecturas = 0;
    for (int antes = Pendientes(); antes > 0 && lecturas < 100; lecturas++) {
        Leer();
        const int ahora = Pendientes();
        EXPECT_GE(ahora, antes - LECTURA_MAX);
        // Bytes 0..1023 of an unhurried first read: lines 0..101 whole,
        // then "Cana" of line 102.
        if (lecturas == 0 && ahora == antes - LECTURA_MAX) {
            EXPECT_EQ(canal, 101);
            EXPECT_EQ(ContadorI, 4);
        }
        antes = ahora;
    }
    EXPECT_GE(lecturas, 3);
    EXPECT_EQ(canal, 259);
    EXPECT_EQ(Pendientes(), 0);
    EXPECT_EQ(ContadorI, 0);
}

// A read that stops at its bounds between the two lines of a pair: the next
// read pairs them still.
TEST_F(Estado, APairCutByTheReadsBoundsIsStillAPair) {
    const std::string par = "Canal=3\nFrecuencia=925\n";
    std::string relleno;
    while (relleno.size() + 10 <= static_cast<size_t>(LECTURA_MAX) - 8)
        relleno += "Otra=1234\n";
    relleno += std::string(static_cast<size_t>(LECTURA_MAX) - 8 - relleno.size() - 1, 'x') + "\n";
    ASSERT_EQ(relleno.size() + 8, static_cast<size_t>(LECTURA_MAX));
    Enviar(relleno + par);
    Leer();
    EXPECT_EQ(ParLeido, 0);
    ASSERT_TRUE(ts::wait_until(
        [&] {
            Leer();
            return Pendientes() == 0 && ContadorI == 0;
        },
        2000));
    EXPECT_EQ(ParLeido, 1);
    EXPECT_EQ(canal, 3);
    EXPECT_EQ(frecuencia, 925);
    EXPECT_EQ(frecuenciaCanal[3], 925);
}

// A receiver that sends a byte now and then, never quite long enough apart
// for a read to time out: one status read still ends soon, and what it took
// is kept for the next one. (Without a limit in time it would take 1024 x
// 30 ms.)
TEST_F(Estado, ADripDoesNotHoldTheReadLong) {
    std::atomic<bool> parar{false};
    std::thread goteo([&] {
        const std::string linea = "Canal=42\n";
        for (size_t i = 0; !parar; i++) {
            const char b = linea[i % linea.size()];
            if (write(radio.master, &b, 1) != 1)
                break;
            ts::sleep_ms(30);
        }
    });
    const int64_t antes = ts::now_ms();
    Leer();
    const int64_t tardo = ts::now_ms() - antes;
    // Lines keep coming across reads while it drips.
    EXPECT_TRUE(ts::wait_until(
        [&] {
            Leer();
            return canal == 42;
        },
        5000));
    parar = true;
    goteo.join();
    EXPECT_LT(tardo, 1000) << "one status read took " << tardo << " ms";
}

// The loop's read takes what has come, a line at a time if need be: a
// "Canal=" line and the "Frecuencia=" line after it pair, in one read or
// two; a frequency with no channel before it, or after another channel's
// line, pairs nothing more than its own.
struct Llegada {
    std::string bytes;
    int par; // LeerLlegado's answer
    int32_t canal;
    int32_t frecuencia;
};

void PrintTo(const Llegada& l, std::ostream* os) {
    *os << "\"" << l.bytes << "\"";
}

class Llegadas : public Estado, public ::testing::WithParamInterface<std::vector<Llegada>> {};

TEST_P(Llegadas, PairAsTheyCome) {
    int i = 0;
    for (const Llegada& l : GetParam()) {
        SCOPED_TRACE("read " + std::to_string(i++));
        Enviar(l.bytes);
        enlace::Captura cap;
        ASSERT_TRUE(cap.ok());
        EXPECT_EQ(LeerLlegado(nullptr), l.par);
        EXPECT_EQ(cap.take(), "");
        EXPECT_EQ(ParLeido, l.par);
        EXPECT_EQ(canal, l.canal);
        EXPECT_EQ(frecuencia, l.frecuencia);
    }
}

INSTANTIATE_TEST_SUITE_P(
    LeerLlegado, Llegadas,
    ::testing::Values(
        std::vector<Llegada>{{"Canal=3\r\nFrecuencia=925\r\n", 1, 3, 925}},
        std::vector<Llegada>{{"Canal=3\r\n", 0, 3, kFrecuencia}, {"Frecuencia=925\r\n", 1, 3, 925}},
        // Half a line is taken and waits for its rest, which no read waits for.
        std::vector<Llegada>{{"Canal=3\r\nFrecu", 0, 3, kFrecuencia}, {"encia=925\r\n", 1, 3, 925}},
        std::vector<Llegada>{{"Frecuencia=925\r\n", 0, kCanal, 925},
                             {"Canal=4\r\nCanal=5\r\n", 0, 5, 925},
                             {"Frecuencia=1043\r\n", 1, 5, 1043},
                             {"Frecuencia=881\r\n", 0, 5, 881}}));

TEST_F(Estado, TheLoopsReadPairsAChannelWithItsFrequency) {
    Enviar("Canal=7\r\n");
    EXPECT_EQ(LeerLlegado(nullptr), 0);
    EXPECT_EQ(frecuenciaCanal[7], -1);
    Enviar("Frecuencia=1072\r\n");
    EXPECT_EQ(LeerLlegado(nullptr), 1);
    EXPECT_EQ(frecuenciaCanal[7], 1072);
}

// A read error loses the line, as the status read's does; with no port
// open the read fails as before, and says so.
TEST_F(Estado, TheLoopsReadLosesAHungUpLine) {
    ts::pty_hangup(radio);
    enlace::Captura cap;
    ASSERT_TRUE(cap.ok());
    ASSERT_TRUE(ts::wait_until([&] { return LeerLlegado(nullptr) == -1; }, 2000));
    EXPECT_EQ(hSerial, PUERTO_NINGUNO);
    EXPECT_EQ(LineaPerdida, LINEA_PERDIDA);
    EXPECT_EQ(LeerLlegado(nullptr), -1);
    EXPECT_NE(cap.take().find("Error leyendo Bytes 0 \n"), std::string::npos);
}

} // namespace
