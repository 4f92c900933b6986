// Line assembly and the status parser without a port: the bytes go straight
// into EnsamblarByte and the lines into analizarIN, as the status read does.
#include "enlace.h"
#include "link_util.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Builds runs of exact length, so that the cases can sit on either side of the 100-byte limit:
// Xs(99) plus an LF is 100 bytes and is kept, Xs(100) plus an LF is 101 and is dropped.
std::string Xs(size_t n) {
    return std::string(n, 'x');
}

// One stream and the lines it must complete, in order and without their line ends. An empty list
// means that no line completes, which is not the same as a list holding "", a completed empty
// line.
struct CasoEnsamblado {
    const char* nombre;
    // Built from a literal, it ends at the first NUL; a case with a NUL inside would need an
    // explicit length.
    std::string bytes;
    std::vector<std::string> lineas;
};

// The case's name stands for it in test names (CTest puts it in place of the
// index).
void PrintTo(const CasoEnsamblado& c, std::ostream* os) {
    *os << c.nombre;
}

// The half-received line lives in globals, so each case starts with IniEnlace: NoLfNoLine, for
// one, ends with "Canal=12" still waiting for its LF.
class Ensamblado : public ::testing::TestWithParam<CasoEnsamblado> {
  protected:
    void SetUp() override { IniEnlace(); }
};

// Feeds the stream a byte at a time and collects a line whenever EnsamblarByte returns non-zero.
// For "a\r\r\n" only the fourth byte completes one, and it reads "a\r".
TEST_P(Ensamblado, GivesTheLinesOfTheStream) {
    const CasoEnsamblado& c = GetParam();
    // Compared escaped, so that a failure shows CRs and long runs readably.
    std::vector<std::string> lineas;
    for (size_t i = 0; i < c.bytes.size(); i++) {
        // VARI is copied as soon as a line completes, because the next line is assembled through
        // the same global buffer.
        if (EnsamblarByte(c.bytes[i]))
            lineas.push_back(enlace::Mostrar(VARI));
        // The index must stay inside the buffer after every byte, also while an over-long line is
        // being dropped. ASSERT ends the case at the first byte that breaks this, before another
        // one is fed.
        ASSERT_GE(ContadorI, 0) << "after byte " << i;
        ASSERT_LT(ContadorI, BINPUT_CAP) << "after byte " << i;
    }
    // Sized beforehand because transform writes through begin() and does not grow the vector.
    std::vector<std::string> esperadas(c.lineas.size());
    std::transform(c.lineas.begin(), c.lineas.end(), esperadas.begin(), enlace::Mostrar);
    EXPECT_EQ(lineas, esperadas);
}

// A line "fits" when its bytes including the LF take at most the 100-byte
// buffer; one that does not is dropped up to its LF.
INSTANTIATE_TEST_SUITE_P(
    Streams, Ensamblado,
    ::testing::Values(CasoEnsamblado{"BareLf", "Canal=12\n", {"Canal=12"}},
                      CasoEnsamblado{"CrLf", "Canal=12\r\n", {"Canal=12"}},
                      CasoEnsamblado{"OnlyTheCrBeforeTheLfGoes", "a\r\r\n", {"a\r"}},
                      CasoEnsamblado{"CrInsideKept", "a\rb\n", {"a\rb"}},
                      CasoEnsamblado{"EmptyLines", "\n\r\n\n", {"", "", ""}},
                      // A receiver that ends its lines with LF CR starts
                      // every line after the first with the CR.
                      CasoEnsamblado{"LfCr",
                                     "Canal=7\n\rFrecuencia=1043\n\rCanal=8\n\r",
                                     {"Canal=7", "Frecuencia=1043", "Canal=8"}},
                      CasoEnsamblado{"LfCrEmptyLines", "\n\r\n\r\n", {"", "", ""}},
                      CasoEnsamblado{"CrAtBothEnds", "\rOK\r\n", {"OK"}},
                      CasoEnsamblado{"OnlyTheFirstCrGoes", "\r\rb\n", {"\rb"}},
                      CasoEnsamblado{"LoneCrLine", "\r\n", {""}},
                      CasoEnsamblado{"CrAfterTheStartKept", "a\r\rb\n", {"a\r\rb"}},
                      CasoEnsamblado{"HundredBytesWithCrLfCrFit", "\r" + Xs(97) + "\r\n", {Xs(97)}},
                      CasoEnsamblado{"SeveralLines", "A=1\nB=2\r\nC\n", {"A=1", "B=2", "C"}},
                      CasoEnsamblado{"NoLfNoLine", "Canal=12", {}},
                      CasoEnsamblado{"HundredBytesWithLfFit", Xs(99) + "\n", {Xs(99)}},
                      CasoEnsamblado{"HundredBytesWithCrLfFit", Xs(98) + "\r\n", {Xs(98)}},
                      CasoEnsamblado{"HundredOneBytesDropped", Xs(100) + "\nnext\n", {"next"}},
                      CasoEnsamblado{"HundredOneWithCrLfDropped", Xs(99) + "\r\nnext\n", {"next"}},
                      CasoEnsamblado{"LongLineDroppedWhole", Xs(500) + "OK\nnext\n", {"next"}},
                      CasoEnsamblado{"LongLineThenEmptyLine", Xs(150) + "\n\n", {""}},
                      CasoEnsamblado{
                          "TwoLongLinesInARow", Xs(120) + "\n" + Xs(230) + "\nA\n", {"A"}}));

// One line, without its line end, and what the three globals must hold after it is parsed.
struct CasoParser {
    const char* linea;
    int32_t canal;      // kCanal when the line must leave it alone
    int32_t frecuencia; // kFrecuencia likewise
    float frecu;
};

// Starting values that no case sends. They differ from 0, so a value left alone can be told from
// one parsed out of an empty "Canal=". kFrecu is not kFrecuencia / 10 (-77.7), so a needless
// recalculation would show too.
constexpr int32_t kCanal = -77;
constexpr int32_t kFrecuencia = -777;
constexpr float kFrecu = -7.5f;

// The line itself names the case, blanks spelled out so that they show.
void PrintTo(const CasoParser& c, std::ostream* os) {
    // Mostrar's text is taken over character by character with each blank replaced: " Canal=5" is
    // named "\x20Canal=5". The empty line would otherwise have no name to show.
    std::string nombre;
    for (char ch : enlace::Mostrar(c.linea))
        nombre += ch == ' ' ? std::string("\\x20") : std::string(1, ch);
    *os << (nombre.empty() ? "(empty)" : nombre);
}

class Parser : public ::testing::TestWithParam<CasoParser> {
  protected:
    void SetUp() override { IniEnlace(); }
};

// The parser takes its input from VARI and leaves its results in globals, so the test sets all of
// them before the call. A minus sign counts among the four characters: "Canal=-1234" is cut to
// "-123", and "Frecuencia=10795" to 1079, which gives 107.9.
TEST_P(Parser, TakesAtMostFourCharactersAfterThePrefix) {
    const CasoParser& c = GetParam();
    SCOPED_TRACE(c.linea);
    canal = kCanal;
    frecuencia = kFrecuencia;
    frecu = kFrecu;
    snprintf(VARI, sizeof VARI, "%s", c.linea);
    // The expected return depends on the prefix alone, not on the value: "Canal=abc" is still a
    // status line and sets 0, while "canal=5", " Canal=5" and "Canal5" are not. 6 and 11 are the
    // lengths of the two prefixes with their "=".
    const bool estado =
        strncmp(c.linea, "Canal=", 6) == 0 || strncmp(c.linea, "Frecuencia=", 11) == 0;
    EXPECT_EQ(analizarIN(), estado ? 1 : 0) << "a status line is one the panel shows";
    EXPECT_EQ(canal, c.canal);
    EXPECT_EQ(frecuencia, c.frecuencia);
    // Compared with a float tolerance, since tenths such as 107.9 have no exact binary form.
    EXPECT_FLOAT_EQ(frecu, c.frecu);
}

// A leading blank is skipped but uses up one of the four characters, and digits end at the first
// other character: "Canal= 42" gives 42 and "Canal=12ab" gives 12.
INSTANTIATE_TEST_SUITE_P(Lines, Parser,
                         ::testing::Values(CasoParser{"Canal=7", 7, kFrecuencia, kFrecu},
                                           CasoParser{"Canal=", 0, kFrecuencia, kFrecu},
                                           CasoParser{"Canal=-5", -5, kFrecuencia, kFrecu},
                                           CasoParser{"Canal=12345", 1234, kFrecuencia, kFrecu},
                                           CasoParser{"Canal=-1234", -123, kFrecuencia, kFrecu},
                                           CasoParser{"Canal=12ab", 12, kFrecuencia, kFrecu},
                                           CasoParser{"Canal=abc", 0, kFrecuencia, kFrecu},
                                           CasoParser{"Canal= 42", 42, kFrecuencia, kFrecu},
                                           CasoParser{"Frecuencia=875", kCanal, 875, 87.5f},
                                           CasoParser{"Frecuencia=1079", kCanal, 1079, 107.9f},
                                           CasoParser{"Frecuencia=-999", kCanal, -999, -99.9f},
                                           CasoParser{"Frecuencia=10795", kCanal, 1079, 107.9f},
                                           CasoParser{"Frecuencia=", kCanal, 0, 0.0f},
                                           CasoParser{"canal=5", kCanal, kFrecuencia, kFrecu},
                                           CasoParser{" Canal=5", kCanal, kFrecuencia, kFrecu},
                                           CasoParser{"Canal5", kCanal, kFrecuencia, kFrecu},
                                           CasoParser{"Frecuencia875", kCanal, kFrecuencia, kFrecu},
                                           CasoParser{"FRECUENCIA=875", kCanal, kFrecuencia,
                                                      kFrecu},
                                           CasoParser{"OK", kCanal, kFrecuencia, kFrecu},
                                           CasoParser{"", kCanal, kFrecuencia, kFrecu}));

} // namespace
