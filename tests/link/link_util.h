// Small helpers of the radio link tests: capturing what the link prints and
// pointing the port names at a folder of the test's. IniEnlace puts the
// link back to how the program starts.
#ifndef KELVANE_LINK_UTIL_H
#define KELVANE_LINK_UTIL_H

#include <string>

namespace enlace {

// Sends everything written to fd 1 into a temporary file from construction
// until take(), which puts the old stdout back and returns what was printed.
// gtest prints its failures to stdout too, so take() comes before asserting.
class Captura {
  public:
    Captura();
    ~Captura();
    Captura(const Captura&) = delete;
    Captura& operator=(const Captura&) = delete;

    bool ok() const { return guardado_ >= 0; }
    std::string take();

  private:
    int guardado_ = -1;
    int archivo_ = -1;
};

// Sets KELVANE_PORT_DIR for the lifetime of the object, restoring the old
// value (or its absence) afterwards.
class DirPuertos {
  public:
    explicit DirPuertos(const std::string& dir);
    ~DirPuertos();
    DirPuertos(const DirPuertos&) = delete;
    DirPuertos& operator=(const DirPuertos&) = delete;

  private:
    bool habia_ = false;
    std::string antes_;
};

// Bytes of a string with printable escapes, for failure messages.
std::string Mostrar(const std::string& bytes);

} // namespace enlace

#endif
