// The demo receiver behind the port layer: its line's pace, its status
// every two seconds, its log, and that no device is opened while it is on.
// Most cases run it on a clock of the test's, where a wait only moves the
// clock on, so every time is exact; the search runs on the real one.
#include "demo.h"
#include "enlace.h"
#include "link_util.h"
#include "port.h"
#include "ts_pty.h"
#include "ts_tempdir.h"

#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

uint32_t falso = 0;    // the test's clock, in milliseconds
uint32_t esperado = 0; // how long the port layer waited on it

uint32_t FalsoAhora() {
    return falso;
}

void FalsoEsperar(int ms) {
    falso += static_cast<uint32_t>(ms);
    esperado += static_cast<uint32_t>(ms);
}

class Demo : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok()) << dir.error;
        unsetenv("KELVANE_DEMO_LOG");
        RelojDemo(FalsoAhora, FalsoEsperar);
        IniEnlace();
    }
    void TearDown() override {
        IniEnlace();
        RelojDemo(nullptr, nullptr);
        unsetenv("KELVANE_DEMO_LOG");
    }

    // Starts the demo with the clock at start and opens its port.
    void Abrir(uint32_t start = 1000) {
        falso = start;
        UsarDemo();
        enlace::Captura cap;
        ASSERT_TRUE(cap.ok());
        const int r = IniRs232();
        const std::string out = cap.take();
        ASSERT_EQ(r, 0);
        ASSERT_EQ(out, "YES-- demo \n");
        ASSERT_EQ(hSerial, static_cast<Puerto>(PUERTO_DEMO));
    }

    // One ReadSerie: the byte, or "" when none came, and how long it waited.
    std::string Leer(uint32_t* espera) {
        esperado = 0;
        char b = 0;
        const int r = ReadSerie(hSerial, &b, 1);
        *espera = esperado;
        return r == LEIDO_OK ? std::string(1, b) : std::string();
    }

    // Every byte up to the first read that finds none.
    std::string LeerTodo() {
        std::string s;
        uint32_t espera = 0;
        for (std::string b = Leer(&espera); !b.empty(); b = Leer(&espera))
            s += b;
        return s;
    }

    ts::TempDir dir{"kelvane-demo"};
};

// Each byte is ten bits at 9600 baud: "RADIO1=\n" is through after 8.33 ms,
// and the answer's four bytes come 1.04 ms apart after it. The clock of the
// test counts whole milliseconds, as the program's does; the wrap of a
// 32-bit millisecond clock changes nothing.
TEST_F(Demo, HandshakeIsAnsweredAtTheLinesPace) {
    for (const uint32_t start : {1000u, 0xFFFFFFF0u}) {
        SCOPED_TRACE("clock at " + std::to_string(start));
        Abrir(start);
        esperado = 0;
        PrintSerial("RADIO1=\n");
        EXPECT_EQ(esperado, 9u) << "the write returns once its last byte is through";
        const struct {
            const char* byte;
            uint32_t espera; // ms the read waited for it
        } answer[] = {{"O", 1}, {"K", 1}, {"\r", 1}, {"\n", 1}};
        for (const auto& a : answer) {
            uint32_t espera = 0;
            EXPECT_EQ(enlace::Mostrar(Leer(&espera)), enlace::Mostrar(a.byte));
            EXPECT_EQ(espera, a.espera);
        }
        // Nothing more is due before the status at 2 s: the read waits its
        // whole time-out, 52 ms, as a port's does.
        uint32_t espera = 0;
        EXPECT_EQ(Leer(&espera), "");
        EXPECT_EQ(espera, 52u);
        EXPECT_EQ(static_cast<uint32_t>(falso - start), 9u + 4u + 52u);
        IniEnlace();
    }
}

TEST_F(Demo, StatusComesEveryTwoSecondsUnasked) {
    Abrir();
    for (int k = 1; k <= 3; k++) {
        SCOPED_TRACE("status " + std::to_string(k));
        // A read that starts 10 ms before the status waits for its first
        // byte, 1.04 ms after the status is sent, and no longer.
        falso = 1000 + 2000 * static_cast<uint32_t>(k) - 10;
        uint32_t espera = 0;
        EXPECT_EQ(Leer(&espera), "C");
        EXPECT_EQ(espera, 12u);
        EXPECT_EQ(enlace::Mostrar("C" + LeerTodo()),
                  enlace::Mostrar("Canal=5\r\nFrecuencia=1043\r\n"));
    }
}

// The demo receiver is the simulator's: each command gets its status pair
// at once, and what it makes of the command is the simulator's too.
TEST_F(Demo, CommandsAreObeyedAndConfirmed) {
    Abrir();
    const struct {
        const char* command;
        const char* status;
    } steps[] = {
        {"ncanal=6\n", "Canal=6\r\nFrecuencia=1061\r\n"},
        {"buscar+\n", "Canal=7\r\nFrecuencia=1072\r\n"},
        {"buscar-\n", "Canal=6\r\nFrecuencia=1061\r\n"},
        {"ncanal=300\n", "Canal=210\r\nFrecuencia=1085\r\n"},
        {"volume+\n", "Canal=210\r\nFrecuencia=1085\r\n"},
        {"volume=0\n", "Canal=210\r\nFrecuencia=1085\r\n"},
        {"nonsense\n", ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(enlace::Mostrar(step.command));
        PrintSerial(step.command);
        EXPECT_EQ(enlace::Mostrar(LeerTodo()), enlace::Mostrar(step.status));
    }
}

// The log, for tests and bug reports, in the simulator's words and form,
// timed on the receiver's clock.
TEST_F(Demo, LogTellsWhatTheReceiverHeardAndSent) {
    const std::string log = dir.file("demo.log");
    ASSERT_EQ(setenv("KELVANE_DEMO_LOG", log.c_str(), 1), 0);
    Abrir();
    PrintSerial("RADIO1=\n");
    LeerTodo();
    falso += 100;
    PrintSerial("volume=0\n");
    CloseRs232();
    std::string got;
    ASSERT_TRUE(ts::read_file(log, &got));
    EXPECT_EQ(got, "[    0.000] state channel=5 freq=1043 volume=8\n"
                   "[    0.000] port opened\n"
                   "[    0.008] <- RADIO1=\n"
                   "[    0.008] -> OK\n"
                   "[    0.174] <- volume=0\n"
                   "[    0.174] state channel=5 freq=1043 volume=0\n"
                   "[    0.174] -> Canal=5\n"
                   "[    0.174] -> Frecuencia=1043\n"
                   "[    0.175] port closed\n");
}

TEST_F(Demo, LogThatCannotBeWrittenIsToldAndTheDemoRuns) {
    const std::string log = dir.file("no/such/folder/demo.log");
    ASSERT_EQ(setenv("KELVANE_DEMO_LOG", log.c_str(), 1), 0);
    testing::internal::CaptureStderr();
    Abrir();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "kelvane: KELVANE_DEMO_LOG: cannot write " + log + ": No such file or directory\n");
    PrintSerial("RADIO1=\n");
    EXPECT_EQ(enlace::Mostrar(LeerTodo()), enlace::Mostrar("OK\r\n"));
}

// A log that could hold the program (a FIFO nobody reads, a device) is no
// log: one line, at once, and the demo runs on.
TEST_F(Demo, LogThatIsNoFileNorTerminalIsToldAndTheDemoRuns) {
    const std::string fifo = dir.file("demo.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& log : {fifo, std::string("/dev/null")}) {
        SCOPED_TRACE(log);
        ASSERT_EQ(setenv("KELVANE_DEMO_LOG", log.c_str(), 1), 0);
        testing::internal::CaptureStderr();
        Abrir();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "kelvane: KELVANE_DEMO_LOG: " + log +
                           " is neither a regular file nor a terminal; no log\n");
        PrintSerial("RADIO1=\n");
        EXPECT_EQ(enlace::Mostrar(LeerTodo()), enlace::Mostrar("OK\r\n"));
        CloseRs232();
    }
}

// What arrives while the port is closed is lost, as on a real line, and so
// is what the program had not read when it closed the port.
TEST_F(Demo, WhatComesWhileClosedIsLost) {
    Abrir();
    PrintSerial("ncanal=6\n");
    CloseRs232();
    EXPECT_EQ(hSerial, static_cast<Puerto>(PUERTO_NINGUNO));
    falso += 5000; // two status pairs go by
    MODEMDEVICE = NOMBRE_DEMO;
    enlace::Captura cap;
    ASSERT_EQ(IniRs232(), 0);
    cap.take();
    uint32_t espera = 0;
    EXPECT_EQ(Leer(&espera), "");
    // The receiver kept its state meanwhile.
    falso += 1000;
    EXPECT_EQ(enlace::Mostrar(LeerTodo()), enlace::Mostrar("Canal=6\r\nFrecuencia=1061\r\n"));
}

// A program that never reads does not make the receiver queue without end:
// its status waits while a backlog is there, as the simulator's does.
TEST_F(Demo, UnreadStatusStopsAtTheBacklog) {
    Abrir();
    falso += 3600u * 1000u;
    const std::string all = LeerTodo();
    const std::string pair = "Canal=5\r\nFrecuencia=1043\r\n";
    EXPECT_GE(all.size(), 1024u);
    EXPECT_LT(all.size(), 1024u + pair.size());
}

TEST_F(Demo, ClosedPortFailsAsAnyOther) {
    falso = 1000;
    UsarDemo();
    enlace::Captura cap;
    ASSERT_TRUE(cap.ok());
    PrintSerial("volume=0\n");
    char b = 0;
    EXPECT_EQ(ReadSerie(hSerial, &b, 1), LEIDO_ERROR);
    EXPECT_EQ(cap.take(), "Error mandado Bytes 0   \nError leyendo Bytes 0 \n");
}

// --demo after --port and KELVANE_PORT_DIR: the search finds the demo
// receiver under its name, and neither the named device nor the port folder
// hears a byte; no other name opens.
TEST_F(Demo, SearchFindsTheDemoAndOpensNoDevice) {
    RelojDemo(nullptr, nullptr);
    enlace::DirPuertos env(dir.path);
    ts::Pty folder;
    ASSERT_TRUE(ts::pty_open(folder, dir.path, 1)) << folder.error;
    ts::Pty named;
    ASSERT_TRUE(ts::pty_open(named)) << named.error;
    UsarDispositivo(named.slave_path.c_str());
    UsarDemo();
    enlace::Captura cap;
    ASSERT_TRUE(cap.ok());
    const int found = SearchPort();
    MODEMDEVICE = myport[0];
    const int other = IniRs232();
    const std::string out = cap.take();
    EXPECT_EQ(found, 0);
    EXPECT_EQ(out, "Search serial\nYES-- demo \nRadio found at demo\n");
    EXPECT_EQ(other, -1);
    EXPECT_EQ(hSerial, static_cast<Puerto>(PUERTO_NINGUNO));
    EXPECT_EQ(ts::pty_read_for(folder, 100), "");
    EXPECT_EQ(ts::pty_read_for(named, 0), "");
}

} // namespace
