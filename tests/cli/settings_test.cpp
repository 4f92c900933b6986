// The settings file: what each line gives, what each bad line prints, the
// command line winning over it, where the file is looked for, and the
// screen's resolution as a scale. Then the real program with a settings
// file: it tells the bad lines and runs on.
#include "ajustes.h"
#include "escritorio.h"
#include "opciones.h"
#include "rigctl.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// What LeerAjustes made of a file, and what it printed.
struct Read {
    std::string puerto; // "(none)" when the file gave none
    int escala = -1;
    int encima = -1;
    int hablar = -1;
    int sinMpris = -1;
    std::string avisos;
};

Read ReadSettings(const std::string& path) {
    Read r;
    FILE* avisos = tmpfile();
    EXPECT_NE(avisos, nullptr);
    if (avisos == nullptr)
        return r;
    Ajustes a{};
    LeerAjustes(path.c_str(), &a, avisos);
    r.puerto = a.puerto != nullptr ? a.puerto : "(none)";
    r.escala = a.escala;
    r.encima = a.encima;
    r.hablar = a.hablar;
    r.sinMpris = a.sinMpris;
    rewind(avisos);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, avisos)) > 0)
        r.avisos.append(buf, n);
    fclose(avisos);
    return r;
}

struct FileCase {
    const char* what;
    std::string content;
    const char* puerto; // "(none)" for no port
    int escala;         // 0 for no scale
    std::string avisos; // {path} is the file's path
};

const char kNul[] = "port = /dev/x\0y\nscale = 2\n";

TEST(Settings, EachLineGivesOrTellsWhatIsWrong) {
    const std::string longest = "port = /dev/" + std::string(1023 - 12, 'a');
    const std::string too_long = "port = /dev/" + std::string(1024 - 12, 'a');
    const FileCase cases[] = {
        // clang-format off
        {"both keys",          "port = /dev/ttyUSB0\nscale = 2\n",      "/dev/ttyUSB0", 2, ""},
        {"no spaces",          "port=/dev/ttyACM0\nscale=3\n",          "/dev/ttyACM0", 3, ""},
        {"tabs and spaces",    "  scale\t =\t 4  \n\tport =  /dev/x \t\n", "/dev/x",   4, ""},
        {"spaces inside",      "port = /dev/serial/by-id/my radio\n",   "/dev/serial/by-id/my radio", 0, ""},
        {"'=' in the value",   "port = /tmp/a=b\n",                     "/tmp/a=b",     0, ""},
        {"comments, blanks",   "# mine\n\n   # indented\n \t \nscale = 2\n#scale = 3\n", "(none)", 2, ""},
        {"CR LF lines",        "scale = 2\r\nport = /dev/x\r\n\r\n",    "/dev/x",       2, ""},
        {"CR lines",           "port = X\rscale = 2\r",                 "X",            2, ""},
        {"every line end",     "port = a\rscale = 2\nport = b\r\nbad\r", "b",          2,
         "kelvane: {path}:4: not a 'key = value' line\n"},
        {"control characters", "col\x1b[2Jour = red\nscale = \t2\x7f\n", "(none)",      0,
         "kelvane: {path}:1: unknown key 'col\\x1b[2Jour'\n"
         "kelvane: {path}:2: the scale must be a whole number from 1 to 4, not '2\\x7f'\n"},
        {"past 64 KB",         "scale = 2\n" + std::string(65536, '#') + "\nscale = 3\n", "(none)", 2,
         "kelvane: {path}: longer than 65536 bytes; the rest is not read\n"},
        {"a line cut at 64 KB", std::string(65530, '\n') + "port = /dev/ttyUSB0\n", "(none)", 0,
         "kelvane: {path}: longer than 65536 bytes; the rest is not read\n"},
        {"byte order mark",    "\xEF\xBB\xBFscale = 3\n",               "(none)",       3, ""},
        {"no last line feed",  "scale = 2",                             "(none)",       2, ""},
        {"empty file",         "",                                      "(none)",       0, ""},
        {"the later one wins", "scale = 2\nscale = 3\nport = a\nport = b\n", "b",       3, ""},
        {"the longest line",   longest + "\n",                          longest.c_str() + 7, 0, ""},
        {"unknown key",        "colour = red\nscale = 2\n",             "(none)",       2,
         "kelvane: {path}:1: unknown key 'colour'\n"},
        {"keys are lower case", "Scale = 2\n",                          "(none)",       0,
         "kelvane: {path}:1: unknown key 'Scale'\n"},
        {"no '='",             "scale 2\n",                             "(none)",       0,
         "kelvane: {path}:1: not a 'key = value' line\n"},
        {"no key",             "= 2\n",                                 "(none)",       0,
         "kelvane: {path}:1: no key before '='\n"},
        {"no port",            "port =\n",                              "(none)",       0,
         "kelvane: {path}:1: missing value for 'port'\n"},
        {"no scale",           "scale =   \n",                          "(none)",       0,
         "kelvane: {path}:1: missing value for 'scale'\n"},
        {"scale 0",            "scale = 0\n",                           "(none)",       0,
         "kelvane: {path}:1: the scale must be a whole number from 1 to 4, not '0'\n"},
        {"scale 5",            "scale = 5\n",                           "(none)",       0,
         "kelvane: {path}:1: the scale must be a whole number from 1 to 4, not '5'\n"},
        {"scale 1.5",          "scale = 1.5\n",                         "(none)",       0,
         "kelvane: {path}:1: the scale must be a whole number from 1 to 4, not '1.5'\n"},
        {"a comment after",    "scale = 2 # big\n",                     "(none)",       0,
         "kelvane: {path}:1: the scale must be a whole number from 1 to 4, not '2 # big'\n"},
        {"too long",           "scale = 2\n" + too_long + "\nscale = 3\n", "(none)",    3,
         "kelvane: {path}:2: the line is longer than 1023 characters\n"},
        {"a NUL byte",         std::string(kNul, sizeof kNul - 1),      "(none)",       2,
         "kelvane: {path}:1: a NUL byte in the line\n"},
        // A bad line changes nothing: the good one before it stands.
        {"bad after good",     "scale = 2\nscale = 9\nport = /dev/a\nport =\n", "/dev/a", 2,
         "kelvane: {path}:2: the scale must be a whole number from 1 to 4, not '9'\n"
         "kelvane: {path}:4: missing value for 'port'\n"},
        // Blank and comment lines count.
        {"line numbers",       "\n# two\n\nbogus\n\n\nport\n",         "(none)",       0,
         "kelvane: {path}:4: not a 'key = value' line\n"
         "kelvane: {path}:7: not a 'key = value' line\n"},
        // clang-format on
    };
    ts::TempDir dir("kelvane-settings");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string path = dir.file("kelvane.conf");
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ts::write_file(path, c.content));
        const Read r = ReadSettings(path);
        EXPECT_EQ(r.puerto, c.puerto);
        EXPECT_EQ(r.escala, c.escala);
        EXPECT_EQ(r.avisos, Replace(c.avisos, "{path}", path));
    }
}

// on_top is yes or no; the window is on top only when the file says yes.
TEST(Settings, OnTopIsYesOrNo) {
    struct Case {
        const char* content;
        int encima;
        const char* avisos; // {path} is the file's path
    };
    const Case cases[] = {
        // clang-format off
        /* content                          encima  avisos */
        { "on_top = yes\n",                 1,      "" },
        { "on_top=no\n",                    0,      "" },
        { "",                               0,      "" },
        { "on_top = yes\non_top = no\n",    0,      "" },
        { "scale = 2\n  on_top\t= yes \n",  1,      "" },
        { "on_top = Yes\n",                 0,      "kelvane: {path}:1: on_top must be yes or no, not 'Yes'\n" },
        { "on_top = yes\non_top = 1\n",     1,      "kelvane: {path}:2: on_top must be yes or no, not '1'\n" },
        { "on_top =\n",                     0,      "kelvane: {path}:1: missing value for 'on_top'\n" },
        // clang-format on
    };
    ts::TempDir dir("kelvane-settings");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string path = dir.file("kelvane.conf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        ASSERT_TRUE(ts::write_file(path, c.content));
        const Read r = ReadSettings(path);
        EXPECT_EQ(r.encima, c.encima);
        EXPECT_EQ(r.avisos, Replace(c.avisos, "{path}", path));
    }
    // No command line option says otherwise.
    Opciones op{};
    Ajustes a{};
    a.encima = 1;
    CompletarOpciones(&op, &a);
    EXPECT_EQ(op.encima, 1);
}

// speak and mpris are yes or no: the panel speaks when the file or --speak
// says so, and its media controls are off when the file or --no-mpris does.
TEST(Settings, SpeakAndMprisAreYesOrNo) {
    struct Case {
        const char* content;
        int hablar;
        int sinMpris;
        const char* avisos; // {path} is the file's path
    };
    const Case cases[] = {
        // clang-format off
        /* content                          hablar  sinMpris avisos */
        { "speak = yes\n",                  1,      0,       "" },
        { "speak=no\n",                     0,      0,       "" },
        { "",                               0,      0,       "" },
        { "speak = yes\nspeak = no\n",      0,      0,       "" },
        { "speak = on\n",                   0,      0,       "kelvane: {path}:1: speak must be yes or no, not 'on'\n" },
        { "speak =\n",                      0,      0,       "kelvane: {path}:1: missing value for 'speak'\n" },
        { "mpris = no\n",                   0,      1,       "" },
        { "mpris=yes\n",                    0,      0,       "" },
        { "mpris = no\nmpris = yes\n",      0,      0,       "" },
        { "mpris = off\n",                  0,      0,       "kelvane: {path}:1: mpris must be yes or no, not 'off'\n" },
        { "mpris =\n",                      0,      0,       "kelvane: {path}:1: missing value for 'mpris'\n" },
        // clang-format on
    };
    ts::TempDir dir("kelvane-settings");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string path = dir.file("kelvane.conf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        ASSERT_TRUE(ts::write_file(path, c.content));
        const Read r = ReadSettings(path);
        EXPECT_EQ(r.hablar, c.hablar);
        EXPECT_EQ(r.sinMpris, c.sinMpris);
        EXPECT_EQ(r.avisos, Replace(c.avisos, "{path}", path));
    }
    // The file's word that turns a thing on (speak) or off (mpris) wins;
    // its other word leaves the command line's as it is.
    for (int linea : {0, 1}) {
        for (int archivo : {0, 1}) {
            Opciones op{};
            op.hablar = linea;
            op.sinMpris = linea;
            Ajustes a{};
            a.hablar = archivo;
            a.sinMpris = archivo;
            CompletarOpciones(&op, &a);
            EXPECT_EQ(op.hablar, linea | archivo) << linea << archivo;
            EXPECT_EQ(op.sinMpris, linea | archivo) << linea << archivo;
        }
    }
}

// A file that is not there is no settings and no message; one that cannot be
// read is one line, whether opening it fails or reading it.
TEST(Settings, AMissingFileIsSilentAnUnreadableOneIsOneLine) {
    ts::TempDir dir("kelvane-settings");
    ASSERT_TRUE(dir.ok()) << dir.error;

    Read r = ReadSettings(dir.file("not-there.conf"));
    EXPECT_EQ(r.puerto, "(none)");
    EXPECT_EQ(r.escala, 0);
    EXPECT_EQ(r.avisos, "");

    const std::string folder = dir.file("a-folder.conf");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    r = ReadSettings(folder);
    EXPECT_EQ(r.escala, 0);
    EXPECT_EQ(r.avisos, "kelvane: " + folder + ": cannot be read: Is a directory\n");

    // A link to itself fails to open, for root as for anyone.
    const std::string loop = dir.file("loop.conf");
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    r = ReadSettings(loop);
    EXPECT_EQ(r.avisos,
              "kelvane: " + loop + ": cannot be read: Too many levels of symbolic links\n");
}

// Only a regular file is read, and only its first 64 KB: anything else is
// one line and no settings, at once, however it would answer a read.
TEST(Settings, AFileOfAnotherKindOrAHugeOneCannotHoldTheStart) {
    ts::TempDir dir("kelvane-settings");
    ASSERT_TRUE(dir.ok()) << dir.error;

    const std::string fifo = dir.file("fifo.conf");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Read r = ReadSettings(fifo);
    EXPECT_EQ(r.avisos, "kelvane: " + fifo + ": not a regular file; skipped\n");

    const std::string zero = dir.file("zero.conf");
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    r = ReadSettings(zero);
    EXPECT_EQ(r.avisos, "kelvane: " + zero + ": not a regular file; skipped\n");

    // A gigabyte of holes, all NUL bytes, after a line that counts.
    const std::string sparse = dir.file("sparse.conf");
    ASSERT_TRUE(ts::write_file(sparse, "scale = 3\n"));
    ASSERT_EQ(truncate(sparse.c_str(), 1L << 30), 0);
    r = ReadSettings(sparse);
    EXPECT_EQ(r.escala, 3);
    EXPECT_EQ(r.avisos, "kelvane: " + sparse + ": longer than 65536 bytes; the rest is not read\n");

    // The name itself is shown with its control characters escaped.
    const std::string odd = dir.file("odd\nkelvane: forged.conf");
    ASSERT_EQ(mkfifo(odd.c_str(), 0600), 0);
    r = ReadSettings(odd);
    EXPECT_EQ(r.avisos, "kelvane: " + dir.path +
                            "/odd\\nkelvane: forged.conf: not a regular file; "
                            "skipped\n");
}

// The command line wins; the file fills in what it leaves open.
TEST(Settings, TheCommandLineWins) {
    struct Case {
        std::vector<const char*> args;
        const char* file;
        const char* puerto; // "(none)" for none
        int escala;         // 0: left to the screen
    };
    const Case cases[] = {
        // clang-format off
        {{},                            "port = /dev/file\nscale = 3\n", "/dev/file", 3},
        {{"--scale", "1"},              "port = /dev/file\nscale = 3\n", "/dev/file", 1},
        {{"-p", "/dev/cli"},            "port = /dev/file\nscale = 3\n", "/dev/cli",  3},
        {{"-p", "/dev/cli", "-s", "2"}, "port = /dev/file\nscale = 3\n", "/dev/cli",  2},
        {{"-s", "4"},                   "",                              "(none)",    4},
        {{},                            "",                              "(none)",    0},
        {{},                            "scale = 7\n",                   "(none)",    0},
        // clang-format on
    };
    ts::TempDir dir("kelvane-settings");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string path = dir.file("kelvane.conf");
    for (const Case& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("kelvane")};
        std::string joined;
        for (const char* a : c.args) {
            argv.push_back(const_cast<char*>(a));
            joined += std::string(a) + " ";
        }
        argv.push_back(nullptr);
        SCOPED_TRACE(joined + "| " + c.file);
        Opciones op{};
        ASSERT_EQ(LeerOpciones(static_cast<int>(argv.size()) - 1, argv.data(), &op), -1);
        ASSERT_TRUE(ts::write_file(path, c.file));
        FILE* avisos = tmpfile();
        ASSERT_NE(avisos, nullptr);
        Ajustes a{};
        LeerAjustes(path.c_str(), &a, avisos);
        fclose(avisos);
        CompletarOpciones(&op, &a);
        EXPECT_EQ(op.puerto != nullptr ? op.puerto : "(none)", std::string(c.puerto));
        EXPECT_EQ(op.escala, c.escala);
    }
}

// The rigctld key: what it takes, what it refuses, and --rigctld winning.
TEST(Settings, TheRigctldKey) {
    struct Case {
        std::vector<const char*> args;
        const char* file;
        const char* rigctld; // "(none)" for none
        const char* avisos;  // {path} is the file's path
    };
    const Case cases[] = {
        // clang-format off
        {{},                        "rigctld = 4532\n",          "4532",           ""},
        {{},                        "rigctld = [::1]:4532\n",    "[::1]:4532",     ""},
        {{},                        "rigctld=0.0.0.0:4532\r\n", "0.0.0.0:4532",   ""},
        {{"--rigctld", "5000"},     "rigctld = 4532\n",          "5000",           ""},
        {{},                        "",                          "(none)",         ""},
        {{},                        "rigctld = 70000\n",         "(none)",
         "kelvane: {path}:1: rigctld takes [ADDRESS:]PORT, PORT 1 to 65535, not '70000'\n"},
        {{},                        "rigctld = 4532\nrigctld = x\n", "4532",
         "kelvane: {path}:2: rigctld takes [ADDRESS:]PORT, PORT 1 to 65535, not 'x'\n"},
        {{},                        "rigctld =\n",               "(none)",
         "kelvane: {path}:1: missing value for 'rigctld'\n"},
        // clang-format on
    };
    ts::TempDir dir("kelvane-settings");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string path = dir.file("kelvane.conf");
    for (const Case& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("kelvane")};
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        SCOPED_TRACE(c.file);
        Opciones op{};
        ASSERT_EQ(LeerOpciones(static_cast<int>(argv.size()) - 1, argv.data(), &op), -1);
        ASSERT_TRUE(ts::write_file(path, c.file));
        const Read r = ReadSettings(path);
        EXPECT_EQ(r.avisos, Replace(c.avisos, "{path}", path));
        Ajustes a{};
        FILE* avisos = tmpfile();
        ASSERT_NE(avisos, nullptr);
        LeerAjustes(path.c_str(), &a, avisos);
        fclose(avisos);
        CompletarOpciones(&op, &a);
        EXPECT_EQ(op.rigctld != nullptr ? op.rigctld : "(none)", std::string(c.rigctld));
    }
}

// How the rigctld server answers: VFO mode and read-only clients, from the
// options or the file, either of which turns them on.
TEST(Settings, TheRigctldAnswers) {
    struct Case {
        std::vector<const char*> args;
        const char* file;
        int opciones;
        const char* avisos; // {path} is the file's path
    };
    const Case cases[] = {
        // clang-format off
        {{},                          "",                                        0,                                      ""},
        {{},                          "rigctld_vfo = yes\n",                     RIG_OPCION_VFO,                         ""},
        {{},                          "rigctld_access = read\n",                 RIG_OPCION_LECTURA,                     ""},
        {{},                          "rigctld_vfo = yes\nrigctld_vfo = no\n",   0,                                      ""},
        {{},                          "rigctld_access = write\n",                0,                                      ""},
        {{"--rigctld-vfo"},           "rigctld_access = read\n",                 RIG_OPCION_VFO | RIG_OPCION_LECTURA,    ""},
        {{"--rigctld-read-only"},     "",                                        RIG_OPCION_LECTURA,                     ""},
        {{},                          "rigctld_vfo = 1\n",                       0,
         "kelvane: {path}:1: rigctld_vfo must be yes or no, not '1'\n"},
        {{},                          "rigctld_access = none\n",                 0,
         "kelvane: {path}:1: rigctld_access must be read or write, not 'none'\n"},
        // clang-format on
    };
    ts::TempDir dir("kelvane-settings");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string path = dir.file("kelvane.conf");
    for (const Case& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("kelvane")};
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        SCOPED_TRACE(c.file);
        Opciones op{};
        ASSERT_EQ(LeerOpciones(static_cast<int>(argv.size()) - 1, argv.data(), &op), -1);
        ASSERT_TRUE(ts::write_file(path, c.file));
        const Read r = ReadSettings(path);
        EXPECT_EQ(r.avisos, Replace(c.avisos, "{path}", path));
        Ajustes a{};
        FILE* avisos = tmpfile();
        ASSERT_NE(avisos, nullptr);
        LeerAjustes(path.c_str(), &a, avisos);
        fclose(avisos);
        CompletarOpciones(&op, &a);
        EXPECT_EQ(op.rigctldOpciones, c.opciones);
    }
}

// Sets or removes one variable for a scope.
struct Var {
    Var(const char* name, const char* value) : name(name) {
        const char* old = getenv(name);
        had = old != nullptr;
        if (had)
            before = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Var() {
        if (had)
            setenv(name, before.c_str(), 1);
        else
            unsetenv(name);
    }
    Var(const Var&) = delete;
    Var& operator=(const Var&) = delete;
    const char* name;
    bool had = false;
    std::string before;
};

// The stations key, --stations winning over it, and where the list lives
// when neither names a file.
TEST(Settings, TheStationsKeyAndTheListsFolder) {
    ts::TempDir dir("kelvane-settings");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string path = dir.file("kelvane.conf");
    const struct {
        std::vector<const char*> args;
        const char* file;
        const char* estaciones; // "(none)" for none
    } cases[] = {
        // clang-format off
        {{},                          "stations = /srv/radio/list.csv\n", "/srv/radio/list.csv"},
        {{"--stations", "mine.csv"},  "stations = /srv/radio/list.csv\n", "mine.csv"},
        {{},                          "scale = 2\n",                      "(none)"},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<char*> argv = {const_cast<char*>("kelvane")};
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        Opciones op{};
        ASSERT_EQ(LeerOpciones(static_cast<int>(argv.size()) - 1, argv.data(), &op), -1);
        ASSERT_TRUE(ts::write_file(path, c.file));
        const Read r = ReadSettings(path);
        EXPECT_EQ(r.avisos, "");
        Ajustes a{};
        FILE* avisos = tmpfile();
        ASSERT_NE(avisos, nullptr);
        LeerAjustes(path.c_str(), &a, avisos);
        fclose(avisos);
        CompletarOpciones(&op, &a);
        EXPECT_EQ(op.estaciones != nullptr ? op.estaciones : "(none)", std::string(c.estaciones));
    }
    const struct {
        const char* xdg;
        const char* home;
        const char* ruta; // "" for none
    } folders[] = {
        // clang-format off
        {"/x/data",  "/home/ana", "/x/data/kelvane/stations.csv"},
        {"rel/data", "/home/ana", "/home/ana/.local/share/kelvane/stations.csv"},
        {nullptr,    "/home/ana", "/home/ana/.local/share/kelvane/stations.csv"},
        {nullptr,    nullptr,     ""},
        // clang-format on
    };
    for (const auto& f : folders) {
        SCOPED_TRACE(std::string("XDG_DATA_HOME=") + (f.xdg ? f.xdg : "(unset)"));
        Var xdg("XDG_DATA_HOME", f.xdg);
        Var home("HOME", f.home);
        char ruta[4096];
        const int hay = RutaEstaciones(ruta, sizeof ruta);
        EXPECT_EQ(hay ? std::string(ruta) : std::string(), f.ruta);
    }
}

TEST(Settings, TheFileIsWhereTheXdgRulesSay) {
    struct Case {
        const char* xdg;  // nullptr: unset
        const char* home; // nullptr: unset
        const char* path; // nullptr: no file
    };
    const Case cases[] = {
        // clang-format off
        {"/x/config",  "/home/u", "/x/config/kelvane/kelvane.conf"},
        {nullptr,      "/home/u", "/home/u/.config/kelvane/kelvane.conf"},
        {"",           "/home/u", "/home/u/.config/kelvane/kelvane.conf"},
        {"rel/config", "/home/u", "/home/u/.config/kelvane/kelvane.conf"}, // not absolute
        {"/x/config",  nullptr,   "/x/config/kelvane/kelvane.conf"},
        {nullptr,      nullptr,   nullptr},
        {"",           "",        nullptr},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("XDG_CONFIG_HOME=") + (c.xdg ? c.xdg : "(unset)") +
                     " HOME=" + (c.home ? c.home : "(unset)"));
        Var xdg("XDG_CONFIG_HOME", c.xdg);
        Var home("HOME", c.home);
        char buf[4096];
        const int got = RutaAjustes(buf, sizeof buf);
        EXPECT_EQ(got != 0, c.path != nullptr);
        if (got != 0 && c.path != nullptr) {
            EXPECT_STREQ(buf, c.path);
        }
    }
    // A path that does not fit is no path.
    Var xdg("XDG_CONFIG_HOME", "/x/config");
    char small[16];
    EXPECT_EQ(RutaAjustes(small, sizeof small), 0);
}

TEST(Settings, DotsPerInchAsAScale) {
    struct Case {
        double dpi;
        int escala;
    };
    const Case cases[] = {
        // clang-format off
        {96, 1},  {120, 1}, {143.9, 1}, {144, 2}, {168, 2}, {192, 2}, {239, 2},
        {240, 3}, {288, 3}, {336, 4},   {384, 4}, {480, 4}, {9600, 4},
        {72, 1},  {48, 1},  {1, 1},                          // held to 1 at least
        {0, 0},   {-96, 0},                                   // no resolution at all
        // clang-format on
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscalaDeDpi(c.dpi), c.escala) << c.dpi << " dpi";
}

// The real program, with no display: the bad lines of its settings file on
// standard error before anything else, then its start as ever.
struct Outcome {
    ts::ExitStatus status;
    std::string out, err;
};

// prefix goes before the program (setpriv and its arguments).
Outcome RunWithSettings(const std::string& config_home, const std::vector<std::string>& args,
                        const std::vector<std::string>& prefix = {}) {
    Outcome r;
    ts::ChildLaunch launch;
    launch.argv = prefix;
    launch.argv.push_back(ts::env("KELVANE_BIN"));
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.cwd = ts::env("KELVANE_STAGE");
    launch.env = {{"XDG_CONFIG_HOME", config_home},
                  {"KELVANE_PORT_DIR", config_home},
                  {"SDL_VIDEODRIVER", "x11"}};
    launch.unset = {"DISPLAY"};
    ts::Child prog;
    EXPECT_TRUE(ts::child_start(prog, launch)) << prog.error;
    r.status = ts::child_wait_exit(prog, 5000);
    r.out = ts::child_stdout(prog);
    r.err = ts::child_stderr(prog);
    return r;
}

TEST(Settings, TheProgramTellsBadLinesAndRunsOn) {
    ts::TempDir dir("kelvane-settings");
    ASSERT_TRUE(dir.ok()) << dir.error;
    ASSERT_EQ(mkdir(dir.file("kelvane").c_str(), 0755), 0);
    const std::string path = dir.file("kelvane/kelvane.conf");
    ASSERT_TRUE(ts::write_file(path, "# Kelvane\nscale = 2\nsize = big\nport /dev/x\n"));

    Outcome r = RunWithSettings(dir.path, {});
    EXPECT_EQ(r.status.describe(), "exit 1"); // no display, as ever
    EXPECT_EQ(r.out, "SDL_Kelvane\n");
    EXPECT_EQ(r.err.rfind("kelvane: " + path + ":3: unknown key 'size'\nkelvane: " + path +
                              ":4: not a 'key = value' line\nkelvane: cannot open the window: ",
                          0),
              0u)
        << r.err;

    // Help, version and a wrong usage end before the file is read.
    for (const char* word : {"--help", "--version", "--bogus"}) {
        SCOPED_TRACE(word);
        r = RunWithSettings(dir.path, {word});
        EXPECT_EQ(r.err.find(path), std::string::npos) << r.err;
    }
}

// A FIFO where the file should be, with nobody writing to it, is passed
// over and the program goes on to its window.
TEST(Settings, TheProgramPassesOverAFifo) {
    ts::TempDir dir("kelvane-settings");
    ASSERT_TRUE(dir.ok()) << dir.error;
    ASSERT_EQ(mkdir(dir.file("kelvane").c_str(), 0755), 0);
    const std::string path = dir.file("kelvane/kelvane.conf");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    Outcome r = RunWithSettings(dir.path, {});
    EXPECT_EQ(r.status.describe(), "exit 1");
    EXPECT_EQ(r.err.rfind("kelvane: " + path +
                              ": not a regular file; skipped\nkelvane: cannot open the window: ",
                          0),
              0u)
        << r.err;
}

// A file the user may not read: one line, and the program runs on. Root
// reads every file, so as root the program runs as nobody.
TEST(Settings, AFileTheUserMayNotReadIsOneLine) {
    ts::TempDir dir("kelvane-settings");
    ASSERT_TRUE(dir.ok()) << dir.error;
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("kelvane").c_str(), 0755), 0);
    const std::string path = dir.file("kelvane/kelvane.conf");
    ASSERT_TRUE(ts::write_file(path, "scale = 2\n"));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    std::vector<std::string> prefix;
    if (geteuid() == 0)
        prefix = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};

    const Outcome r = RunWithSettings(dir.path, {}, prefix);
    if (!prefix.empty() && r.out.empty())
        GTEST_SKIP() << "nobody cannot run " << ts::env("KELVANE_BIN") << ": " << r.err;
    EXPECT_EQ(r.status.describe(), "exit 1");
    EXPECT_EQ(r.out, "SDL_Kelvane\n");
    EXPECT_EQ(r.err.rfind("kelvane: " + path +
                              ": cannot be read: Permission denied\n"
                              "kelvane: cannot open the window: ",
                          0),
              0u)
        << r.err;
}

} // namespace
