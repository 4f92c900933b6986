// The search for the receiver over the first eleven port names, with the
// test playing the receiver (or several ports) on pseudo-terminals.
#include "enlace.h"
#include "link_util.h"
#include "port.h"
#include "ts_pty.h"
#include "ts_tempdir.h"
#include "ts_wait.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A receiver that waits for the program's handshake, noting when each part
// of it arrived, then answers with the given pieces, each after its delay.
// It runs on its own thread while the search runs on the test's; it only
// records, and the test asserts once both are done.
struct Receptor {
    struct Pieza {
        int espera_ms;
        std::string bytes;
    };

    Receptor(ts::Pty& p, std::vector<Pieza> r) : pty(p), respuesta(std::move(r)) {}
    ~Receptor() { Esperar(); }
    Receptor(const Receptor&) = delete;
    Receptor& operator=(const Receptor&) = delete;

    ts::Pty& pty;
    std::vector<Pieza> respuesta;

    std::string saludo;      // what arrived as "\n\n"
    std::string orden;       // what arrived as "RADIO1=\n"
    int64_t llegoSaludo = 0; // when, ts::now_ms()
    int64_t llegoOrden = 0;
    bool completo = false; // the whole handshake arrived
    std::string error;
    std::thread hilo;

    void Empezar() {
        hilo = std::thread([this] {
            if (!ts::pty_read_until(pty, "\n\n", 8000, &saludo))
                return;
            llegoSaludo = ts::now_ms();
            if (!ts::pty_read_until(pty, "RADIO1=\n", 2000, &orden))
                return;
            llegoOrden = ts::now_ms();
            completo = true;
            for (const Pieza& p : respuesta) {
                ts::sleep_ms(p.espera_ms);
                if (!ts::pty_write(pty, p.bytes, 3000)) {
                    error = pty.error;
                    return;
                }
            }
        });
    }
    void Esperar() {
        if (hilo.joinable())
            hilo.join();
    }
};

class Busqueda : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok()) << dir.error;
        IniEnlace();
    }
    void TearDown() override { IniEnlace(); }

    // Runs SearchPort with stdout captured; returns its result.
    int Buscar(std::string* salida, void (*probando)(const char*) = nullptr) {
        enlace::Captura cap;
        if (!cap.ok()) {
            ADD_FAILURE() << "cannot capture stdout";
            return -100;
        }
        inicio = ts::now_ms();
        int r = SearchPort(nullptr, probando);
        fin = ts::now_ms();
        *salida = cap.take();
        return r;
    }

    ts::TempDir dir;
    enlace::DirPuertos env{dir.path};
    int64_t inicio = 0;
    int64_t fin = 0;
};

// Every port tried, in order, for the window to show.
std::vector<std::string> probados;

void Probando(const char* puerto) {
    probados.emplace_back(puerto);
}

TEST_F(Busqueda, TellsEachPortBeforeItIsTried) {
    ts::Pty radio;
    ASSERT_TRUE(ts::pty_open(radio, dir.path, 3)) << radio.error;
    Receptor rx{radio, {{0, "OK\n"}}};
    rx.Empezar();
    probados.clear();
    std::string out;
    EXPECT_EQ(Buscar(&out, Probando), 2);
    rx.Esperar();
    const std::vector<std::string> esperados = {myport[0], myport[1], myport[2]};
    EXPECT_EQ(probados, esperados);
}

TEST_F(Busqueda, FindsTheReceiverOnCom3PassingAMissingAndABusyPort) {
    // com1 has no link at all; com2 is held by another program.
    ts::Pty ocupado;
    ASSERT_TRUE(ts::pty_open(ocupado, dir.path, 2)) << ocupado.error;
    ts::PortLock otro;
    ASSERT_TRUE(ts::port_lock(otro, ocupado.link_path)) << otro.error;
    ts::Pty radio;
    ASSERT_TRUE(ts::pty_open(radio, dir.path, 3)) << radio.error;

    Receptor rx{radio, {{0, "OK\n"}}};
    rx.Empezar();
    std::string out;
    int r = Buscar(&out);
    rx.Esperar();

    EXPECT_EQ(r, 2);
    EXPECT_STREQ(MODEMDEVICE, myport[2]);
    EXPECT_EQ(out, "Search serial\nYES-- com3 \nRadio found at com3\n");
    EXPECT_EQ(hSerial, PUERTO_NINGUNO);
    EXPECT_FALSE(ts::port_is_locked(radio.link_path)) << "com3 was left open";

    // The handshake, byte for byte, and nothing after it.
    ASSERT_TRUE(rx.completo) << "the receiver got \"" << enlace::Mostrar(rx.saludo) << "\"";
    EXPECT_EQ(rx.saludo, "\n\n");
    EXPECT_EQ(rx.orden, "RADIO1=\n");
    EXPECT_EQ(rx.error, "");
    EXPECT_EQ(ts::pty_read_for(radio, 0), "");
    // The busy port was never written to.
    EXPECT_EQ(ts::pty_read_for(ocupado, 0), "");

    // The waits of the handshake, as lower bounds with a little slack for
    // the clock; the search starts on com3 at once, so com3's open is about
    // when the search began. The upper bound only tells a handshake on com1
    // or com2 (seconds more) from none.
    EXPECT_GE(rx.llegoSaludo - inicio, 990);
    EXPECT_GE(rx.llegoOrden - rx.llegoSaludo, 90);
    EXPECT_LT(rx.llegoSaludo - inicio, 3000) << "com1 or com2 cost a handshake";
}

// A device's name may hold any byte; in the messages its control characters
// are escaped, so that a line feed in it cannot start a forged line.
TEST_F(Busqueda, NamesShowTheirControlCharactersEscaped) {
    ts::Pty radio;
    ASSERT_TRUE(ts::pty_open(radio, dir.path, 1)) << radio.error;
    const std::string raro = dir.path + "/ra\ndio\x1b";
    ASSERT_EQ(symlink(radio.slave_path.c_str(), raro.c_str()), 0);
    const std::string visto = dir.path + "/ra\\ndio\\x1b";

    UsarDispositivo(raro.c_str());
    Receptor rx{radio, {{0, "OK\n"}}};
    rx.Empezar();
    std::string out;
    EXPECT_EQ(Buscar(&out), 0);
    rx.Esperar();
    EXPECT_EQ(out, "Search serial\nYES-- " + visto + " \nRadio found at " + visto + "\n");

    const std::string ido = dir.path + "/gone\nkelvane: forged";
    UsarDispositivo(ido.c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(Buscar(&out), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kelvane: " + dir.path + "/gone\\nkelvane: forged: No such file or directory\n");
}

// Which line the search takes for the answer: the first one starting with
// "OK". Every case ends with an answer, so that none costs the full search,
// and VARI tells which line was taken.
struct CasoRespuesta {
    const char* nombre;
    std::vector<Receptor::Pieza> respuesta;
    const char* tomada;
};

// The case's name stands for it in test names.
void PrintTo(const CasoRespuesta& c, std::ostream* os) {
    *os << c.nombre;
}

class Respuestas : public Busqueda, public ::testing::WithParamInterface<CasoRespuesta> {};

TEST_P(Respuestas, FirstLineStartingWithOkIsTheAnswer) {
    const CasoRespuesta& c = GetParam();
    ts::Pty radio;
    ASSERT_TRUE(ts::pty_open(radio, dir.path, 1)) << radio.error;
    canal = -77;
    frecuencia = -777;

    Receptor rx{radio, c.respuesta};
    rx.Empezar();
    std::string out;
    int r = Buscar(&out);
    rx.Esperar();

    EXPECT_EQ(r, 0);
    EXPECT_EQ(out, "Search serial\nYES-- com1 \nRadio found at com1\n");
    EXPECT_EQ(enlace::Mostrar(VARI), enlace::Mostrar(c.tomada));
    EXPECT_EQ(rx.saludo, "\n\n");
    EXPECT_EQ(rx.orden, "RADIO1=\n");
    EXPECT_EQ(rx.error, "");
    // The search does not parse what it reads.
    EXPECT_EQ(canal, -77);
    EXPECT_EQ(frecuencia, -777);
    EXPECT_EQ(hSerial, PUERTO_NINGUNO);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Respuestas,
    ::testing::Values(
        CasoRespuesta{"Ok", {{0, "OK\n"}}, "OK"}, CasoRespuesta{"OkCrLf", {{0, "OK\r\n"}}, "OK"},
        CasoRespuesta{"OkayCounts", {{0, "OKAY\n"}}, "OKAY"},
        CasoRespuesta{"LowerCaseDoesNot", {{0, "ok\nOK second\n"}}, "OK second"},
        CasoRespuesta{"LeadingBlankDoesNot", {{0, " OK\nOK second\n"}}, "OK second"},
        CasoRespuesta{"HalvesOnTwoLinesDoNot", {{0, "O\nK\nOK second\n"}}, "OK second"},
        CasoRespuesta{
            "LinesBeforeDiscarded", {{0, "Canal=5\nFrecuencia=875\nhello\n\nOK\n"}}, "OK"},
        CasoRespuesta{"OkInsideAnOverLongLineDoesNot",
                      {{0, std::string(1500, 'x') + "OK\nOK second\n"}},
                      "OK second"},
        CasoRespuesta{"AnswerSplitAcrossPolls", {{0, "O"}, {450, "K late\n"}}, "OK late"}));

TEST_F(Busqueda, NothingThereLeavesTheLastNameAndNoPort) {
    // A receiver on com12 would answer at once, but the search stops at com11.
    ts::Pty doce;
    ASSERT_TRUE(ts::pty_open(doce, dir.path, 12)) << doce.error;
    ASSERT_TRUE(ts::pty_write(doce, "OK\n")) << doce.error;

    std::string out;
    int r = Buscar(&out);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(out, "Search serial\nRadio no found \n");
    EXPECT_STREQ(MODEMDEVICE, myport[10]);
    EXPECT_STREQ(MODEMDEVICE, "\\\\.\\COM11");
    EXPECT_EQ(hSerial, PUERTO_NINGUNO);
    EXPECT_EQ(ts::pty_read_for(doce, 0), "") << "com12 was opened";
}

// A device named with --port is the whole port table: a receiver on com1
// of KELVANE_PORT_DIR, answering at once, is never opened.
TEST_F(Busqueda, ANamedDeviceIsSearchedAloneAndReopenedByTheReinitialisation) {
    ts::Pty cebo;
    ASSERT_TRUE(ts::pty_open(cebo, dir.path, 1)) << cebo.error;
    ASSERT_TRUE(ts::pty_write(cebo, "OK\n")) << cebo.error;
    ts::Pty radio;
    ASSERT_TRUE(ts::pty_open(radio)) << radio.error; // in no port folder
    const std::string dev = radio.slave_path;
    UsarDispositivo(dev.c_str());

    Receptor rx{radio, {{0, "OK\n"}}};
    rx.Empezar();
    std::string out;
    int r = Buscar(&out);
    rx.Esperar();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(puertosBuscados[r], dev);
    EXPECT_EQ(out, "Search serial\nYES-- " + dev + " \nRadio found at " + dev + "\n");
    EXPECT_TRUE(rx.completo);
    EXPECT_FALSE(ts::port_is_locked(dev));

    // The re-initialisation opens the first name of the table: the device.
    enlace::Captura cap;
    ASSERT_TRUE(cap.ok());
    EV_Init();
    EXPECT_EQ(cap.take(), "YES-- " + dev + " \n");
    EXPECT_EQ(portok, 1);
    EXPECT_EQ(std::string(MODEMDEVICE), dev);
    EXPECT_TRUE(ts::port_is_locked(dev));
    CloseRs232();
    EXPECT_EQ(ts::pty_read_for(cebo, 0), "") << "com1 was opened";
    EXPECT_FALSE(ts::port_is_locked(cebo.link_path));
}

// The one slow case: a port that opens but never answers gets the whole
// handshake and all ten polls, then the search goes on and gives up.
TEST_F(Busqueda, SilentPortGetsTheHandshakeAndAllPolls) {
    ts::Pty mudo;
    ASSERT_TRUE(ts::pty_open(mudo, dir.path, 1)) << mudo.error;
    Receptor rx{mudo, {}};
    rx.Empezar();
    std::string out;
    int r = Buscar(&out);
    rx.Esperar();

    EXPECT_EQ(r, -1);
    EXPECT_EQ(out, "Search serial\nYES-- com1 \nRadio no found \n");
    EXPECT_STREQ(MODEMDEVICE, myport[10]);
    EXPECT_EQ(hSerial, PUERTO_NINGUNO);
    EXPECT_FALSE(ts::port_is_locked(mudo.link_path)) << "com1 was left open";
    ASSERT_TRUE(rx.completo);
    EXPECT_EQ(rx.saludo, "\n\n");
    EXPECT_EQ(rx.orden, "RADIO1=\n");
    EXPECT_EQ(ts::pty_read_for(mudo, 0), "");
    // 1000 + 100 + 100 ms of handshake and ten polls of 200 ms each at least.
    EXPECT_GE(fin - inicio, 3190);
}

} // namespace
