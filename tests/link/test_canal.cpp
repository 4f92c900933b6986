// The channel the buttons > and < send, whatever channel the receiver
// reported last, and a channel typed as a number: never one outside the
// receiver's 0 to 210.
#include "enlace.h"
#include "link_util.h"
#include "ts_pty.h"
#include "ts_tempdir.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(Canal, TheButtonsSendOnlyTheReceiversChannels) {
    struct Caso {
        int32_t canal; // as the receiver reported it
        int paso;      // +1 for >, -1 for <
        int32_t envia;
    };
    // clang-format off
    const Caso casos[] = {
        /* canal         paso  envia */
        { 0,             +1,   1     },
        { 0,             -1,   0     },
        { 7,             +1,   8     },
        { 7,             -1,   6     },
        { 209,           +1,   210   },
        { 210,           +1,   210   },
        { 210,           -1,   209   },
        { 1,             -1,   0     },
        { -5,            +1,   1     },
        { -5,            -1,   0     },
        { -999,          +1,   1     },
        { 211,           +1,   210   },
        { 211,           -1,   209   },
        { 9999,          -1,   209   },
        { 9999,          +1,   210   },
        { INT32_MIN,     -1,   0     },
        { INT32_MAX,     +1,   210   },
    };
    // clang-format on
    for (const Caso& c : casos)
        EXPECT_EQ(CanalSiguiente(c.canal, c.paso), c.envia)
            << "canal " << c.canal << ", paso " << c.paso;
}

// The line a typed channel sends, on the receiver's side of a real line.
TEST(Canal, ATypedChannelIsSentHeldToTheReceiversChannels) {
    ts::TempDir dir;
    ASSERT_TRUE(dir.ok()) << dir.error;
    enlace::DirPuertos env{dir.path};
    ts::Pty radio;
    ASSERT_TRUE(ts::pty_open(radio, dir.path, 1)) << radio.error;
    IniEnlace();
    MODEMDEVICE = myport[0];
    {
        enlace::Captura cap;
        ASSERT_TRUE(cap.ok());
        const int abierto = IniRs232();
        const std::string dicho = cap.take();
        ASSERT_EQ(abierto, 0) << dicho;
    }
    struct Caso {
        int32_t pedido;
        int32_t canal; // afterwards
        const char* linea;
    };
    // clang-format off
    const Caso casos[] = {
        /* pedido        canal  linea */
        { 57,            57,    "ncanal=57\n"  },
        { 0,             0,     "ncanal=0\n"   },
        { 210,           210,   "ncanal=210\n" },
        { 211,           210,   "ncanal=210\n" },
        { -1,            0,     "ncanal=0\n"   },
        { INT32_MAX,     210,   "ncanal=210\n" },
        { INT32_MIN,     0,     "ncanal=0\n"   },
    };
    // clang-format on
    for (const Caso& c : casos) {
        SCOPED_TRACE("IrACanal(" + std::to_string(c.pedido) + ")");
        IrACanal(c.pedido);
        EXPECT_EQ(canal, c.canal);
        std::string oido;
        EXPECT_TRUE(ts::pty_read_until(radio, "\n", 2000, &oido)) << enlace::Mostrar(oido);
        EXPECT_EQ(oido, c.linea);
    }
    CloseRs232();
    IniEnlace();
}

} // namespace
