// The rigctld server on real loopback sockets, its link on a
// pseudo-terminal playing the receiver: raw clients send what Hamlib's
// rigctl does not (packets of several lines, lines in pieces, floods), and
// the receiver hears what the clients asked for.
#include "enlace.h"
#include "link_util.h"
#include "reloj.h"
#include "rigctld.h"
#include "ts_pty.h"
#include "ts_tempdir.h"
#include "ts_wait.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A server as the program sets one up before it opens it.
ServidorRig NuevoServidor() {
    ServidorRig s;
    IniServidorRig(&s);
    return s;
}

// Runs the rigctld server against real TCP clients while a pseudo-terminal stands in for the
// receiver. The fixture opens the link, teaches it two channel and frequency pairs, and opens the
// server on a free port. A test then sends command lines and calls ServirRig itself, mostly
// through Recibir, until the answers are in; what a client sent is looked at only during those
// calls. Commands are checked at both ends: the reply on the socket and the line heard at the
// pseudo-terminal. The last test opens no socket and only parses listening addresses.
static_assert(static_cast<int>(RIG_NCANALES) == static_cast<int>(NCANALES),
              "the protocol and the link agree on the channels");

// A port free on 127.0.0.1 right now.
int PuertoLibre() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which makes bind choose a free one; getsockname then reads the choice
    // back into the same struct.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        ADD_FAILURE() << "no free port: " << strerror(errno);
        return 0;
    }
    // The socket has to be closed before the number is handed out, or the server's own bind to it
    // would fail.
    close(fd);
    return ntohs(a.sin_port);
}

// A client socket to host:port, -1 when the connection is refused.
int Conectar(const char* host, int port, int familia = AF_INET, int recepcion = 0) {
    const int fd = socket(familia, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The buffer size is set before connect because TCP settles its window scaling during the
    // handshake.
    if (recepcion > 0 && setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &recepcion, sizeof recepcion) != 0)
        ADD_FAILURE() << "SO_RCVBUF: " << strerror(errno);
    int r;
    if (familia == AF_INET6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET6, host, &a.sin6_addr);
        r = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, host, &a.sin_addr);
        r = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (r != 0) {
        close(fd);
        return -1;
    }
    // Non-blocking only after connect, so that connect gives a final yes or no, while the recv
    // loop in Recibir can empty the socket and stop at EAGAIN. The kernel completes the handshake
    // from the listen queue, so no ServirRig call is needed for connect to return.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Counts the calls of the callback given to ServirRig. It lives outside the fixture and so
// outlasts each test, which is why SetUp sets it back to zero.
int vecesMostrado = 0;
void Mostrar() {
    vecesMostrado++;
}

class Servidor : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok()) << dir.error;
        IniEnlace();
        ASSERT_TRUE(ts::pty_open(radio, dir.path, 1)) << radio.error;
        {
            enlace::Captura cap;
            ASSERT_TRUE(cap.ok());
            EV_Init();
            ASSERT_EQ(cap.take(), "YES-- com1 \n");
        }
        ASSERT_EQ(portok, 1);
        // Channel 5 at 104.3 MHz, then channel 9 at 98.0 MHz, each pair in
        // one status read.
        Estado("Canal=5\r\nFrecuencia=1043\r\n");
        Estado("Canal=9\r\nFrecuencia=980\r\n");
        ASSERT_EQ(frecuenciaCanal[5], 1043);
        ASSERT_EQ(frecuenciaCanal[9], 980);
        puerto = PuertoLibre();
        donde = "127.0.0.1:" + std::to_string(puerto);
        avisos = open_memstream(&avisosTexto, &avisosN);
        ASSERT_NE(avisos, nullptr);
        // What an open keeps (the station list, the answers' options) is
        // the program's to set first.
        IniServidorRig(&s);
        ASSERT_EQ(AbrirServidorRig(&s, donde.c_str(), avisos), 1);
        vecesMostrado = 0;
    }
    void TearDown() override {
        for (int fd : clientes)
            close(fd);
        CerrarServidorRig(&s);
        if (avisos != nullptr)
            fclose(avisos);
        free(avisosTexto);
        IniEnlace();
    }

    // What the server has told so far.
    std::string Avisos() {
        // A memory stream brings avisosTexto and avisosN up to date only on a flush or close;
        // without this the string could be stale or its pointer still null.
        fflush(avisos);
        return std::string(avisosTexto, avisosN);
    }

    // The receiver's lines, all of them waiting in the port before one
    // status read takes them.
    void Estado(const std::string& bytes) {
        ASSERT_TRUE(ts::pty_write(radio, bytes)) << radio.error;
        // FIONREAD must show exactly the bytes just written, so the port has to be empty
        // beforehand. Reading earlier could take Canal without its Frecuencia, and the two would
        // no longer count as a pair.
        ASSERT_TRUE(ts::wait_until(
            [&] {
                int n = -1;
                return ioctl(radio.slave, FIONREAD, &n) == 0 && n == static_cast<int>(bytes.size());
            },
            3000));
        LecturaEstado(nullptr);
    }

    // Successful connections are remembered for TearDown to close; a refused one returns -1 and is
    // not stored. The family is fixed to IPv4, so the IPv6 test calls Conectar itself.
    int Cliente(const char* host = "127.0.0.1", int recepcion = 0) {
        const int fd = Conectar(host, puerto, AF_INET, recepcion);
        if (fd >= 0)
            clientes.push_back(fd);
        return fd;
    }

    // Serves until the client has received want whole (or has been closed,
    // or 5 s have passed) and returns what it received.
    std::string Recibir(int fd, size_t want, bool* cerrado = nullptr) {
        std::string got;
        bool fin = false;
        ts::wait_until(
            [&] {
                // The server is run from inside the wait, so one thread plays both sides: a pass
                // of the server, then everything the client can read.
                ServirRig(&s, 5, Mostrar);
                char buf[4096];
                for (;;) {
                    const ssize_t r = recv(fd, buf, sizeof buf, 0);
                    if (r > 0) {
                        got.append(buf, static_cast<size_t>(r));
                        continue;
                    }
                    // Zero is an orderly close. Errors other than EAGAIN and EINTR, such as a
                    // connection reset, count as closed too.
                    if (r == 0 || (errno != EAGAIN && errno != EINTR))
                        fin = true;
                    break;
                }
                // With want 0 this holds after the first round, so the server gets a single pass.
                // Bytes beyond want are kept in got, so a surplus answer fails the caller's
                // comparison.
                return fin || got.size() >= want;
            },
            5000, 0);
        if (cerrado != nullptr)
            *cerrado = fin;
        return got;
    }

    // Only the length of want is used here, to know when to stop waiting; the caller compares the
    // text. MSG_NOSIGNAL turns a write to a closed connection into a failed expectation instead of
    // a SIGPIPE that would end the test program.
    std::string Preguntar(int fd, const std::string& texto, const std::string& want) {
        EXPECT_EQ(send(fd, texto.data(), texto.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(texto.size()));
        return Recibir(fd, want.size());
    }

    // Whether the client's connection is closed by the server.
    bool Cerrado(int fd) {
        bool cerrado = false;
        // No answer can reach SIZE_MAX bytes, so the wait ends only when the connection closes or
        // the 5 s run out.
        Recibir(fd, SIZE_MAX, &cerrado);
        return cerrado;
    }

    ts::TempDir dir{"kelvane-rigctld"};
    enlace::DirPuertos puertos{dir.path};
    ts::Pty radio;
    ServidorRig s = NuevoServidor();
    FILE* avisos = nullptr;
    char* avisosTexto = nullptr;
    size_t avisosN = 0;
    int puerto = 0;
    std::string donde;
    std::vector<int> clientes;
};

TEST_F(Servidor, SeveralCommandsInOnePacketWithCrLf) {
    const int c = Cliente();
    ASSERT_GE(c, 0);
    // One answer per command, in order: f gives the frequency, e the channel despite its trailing
    // blank, the + form a block with the command's name and its own RPRT 0, and F a plain RPRT 0.
    const std::string want = "98000000\n9\nget_freq:\nFrequency: 98000000\nRPRT 0\nRPRT 0\n";
    EXPECT_EQ(Preguntar(c, "f\r\ne \r\n+\\get_freq\r\nF VFOA 104300000\r\n", want), want);
    std::string oido;
    // 104300000 Hz is 1043 in the link's unit, which SetUp paired with channel 5, so the receiver
    // is sent a channel and not a frequency.
    EXPECT_TRUE(ts::pty_read_until(radio, "ncanal=5\n", 3000, &oido)) << oido;
    EXPECT_EQ(oido, "ncanal=5\n");
    // The pseudo-terminal never answers with a status here, so canal moved when the command was
    // accepted.
    EXPECT_EQ(canal, 5);
    EXPECT_GE(vecesMostrado, 1);
}

// Only a channel and a frequency that came in one status read are a pair.
TEST_F(Servidor, AFrequencyIsKnownOnlyWithItsChannel) {
    Estado("Canal=12\r\n");
    Estado("Frecuencia=1000\r\n");
    EXPECT_EQ(frecuenciaCanal[12], -1);
    const int c = Cliente();
    ASSERT_GE(c, 0);
    EXPECT_EQ(Preguntar(c, "f\ne\nF 100000000\n", "100000000\n12\nRPRT -11\n"),
              "100000000\n12\nRPRT -11\n");
    Estado("Frecuencia=1000\r\nCanal=12\r\n");
    EXPECT_EQ(frecuenciaCanal[12], 1000);
    Estado("Canal=9\r\nFrecuencia=980\r\n");
    EXPECT_EQ(Preguntar(c, "F 100000000\n", "RPRT 0\n"), "RPRT 0\n");
    std::string oido;
    EXPECT_TRUE(ts::pty_read_until(radio, "ncanal=12\n", 3000, &oido)) << oido;
}

TEST_F(Servidor, ALineInPiecesIsOneLine) {
    const int c = Cliente();
    ASSERT_GE(c, 0);
    // An empty want gives the server one pass per piece, so each fragment is read on its own and
    // has to be kept until the line feed arrives.
    EXPECT_EQ(Preguntar(c, "\\get_", ""), "");
    EXPECT_EQ(Preguntar(c, "freq", ""), "");
    EXPECT_EQ(Preguntar(c, "\n", "98000000\n"), "98000000\n");
}

TEST_F(Servidor, TheActionsReachTheReceiver) {
    const int c = Cliente();
    ASSERT_GE(c, 0);
    struct Caso {
        const char* linea;
        const char* respuesta;
        const char* oido; // what the receiver hears
        int32_t canal;
    };
    // clang-format off
    const Caso casos[] = {
        /* linea            respuesta     oido              canal */
        { "E 17\n",         "RPRT 0\n",   "ncanal=17\n",    17  },
        { "G UP\n",         "RPRT 0\n",   "ncanal=18\n",    18  },
        { "G DOWN\n",       "RPRT 0\n",   "ncanal=17\n",    17  },
        { "E 0\n",          "RPRT 0\n",   "ncanal=0\n",     0   },
        { "G DOWN\n",       "RPRT 0\n",   "",               0   },
        { "E 210\n",        "RPRT 0\n",   "ncanal=210\n",   210 },
        { "G UP\n",         "RPRT 0\n",   "",               210 },
        { "E 210\n",        "RPRT 0\n",   "",               210 },
        { "F 98000000\n",   "RPRT 0\n",   "ncanal=9\n",     9   },
        { "F 98000000\n",   "RPRT 0\n",   "",               9   },
        { "U MUTE 1\n",     "RPRT 0\n",   "volume=0\n",     9   },
        { "L AF 0\n",       "RPRT 0\n",   "volume=0\n",     9   },
    };
    // clang-format on
    for (const Caso& k : casos) {
        EXPECT_EQ(Preguntar(c, k.linea, k.respuesta), k.respuesta) << k.linea;
        std::string oido;
        // A set to the channel the receiver is on sends nothing.
        if (k.oido[0] == '\0')
            oido = ts::pty_read_for(radio, 50);
        else
            EXPECT_TRUE(ts::pty_read_until(radio, k.oido, 3000, &oido)) << k.linea << oido;
        EXPECT_EQ(oido, k.oido) << k.linea;
        EXPECT_EQ(canal, k.canal) << k.linea;
    }
    // What is refused sends nothing: the next command's line comes alone.
    EXPECT_EQ(Preguntar(c, "F 88000000\nE 211\nE -1\nM FM\nE 3\n",
                        "RPRT -11\nRPRT -1\nRPRT -1\nRPRT -11\nRPRT 0\n"),
              "RPRT -11\nRPRT -1\nRPRT -1\nRPRT -11\nRPRT 0\n");
    std::string oido;
    EXPECT_TRUE(ts::pty_read_until(radio, "ncanal=3\n", 3000, &oido)) << oido;
    EXPECT_EQ(oido, "ncanal=3\n");
}

// Right after a set, the channel asked for and the frequency known for
// it, before the receiver reports them; its report then wins.
TEST_F(Servidor, RightAfterASetTheChannelAskedFor) {
    const int c = Cliente();
    ASSERT_GE(c, 0);
    int32_t lista[RIG_NCANALES];
    for (int32_t& f : lista)
        f = -1;
    lista[12] = 887;
    s.frecuenciaLista = lista;
    EXPECT_EQ(Preguntar(c, "E 12\nf\ne\n", "RPRT 0\n88700000\n12\n"), "RPRT 0\n88700000\n12\n");
    // 11 is known to nobody: the last report stands until the next.
    EXPECT_EQ(Preguntar(c, "G DOWN\nf\ne\n", "RPRT 0\n98000000\n11\n"), "RPRT 0\n98000000\n11\n");
    EXPECT_EQ(Preguntar(c, "F 104300000\nf\ne\n", "RPRT 0\n104300000\n5\n"),
              "RPRT 0\n104300000\n5\n");
    std::string oido;
    EXPECT_TRUE(ts::pty_read_until(radio, "ncanal=5\n", 3000, &oido)) << oido;
    Estado("Canal=6\r\nFrecuencia=1061\r\n");
    EXPECT_EQ(Preguntar(c, "f\ne\n", "106100000\n6\n"), "106100000\n6\n");
}

// Before the receiver's first report f and e have nothing to tell.
TEST_F(Servidor, BeforeTheFirstReportNothingIsTold) {
    Informado = 0;
    const int c = Cliente();
    ASSERT_GE(c, 0);
    EXPECT_EQ(Preguntar(c, "f\ne\n+f\n", "RPRT -6\nRPRT -6\nget_freq:\nRPRT -6\n"),
              "RPRT -6\nRPRT -6\nget_freq:\nRPRT -6\n");
}

// A command that could not be sent says so and changes nothing: with no
// port at all, after the line was lost, and on a write that fails.
TEST_F(Servidor, WhatCannotBeSentAnswersAnIoError) {
    const int c = Cliente();
    ASSERT_GE(c, 0);
    const char* const pedidos[] = {"E 12\n", "G UP\n", "F 104300000\n", "U MUTE 1\n", "L AF 0\n"};
    for (int forma = 0; forma < 3; forma++) {
        enlace::Captura cap; // the link's own lines
        ASSERT_TRUE(cap.ok());
        if (forma == 0) {
            CloseRs232();
        } else if (forma == 1) {
            CloseRs232();
            PerderLinea();
        } else {
            // An open port whose writes fail: a descriptor that is no line.
            LineaPerdida = 0;
            hSerial = open("/dev/null", O_RDONLY | O_CLOEXEC);
            ASSERT_GE(hSerial, 0);
        }
        for (const char* p : pedidos) {
            EXPECT_EQ(Preguntar(c, p, "RPRT -6\n"), "RPRT -6\n") << forma << " " << p;
            EXPECT_EQ(Preguntar(c, "e\n", "9\n"), "9\n") << forma << " " << p;
            EXPECT_EQ(Preguntar(c, "+E 3\n", "set_mem: 3\nRPRT -6\n"), "set_mem: 3\nRPRT -6\n");
        }
        EXPECT_EQ(vecesMostrado, 0);
        (void)cap.take();
    }
}

// A tracker sets the frequency it is on every second: the receiver
// unplugged under it, the set to the channel the receiver was on is no
// success, since nothing can tell that the receiver is still there.
TEST_F(Servidor, ASetToTheChannelOnWhileTheLineIsLostFails) {
    Estado("Canal=5\r\nFrecuencia=1043\r\n");
    const int c = Cliente();
    ASSERT_GE(c, 0);
    EXPECT_EQ(Preguntar(c, "E 5\nF 104300000\n", "RPRT 0\nRPRT 0\n"), "RPRT 0\nRPRT 0\n");
    enlace::Captura cap; // the link's own lines
    ASSERT_TRUE(cap.ok());
    ts::pty_hangup(radio);
    ASSERT_TRUE(ts::wait_until(
        [&] {
            LecturaEstado(nullptr);
            return LineaPerdida != 0;
        },
        ts::kAnswerMs));
    const char* const pedidos[] = {"E 5\n", "F 104300000\n", "+E 5\n"};
    const char* const respuestas[] = {"RPRT -6\n", "RPRT -6\n", "set_mem: 5\nRPRT -6\n"};
    for (size_t i = 0; i < sizeof pedidos / sizeof pedidos[0]; i++)
        EXPECT_EQ(Preguntar(c, pedidos[i], respuestas[i]), respuestas[i]) << pedidos[i];
    EXPECT_EQ(Preguntar(c, "f\ne\n", "104300000\n5\n"), "104300000\n5\n");
    EXPECT_EQ(vecesMostrado, 0);
    (void)cap.take();
}

// A client that reads its answers may send as much as it likes at once.
TEST_F(Servidor, PipelinedCommandsAreAllAnswered) {
    const struct {
        std::string linea;
        int veces;
    } casos[] = {{"f\n", 1000}, {"\\dump_state\n", 25}, {"e\r", 1000}};
    for (const auto& k : casos) {
        const int c = Cliente();
        ASSERT_GE(c, 0);
        const std::string una = Preguntar(c, k.linea, "x");
        ASSERT_FALSE(una.empty()) << k.linea;
        std::string todo;
        for (int i = 0; i < k.veces; i++)
            todo += k.linea;
        std::string want;
        for (int i = 0; i < k.veces; i++)
            want += una;
        size_t enviado = 0;
        std::string got;
        bool cerrado = false;
        ts::wait_until(
            [&] {
                if (enviado < todo.size()) {
                    const ssize_t r =
                        send(c, todo.data() + enviado, todo.size() - enviado, MSG_NOSIGNAL);
                    if (r > 0)
                        enviado += static_cast<size_t>(r);
                }
                got += Recibir(c, 1, &cerrado);
                return cerrado || got.size() >= want.size();
            },
            10000, 0);
        EXPECT_FALSE(cerrado) << k.linea << Avisos();
        EXPECT_EQ(got, want) << k.linea;
    }
    EXPECT_EQ(Avisos(), "");
}

// CR, LF and CR LF end a line; a last line before the client closes its
// side is answered.
TEST_F(Servidor, LineEndsAndALastLineBeforeAHalfClose) {
    const int c = Cliente();
    ASSERT_GE(c, 0);
    EXPECT_EQ(Preguntar(c, "f\re\r\nf\n", "98000000\n9\n98000000\n"), "98000000\n9\n98000000\n");
    ASSERT_EQ(send(c, "f\ne", 3, MSG_NOSIGNAL), 3);
    ASSERT_EQ(shutdown(c, SHUT_WR), 0);
    bool cerrado = false;
    EXPECT_EQ(Recibir(c, SIZE_MAX, &cerrado), "98000000\n9\n");
    EXPECT_TRUE(cerrado);
}

// Several commands on one line, each answered in its turn, and a comment.
TEST_F(Servidor, SeveralCommandsOnOneLine) {
    const int c = Cliente();
    ASSERT_GE(c, 0);
    const std::string want = "98000000\nWFM\n230000\nRPRT 0\n5\nRPRT 0\nRPRT 0\n9\n";
    EXPECT_EQ(Preguntar(c, "fm\nE 5 e # and a comment\nE 9 E 9 e\n", want), want);
}

// A line that is never finished gives its place back after a while.
TEST_F(Servidor, ALineLeftUnfinishedCloses) {
    const int lento = Cliente();
    const int bueno = Cliente();
    ASSERT_GE(lento, 0);
    ASSERT_GE(bueno, 0);
    EXPECT_EQ(Preguntar(lento, "f", ""), "");
    EXPECT_EQ(Preguntar(bueno, "e\n", "9\n"), "9\n");
    ClienteRig* suyo = nullptr;
    for (ClienteRig& c : s.clientes)
        if (c.toma != RED_NINGUNA && c.nEntrada == 1)
            suyo = &c;
    ASSERT_NE(suyo, nullptr);
    // Ten seconds later, as far as the server knows.
    suyo->lineaDesde = RelojMs() - RIGCTLD_LINEA_MS - 1;
    EXPECT_TRUE(Cerrado(lento));
    EXPECT_NE(Avisos().find(": a line left unfinished for 10 s; closed\n"), std::string::npos)
        << Avisos();
    EXPECT_EQ(Preguntar(bueno, "e\n", "9\n"), "9\n");
}

// A receiver that stops reading its line: the first write to it times out,
// and what would write after it answers at once, nothing queued behind;
// the line drained, writes go through again.
TEST_F(Servidor, ALineThatDoesNotDrainAnswersTimedOut) {
    const int c = Cliente();
    const int otro = Cliente();
    ASSERT_GE(c, 0);
    ASSERT_GE(otro, 0);
    // The terminal moves what it holds on in steps of its own: the line is
    // full once it has taken nothing for a while.
    const std::string lleno(4096, 'x');
    int llenos = 0;
    ts::wait_until(
        [&] {
            if (write(static_cast<int>(hSerial), lleno.data(), lleno.size()) > 0)
                llenos = 0;
            else
                llenos++;
            return llenos >= 20;
        },
        10000, 10);
    ASSERT_GE(llenos, 20);
    std::string pedidos;
    std::string want;
    for (int i = 0; i < 100; i++) {
        pedidos += i % 2 == 0 ? "E 12\n" : "E 13\n";
        want += "RPRT -5\n";
    }
    std::string dicho;
    std::string got;
    std::string got2;
    {
        enlace::Captura cap; // the link's own lines
        ASSERT_TRUE(cap.ok());
        got = Preguntar(c, pedidos, want);
        got2 = Preguntar(otro, "e\nU MUTE 1\n", "9\nRPRT -5\n");
        dicho = cap.take();
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(got2, "9\nRPRT -5\n");
    EXPECT_EQ(dicho.rfind("Error mandado Bytes ", 0), 0u) << dicho;
    ts::wait_until([&] { return ts::pty_read_for(radio, 20).empty(); }, 10000);
    std::string r;
    EXPECT_TRUE(ts::wait_until(
        [&] {
            r = Preguntar(c, "E 12\n", "RPRT 0\n");
            return r == "RPRT 0\n";
        },
        5000, 100))
        << r;
    EXPECT_EQ(Preguntar(c, "e\n", "12\n"), "12\n");
}

// However many clients are turned away, the server says so once a second
// at most, and then how many it did not tell.
TEST_F(Servidor, RefusedClientsAreToldOnceASecond) {
    for (int i = 0; i < RIGCTLD_CLIENTES; i++) {
        const int fd = Cliente();
        ASSERT_GE(fd, 0);
        EXPECT_EQ(Preguntar(fd, "e\n", "9\n"), "9\n") << "client " << i;
    }
    for (int i = 0; i < 200; i++) {
        const int fd = Conectar("127.0.0.1", puerto);
        ServirRig(&s, 1, Mostrar);
        if (fd >= 0)
            close(fd);
    }
    const int64_t desde = ts::now_ms();
    ts::wait_until(
        [&] {
            ServirRig(&s, 10, Mostrar);
            return Avisos().find(" more clients refused\n") != std::string::npos;
        },
        5000, 0);
    const std::string dicho = Avisos();
    size_t lineas = 0;
    for (char ch : dicho)
        lineas += ch == '\n' ? 1 : 0;
    EXPECT_LE(lineas, 2u + static_cast<size_t>((ts::now_ms() - desde) / 1000)) << dicho;
    EXPECT_NE(dicho.find(": already 32 clients; refused\n"), std::string::npos) << dicho;
    EXPECT_NE(dicho.find(" more clients refused\n"), std::string::npos) << dicho;
}

// Out of descriptors: told once, the listener left alone meanwhile rather
// than spun on, and one descriptor always left free beside a new client.
TEST_F(Servidor, OutOfDescriptorsIsToldOnceAndDoesNotSpin) {
    struct rlimit antes = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &antes), 0);
    for (int sobra = 0; sobra < 2; sobra++) {
        // The client waits in the listener's queue; the lowest free
        // descriptor is the first the server would get.
        const int c = Cliente();
        ASSERT_GE(c, 0);
        const int libre = dup(0);
        ASSERT_GE(libre, 0);
        close(libre);
        struct rlimit poco = antes;
        poco.rlim_cur = static_cast<rlim_t>(libre + sobra);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &poco), 0);
        struct rusage r0 = {};
        getrusage(RUSAGE_SELF, &r0);
        const int64_t desde = ts::now_ms();
        for (int i = 0; i < 10; i++)
            ServirRig(&s, 100, Mostrar);
        struct rusage r1 = {};
        getrusage(RUSAGE_SELF, &r1);
        const int64_t pasado = ts::now_ms() - desde;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &antes), 0);
        auto ms = [](const struct rusage& r) {
            return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000LL +
                   (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
        };
        EXPECT_LT(ms(r1) - ms(r0), pasado / 2) << "sobra " << sobra;
        const std::string dicho = Avisos();
        const std::string linea = "kelvane: rigctld: cannot take a client: Too many open files; "
                                  "trying again every second\n";
        EXPECT_NE(dicho.find(linea), std::string::npos) << dicho;
        EXPECT_EQ(dicho.find(linea), dicho.rfind(linea)) << dicho;
        // With descriptors again, the next client is served.
        const int otro = Cliente();
        ASSERT_GE(otro, 0);
        EXPECT_EQ(Preguntar(otro, "e\n", "9\n"), "9\n") << "sobra " << sobra;
        fclose(avisos);
        free(avisosTexto);
        avisosTexto = nullptr;
        avisos = open_memstream(&avisosTexto, &avisosN);
        ASSERT_NE(avisos, nullptr);
        s.avisos = avisos;
    }
}

TEST_F(Servidor, AnUnknownCommandIsRefusedAndTheConnectionStays) {
    const int c = Cliente();
    ASSERT_GE(c, 0);
    // Both the long and the short form are tried. The arguments of Z go with their line, so each
    // bad line earns a single RPRT, and the answer to f shows the connection still works.
    EXPECT_EQ(Preguntar(c, "\\bogus\nZ 1 2\nf\n", "RPRT -11\nRPRT -11\n98000000\n"),
              "RPRT -11\nRPRT -11\n98000000\n");
}

TEST_F(Servidor, QuitClosesOnlyThatConnection) {
    const int a = Cliente();
    const int b = Cliente();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(Preguntar(a, "f\nq\nf\n", "98000000\nRPRT 0\n"), "98000000\nRPRT 0\n");
    EXPECT_TRUE(Cerrado(a));
    EXPECT_EQ(Preguntar(b, "f\n", "98000000\n"), "98000000\n");
}

TEST_F(Servidor, AllPlacesTakenAndTheNextRefused) {
    std::vector<int> todos;
    for (int i = 0; i < RIGCTLD_CLIENTES; i++) {
        todos.push_back(Cliente());
        ASSERT_GE(todos.back(), 0);
        EXPECT_EQ(Preguntar(todos.back(), "e\n", "9\n"), "9\n") << "client " << i;
    }
    ASSERT_GE(RIGCTLD_CLIENTES, 32);
    const int otro = Cliente();
    ASSERT_GE(otro, 0); // the system takes it; the server closes it at once
    EXPECT_TRUE(Cerrado(otro));
    EXPECT_EQ(Avisos().rfind("kelvane: rigctld: 127.0.0.1:", 0), 0u) << Avisos();
    EXPECT_NE(Avisos().find(": already 32 clients; refused\n"), std::string::npos) << Avisos();
    // A change by one is seen by all.
    EXPECT_EQ(Preguntar(todos[3], "E 42\n", "RPRT 0\n"), "RPRT 0\n");
    for (int fd : todos)
        EXPECT_EQ(Preguntar(fd, "e\n", "42\n"), "42\n");
    // A place let go is free again.
    close(todos[0]);
    clientes.erase(clientes.begin());
    EXPECT_EQ(Preguntar(todos[1], "e\n", "42\n"), "42\n");
    const int nuevo = Cliente();
    ASSERT_GE(nuevo, 0);
    EXPECT_EQ(Preguntar(nuevo, "e\n", "42\n"), "42\n");
}

// When all places are taken, the client silent for ten minutes gives its
// place to a new one; one silent for less keeps it.
TEST_F(Servidor, ASilentClientGivesItsPlace) {
    std::vector<int> todos;
    for (int i = 0; i < RIGCTLD_CLIENTES; i++) {
        todos.push_back(Cliente());
        ASSERT_GE(todos.back(), 0);
        EXPECT_EQ(Preguntar(todos.back(), "e\n", "9\n"), "9\n") << "client " << i;
    }
    ClienteRig* callado = nullptr;
    for (ClienteRig& c : s.clientes)
        if (callado == nullptr || c.oido < callado->oido)
            callado = &c;
    ASSERT_NE(callado, nullptr);
    const std::string suyo = callado->quien;
    callado->oido = RelojMs() - RIGCTLD_CALLADO_MS + 2000; // silent a little less
    const int pronto = Cliente();
    ASSERT_GE(pronto, 0);
    EXPECT_TRUE(Cerrado(pronto));
    callado->oido = RelojMs() - RIGCTLD_CALLADO_MS - 1;
    const int nuevo = Cliente();
    ASSERT_GE(nuevo, 0);
    EXPECT_EQ(Preguntar(nuevo, "e\n", "9\n"), "9\n");
    EXPECT_NE(Avisos().find(suyo + ": silent for 10 minutes; its place given to a new client\n"),
              std::string::npos)
        << Avisos();
    int suyos = 0;
    int tomados = 0;
    for (const ClienteRig& c : s.clientes) {
        suyos += suyo == c.quien ? 1 : 0;
        tomados += c.toma != RED_NINGUNA ? 1 : 0;
    }
    EXPECT_EQ(suyos, 0);
    EXPECT_EQ(tomados, RIGCTLD_CLIENTES);
}

TEST_F(Servidor, ALineTooLongClosesThatConnection) {
    const int largo = Cliente();
    const int bueno = Cliente();
    ASSERT_GE(largo, 0);
    ASSERT_GE(bueno, 0);
    // Exactly the limit of 256 bytes with no line feed: the server must hold it without answering.
    // The x that follows makes 257 and costs the client its connection.
    const std::string linea(RIG_LINEA_MAX, 'f');
    EXPECT_EQ(Preguntar(largo, linea, ""), ""); // as long as a line may be
    EXPECT_EQ(Preguntar(largo, "x", ""), "");
    EXPECT_TRUE(Cerrado(largo));
    EXPECT_NE(Avisos().find(": a line longer than 256 bytes; closed\n"), std::string::npos)
        << Avisos();
    EXPECT_EQ(Preguntar(bueno, "f\n", "98000000\n"), "98000000\n");
}

TEST_F(Servidor, AClientThatNeverReadsIsDropped) {
    // A small receive buffer makes the unread answers back up to the server soon.
    const int sordo = Cliente("127.0.0.1", 4096);
    const int bueno = Cliente();
    ASSERT_GE(sordo, 0);
    ASSERT_GE(bueno, 0);
    // It asks for the state block again and again and never reads it.
    std::string pregunta;
    // Each command is 12 bytes, so one send offers 12000 bytes of requests whose answers nobody
    // collects.
    for (int i = 0; i < 1000; i++)
        pregunta += "\\dump_state\n";
    bool caido = false;
    for (int i = 0; i < 20000 && !caido; i++) {
        const ssize_t r = send(sordo, pregunta.data(), pregunta.size(), MSG_NOSIGNAL);
        // EAGAIN only says the socket is full for now; any other error means the server has
        // dropped the client. A short send may cut a command in two, but a refused line is
        // answered as well, so the pressure stays.
        if (r < 0 && errno != EAGAIN)
            caido = true;
        const int64_t antes = ts::now_ms();
        ServirRig(&s, 1, Mostrar);
        // However much it asks, a pass of the server stays short.
        ASSERT_LT(ts::now_ms() - antes, 2000);
        // On every 64th round a second client must still get its answer while the first one
        // floods.
        if (i % 64 == 0) {
            ASSERT_EQ(Preguntar(bueno, "e\n", "9\n"), "9\n");
        }
    }
    EXPECT_TRUE(caido);
    EXPECT_NE(Avisos().find(": does not read its answers; closed\n"), std::string::npos)
        << Avisos();
    EXPECT_EQ(Preguntar(bueno, "f\n", "98000000\n"), "98000000\n");
}

TEST_F(Servidor, ABarePortListensOnLoopbackAlone) {
    // The fixture's server gives up the port so that it can be opened again in another form;
    // TearDown closes whatever s holds by then.
    CerrarServidorRig(&s);
    const std::string solo = std::to_string(puerto);
    ASSERT_EQ(AbrirServidorRig(&s, solo.c_str(), avisos), 1);
    ASSERT_GE(Cliente("127.0.0.1"), 0);
    // 127.0.0.2 reaches this machine, but not a socket bound to 127.0.0.1.
    EXPECT_EQ(Cliente("127.0.0.2"), -1);
}

TEST_F(Servidor, AnyAddressWarnsAndIsReached) {
    CerrarServidorRig(&s);
    const std::string todas = "0.0.0.0:" + std::to_string(puerto);
    char* texto = nullptr;
    size_t n = 0;
    FILE* dichos = open_memstream(&texto, &n);
    ASSERT_NE(dichos, nullptr);
    ASSERT_EQ(AbrirServidorRig(&s, todas.c_str(), dichos), 1);
    fclose(dichos);
    // The stream given at the opening has just been closed, so the server must be pointed at the
    // fixture's one before it has anything more to tell.
    s.avisos = avisos;
    const std::string dicho(texto, n);
    free(texto);
    EXPECT_EQ(dicho, "kelvane: rigctld on " + todas +
                         ": anyone who can reach this address can drive the receiver\n");
    // The same address is refused in the bare port test; reaching it here shows that the server
    // listens beyond 127.0.0.1.
    const int c = Cliente("127.0.0.2");
    ASSERT_GE(c, 0);
    EXPECT_EQ(Preguntar(c, "e\n", "9\n"), "9\n");
}

// A port that is taken and an address that is not this machine's: one
// line each, naming it, and no server.
TEST_F(Servidor, APlaceThatCannotBeHadIsNamedAndThePanelGoesOn) {
    const std::string fuera = "192.0.2.1:" + std::to_string(puerto); // TEST-NET-1: never ours
    const struct {
        std::string donde;
        std::string porque;
    } casos[] = {
        {donde, "Address already in use"},
        {fuera, "Cannot assign requested address"},
    };
    for (const auto& c : casos) {
        ServidorRig otro = NuevoServidor();
        char* texto = nullptr;
        size_t n = 0;
        FILE* dichos = open_memstream(&texto, &n);
        ASSERT_NE(dichos, nullptr);
        EXPECT_EQ(AbrirServidorRig(&otro, c.donde.c_str(), dichos), 0) << c.donde;
        fclose(dichos);
        const std::string dicho(texto, n);
        free(texto);
        EXPECT_EQ(dicho, "kelvane: rigctld on " + c.donde + ": cannot listen: " + c.porque +
                             "; running without it\n");
        EXPECT_EQ(otro.escucha, RED_NINGUNA);
    }
    // The first server is untouched.
    const int c = Cliente();
    ASSERT_GE(c, 0);
    EXPECT_EQ(Preguntar(c, "e\n", "9\n"), "9\n");
}

TEST_F(Servidor, IPv6Loopback) {
    CerrarServidorRig(&s);
    const std::string seis = "[::1]:" + std::to_string(puerto);
    char* texto = nullptr;
    size_t n = 0;
    FILE* dichos = open_memstream(&texto, &n);
    ASSERT_NE(dichos, nullptr);
    // The result is not asserted, since a machine may have no IPv6 loopback; the test is then
    // skipped with the server's own message.
    const int abierto = AbrirServidorRig(&s, seis.c_str(), dichos);
    fclose(dichos);
    s.avisos = avisos;
    const std::string dicho(texto, n);
    free(texto);
    if (!abierto) {
        GTEST_SKIP() << "no IPv6 loopback here: " << dicho;
    }
    // Loopback brings no warning, unlike 0.0.0.0.
    EXPECT_EQ(dicho, "");
    const int c = Conectar("::1", puerto, AF_INET6);
    ASSERT_GE(c, 0);
    clientes.push_back(c);
    EXPECT_EQ(Preguntar(c, "f\n", "98000000\n"), "98000000\n");
}

TEST(Escucha, TheFormsOfTheAddress) {
    struct Caso {
        const char* texto;
        int bien;
        const char* host;
        const char* puerto;
    };
    // clang-format off
    const Caso casos[] = {
        /* texto                 bien  host          puerto */
        { "4532",                0,    "127.0.0.1",  "4532"  },
        { "04532",               0,    "127.0.0.1",  "4532"  },
        { "1",                   0,    "127.0.0.1",  "1"     },
        { "65535",               0,    "127.0.0.1",  "65535" },
        { "0.0.0.0:4532",        0,    "0.0.0.0",    "4532"  },
        { "192.168.1.5:4532",    0,    "192.168.1.5","4532"  },
        { "[::1]:4532",          0,    "::1",        "4532"  },
        { "[::]:4532",           0,    "::",         "4532"  },
        { "0",                   -1,   "",           ""      },
        { "65536",               -1,   "",           ""      },
        { "",                    -1,   "",           ""      },
        { ":4532",               -1,   "",           ""      },
        { "4532:",               -1,   "",           ""      },
        { "localhost:4532",      -1,   "",           ""      },
        { "::1:4532",            -1,   "",           ""      },
        { "[::1]4532",           -1,   "",           ""      },
        { "[]:4532",             -1,   "",           ""      },
        { "[::1:4532",           -1,   "",           ""      },
        { "45 32",               -1,   "",           ""      },
        { "-4532",               -1,   "",           ""      },
        { "999999999999999999",  -1,   "",           ""      },
    };
    // clang-format on
    for (const Caso& c : casos) {
        EscuchaRig e;
        ASSERT_EQ(LeerEscuchaRig(c.texto, &e), c.bien) << c.texto;
        // After a refusal the fields of e are not looked at, so the empty strings in those rows
        // only fill the columns.
        if (c.bien == 0) {
            EXPECT_STREQ(e.host, c.host) << c.texto;
            EXPECT_STREQ(e.puerto, c.puerto) << c.texto;
        }
    }
}

} // namespace
