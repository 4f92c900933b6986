// The serial layer against pseudo-terminals: opening (exclusive, raw
// 9600 8N1), reading and writing every byte, and the ways it fails.
#include "enlace.h"
#include "link_util.h"
#include "port.h"
#include "ts_opens.h"
#include "ts_pty.h"
#include "ts_tempdir.h"
#include "ts_wait.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

class Puerto : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok()) << dir.error;
        IniEnlace();
    }
    void TearDown() override { IniEnlace(); }

    ts::TempDir dir;
    enlace::DirPuertos env{dir.path};
};

// Puts a terminal in the state a login shell leaves it in, and more, so that
// whatever raw settings read back afterwards were set by the open.
void Cocinar(int fd) {
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0) << strerror(errno);
    t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    t.c_oflag |= OPOST;
    t.c_iflag |= ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP;
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    t.c_cflag |= CS7 | PARENB | CSTOPB;
    ASSERT_EQ(cfsetispeed(&t, B38400), 0);
    ASSERT_EQ(cfsetospeed(&t, B38400), 0);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0) << strerror(errno);
    termios vuelta{};
    ASSERT_EQ(tcgetattr(fd, &vuelta), 0) << strerror(errno);
    ASSERT_NE(vuelta.c_lflag & ICANON, 0u) << "the pty did not keep the cooked settings";
    ASSERT_EQ(cfgetispeed(&vuelta), static_cast<speed_t>(B38400));
}

// Opens myport[i] the way the search does; out gets what the open printed.
int Abrir(int i, std::string& out) {
    MODEMDEVICE = myport[i];
    enlace::Captura cap;
    if (!cap.ok()) {
        out = "(standard output could not be captured)";
        return -2;
    }
    const int r = IniRs232();
    out = cap.take();
    return r;
}

std::string TodosLosBytes() {
    std::string s;
    for (int i = 0; i < 256; i++)
        s.push_back(static_cast<char>(i));
    return s;
}

TEST_F(Puerto, NamesMapToLowerCaseLinksInThePortDir) {
    const std::vector<std::string> nombres = {
        "com1", "com2", "com3", "com4",         "com5",         "com6",
        "com7", "com8", "com9", "\\\\.\\COM10", "\\\\.\\COM11", "\\\\.\\COM12"};
    for (int i = 0; i < NPUERTOS; i++) {
        EXPECT_EQ(myport[i], nombres[static_cast<size_t>(i)]) << "myport[" << i << "]";
        char ruta[512];
        RutaPuerto(myport[i], ruta, sizeof ruta);
        EXPECT_EQ(std::string(ruta), dir.file("com" + std::to_string(i + 1))) << myport[i];
    }
    char ruta[512];
    RutaPuerto("COM3", ruta, sizeof ruta);
    EXPECT_EQ(std::string(ruta), dir.file("com3"));
}

// With a device named, it is its own port name and nothing else has a
// device, KELVANE_PORT_DIR or not.
TEST_F(Puerto, ANamedDeviceIsTheOnlyDevice) {
    const std::string dev = "/dev/serial/by-id/usb-Some_Receiver_0001-if00-port0";
    NombrarDispositivo(dev.c_str());
    struct Caso {
        std::string nombre;
        std::string ruta;
    };
    const std::vector<Caso> casos = {
        {dev, dev}, {"com1", ""}, {"\\\\.\\COM11", ""}, {"/dev/ttyUSB0", ""}, {"", ""}};
    for (const Caso& c : casos) {
        char ruta[512] = "x";
        RutaPuerto(c.nombre.c_str(), ruta, sizeof ruta);
        EXPECT_EQ(std::string(ruta), c.ruta) << c.nombre;
    }
    // A path longer than the buffer is no path, not a cut one.
    char corta[16] = "x";
    RutaPuerto(dev.c_str(), corta, sizeof corta);
    EXPECT_STREQ(corta, "");
}

TEST_F(Puerto, MissingPortFailsSilently) {
    std::string out;
    int r = Abrir(0, out);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(hSerial, PUERTO_NINGUNO);
    EXPECT_EQ(errnoApertura, ENOENT);
}

TEST_F(Puerto, PortHeldByAnotherOpenIsRefusedSilently) {
    ts::Pty radio;
    ASSERT_TRUE(ts::pty_open(radio, dir.path, 1)) << radio.error;
    ts::PortLock otro;
    ASSERT_TRUE(ts::port_lock(otro, radio.link_path)) << otro.error;

    std::string out;
    int r = Abrir(0, out);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(hSerial, PUERTO_NINGUNO);
    EXPECT_EQ(errnoApertura, EWOULDBLOCK);
    EXPECT_EQ(ts::pty_read_for(radio, 0), "");
}

TEST_F(Puerto, OpenIsExclusiveRaw9600EightNOne) {
    ts::Pty radio;
    ASSERT_TRUE(ts::pty_open(radio, dir.path, 1)) << radio.error;
    Cocinar(radio.slave);

    std::string out;
    int r = Abrir(0, out);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(out, "YES-- com1 \n");
    ASSERT_NE(hSerial, PUERTO_NINGUNO);

    // Another program's open now finds the port taken by its lock. The
    // line's own exclusive flag stays off: it would outlive a program that
    // is killed while another holds the line open, and shut out the next.
    EXPECT_TRUE(ts::port_is_locked(radio.link_path));
    int excl = -1;
    ASSERT_EQ(ioctl(radio.slave, TIOCGEXCL, &excl), 0) << strerror(errno);
    EXPECT_EQ(excl, 0);

    termios t{};
    ASSERT_EQ(tcgetattr(hSerial, &t), 0) << strerror(errno);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));

    EXPECT_EQ(CloseRs232(), 0);
    EXPECT_EQ(hSerial, PUERTO_NINGUNO);
    EXPECT_FALSE(ts::port_is_locked(radio.link_path));
}

// Another program left the line with flow control on, RTS/CTS and
// XON/XOFF: every write would wait for a CTS the receiver never gives. The
// open turns it off, and the close gives the line back as it was found. A
// pseudo-terminal's two ends share their settings, so the test's end shows
// the line's.
TEST_F(Puerto, FlowControlIsOffWhileOpenAndTheLineIsGivenBack) {
    ts::Pty radio;
    ASSERT_TRUE(ts::pty_open(radio, dir.path, 1)) << radio.error;
    Cocinar(radio.slave);
    termios puesto{};
    ASSERT_EQ(tcgetattr(radio.slave, &puesto), 0) << strerror(errno);
    puesto.c_cflag |= CRTSCTS;
    puesto.c_iflag |= IXON | IXOFF | IXANY;
    ASSERT_EQ(tcsetattr(radio.slave, TCSANOW, &puesto), 0) << strerror(errno);
    termios antes{};
    ASSERT_EQ(tcgetattr(radio.master, &antes), 0) << strerror(errno);
    ASSERT_NE(antes.c_cflag & CRTSCTS, 0u) << "the pty's ends do not share their settings";
    ASSERT_EQ(antes.c_iflag & (IXON | IXOFF | IXANY), static_cast<tcflag_t>(IXON | IXOFF | IXANY));

    std::string out;
    ASSERT_EQ(Abrir(0, out), 0) << out;
    termios abierto{};
    ASSERT_EQ(tcgetattr(radio.master, &abierto), 0) << strerror(errno);
    EXPECT_EQ(abierto.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(abierto.c_iflag & (IXON | IXOFF | IXANY), 0u);
    EXPECT_EQ(cfgetospeed(&abierto), static_cast<speed_t>(B9600));

    // The mute written right before the close still arrives whole.
    {
        enlace::Captura cap;
        ASSERT_TRUE(cap.ok());
        EXPECT_EQ(Silenciar(), ESCRITO_OK);
        EXPECT_EQ(cap.take(), "");
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(CloseRs232(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    termios despues{};
    ASSERT_EQ(tcgetattr(radio.master, &despues), 0) << strerror(errno);
    EXPECT_EQ(despues.c_iflag, antes.c_iflag);
    EXPECT_EQ(despues.c_oflag, antes.c_oflag);
    EXPECT_EQ(despues.c_cflag, antes.c_cflag);
    EXPECT_EQ(despues.c_lflag, antes.c_lflag);
    for (int i = 0; i < NCCS; i++)
        EXPECT_EQ(despues.c_cc[i], antes.c_cc[i]) << "c_cc[" << i << "]";
    EXPECT_EQ(cfgetispeed(&despues), cfgetispeed(&antes));
    EXPECT_EQ(cfgetospeed(&despues), cfgetospeed(&antes));
    std::string oido;
    EXPECT_TRUE(ts::pty_read_until(radio, "volume=0\n", 2000, &oido)) << enlace::Mostrar(oido);
    EXPECT_EQ(oido, "volume=0\n");
}

// A line that has gone has no settings to give back: its close says
// nothing, and a line opened again on the name is set as at start.
TEST_F(Puerto, ALostLineIsClosedWithoutAWord) {
    ts::Pty radio;
    ASSERT_TRUE(ts::pty_open(radio, dir.path, 1)) << radio.error;
    std::string out;
    ASSERT_EQ(Abrir(0, out), 0) << out;
    ts::pty_hangup(radio);
    testing::internal::CaptureStderr();
    EXPECT_EQ(CloseRs232(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(hSerial, PUERTO_NINGUNO);
}

// The way out on a line whose receiver stopped reading: what the port held
// is dropped, and the mute goes behind only what had already reached the
// far end (a pseudo-terminal's own input buffer, at most 4096 bytes), not
// behind the whole queue.
TEST_F(Puerto, TheWayOutDropsWhatTheLineHeldAndTheMuteGoes) {
    ts::Pty radio;
    ASSERT_TRUE(ts::pty_open(radio, dir.path, 1)) << radio.error;
    std::string out;
    ASSERT_EQ(Abrir(0, out), 0) << out;
    int r = ESCRITO_OK;
    size_t lineas = 0;
    {
        enlace::Captura cap;
        ASSERT_TRUE(cap.ok());
        for (; lineas < 200000 && r == ESCRITO_OK; lineas++)
            r = CanalA(7);
        cap.take();
    }
    ASSERT_EQ(r, ESCRITO_TARDE);
    ASSERT_GT(lineas * 9, 8192u) << "the line filled too soon to tell";
    VaciarSalida();
    EXPECT_EQ(SalidaPendiente(), 0);
    {
        enlace::Captura cap;
        ASSERT_TRUE(cap.ok());
        EXPECT_EQ(Silenciar(), ESCRITO_OK);
        EXPECT_EQ(cap.take(), "");
    }
    std::string oido;
    ASSERT_TRUE(ts::pty_read_until(radio, "volume=0\n", 5000, &oido))
        << oido.size() << " bytes, none of them the mute";
    EXPECT_LE(oido.size(), 4096u + 9u);
    EXPECT_EQ(ts::pty_read_for(radio, 100), "");
    // No line is cut: the old ones end where the mute begins.
    EXPECT_EQ(oido.size() % 9, 0u) << enlace::Mostrar(oido.substr(oido.size() - 30));
}

TEST_F(Puerto, LongNamesOpenTheirLinks) {
    for (int i : {9, 10, 11}) {
        ts::Pty radio;
        ASSERT_TRUE(ts::pty_open(radio, dir.path, i + 1)) << radio.error;
        std::string out;
        int r = Abrir(i, out);
        EXPECT_EQ(r, 0) << myport[i];
        EXPECT_EQ(out, std::string("YES-- ") + myport[i] + " \n");
        EXPECT_TRUE(ts::port_is_locked(radio.link_path)) << myport[i];
        CloseRs232();
    }
}

TEST_F(Puerto, EveryBytePassesUnchangedBothWays) {
    ts::Pty radio;
    ASSERT_TRUE(ts::pty_open(radio, dir.path, 1)) << radio.error;
    Cocinar(radio.slave);
    MODEMDEVICE = myport[0];
    {
        enlace::Captura cap;
        ASSERT_EQ(IniRs232(), 0);
    }
    const std::string todos = TodosLosBytes();

    // Receiver to program, one read of all of them ...
    ASSERT_TRUE(ts::pty_write(radio, todos)) << radio.error;
    std::string leido(256, '\0');
    ASSERT_EQ(ReadSerie(hSerial, &leido[0], 256), LEIDO_OK);
    EXPECT_EQ(enlace::Mostrar(leido), enlace::Mostrar(todos));

    // ... and byte by byte, the way the line assembly reads.
    ASSERT_TRUE(ts::pty_write(radio, todos)) << radio.error;
    std::string uno;
    for (int i = 0; i < 256; i++) {
        char b = 0;
        ASSERT_EQ(ReadSerie(hSerial, &b, 1), LEIDO_OK) << "byte " << i;
        uno.push_back(b);
    }
    EXPECT_EQ(enlace::Mostrar(uno), enlace::Mostrar(todos));
    char b = 0;
    EXPECT_EQ(ReadSerie(hSerial, &b, 1), LEIDO_NADA);

    // Program to receiver.
    enlace::Captura cap;
    ASSERT_TRUE(cap.ok());
    EXPECT_EQ(WriteSerie(hSerial, todos.data(), 256), ESCRITO_OK);
    std::string out = cap.take();
    EXPECT_EQ(out, "");
    std::string llegado;
    ts::wait_until(
        [&] {
            llegado += ts::pty_read_for(radio, 20);
            return llegado.size() >= todos.size();
        },
        2000, 0);
    EXPECT_EQ(enlace::Mostrar(llegado), enlace::Mostrar(todos));
}

TEST_F(Puerto, ReadWithNothingComingSaysSoQuietly) {
    ts::Pty radio;
    ASSERT_TRUE(ts::pty_open(radio, dir.path, 1)) << radio.error;
    MODEMDEVICE = myport[0];
    {
        enlace::Captura cap;
        ASSERT_EQ(IniRs232(), 0);
    }
    enlace::Captura cap;
    ASSERT_TRUE(cap.ok());
    char b = 'z';
    int r = ReadSerie(hSerial, &b, 1);
    std::string out = cap.take();
    EXPECT_EQ(r, LEIDO_NADA);
    EXPECT_EQ(out, "");
}

// What opens but is no serial line (a file, a FIFO, a file without
// permissions that root opens all the same) takes no settings: it is closed
// again, the reason is kept for the message, and nothing is written to it.
TEST_F(Puerto, WhatIsNoSerialLineIsClosedAndNeverWritten) {
    struct Caso {
        const char* que;
        bool (*hacer)(const std::string& ruta);
        bool soloRoot; // others cannot open it at all
    };
    const Caso casos[] = {
        {"a regular file", [](const std::string& r) { return ts::write_file(r, "text\n"); }, false},
        {"a FIFO", [](const std::string& r) { return mkfifo(r.c_str(), 0600) == 0; }, false},
        {"a file without permissions",
         [](const std::string& r) { return ts::write_file(r, "") && chmod(r.c_str(), 0) == 0; },
         true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        if (c.soloRoot && geteuid() != 0)
            continue;
        const std::string ruta = dir.file("com1");
        unlink(ruta.c_str());
        ASSERT_TRUE(c.hacer(ruta));
        struct stat antes = {};
        ASSERT_EQ(stat(ruta.c_str(), &antes), 0);
        // A reader at a FIFO's other end would get whatever is written.
        const int lector =
            S_ISFIFO(antes.st_mode) ? open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        ASSERT_TRUE(lector >= 0 || !S_ISFIFO(antes.st_mode)) << strerror(errno);

        std::string out;
        EXPECT_EQ(Abrir(0, out), -1);
        EXPECT_EQ(hSerial, PUERTO_NINGUNO);
        EXPECT_EQ(errnoApertura, ENOTTY);
        {
            enlace::Captura cap;
            ASSERT_TRUE(cap.ok());
            PrintSerial("volume+\n");
            out += cap.take();
        }
        EXPECT_EQ(out, "Error get Status!!\nError mandado Bytes 0   \n");

        if (lector >= 0) {
            char b = 0;
            EXPECT_LE(read(lector, &b, 1), 0) << "the FIFO got a byte";
            close(lector);
        }
        struct stat despues = {};
        ASSERT_EQ(stat(ruta.c_str(), &despues), 0);
        EXPECT_EQ(despues.st_size, antes.st_size);
        EXPECT_EQ(despues.st_mtim.tv_sec, antes.st_mtim.tv_sec);
        EXPECT_EQ(despues.st_mtim.tv_nsec, antes.st_mtim.tv_nsec);
        unlink(ruta.c_str());
    }
}

TEST_F(Puerto, NoPortWritesAndReadsReportTheirError) {
    CloseRs232();
    struct Caso {
        const char* que;
        int (*llamada)();
        int resultado;
        const char* salida;
    };
    const Caso casos[] = {
        {"WriteSerie", [] { return WriteSerie(hSerial, "ab", 2); }, ESCRITO_ERROR,
         "Error mandado Bytes 0   \n"},
        {"PrintSerial", [] { return PrintSerial("volume=0\n"); }, ESCRITO_ERROR,
         "Error mandado Bytes 0   \n"},
        {"ReadSerie",
         [] {
             char b = 0;
             return ReadSerie(hSerial, &b, 1);
         },
         LEIDO_ERROR, "Error leyendo Bytes 0 \n"},
    };
    for (const Caso& c : casos) {
        enlace::Captura cap;
        ASSERT_TRUE(cap.ok());
        int r = c.llamada();
        std::string out = cap.take();
        EXPECT_EQ(r, c.resultado) << c.que;
        EXPECT_EQ(out, c.salida) << c.que;
    }
}

TEST_F(Puerto, HangupIsReportedOnEveryStatusReadAndPortokStays) {
    ts::Pty radio;
    ASSERT_TRUE(ts::pty_open(radio, dir.path, 1)) << radio.error;
    {
        enlace::Captura cap;
        ASSERT_TRUE(cap.ok());
        EV_Init();
        EXPECT_EQ(cap.take(), "YES-- com1 \n");
    }
    ASSERT_EQ(portok, 1);

    // The master and the test's own slave go, as when the adapter is pulled.
    ts::pty_hangup(radio);
    for (int i = 0; i < 3; i++) {
        enlace::Captura cap;
        ASSERT_TRUE(cap.ok());
        LecturaEstado(nullptr);
        std::string out = cap.take();
        EXPECT_EQ(out, "Error leyendo Bytes 0 \n") << "read " << i;
        EXPECT_EQ(portok, 1);
    }
}

// The tick's reopen, called the way the tick calls it, until it printed
// what ends the wait or timeout_ms passed. Returns everything it printed.
std::string ReabrirHasta(const std::string& fin, int timeout_ms) {
    enlace::Captura cap;
    if (!cap.ok())
        return "(no capture)";
    const int64_t hasta = ts::now_ms() + timeout_ms;
    while (ts::now_ms() < hasta) {
        Reabrir();
        fflush(stdout);
        std::string hasta_ahora;
        if (ts::read_file("/proc/self/fd/1", &hasta_ahora) &&
            hasta_ahora.find(fin) != std::string::npos)
            break;
        ts::sleep_ms(10);
    }
    return cap.take();
}

TEST_F(Puerto, LostLineIsOpenedAgainUnderItsNameOnceItIsBack) {
    ts::Pty radio;
    ts::Pty decoy;
    ASSERT_TRUE(ts::pty_open(radio, dir.path, 1)) << radio.error;
    ASSERT_TRUE(ts::pty_open(decoy, dir.path, 2)) << decoy.error;
    ts::OpenWatch opens;
    ASSERT_TRUE(ts::open_watch_start(opens, decoy.link_path)) << opens.error;
    {
        enlace::Captura cap;
        ASSERT_TRUE(cap.ok());
        EV_Init();
        ASSERT_EQ(cap.take(), "YES-- com1 \n");
    }
    ContadorI = 3; // a line begun on the old line
    ts::pty_hangup(radio);
    {
        enlace::Captura cap;
        ASSERT_TRUE(cap.ok());
        LecturaEstado(nullptr);
        EXPECT_EQ(cap.take(), "Error leyendo Bytes 0 \n");
    }
    const int64_t perdida = ts::now_ms();
    EXPECT_EQ(hSerial, PUERTO_NINGUNO) << "a lost line is let go at once";
    EXPECT_EQ(LineaPerdida, LINEA_PERDIDA);
    EXPECT_EQ(portok, 1) << "the link stays up while the line is away";

    // Plugged back at once: still a second before the first try.
    ASSERT_TRUE(ts::pty_open(radio, dir.path, 1)) << radio.error;
    const std::string dicho = ReabrirHasta("YES-- com1 \n", 3000);
    const int64_t espera = ts::now_ms() - perdida;
    EXPECT_EQ(dicho, "YES-- com1 \n");
    EXPECT_GE(espera, REABRIR_MS - 50);
    EXPECT_EQ(LineaPerdida, 0);
    EXPECT_EQ(portok, 1);

    // The new line is set up as at start and carries both ways.
    termios t{};
    ASSERT_EQ(tcgetattr(radio.slave, &t), 0);
    EXPECT_EQ(cfgetispeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_lflag & ICANON, 0u);
    PrintSerial("volume+\n");
    std::string oido;
    EXPECT_TRUE(ts::pty_read_until(radio, "volume+\n", 2000, &oido)) << enlace::Mostrar(oido);
    ASSERT_TRUE(ts::pty_write(radio, "Canal=9\r\n"));
    ASSERT_TRUE(ts::wait_until(
        [&] {
            LecturaEstado(nullptr);
            return canal == 9;
        },
        2000))
        << "canal " << canal;
    EXPECT_EQ(ts::open_watch_count(opens), 0) << "com2 was opened";
    // And the watch does see an open.
    ts::PortLock mine;
    ASSERT_TRUE(ts::port_lock(mine, decoy.link_path)) << mine.error;
    EXPECT_EQ(ts::open_watch_count(opens), 1) << opens.error;
}

TEST_F(Puerto, AwayLineIsTriedOnceASecondAtMost) {
    // A plain file behind the name opens and then fails on its settings, so
    // every try says so.
    ASSERT_TRUE(ts::write_file(dir.file("com1"), ""));
    MODEMDEVICE = myport[0];
    portok = 1;
    PerderLinea();
    const std::string dicho = ReabrirHasta("(never)", 3500);
    size_t tries = 0;
    for (size_t at = dicho.find("Error get Status!!\n"); at != std::string::npos;
         at = dicho.find("Error get Status!!\n", at + 1))
        ++tries;
    EXPECT_GE(tries, 2u) << dicho;
    EXPECT_LE(tries, 4u) << dicho;
    EXPECT_EQ(hSerial, PUERTO_NINGUNO) << "a failed try leaves nothing open";
    EXPECT_EQ(LineaPerdida, LINEA_PERDIDA);
}

// A device that was missing at start is waited for only when the user named
// it; without that the program stays on No_radio, as it always has.
TEST_F(Puerto, MissingDeviceIsWaitedForOnlyWhenNamed) {
    for (int nombrado : {0, 1}) {
        SCOPED_TRACE(nombrado ? "named" : "not named");
        IniEnlace();
        EsperarPuerto = static_cast<uint8_t>(nombrado);
        MODEMDEVICE = myport[0];
        {
            enlace::Captura cap;
            ASSERT_TRUE(cap.ok());
            portok = IniRs232() == 0 ? 1 : 0;
            EXPECT_EQ(cap.take(), "");
        }
        ASSERT_EQ(portok, 0);
        Reabrir(); // the wait begins
        ts::Pty radio;
        ASSERT_TRUE(ts::pty_open(radio, dir.path, 1)) << radio.error;
        const std::string dicho = ReabrirHasta("YES-- com1 \n", 2500);
        EXPECT_EQ(dicho, nombrado ? "YES-- com1 \n" : "");
        EXPECT_EQ(portok, nombrado);
        EXPECT_EQ(hSerial != PUERTO_NINGUNO, nombrado == 1);
    }
}

} // namespace
