// The loop: timers run in the order of their times, file events before the
// timers of the same pass, sources and timers let go inside callbacks, and
// a wait that a signal's pipe wakes.
#include "bucle.h"
#include "ts_wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The loop's clock in most tests: it moves only when the test moves it.
uint32_t relojFalso = 0;
uint32_t RelojFalso() {
    return relojFalso;
}

// What ran, in order.
std::vector<std::string> corridos;

struct Marca {
    const char* nombre;
    int otra; // what the timer returns
};

int Anotar(void* datos) {
    const Marca* m = static_cast<const Marca*>(datos);
    corridos.push_back(m->nombre);
    return m->otra;
}

struct Tubo {
    int leer = -1;
    int escribir = -1;
    Tubo() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            leer = fds[0];
            escribir = fds[1];
        }
    }
    ~Tubo() {
        if (leer >= 0)
            close(leer);
        if (escribir >= 0)
            close(escribir);
    }
    void Llenar() const { ASSERT_EQ(write(escribir, "x", 1), 1); }
};

class Bucles : public ::testing::Test {
  protected:
    void SetUp() override {
        relojFalso = 1000;
        corridos.clear();
        IniBucle(&b, RelojFalso);
    }
    Bucle b;
};

TEST_F(Bucles, TimersRunInTheOrderOfTheirTimes) {
    Marca treinta{"30", BUCLE_NO_MAS}, diez{"10", BUCLE_NO_MAS}, veinte{"20", BUCLE_NO_MAS};
    ASSERT_GT(BucleTemporizador(&b, 30, Anotar, &treinta), 0);
    ASSERT_GT(BucleTemporizador(&b, 10, Anotar, &diez), 0);
    ASSERT_GT(BucleTemporizador(&b, 20, Anotar, &veinte), 0);
    EXPECT_EQ(BucleProximo(&b), 10);
    relojFalso += 15;
    EXPECT_EQ(BuclePaso(&b, 0), 1);
    relojFalso += 100;
    EXPECT_EQ(BuclePaso(&b, 0), 2);
    EXPECT_EQ(corridos, (std::vector<std::string>{"10", "20", "30"}));
    EXPECT_EQ(BucleProximo(&b), -1);
}

// Times on either side of the clock's wrap keep their order.
TEST_F(Bucles, TimersKeepTheirOrderAcrossTheClocksWrap) {
    relojFalso = 0xFFFFFFF0u;
    Marca antes{"before", BUCLE_NO_MAS}, despues{"after", BUCLE_NO_MAS};
    ASSERT_GT(BucleTemporizador(&b, 40, Anotar, &despues), 0);
    ASSERT_GT(BucleTemporizador(&b, 5, Anotar, &antes), 0);
    relojFalso += 50;
    EXPECT_EQ(BuclePaso(&b, 0), 2);
    EXPECT_EQ(corridos, (std::vector<std::string>{"before", "after"}));
}

// A timer that asks to run again does so that much later; one that asks
// to run again at once waits for the next pass.
TEST_F(Bucles, ATimerRunsAgainWhenItAsks) {
    Marca cada{"every", 50}, ya{"now", 0};
    ASSERT_GT(BucleTemporizador(&b, 50, Anotar, &cada), 0);
    ASSERT_GT(BucleTemporizador(&b, 0, Anotar, &ya), 0);
    EXPECT_EQ(BuclePaso(&b, 0), 1);
    EXPECT_EQ(BuclePaso(&b, 0), 1);
    relojFalso += 50;
    EXPECT_EQ(BuclePaso(&b, 0), 2);
    relojFalso += 49;
    EXPECT_EQ(BucleProximo(&b), 0); // "now" again
    EXPECT_EQ(corridos, (std::vector<std::string>{"now", "now", "now", "every"}));
}

struct Leido {
    int fd;
    int veces = 0;
    int listo = 0;
    Bucle* b = nullptr;
    bool olvidar = false;
    Fuente otra = FUENTE_NINGUNA; // forgotten by this callback
    int cancelar = 0;             // the timer this callback cancels
};

void AlLeer(void* datos, int listo) {
    Leido* l = static_cast<Leido*>(datos);
    l->veces++;
    l->listo = listo;
    char c[16];
    while (read(l->fd, c, sizeof c) > 0) {
    }
    corridos.push_back("file " + std::to_string(l->fd));
    if (l->olvidar) {
        BucleOlvidar(l->b, l->fd);
        close(l->fd);
    }
    if (l->otra != FUENTE_NINGUNA)
        BucleOlvidar(l->b, l->otra);
    if (l->cancelar != 0)
        BucleCancelar(l->b, l->cancelar);
}

TEST_F(Bucles, AFileEventAndATimerDueTogetherBothRunFileFirst) {
    Tubo t;
    Leido l{t.leer};
    ASSERT_EQ(BucleVigilar(&b, t.leer, FUENTE_DESCRIPTOR, BUCLE_LEER, AlLeer, &l), 0);
    Marca m{"timer", BUCLE_NO_MAS};
    ASSERT_GT(BucleTemporizador(&b, 10, Anotar, &m), 0);
    t.Llenar();
    relojFalso += 10;
    EXPECT_EQ(BuclePaso(&b, 1000), 2);
    EXPECT_EQ(corridos, (std::vector<std::string>{"file " + std::to_string(t.leer), "timer"}));
    EXPECT_EQ(l.listo, BUCLE_LEER);
}

// A due timer makes the wait none, whatever maxMs says; the real clock
// tells how long the pass took.
TEST_F(Bucles, ADueTimerMakesTheWaitNone) {
    Tubo t;
    Leido l{t.leer};
    ASSERT_EQ(BucleVigilar(&b, t.leer, FUENTE_DESCRIPTOR, BUCLE_LEER, AlLeer, &l), 0);
    Marca m{"timer", BUCLE_NO_MAS};
    ASSERT_GT(BucleTemporizador(&b, 0, Anotar, &m), 0);
    const int64_t inicio = ts::now_ms();
    EXPECT_EQ(BuclePaso(&b, 60000), 1);
    EXPECT_LT(ts::now_ms() - inicio, 30000);
    EXPECT_EQ(l.veces, 0);
}

TEST_F(Bucles, ASourceClosedInsideItsOwnCallbackIsForgotten) {
    Tubo uno, dos;
    Leido a{uno.leer};
    a.b = &b;
    a.olvidar = true;
    Leido c{dos.leer};
    ASSERT_EQ(BucleVigilar(&b, uno.leer, FUENTE_DESCRIPTOR, BUCLE_LEER, AlLeer, &a), 0);
    ASSERT_EQ(BucleVigilar(&b, dos.leer, FUENTE_DESCRIPTOR, BUCLE_LEER, AlLeer, &c), 0);
    uno.Llenar();
    dos.Llenar();
    EXPECT_EQ(BuclePaso(&b, 1000), 2);
    uno.leer = -1; // closed by the callback
    EXPECT_EQ(b.nFuentes, 1);
    dos.Llenar();
    EXPECT_EQ(BuclePaso(&b, 1000), 1);
    EXPECT_EQ(a.veces, 1);
    EXPECT_EQ(c.veces, 2);
}

// A source forgotten by a callback before its own turn, in the same pass,
// is not called: its descriptor may be closed already.
TEST_F(Bucles, ASourceForgottenByAnotherCallbackIsNotCalled) {
    Tubo uno, dos;
    Leido a{uno.leer};
    a.b = &b;
    a.otra = dos.leer;
    Leido c{dos.leer};
    ASSERT_EQ(BucleVigilar(&b, uno.leer, FUENTE_DESCRIPTOR, BUCLE_LEER, AlLeer, &a), 0);
    ASSERT_EQ(BucleVigilar(&b, dos.leer, FUENTE_DESCRIPTOR, BUCLE_LEER, AlLeer, &c), 0);
    uno.Llenar();
    dos.Llenar();
    EXPECT_EQ(BuclePaso(&b, 1000), 1);
    EXPECT_EQ(a.veces, 1);
    EXPECT_EQ(c.veces, 0);
}

struct Cancela {
    Bucle* b;
    int otro;
};

int CancelarOtro(void* datos) {
    Cancela* c = static_cast<Cancela*>(datos);
    corridos.push_back("cancels");
    BucleCancelar(c->b, c->otro);
    return BUCLE_NO_MAS;
}

TEST_F(Bucles, ATimerCancelledInsideAnothersDoesNotRun) {
    Marca m{"cancelled", BUCLE_NO_MAS};
    Cancela c{&b, 0};
    ASSERT_GT(BucleTemporizador(&b, 5, CancelarOtro, &c), 0);
    c.otro = BucleTemporizador(&b, 6, Anotar, &m);
    ASSERT_GT(c.otro, 0);
    relojFalso += 10;
    EXPECT_EQ(BuclePaso(&b, 0), 1);
    EXPECT_EQ(corridos, (std::vector<std::string>{"cancels"}));
    EXPECT_EQ(BucleProximo(&b), -1);
    BucleCancelar(&b, c.otro); // one gone already: nothing
    BucleCancelar(&b, 12345);
}

int CancelarseYOtro(void* datos) {
    Cancela* c = static_cast<Cancela*>(datos);
    corridos.push_back("itself");
    BucleCancelar(c->b, c->otro);
    // Its place is free now, and a new timer may take it.
    static Marca nuevo{"new", BUCLE_NO_MAS};
    c->otro = BucleTemporizador(c->b, 20, Anotar, &nuevo);
    return 5; // asks again, but it was cancelled
}

// A timer cancelled in its own callback, whose place a new timer takes
// there, leaves the new one alone.
TEST_F(Bucles, ATimerCancelledInsideItsOwnCallbackStaysCancelled) {
    Cancela c{&b, 0};
    c.otro = BucleTemporizador(&b, 5, CancelarseYOtro, &c);
    ASSERT_GT(c.otro, 0);
    relojFalso += 5;
    EXPECT_EQ(BuclePaso(&b, 0), 1);
    EXPECT_EQ(BucleProximo(&b), 20);
    relojFalso += 20;
    EXPECT_EQ(BuclePaso(&b, 0), 1);
    EXPECT_EQ(corridos, (std::vector<std::string>{"itself", "new"}));
}

// What a source waits for can change; 0 keeps it without waiting on it.
TEST_F(Bucles, ASourceWaitsForWhatItsMaskSays) {
    Tubo t;
    Leido l{t.escribir};
    ASSERT_EQ(BucleVigilar(&b, t.escribir, FUENTE_DESCRIPTOR, 0, AlLeer, &l), 0);
    EXPECT_EQ(BuclePaso(&b, 0), 0);
    BucleCambiar(&b, t.escribir, BUCLE_ESCRIBIR);
    EXPECT_EQ(BuclePaso(&b, 1000), 1);
    EXPECT_EQ(l.listo, BUCLE_ESCRIBIR);
}

// A pipe whose writer has gone reads as ready: the reader then learns of
// the end.
TEST_F(Bucles, AHangupIsToldAsReadable) {
    Tubo t;
    Leido l{t.leer};
    ASSERT_EQ(BucleVigilar(&b, t.leer, FUENTE_DESCRIPTOR, BUCLE_LEER, AlLeer, &l), 0);
    close(t.escribir);
    t.escribir = -1;
    EXPECT_EQ(BuclePaso(&b, 10000), 1);
    EXPECT_EQ(l.listo, BUCLE_LEER);
}

int Algo(void*) {
    return 1;
}

TEST_F(Bucles, SomethingReadyBeforeTheWaitMakesItNone) {
    b.antesDeEsperar = Algo;
    const int64_t inicio = ts::now_ms();
    EXPECT_EQ(BuclePaso(&b, 60000), 0);
    EXPECT_LT(ts::now_ms() - inicio, 30000);
}

TEST_F(Bucles, AFullLoopSaysSo) {
    std::vector<int> fds;
    for (int i = 0; i < BUCLE_FUENTES; i++)
        EXPECT_EQ(BucleVigilar(&b, 1000 + i, FUENTE_DESCRIPTOR, 0, AlLeer, nullptr), 0);
    EXPECT_EQ(BucleVigilar(&b, 5000, FUENTE_DESCRIPTOR, 0, AlLeer, nullptr), -1);
    // Watched again, the same source takes no new place.
    EXPECT_EQ(BucleVigilar(&b, 1000, FUENTE_DESCRIPTOR, BUCLE_LEER, AlLeer, nullptr), 0);
    Marca m{"m", BUCLE_NO_MAS};
    for (int i = 0; i < BUCLE_TIEMPOS; i++)
        EXPECT_GT(BucleTemporizador(&b, 100, Anotar, &m), 0);
    EXPECT_EQ(BucleTemporizador(&b, 100, Anotar, &m), -1);
}

// The signal's side of the program's self-pipe: the handler writes a byte,
// as the program's does.
int tuboSenal = -1;
void AlSenal(int) {
    const int e = errno;
    if (write(tuboSenal, "s", 1) < 0) {
    }
    errno = e;
}

uint32_t RelojReal() {
    return static_cast<uint32_t>(ts::now_ms());
}

// A signal during a long wait: the wait that it interrupts goes on, and
// the handler's byte ends it at once.
TEST(BucleSenal, ASignalDuringTheWaitWakesItThroughItsPipe) {
    Tubo t;
    tuboSenal = t.escribir;
    struct sigaction sa;
    struct sigaction antes;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = AlSenal;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &antes), 0);

    Bucle b;
    IniBucle(&b, RelojReal);
    corridos.clear();
    Leido l{t.leer};
    ASSERT_EQ(BucleVigilar(&b, t.leer, FUENTE_DESCRIPTOR, BUCLE_LEER, AlLeer, &l), 0);
    const pthread_t hilo = pthread_self();
    std::thread emisor([hilo] {
        ts::sleep_ms(100);
        pthread_kill(hilo, SIGUSR1);
    });
    const int64_t inicio = ts::now_ms();
    const int r = BuclePaso(&b, 60000);
    const int64_t tardado = ts::now_ms() - inicio;
    emisor.join();
    sigaction(SIGUSR1, &antes, nullptr);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(l.veces, 1);
    EXPECT_LT(tardado, 30000);
}

// A signal that writes nothing (another library's) does not end the wait
// early: the wait takes its whole time.
TEST(BucleSenal, AnInterruptedWaitGoesOnForItsTime) {
    struct sigaction sa;
    struct sigaction antes;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &antes), 0);
    Tubo t;
    Bucle b;
    IniBucle(&b, RelojReal);
    Leido l{t.leer};
    ASSERT_EQ(BucleVigilar(&b, t.leer, FUENTE_DESCRIPTOR, BUCLE_LEER, AlLeer, &l), 0);
    const pthread_t hilo = pthread_self();
    std::thread emisor([hilo] {
        ts::sleep_ms(20);
        pthread_kill(hilo, SIGUSR1);
    });
    const int64_t inicio = ts::now_ms();
    EXPECT_EQ(BuclePaso(&b, 300), 0);
    const int64_t tardado = ts::now_ms() - inicio;
    emisor.join();
    sigaction(SIGUSR1, &antes, nullptr);
    EXPECT_GE(tardado, 290);
}

// Without a connection to wait on, the window is looked at every 10 ms:
// a long wait ends far sooner.
TEST(BucleVentana, NoConnectionCapsTheWait) {
    Bucle b;
    IniBucle(&b, RelojReal);
    ASSERT_EQ(BucleVigilar(&b, FUENTE_NINGUNA, FUENTE_VENTANA, BUCLE_LEER, AlLeer, nullptr), 0);
    const int64_t inicio = ts::now_ms();
    EXPECT_EQ(BuclePaso(&b, 60000), 0);
    EXPECT_LT(ts::now_ms() - inicio, 30000);
}

} // namespace
