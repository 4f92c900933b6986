// What the panel says and when, on a clock of the test's own: a table of
// what the panel shows tick by tick, and what is said.
#include "habla.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> dicho;
std::vector<int> como;

void Apuntar(const char* texto, int c) {
    dicho.emplace_back(texto);
    como.push_back(c);
}

const char* Estaciones(int32_t canal) {
    return canal == 12 ? "Radio Norte" : nullptr;
}

struct Habla0 : ::testing::Test {
    void SetUp() override {
        dicho.clear();
        como.clear();
        IniHabla(&h, Apuntar, Estaciones);
    }
    // A tick every 200 ms, as the loop's.
    void Ticks(const Mostrado& m, int n) {
        for (int i = 0; i < n; i++) {
            ahora += 200;
            HablaTick(&h, m, ahora);
        }
    }
    Habla h;
    uint32_t ahora = 4000000000u; // the clock wraps during some of the cases
};

Mostrado En(int32_t canal, int32_t frecuencia, int delCanal = 1) {
    return Mostrado{canal, frecuencia, delCanal, 0, "/dev/ttyUSB0"};
}

TEST_F(Habla0, ASettledChangeIsSaidOnce) {
    struct Paso {
        Mostrado m;
        int ticks;
        std::vector<std::string> dicho; // all said so far
    };
    const std::vector<Paso> pasos = {
        // What the panel showed before anything changed is not said.
        {En(3, 887), 10, {}},
        // A change is said after 0.4 s of calm, and once.
        {En(4, 901), 1, {}},
        {En(4, 901), 1, {}},
        {En(4, 901), 1, {"channel 4, 90.1 megahertz"}},
        {En(4, 901), 20, {"channel 4, 90.1 megahertz"}},
        // Quick changes give one utterance, of the last value.
        {En(5, 911), 1, {"channel 4, 90.1 megahertz"}},
        {En(6, 921), 1, {"channel 4, 90.1 megahertz"}},
        {En(7, 931), 1, {"channel 4, 90.1 megahertz"}},
        {En(7, 931), 5, {"channel 4, 90.1 megahertz", "channel 7, 93.1 megahertz"}},
        // The station's name first.
        {En(12, 1043),
         3,
         {"channel 4, 90.1 megahertz", "channel 7, 93.1 megahertz",
          "Radio Norte, channel 12, 104.3 megahertz"}},
        // A seek: the frequency alone changes.
        {En(12, 1051),
         3,
         {"channel 4, 90.1 megahertz", "channel 7, 93.1 megahertz",
          "Radio Norte, channel 12, 104.3 megahertz", "Radio Norte, channel 12, 105.1 megahertz"}},
    };
    for (size_t i = 0; i < pasos.size(); i++) {
        SCOPED_TRACE("step " + std::to_string(i));
        Ticks(pasos[i].m, pasos[i].ticks);
        EXPECT_EQ(dicho, pasos[i].dicho);
    }
    for (int c : como)
        EXPECT_EQ(c, HABLA_VALOR);
}

// A channel whose frequency has not come yet waits for it, a second at
// most, so that the old frequency is never said with the new channel.
TEST_F(Habla0, ANewChannelWaitsForItsFrequency) {
    Ticks(En(3, 887), 2);
    Ticks(En(4, 887, 0), 3);
    EXPECT_TRUE(dicho.empty());
    Ticks(En(4, 901), 1);
    EXPECT_TRUE(dicho.empty()) << "said before the calm";
    Ticks(En(4, 901), 2);
    EXPECT_EQ(dicho, std::vector<std::string>{"channel 4, 90.1 megahertz"});
    // No frequency comes: the channel alone, after a second.
    dicho.clear();
    Ticks(En(5, 901, 0), 5);
    EXPECT_TRUE(dicho.empty());
    Ticks(En(5, 901, 0), 1);
    EXPECT_EQ(dicho, std::vector<std::string>{"channel 5"});
    // When it comes after all, it is said with the channel.
    Ticks(En(5, 913), 3);
    EXPECT_EQ(dicho, (std::vector<std::string>{"channel 5", "channel 5, 91.3 megahertz"}));
}

// After a scan the panel is tuned back while the last report is still the
// last station's: the channel waits for its own frequency.
TEST_F(Habla0, AfterAScanTheChannelWaitsForItsOwnFrequency) {
    Ticks(En(0, 0, 0), 2);
    HablaTrasBarrido(&h, En(0, 887, 0), ahora);
    Ticks(En(0, 887, 0), 3);
    EXPECT_TRUE(dicho.empty());
    Ticks(En(0, 875), 3);
    EXPECT_EQ(dicho, std::vector<std::string>{"channel 0, 87.5 megahertz"});
}

TEST_F(Habla0, TypedDigitsAreEchoedAndARefusedNumberSaid) {
    struct Caso {
        const char* antes;
        const char* despues;
        int32_t canal;
        const char* dicho; // "" for nothing
    };
    const Caso casos[] = {
        // clang-format off
        /* antes    despues  canal  dicho */
        { "",       "5",     3,     "5" },
        { "5",      "57",    3,     "57" },
        { "57",     "5",     3,     "5" },                                     // Backspace
        { "5",      "",      3,     "" },                                      // Backspace to nothing
        { "211",    "",      3,     "211 refused: the channels are 0 to 210" },
        { "9999",   "",      3,     "9999 refused: the channels are 0 to 210" },
        { "57",     "",      57,    "" },                                      // taken; the tick says it
        { "",       "",      3,     "" },
        { "9999",   "9999",  3,     "" },                                      // a fifth digit
        // clang-format on
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.antes) + " -> " + c.despues);
        dicho.clear();
        HablaTecleo(&h, c.antes, c.despues, c.canal, ahora);
        EXPECT_EQ(dicho, c.dicho[0] == '\0' ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.dicho});
    }
}

// A channel typed that is tuned already changes nothing, and is said all
// the same, once settled.
TEST_F(Habla0, ATypedChannelAlreadyTunedIsSaid) {
    Ticks(En(8, 958), 3);
    HablaTecleo(&h, "8", "", 8, ahora);
    Ticks(En(8, 958), 1);
    EXPECT_TRUE(dicho.empty());
    Ticks(En(8, 958), 2);
    EXPECT_EQ(dicho, std::vector<std::string>{"channel 8, 95.8 megahertz"});
}

TEST_F(Habla0, TheStateTheSearchTheLineTheScanAndTheEnd) {
    HablaEstado(&h, En(12, 887));
    HablaEstado(&h, Mostrado{0, 0, 0, 0, nullptr});
    HablaEstado(&h, Mostrado{7, 0, 0, 1, "\\\\.\\COM3"});
    HablaBusqueda(&h, "/tmp/kelvane-x/com1");
    HablaBusqueda(&h, nullptr);
    Ticks(En(7, 931), 2);
    Ticks(Mostrado{7, 931, 1, 1, "/dev/ttyUSB0"}, 1);
    Ticks(En(7, 931), 5);
    HablaEstacion(&h, 3);
    HablaFinBarrido(&h, 0, 1);
    HablaFinBarrido(&h, 1, 4);
    HablaSilencio(&h);
    const std::vector<std::string> esperado = {
        "Radio Norte, channel 12, 88.7 megahertz, on ttyUSB0",
        "no receiver",
        "channel 7, on COM3, line lost",
        "receiver found on com1",
        "no receiver answered",
        "the line to the receiver is lost",
        "the receiver is back on ttyUSB0",
        "station 3 found",
        "scan ended, 1 station found",
        "scan stopped, 4 stations found",
        "receiver muted",
    };
    EXPECT_EQ(dicho, esperado);
    const std::vector<int> esperadoComo = {HABLA_VALOR, HABLA_VALOR, HABLA_VALOR, HABLA_AVISO,
                                           HABLA_AVISO, HABLA_AVISO, HABLA_AVISO, HABLA_VALOR,
                                           HABLA_AVISO, HABLA_AVISO, HABLA_AVISO};
    EXPECT_EQ(como, esperadoComo);
}

// Without a voice nothing is called, and nothing breaks.
TEST(Habla, WithoutAVoiceNothingIsSaid) {
    Habla h;
    IniHabla(&h, nullptr, nullptr);
    HablaTick(&h, En(1, 900), 0);
    HablaTick(&h, En(2, 910), 200);
    HablaTick(&h, En(2, 910), 2000);
    HablaEstado(&h, En(2, 910));
    HablaTecleo(&h, "", "2", 2, 2000);
    HablaBusqueda(&h, nullptr);
    SUCCEED();
}

} // namespace
