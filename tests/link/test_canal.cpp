// The channel the buttons > and < send, whatever channel the receiver
// reported last: never one outside the receiver's 0 to 210.
#include "enlace.h"

#include <gtest/gtest.h>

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

} // namespace
