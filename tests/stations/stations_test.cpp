// The station list: every kind of file read, a bad one named with its line
// and left byte for byte, the file written only when the list changed, the
// pairs the receiver reports, the steps through the list and the exports.
#include "estaciones.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The search goes on after the text just put in, so a replacement that itself holds the searched
// text is not replaced again. The searched text must not be empty: it would match at each position
// and the loop would not end.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// What a stream got, read back.
std::string Contents(FILE* f) {
    // The stream stands at its end after the writes, so it goes back to the start, which C also
    // asks for between writing and reading. The loop below reads until the end of the file, and
    // only because of that may a test write more to the same stream afterwards without moving the
    // position first.
    rewind(f);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    return out;
}

// The names in a folder, sorted, each followed by ';'.
std::string Entries(const std::string& folder) {
    // Sorting makes the result comparable, as readdir gives names in no set order. An empty folder
    // gives an empty string, and the text for a folder that does not open has no ';', so it cannot
    // pass for a list of names.
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr)
        return "(no folder)";
    for (const dirent* e = readdir(d); e != nullptr; e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names)
        out += n + ";";
    return out;
}

// Collects what the station functions tell the user, in a temporary file that goes away when it is
// closed. The text is read from the start each time, so a test that uses one of these for several
// calls sees the messages of all of them together, and an empty text at the end means that none of
// the calls told anything.
struct Avisos {
    FILE* f = tmpfile();
    ~Avisos() {
        if (f != nullptr)
            fclose(f);
    }
    std::string text() { return Contents(f); }
};

// Gives a list with its path set and nothing read yet: a test that wants the file's stations calls
// LeerEstaciones itself. Tests that need no station file pass an empty path and fill the list with
// PonerEstacion.
std::unique_ptr<ListaEstaciones> Lista(const std::string& ruta) {
    auto l = std::make_unique<ListaEstaciones>();
    IniEstaciones(l.get(), ruta.c_str());
    return l;
}

// One file's text and all that reading it must give: the value LeerEstaciones returns, the
// stations in the form Describe writes, and the whole of the messages. An empty avisos therefore
// demands silence, not just the lack of one certain message.
struct FileCase {
    const char* what;
    std::string content;
    int estado;
    std::string stations; // "canal=frecuencia:name;" for each, in channel order
    std::string avisos;   // {path} is the file's path
};

// Goes by the list's own frequencies, where -1 marks a channel with no station, so channels the
// receiver merely reported do not show. The order is that of the channels, whatever order they
// were put in: channel 5 at 104.3 MHz named Uno gives "5=1043:Uno;".
std::string Describe(const ListaEstaciones& l) {
    std::string out;
    for (int c = 0; c < NCANALES; c++)
        if (l.frecuencia[c] != -1)
            out +=
                std::to_string(c) + "=" + std::to_string(l.frecuencia[c]) + ":" + l.nombre[c] + ";";
    return out;
}

// The ending shared by the messages that name a line. The file that is too long is refused as a
// whole, with no line to name, and its message has an ending of its own.
const std::string kLeft = "; its stations are not used, and the file is left as it is\n";

TEST(stations, EachFileIsReadOrNamedWithItsLine) {
    // Frequencies are kept in tenths of a MHz, so 104.30 is expected as 1043. The byte order mark
    // is a literal of its own because the "c" of "channel" would be taken as one more hex digit.
    // The NUL case gives its length, 37 bytes, as a string made from the bare literal would stop
    // at the NUL. The file past the limit has 17 bytes of header and 65536 line ends, 65553 in
    // all.
    const FileCase cases[] = {
        {"an empty file", "", LISTA_LEIDA, "", ""},
        {"the header alone", "channel,mhz,name\n", LISTA_LEIDA, "", ""},
        {"plain names, LF", "channel,mhz,name\n5,104.30,Radio Uno\n12,88.7,Jazz\n", LISTA_LEIDA,
         "5=1043:Radio Uno;12=887:Jazz;", ""},
        {"CR LF and a blank line", "channel,mhz,name\r\n5,104.30,Uno\r\n\r\n7,107.20,\r\n",
         LISTA_LEIDA, "5=1043:Uno;7=1072:;", ""},
        {"quoted names: a comma, quotes, UTF-8",
         "channel,mhz,name\n1,90.00,\"Jazz, Blues & \"\"More\"\"\"\n2,91.00,\"Ràdio Flaix\"\n",
         LISTA_LEIDA, "1=900:Jazz, Blues & \"More\";2=910:Ràdio Flaix;", ""},
        {"a byte order mark",
         "\xEF\xBB\xBF"
         "channel,mhz,name\n3,95.5,X\n",
         LISTA_LEIDA, "3=955:X;", ""},
        {"no last line end", "channel,mhz,name\n3,95.5,X", LISTA_LEIDA, "3=955:X;", ""},
        {"a missing header", "5,104.30,Radio Uno\n", LISTA_INTOCADA, "",
         "kelvane: {path}:1: the first line must be the header channel,mhz,name" + kLeft},
        {"a channel out of range", "channel,mhz,name\n5,104.3,A\n211,99.0,B\n", LISTA_INTOCADA, "",
         "kelvane: {path}:3: the channel field, \"211\", must be a number from 0 to 210" + kLeft},
        {"a negative channel", "channel,mhz,name\n-1,99.0,B\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: the channel field, \"-1\", must be a number from 0 to 210" + kLeft},
        {"a duplicate channel", "channel,mhz,name\n5,104.3,A\n5,99.0,B\n", LISTA_INTOCADA, "",
         "kelvane: {path}:3: channel 5 is listed twice" + kLeft},
        {"a frequency finer than 100 kHz", "channel,mhz,name\n5,104.35,A\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: the mhz field, \"104.35\", must be MHz in tenths, such as 104.3" +
             kLeft},
        {"no frequency", "channel,mhz,name\n5,,A\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: the mhz field, \"\", must be MHz in tenths, such as 104.3" + kLeft},
        {"MHz without its point", "channel,mhz,name\n10,885,x\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: the mhz field, 885, is outside the band of 64 to 108.5 MHz" + kLeft},
        {"below the band", "channel,mhz,name\n10,63.9,x\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: the mhz field, 63.9, is outside the band of 64 to 108.5 MHz" + kLeft},
        {"above the band", "channel,mhz\n10,108.60\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: the mhz field, 108.60, is outside the band of 64 to 108.5 MHz" +
             kLeft},
        {"the band's ends", "channel,mhz,name\n1,64,Baja\n2,108.50,Alta\n", LISTA_LEIDA,
         "1=640:Baja;2=1085:Alta;", ""},
        {"blanks around the fields", "channel , mhz,name\n10, 88.50, Radio Diez \n\t3\t,95.5,X\n",
         LISTA_LEIDA, "3=955:X;10=885:Radio Diez;", ""},
        {"a quoted name keeps its own blanks", "channel,mhz,name\n1,90.0,  \" Uno \"  \n",
         LISTA_LEIDA, "1=900: Uno ;", ""},
        {"the header in any case", "Channel,MHz,NAME\n5,104.3,A\n", LISTA_LEIDA, "5=1043:A;", ""},
        {"a header without the name", "channel,mhz\n5,104.3\n", LISTA_LEIDA, "5=1043:;", ""},
        {"a field of blanks where the channel is", "channel,mhz,name\n  ,104.3,A\n", LISTA_INTOCADA,
         "", "kelvane: {path}:2: the channel field, \"\", must be a number from 0 to 210" + kLeft},
        {"a NUL byte", std::string("channel,mhz,name\n5,104.3,A\n6,99.0,B\0C\n", 37),
         LISTA_INTOCADA, "", "kelvane: {path}:3: a NUL byte in the line" + kLeft},
        {"no name field", "channel,mhz,name\n10,88.50\n", LISTA_LEIDA, "10=885:;", ""},
        {"one field", "channel,mhz,name\n5\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: a station has the fields channel,mhz,name (the name may be left "
         "out), not 1" +
             kLeft},
        {"an unquoted comma", "channel,mhz,name\n5,104.3,A,B\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: a station has the fields channel,mhz,name (the name may be left "
         "out), not 4" +
             kLeft},
        {"an open quote", "channel,mhz,name\n5,104.3,\"A\n6,99.0,B\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: a quoted name has no closing quote on its line" + kLeft},
        {"a stray quote", "channel,mhz,name\n5,104.3,A\"B\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: a quote inside a name that is not quoted" + kLeft},
        {"text after a quote", "channel,mhz,name\n5,104.3,\"A\"B\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: text after a closing quote" + kLeft},
        {"no UTF-8", "channel,mhz,name\n5,104.3,Caf\xe9\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: the name field is no UTF-8 text of one line" + kLeft},
        {"a control character", "channel,mhz,name\n5,104.3,A\x1b[2J\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: the name field is no UTF-8 text of one line" + kLeft},
        {"a name too long", "channel,mhz,name\n5,104.3," + std::string(200, 'n') + "\n",
         LISTA_INTOCADA, "", "kelvane: {path}:2: the name field is longer than 127 bytes" + kLeft},
        {"past 64 KB", "channel,mhz,name\n" + std::string(65536, '\n'), LISTA_INTOCADA, "",
         "kelvane: {path}: longer than 65536 bytes; no station list, and the file is left as "
         "it is\n"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps the name with ".new-1" free. With a file left there by
        // an earlier case the list could not be expected under that number.
        ts::TempDir dir("kelvane-stations");
        ASSERT_TRUE(dir.ok()) << dir.error;
        const std::string path = dir.file("stations.csv");
        ASSERT_TRUE(ts::write_file(path, c.content));
        auto l = Lista(path);
        Avisos avisos;
        EXPECT_EQ(LeerEstaciones(l.get(), avisos.f), c.estado);
        EXPECT_EQ(Describe(*l), c.stations);
        EXPECT_EQ(avisos.text(), Replace(c.avisos, "{path}", path));

        // What a scan finds later is kept: in the file read whole, else
        // beside a file that was not, which is left byte for byte.
        Avisos later;
        // Channel 9 is in none of the files above, so putting it is a change in each case and must
        // return 1, also after a read that was refused.
        EXPECT_EQ(PonerEstacion(l.get(), 9, 1001), 1);
        EXPECT_EQ(FrecuenciasLista(l.get())[9], 1001);
        EXPECT_EQ(GuardarEstaciones(l.get(), later.f), 1);
        std::string after;
        ASSERT_TRUE(ts::read_file(path, &after));
        // After a refused read the list holds nothing of the file, so the one beside it has the
        // header and channel 9 alone, even where the broken file had good lines too.
        if (c.estado == LISTA_INTOCADA) {
            EXPECT_EQ(after, c.content) << "the file was not left byte for byte";
            ASSERT_TRUE(ts::read_file(path + ".new-1", &after));
            EXPECT_EQ(after, "channel,mhz,name\r\n9,100.10,\r\n");
            EXPECT_EQ(later.text(), "kelvane: " + path +
                                        ".new-1: this run's stations are written here, since " +
                                        path + " cannot be read\n");
        } else {
            // The row is looked for, not the whole text, since the other stations differ from case
            // to case. The line end in front of it means that something must come before the row:
            // for the file that was empty, the save has to add the header.
            EXPECT_NE(after.find("\r\n9,100.10,\r\n"), std::string::npos) << after;
            EXPECT_EQ(later.text(), "");
        }
    }
}

// The path lies two folders deep in a folder that has neither, so the first save that has
// something to write must make both. One Avisos serves the whole test, and its being empty near
// the end shows that a missing file is no fault worth telling.
TEST(stations, AMissingFileIsAnEmptyListAndItsFoldersAreMade) {
    ts::TempDir dir("kelvane-stations");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string path = dir.path + "/share/kelvane/stations.csv";
    auto l = Lista(path);
    Avisos avisos;
    EXPECT_EQ(LeerEstaciones(l.get(), avisos.f), LISTA_NUEVA);
    EXPECT_NE(FrecuenciasLista(l.get()), nullptr);
    // Nothing changed: nothing is written.
    EXPECT_EQ(GuardarEstaciones(l.get(), avisos.f), 1);
    EXPECT_NE(access(path.c_str(), F_OK), 0);

    // Channel 8 is put before channel 5 and the file must still list 5 first. The second put of 5
    // at the same frequency returns 0, the sign for no change.
    EXPECT_EQ(PonerEstacion(l.get(), 8, 887), 1);
    EXPECT_EQ(PonerEstacion(l.get(), 5, 1043), 1);
    EXPECT_EQ(PonerEstacion(l.get(), 5, 1043), 0);
    EXPECT_EQ(GuardarEstaciones(l.get(), avisos.f), 1);
    std::string text;
    ASSERT_TRUE(ts::read_file(path, &text));
    EXPECT_EQ(text, "channel,mhz,name\r\n5,104.30,\r\n8,88.70,\r\n");
    // The listing is of the whole folder, so a helper file left by the write under any name would
    // show up here.
    EXPECT_EQ(Entries(dir.path + "/share/kelvane"), "stations.csv;")
        << "a temporary file stays behind";
    EXPECT_EQ(avisos.text(), "");

    // Written once: the same list again is not written again.
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(GuardarEstaciones(l.get(), avisos.f), 1);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(stations, ANameChangedByHandStaysWithItsChannel) {
    ts::TempDir dir("kelvane-stations");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string path = dir.file("stations.csv");
    // The name has a comma, so it must be quoted again when the file is written. If it were not,
    // the second read would find four fields on the line and refuse the file.
    ASSERT_TRUE(ts::write_file(path, "channel,mhz,name\n5,104.3,\"Uno, la de siempre\"\n"));
    auto l = Lista(path);
    Avisos avisos;
    ASSERT_EQ(LeerEstaciones(l.get(), avisos.f), LISTA_LEIDA);
    // A later scan finds the channel on another frequency.
    EXPECT_EQ(PonerEstacion(l.get(), 5, 1044), 1);
    EXPECT_EQ(GuardarEstaciones(l.get(), avisos.f), 1);
    // A second list reads the file afresh, so the checks below see what reached the disk and not
    // what the first list still has in memory.
    auto again = Lista(path);
    ASSERT_EQ(LeerEstaciones(again.get(), avisos.f), LISTA_LEIDA);
    EXPECT_EQ(Describe(*again), "5=1044:Uno, la de siempre;");
    ASSERT_NE(NombreEstacion(again.get(), 5), nullptr);
    EXPECT_STREQ(NombreEstacion(again.get(), 5), "Uno, la de siempre");
    EXPECT_EQ(NombreEstacion(again.get(), 6), nullptr);
    EXPECT_EQ(avisos.text(), "");
}

// Covers two paths that exist but hold no list, a FIFO and a folder. Each gets its own message,
// and for the FIFO the save must go to a new file beside it, since putting a file in its place
// would destroy it.
TEST(stations, NoRegularFileIsReadNorWrittenOver) {
    ts::TempDir dir("kelvane-stations");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string fifo = dir.file("fifo.csv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto l = Lista(fifo);
    Avisos avisos;
    // A FIFO with nobody at its other end would hold the start-up.
    EXPECT_EQ(LeerEstaciones(l.get(), avisos.f), LISTA_INTOCADA);
    EXPECT_EQ(avisos.text(), "kelvane: " + fifo + ": not a regular file; no station list\n");
    EXPECT_EQ(PonerEstacion(l.get(), 1, 900), 1);
    EXPECT_EQ(GuardarEstaciones(l.get(), avisos.f), 1);
    std::string beside;
    EXPECT_TRUE(ts::read_file(fifo + ".new-1", &beside));
    EXPECT_EQ(beside, "channel,mhz,name\r\n1,90.00,\r\n");
    struct stat st{};
    // Checks the path itself after the save: it must still be a FIFO and not a regular file
    // renamed over it.
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    auto folder = Lista(dir.path);
    Avisos more;
    EXPECT_EQ(LeerEstaciones(folder.get(), more.f), LISTA_INTOCADA);
    EXPECT_EQ(more.text(),
              "kelvane: " + dir.path + ": cannot be read: Is a directory; no station list\n");
}

// What a read-only folder gives: "" when it is told once and the list
// kept, else what went wrong.
std::string WriteIntoReadOnly(const std::string& path) {
    auto l = Lista(path);
    Avisos avisos;
    if (LeerEstaciones(l.get(), avisos.f) != LISTA_NUEVA)
        return "not a new list";
    // Both saves must fail with 0, and the put between them must still be taken: a failed write
    // does not stop the list from growing.
    if (PonerEstacion(l.get(), 5, 1043) != 1 || GuardarEstaciones(l.get(), avisos.f) != 0 ||
        PonerEstacion(l.get(), 6, 1061) != 1 || GuardarEstaciones(l.get(), avisos.f) != 0)
        return "written";
    const std::string want =
        "kelvane: " + path + ": the station list cannot be written: Permission denied\n";
    // The whole text is compared with one message, so telling the second failure again would fail
    // here.
    if (avisos.text() != want)
        return "told: " + avisos.text();
    if (NumeroEstaciones(l.get()) != 2)
        return "the list lost its stations";
    return "";
}

TEST(stations, AReadOnlyFolderIsToldOnceAndTheListKept) {
    ts::TempDir dir("kelvane-stations");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string path = dir.file("stations.csv");
    // Mode 0500 lets the owner enter and list the folder but create nothing in it. The missing
    // file can thus be seen as missing, which gives LISTA_NUEVA, and only the write is refused.
    ASSERT_EQ(chmod(dir.path.c_str(), 0500), 0);
    if (geteuid() != 0) {
        EXPECT_EQ(WriteIntoReadOnly(path), "");
        EXPECT_EQ(chmod(dir.path.c_str(), 0700), 0);
        return;
    }
    // Root writes into any folder: the folder is nobody's, and nobody tries.
    ASSERT_EQ(chown(dir.path.c_str(), 65534, 65534), 0);
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    // Giving up root cannot be undone in a process, so a child does it, and the parent stays root
    // to put the folder's owner and mode back at the end.
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        close(pipefd[0]);
        // The group is changed first, because after setuid the process is no longer root and may
        // not change its group.
        std::string why = setgid(65534) == 0 && setuid(65534) == 0 ? WriteIntoReadOnly(path)
                                                                   : "cannot become nobody";
        // Success is sent as a word of its own. Nothing at all through the pipe would look the
        // same as a child that ended before it could report.
        if (why.empty())
            why = "ok";
        const ssize_t w = write(pipefd[1], why.data(), why.size());
        // Ends the child at once: it must not return into gtest and run the remaining tests a
        // second time, nor flush output buffers copied from the parent.
        _exit(w == static_cast<ssize_t>(why.size()) ? 0 : 1);
    }
    // The parent's copy of the writing end must go before the loop below, or read would wait for
    // ever for an end that the parent itself holds off.
    close(pipefd[1]);
    std::string why;
    char buf[512];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
        why.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(why, "ok");
    EXPECT_EQ(chown(dir.path.c_str(), 0, 0), 0);
    EXPECT_EQ(chmod(dir.path.c_str(), 0700), 0);
}

// The four stations are put in out of order; by frequency they stand as 12 (88.7), 3 and 5 (both
// 104.3), 7 (107.2). Channels on the same frequency go by number, so a step up from 3 gives 5, and
// a step up from 7 wraps to 12.
TEST(stations, StepsGoByFrequencyAndWrapRound) {
    auto l = Lista("");
    PonerEstacion(l.get(), 7, 1072);
    PonerEstacion(l.get(), 5, 1043);
    PonerEstacion(l.get(), 12, 887);
    PonerEstacion(l.get(), 3, 1043);
    const struct {
        int32_t desde;
        int paso;
        int32_t canal;
    } steps[] = {
        {12, 1, 3},   {3, 1, 5},    {5, 1, 7},  {7, 1, 12}, // 88.7, 104.3 (3, 5), 107.2
        {12, -1, 7},  {7, -1, 5},   {5, -1, 3}, {3, -1, 12},
        {100, 1, 12}, {100, -1, 7}, // a channel of no station: from the band's ends
    };
    for (const auto& s : steps)
        EXPECT_EQ(EstacionVecina(l.get(), s.desde, s.paso), s.canal)
            << "from " << s.desde << " by " << s.paso;
    // Channels 3 and 5 share this frequency, and the lower number is the one expected. A frequency
    // that no station has gives -1.
    EXPECT_EQ(CanalDeFrecuencia(l.get(), 1043), 3);
    EXPECT_EQ(CanalDeFrecuencia(l.get(), 1000), -1);
    auto empty = Lista("");
    EXPECT_EQ(EstacionVecina(empty.get(), 0, 1), -1);
}

// A second decimal is taken only when it is 0: "88.70" is 887, while "104.35" is refused and not
// rounded. There must be digits on both sides of a point, and blanks are not skipped. The band is
// not checked here, as "0.1" and "999.9" pass; reading a file does that on its own.
TEST(stations, MegahertzAsTyped) {
    const struct {
        const char* text;
        int32_t tenths;
    } cases[] = {
        {"104.3", 1043}, {"88.70", 887}, {"88", 880}, {"0.1", 1},    {"999.9", 9999},
        {"104.35", -1},  {"1000", -1},   {"", -1},    {".5", -1},    {"1.", -1},
        {"-88", -1},     {"0", -1},      {"8 8", -1}, {"88.7 ", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeerMhz(c.text), c.tenths) << c.text;
}

TEST(stations, ExportsInEachFormat) {
    auto l = Lista("");
    PonerEstacion(l.get(), 5, 1043);
    PonerEstacion(l.get(), 12, 887);
    // The name is written straight into the list, since PonerEstacion takes only a channel and a
    // frequency. It has a ';' and quotes, so that each format meets a character that means
    // something to it.
    snprintf(l->nombre[5], sizeof l->nombre[5], "%s", "Uno; \"dos\", tres");
    // The CSV text doubles the quotes. The gqrx one turns the ';' into a blank, hence the two
    // blanks after "Uno", and gives Hz, 1043 becoming 104300000. The CHIRP one numbers its rows
    // from 0 and keeps the channel in the comment. Channel 12 has no name: it stays empty in CSV
    // and becomes "Channel 12" in the other two.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"csv", "channel,mhz,name\r\n5,104.30,\"Uno; \"\"dos\"\", tres\"\r\n12,88.70,\r\n"},
        {"gqrx", "# Tag name          ;  color\nKelvane             ; #c0c0c0\n\n"
                 "# Frequency ;  Name                     ; Modulation          ;  Bandwidth; "
                 "Tags\n"
                 "   104300000; Uno  \"dos\", tres; WFM (stereo); 230000; Kelvane\n"
                 "    88700000; Channel 12; WFM (stereo); 230000; Kelvane\n"},
        {"chirp", "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,"
                  "DtcsPolarity,RxDtcsCode,CrossMode,Mode,TStep,Skip,Power,Comment,URCALL,"
                  "RPT1CALL,RPT2CALL,DVCODE\r\n"
                  "0,\"Uno; \"\"dos\"\", tres\",104.300000,off,0.000000,,88.5,88.5,023,NN,023,"
                  "Tone->Tone,WFM,100.00,,5.0W,Kelvane channel 5,,,,\r\n"
                  "1,Channel 12,88.700000,off,0.000000,,88.5,88.5,023,NN,023,Tone->Tone,WFM,"
                  "100.00,,5.0W,Kelvane channel 12,,,,\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int formato = FormatoExportar(c.name);
        ASSERT_NE(formato, -1);
        FILE* out = tmpfile();
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(ExportarEstaciones(l.get(), formato, out), 0);
        EXPECT_EQ(Contents(out), c.text);
        fclose(out);
    }
    EXPECT_EQ(FormatoExportar("xml"), -1);
}

// The pair of a status read, as the link leaves it.
void Report(int32_t c, int32_t f) {
    ParLeido = 1;
    canal = c;
    frecuencia = f;
}

// Two files are in play: the stations in one, and in the other, the cache, the channels the
// receiver has reported. Ten reports must fill the cache and leave the station file, the station
// count and the export as they were.
TEST(stations, AReportedChannelIsNoStationButTheServerKnowsIt) {
    ts::TempDir dir("kelvane-stations");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string path = dir.file("data/stations.csv");
    const std::string cache = dir.file("state/kelvane/channels.csv");
    ASSERT_EQ(mkdir(dir.file("data").c_str(), 0700), 0);
    // Only "state" is made here. The folder "kelvane" inside it is missing, and the first save has
    // to make it.
    ASSERT_EQ(mkdir(dir.file("state").c_str(), 0700), 0);
    ASSERT_TRUE(ts::write_file(path, "channel,mhz,name\r\n5,104.30,Uno\r\n"));
    Avisos avisos;
    {
        auto l = Lista(path);
        ASSERT_EQ(LeerEstaciones(l.get(), avisos.f), LISTA_LEIDA);
        UsarCanales(l.get(), cache.c_str(), avisos.f);
        // Ten channels passed on the way, as ten Rights pass them.
        for (int32_t c = 6; c <= 15; c++) {
            // Channel 6 is reported at 906, which is 90.6 MHz, and so on up to channel 15 at 915.
            // Each pair is new, so each must return 1, and each is followed by a save.
            Report(c, 900 + c);
            EXPECT_EQ(TomarDelEnlace(l.get()), 1) << c;
            EXPECT_EQ(GuardarEstaciones(l.get(), avisos.f), 1);
        }
        Report(15, 915);
        EXPECT_EQ(TomarDelEnlace(l.get()), 0) << "the same pair again is no change";
        ParLeido = 0;
        EXPECT_EQ(TomarDelEnlace(l.get()), 0);
        EXPECT_EQ(NumeroEstaciones(l.get()), 1);
        // Channel 5 is the only station, so a step from it comes back to itself and does not stop
        // at the channels just reported.
        EXPECT_EQ(EstacionVecina(l.get(), 5, 1), 5);
        // The table joins both sources: channel 12 comes from the reports and channel 5 from the
        // stations, while channel 20, in neither, is -1.
        EXPECT_EQ(FrecuenciasLista(l.get())[12], 912);
        EXPECT_EQ(FrecuenciasLista(l.get())[5], 1043);
        EXPECT_EQ(FrecuenciasLista(l.get())[20], -1);
        FILE* out = tmpfile();
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(ExportarEstaciones(l.get(), EXPORTAR_CSV, out), 0);
        EXPECT_EQ(Contents(out), "channel,mhz,name\r\n5,104.30,Uno\r\n");
        fclose(out);
    }
    std::string text;
    ASSERT_TRUE(ts::read_file(path, &text));
    EXPECT_EQ(text, "channel,mhz,name\r\n5,104.30,Uno\r\n");
    ASSERT_TRUE(ts::read_file(cache, &text));
    std::string want = "channel,mhz\r\n";
    // Builds the rows from the channel number: for 15, "9", "1", "." and "5" with a 0 after them
    // give "15,91.50". Channel 5 is not among them, as the receiver has not reported it yet.
    for (int c = 6; c <= 15; c++)
        want += std::to_string(c) + ",9" + std::to_string(c / 10) + "." + std::to_string(c % 10) +
                "0\r\n";
    EXPECT_EQ(text, want);

    // The next run: the cache tells the server channel 12, the list channel
    // 5, and where the receiver's report of this run differs, it wins, and
    // the station moves with it.
    ASSERT_TRUE(ts::write_file(cache, "channel,mhz\r\n5,104.50\r\n12,91.20\r\n"));
    auto l = Lista(path);
    ASSERT_EQ(LeerEstaciones(l.get(), avisos.f), LISTA_LEIDA);
    UsarCanales(l.get(), cache.c_str(), avisos.f);
    EXPECT_EQ(FrecuenciasLista(l.get())[12], 912);
    EXPECT_EQ(FrecuenciasLista(l.get())[5], 1043) << "the list's station against the cache";
    // From here the order of trust is complete: a report of this run goes before the station file,
    // and the station file before the cache. The new frequency must reach both files, while the
    // report for channel 12 changes the cache alone and makes no station.
    Report(5, 1046);
    EXPECT_EQ(TomarDelEnlace(l.get()), 1);
    EXPECT_EQ(FrecuenciasLista(l.get())[5], 1046);
    EXPECT_EQ(l->frecuencia[5], 1046);
    Report(12, 913);
    EXPECT_EQ(TomarDelEnlace(l.get()), 1);
    EXPECT_EQ(FrecuenciasLista(l.get())[12], 913);
    EXPECT_EQ(NumeroEstaciones(l.get()), 1);
    EXPECT_EQ(GuardarEstaciones(l.get(), avisos.f), 1);
    ParLeido = 0;
    ASSERT_TRUE(ts::read_file(path, &text));
    EXPECT_EQ(text, "channel,mhz,name\r\n5,104.60,Uno\r\n");
    ASSERT_TRUE(ts::read_file(cache, &text));
    EXPECT_EQ(text, "channel,mhz\r\n5,104.60\r\n12,91.30\r\n");
    EXPECT_EQ(avisos.text(), "");
}

// A cache that cannot be read is treated unlike a station list: it is told, but then written over
// in its own place, because what it held can be heard again from the receiver.
TEST(stations, ABrokenCacheIsNamedAndWrittenAnew) {
    ts::TempDir dir("kelvane-stations");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string cache = dir.file("channels.csv");
    const struct {
        const char* what;
        const char* content;
        const char* told; // after the path
    } cases[] = {
        {"no header", "5,104.30\r\n", ":1: the first line must be the header channel,mhz"},
        {"a name", "channel,mhz\r\n5,104.30,Uno\r\n",
         ":2: a channel has the fields channel,mhz, not 3"},
        {"out of the band", "channel,mhz\r\n5,885\r\n",
         ":2: the mhz field, 885, is outside the band of 64 to 108.5 MHz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ts::write_file(cache, c.content));
        // The list has no station file here, so the save has only the cache to write.
        auto l = Lista("");
        Avisos avisos;
        UsarCanales(l.get(), cache.c_str(), avisos.f);
        EXPECT_EQ(avisos.text(),
                  "kelvane: " + cache + c.told + "; the channels heard are learnt anew\n");
        // In the cases that have a header, channel 5 stands on the very line that is refused;
        // nothing of a broken cache may be taken.
        EXPECT_EQ(FrecuenciasLista(l.get())[5], -1);
        Report(7, 1072);
        TomarDelEnlace(l.get());
        ParLeido = 0;
        EXPECT_EQ(GuardarEstaciones(l.get(), avisos.f), 1);
        std::string text;
        ASSERT_TRUE(ts::read_file(cache, &text));
        EXPECT_EQ(text, "channel,mhz\r\n7,107.20\r\n");
    }
}

std::string Csv(const std::string& described);

// Two panels, A and B, on one file, and an editor between their writes.
// Each step: "A+5=1043" a station found or kept, "An5=Uno" a name given,
// "As" a write, "W..." the editor saves the file with the text after W.
TEST(stations, WhatOthersWroteIsMergedBeforeEachWrite) {
    // The cases set the rules of the merge. Stations others added are taken in, and one they
    // removed goes unless this run found it anew, then without its old name. The frequency learnt
    // in this run wins over the editor's, but a name the editor changed wins over one kept here. A
    // deleted file does not count as removing its stations. A broken file is left, and the list
    // goes beside it.
    const struct {
        const char* what;
        const char* start; // the file before both panels read it; "-" for none
        // In "two writers" both start without a file. A saves channel 5, B saves channel 7 and
        // must keep A's 5, and A's second save must keep B's 7 while adding 9.
        std::vector<std::string> steps;
        std::string file; // what it holds at the end
        // A's list is checked in memory too, as a save also brings in what it found in the file: A
        // ends up with B's channel 7 without reading the file again by a call of its own.
        std::string a;    // A's list at the end
    } cases[] = {
        {"two writers",
         "-",
         {"A+5=1043", "B+7=1072", "As", "Bs", "A+9=900", "As"},
         "channel,mhz,name\r\n5,104.30,\r\n7,107.20,\r\n9,90.00,\r\n",
         "5=1043:;7=1072:;9=900:;"},
        {"an editor's change between two writes",
         "channel,mhz,name\r\n",
         {"A+5=1043", "As", "Wchannel,mhz,name\n5,104.30,Uno\n9,90.0,Nueve\n", "A+7=1072", "As"},
         "channel,mhz,name\r\n5,104.30,Uno\r\n7,107.20,\r\n9,90.00,Nueve\r\n",
         "5=1043:Uno;7=1072:;9=900:Nueve;"},
        {"a name by hand against a name kept",
         "channel,mhz,name\r\n5,104.30,\r\n",
         {"An5=Mía", "Wchannel,mhz,name\r\n5,104.30,Suya\r\n", "As"},
         "channel,mhz,name\r\n5,104.30,Suya\r\n",
         "5=1043:Suya;"},
        {"a name kept where the editor left the name",
         "channel,mhz,name\r\n5,104.30,\r\n",
         {"An5=Mía", "Wchannel,mhz,name\r\n5,104.30,\r\n7,107.2,\r\n", "As"},
         "channel,mhz,name\r\n5,104.30,Mía\r\n7,107.20,\r\n",
         "5=1043:Mía;7=1072:;"},
        {"a station the editor took away",
         "channel,mhz,name\r\n5,104.30,Uno\r\n7,107.20,\r\n",
         {"A+9=900", "Wchannel,mhz,name\r\n7,107.20,\r\n", "As"},
         "channel,mhz,name\r\n7,107.20,\r\n9,90.00,\r\n",
         "7=1072:;9=900:;"},
        {"a station the editor took away and the scan found again",
         "channel,mhz,name\r\n5,104.30,Uno\r\n",
         {"A+5=1044", "Wchannel,mhz,name\r\n", "As"},
         "channel,mhz,name\r\n5,104.40,\r\n",
         "5=1044:;"},
        {"a frequency this run learnt against the editor's",
         "channel,mhz,name\r\n5,104.30,\r\n",
         {"A+5=1044", "Wchannel,mhz,name\r\n5,99.00,Uno\r\n", "As"},
         "channel,mhz,name\r\n5,104.40,Uno\r\n",
         "5=1044:Uno;"},
        {"a file deleted between two writes",
         "channel,mhz,name\r\n5,104.30,\r\n",
         {"A+7=1072", "W-", "As"},
         "channel,mhz,name\r\n5,104.30,\r\n7,107.20,\r\n",
         "5=1043:;7=1072:;"},
        {"a file the editor broke: left, the list beside it",
         "channel,mhz,name\r\n",
         {"A+5=1043", "As", "Wchannel,mhz,name\r\n5,104.3,A\r\n5,99.0,B\r\n", "A+7=1072", "As",
          "A+9=900", "As"},
         "channel,mhz,name\r\n5,104.3,A\r\n5,99.0,B\r\n",
         "5=1043:;7=1072:;9=900:;"},
        {"a broken file and a scan",
         "channel,mhz,name\r\n5,104.3,A\r\n5,99.0,B\r\n",
         {"A+5=1043", "A+7=1072", "As"},
         "channel,mhz,name\r\n5,104.3,A\r\n5,99.0,B\r\n",
         "5=1043:;7=1072:;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ts::TempDir dir("kelvane-stations");
        ASSERT_TRUE(dir.ok()) << dir.error;
        const std::string path = dir.file("stations.csv");
        if (std::string(c.start) != "-") {
            ASSERT_TRUE(ts::write_file(path, c.start));
        }
        // Both lists are read before the first step, so what each of them knows of the file grows
        // old as soon as the other, or the editor, writes.
        auto a = Lista(path);
        auto b = Lista(path);
        Avisos avisos;
        LeerEstaciones(a.get(), avisos.f);
        LeerEstaciones(b.get(), avisos.f);
        for (const std::string& step : c.steps) {
            SCOPED_TRACE(step);
            if (step[0] == 'W') {
                // "W-" deletes the file, which is not the same as a save of an empty text: "W"
                // followed by text replaces what is there.
                if (step == "W-") {
                    ASSERT_EQ(unlink(path.c_str()), 0);
                } else {
                    ASSERT_TRUE(ts::write_file(path, step.substr(1)));
                }
                continue;
            }
            ListaEstaciones* l = step[0] == 'A' ? a.get() : b.get();
            if (step[1] == 's') {
                EXPECT_EQ(GuardarEstaciones(l, avisos.f), 1);
            } else if (step[1] == '+') {
                // atoi stops at the first character that is no digit: in "A+5=1043" the text from
                // the third character gives 5, and the text after the '=' gives 1043. The put must
                // return 1, so a step of this kind has to bring a real change.
                const int ch = atoi(step.c_str() + 2);
                EXPECT_EQ(PonerEstacion(l, ch, atoi(step.c_str() + step.find('=') + 1)), 1);
            } else {
                const int ch = atoi(step.c_str() + 2);
                snprintf(l->nombre[ch], sizeof l->nombre[ch], "%s",
                         step.substr(step.find('=') + 1).c_str());
                // The name went straight into the array, past the functions that note a change, so
                // the flag is raised by hand. Without it the next save could take the list for
                // unchanged and write nothing.
                l->cambiada = true;
            }
        }
        std::string text;
        ASSERT_TRUE(ts::read_file(path, &text));
        EXPECT_EQ(text, c.file);
        EXPECT_EQ(Describe(*a), c.a);
        // A file written by the program has two decimals, as in 99.00, so the text "5,99.0,B" can
        // be at the end only in a case whose broken file was left untouched.
        const bool broken = c.file.find("5,99.0,B") != std::string::npos;
        if (broken) {
            ASSERT_TRUE(ts::read_file(path + ".new-1", &text));
            EXPECT_EQ(text, Csv(c.a));
            EXPECT_NE(avisos.text().find("kelvane: " + path +
                                         ".new-1: this run's stations are "
                                         "written here, since " +
                                         path + " cannot be read\n"),
                      std::string::npos)
                << avisos.text();
            // One file beside the list, not one for each save: the case with two saves after the
            // file was broken must write both to the same name.
            EXPECT_EQ(Entries(dir.path), "stations.csv;stations.csv.new-1;");
        } else {
            EXPECT_EQ(avisos.text(), "");
            EXPECT_EQ(Entries(dir.path), "stations.csv;");
        }
    }
}

// The list of Describe's text as its file holds it.
std::string Csv(const std::string& described) {
    // Turns "5=1043:Uno;" into the row "5,104.30,Uno": 1043 is split into 104 and 3, and a 0 is
    // added. It quotes nothing and ends an entry at the first ';', so it suits only names without
    // commas, quotes or semicolons.
    std::string out = "channel,mhz,name\r\n";
    size_t at = 0;
    while (at < described.size()) {
        const size_t end = described.find(';', at);
        const std::string one = described.substr(at, end - at);
        const int c = atoi(one.c_str());
        const int f = atoi(one.c_str() + one.find('=') + 1);
        char row[200];
        snprintf(row, sizeof row, "%d,%d.%d0,%s\r\n", c, f / 10, f % 10,
                 one.substr(one.find(':') + 1).c_str());
        out += row;
        at = end + 1;
    }
    return out;
}

// The links fall into two kinds. One at a name that the program might use for its own helper files
// must not be followed, or the write would land in "victim". One at the list's own path is the
// user's choice and is followed, through a second link too, with the new text going into the file
// at its end.
TEST(stations, NoPlantedLinkIsWrittenThroughAndAListThatIsALinkStaysOne) {
    ts::TempDir dir("kelvane-stations");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string victim = dir.file("victim");
    ASSERT_TRUE(ts::write_file(victim, "precious\n"));
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0700), 0);
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links; // name, target
        const char* broken;  // a file of the list's that cannot be read, or ""
        std::string written; // where the list is then
    } cases[] = {
        {"a planted stations.csv.new", {{"stations.csv.new", "victim"}}, "", "stations.csv"},
        {"planted temporary names",
         {{"stations.csv.new", "victim"}, {"stations.csv.tmp", "victim"}},
         "",
         "stations.csv"},
        {"a list that is a link", {{"stations.csv", "real/list.csv"}}, "", "real/list.csv"},
        {"a list that is a link to a link",
         {{"stations.csv", "middle.csv"}, {"middle.csv", "real/list.csv"}},
         "",
         "real/list.csv"},
        {"a list that is a link by its full path",
         {{"stations.csv", "{dir}/real/list.csv"}},
         "",
         "real/list.csv"},
        {"a planted stations.csv.new-1 beside a broken list",
         {{"stations.csv.new-1", "victim"}},
         "stations.csv",
         "stations.csv.new-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& l : c.links) {
            // A target without "{dir}" stays relative and is resolved from the folder the link
            // lies in. "real/list.csv" does not exist when the list is read, so the first save has
            // to create it through the link.
            const std::string target = Replace(l.second, "{dir}", dir.path);
            ASSERT_EQ(symlink(target.c_str(), dir.file(l.first).c_str()), 0) << l.first;
        }
        if (c.broken[0] != '\0') {
            ASSERT_TRUE(ts::write_file(dir.file(c.broken), "no list\n"));
        }
        const std::string path = dir.file("stations.csv");
        auto l = Lista(path);
        Avisos avisos;
        LeerEstaciones(l.get(), avisos.f);
        ASSERT_EQ(PonerEstacion(l.get(), 5, 1043), 1);
        EXPECT_EQ(GuardarEstaciones(l.get(), avisos.f), 1) << avisos.text();
        // A second change and save go the same way again: the first write must not have turned the
        // link into a file, and a list written beside a broken one must stay under the name it
        // got, ".new-2", as ".new-1" is taken by a link.
        ASSERT_EQ(PonerEstacion(l.get(), 7, 1072), 1);
        EXPECT_EQ(GuardarEstaciones(l.get(), avisos.f), 1) << avisos.text();
        std::string text;
        ASSERT_TRUE(ts::read_file(victim, &text));
        EXPECT_EQ(text, "precious\n");
        ASSERT_TRUE(ts::read_file(dir.file(c.written), &text));
        EXPECT_EQ(text, "channel,mhz,name\r\n5,104.30,\r\n7,107.20,\r\n");
        // Each link is still the link it was.
        for (const auto& k : c.links) {
            struct stat st{};
            // lstat looks at the link itself; stat would follow it and could never answer that it
            // is one.
            ASSERT_EQ(lstat(dir.file(k.first).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << k.first;
        }
        // All cases share one folder, so each clears up after itself. The links go first, and
        // unlink removes the link and not its target. The calls after them ignore failure, as no
        // case makes all of those files.
        for (const auto& k : c.links)
            ASSERT_EQ(unlink(dir.file(k.first).c_str()), 0);
        (void)unlink(dir.file("stations.csv").c_str());
        (void)unlink(dir.file("stations.csv.new-2").c_str());
        (void)unlink(dir.file("real/list.csv").c_str());
        EXPECT_EQ(Entries(dir.path), "real;victim;") << "a temporary file stays behind";
    }
}

// A writer killed at any moment of its writes leaves the old file or the
// new one, whole.
TEST(stations, AWriterKilledMidWriteLeavesAWholeFile) {
    ts::TempDir dir("kelvane-stations");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string path = dir.file("stations.csv");
    // The seed differs from run to run, and with it the number of writes after which each child is
    // killed, so repeated runs try different moments.
    std::mt19937 random(static_cast<unsigned>(getpid()));
    // The rounds share one path, so from the second round on the child starts from the file the
    // killed one before it left.
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        int pipefd[2];
        ASSERT_EQ(pipe(pipefd), 0);
        const pid_t pid = fork();
        ASSERT_NE(pid, -1);
        if (pid == 0) {
            close(pipefd[0]);
            // Every channel with a long name, so that a write takes long.
            auto l = Lista(path);
            FILE* quiet = fopen("/dev/null", "w");
            LeerEstaciones(l.get(), quiet);
            // The child never leaves this loop by itself: it ends by the parent's kill, or when
            // the pipe can no longer be written.
            for (int n = 0;; n++) {
                for (int c = 0; c < NCANALES; c++) {
                    // Stays between 88.0 and 107.9 MHz, inside the band a read accepts, and shifts
                    // with n, so each round of the loop changes every station.
                    PonerEstacion(l.get(), c, 880 + (c + n) % 200);
                    // All names of one write are the same 120 digits, n with zeros before it,
                    // which is within the 127 bytes a name may have. A file mixed from two writes
                    // would show two different names.
                    snprintf(l->nombre[c], sizeof l->nombre[c], "%0120d", n);
                }
                l->cambiada = true;
                GuardarEstaciones(l.get(), quiet);
                // One byte for each save that has come back, which lets the parent count finished
                // writes.
                const char b = 'w';
                if (write(pipefd[1], &b, 1) != 1)
                    _exit(1);
            }
        }
        // Without this, a child that died early would leave the parent waiting in read; now read
        // returns 0 and the check fails.
        close(pipefd[1]);
        // At least one finished write is waited for, so that a file must exist and LISTA_LEIDA can
        // be demanded. The child keeps writing while the parent wakes up, so the kill falls
        // anywhere in a later write.
        const int writes = std::uniform_int_distribution<int>(1, 8)(random);
        char b = 0;
        for (int i = 0; i < writes; i++)
            ASSERT_EQ(read(pipefd[0], &b, 1), 1);
        // SIGKILL cannot be caught, so the child gets no chance to finish or tidy up the write it
        // is in.
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(pipefd[0]);
        auto l = Lista(path);
        Avisos avisos;
        EXPECT_EQ(LeerEstaciones(l.get(), avisos.f), LISTA_LEIDA) << avisos.text();
        // A file cut short at a line end could still read well, so the full count of stations is
        // checked too.
        EXPECT_EQ(NumeroEstaciones(l.get()), NCANALES);
        // Each name of one write.
        for (int c = 1; c < NCANALES; c++)
            ASSERT_STREQ(l->nombre[c], l->nombre[0]) << c;
    }
}

// Another program's list merged in: each entry onto the channel known at
// its frequency, with its name; an entry on no channel known, or that is
// no entry, named and left out.
TEST(stations, AnImportTakesEachEntryOnTheChannelKnownAtItsFrequency) {
    const std::string gqrxHead = "# Tag name          ;  color\nKelvane             ; #c0c0c0\n\n"
                                 "# Frequency ;  Name                     ; Modulation          ;  "
                                 "Bandwidth; Tags\n";
    const std::string chirpHead =
        "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,"
        "RxDtcsCode,CrossMode,Mode,TStep,Skip,Power,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE\r\n";
    // Channel numbers in the imported text are not used: the CSV row for channel 40 goes to 5,
    // known at 104.3 MHz. Frequencies are rounded to tenths, so 88750000 Hz becomes 888 and lands
    // on channel 8. An entry without a name, or with gqrx's "Channel 12", leaves the name "Siete"
    // alone.
    const struct {
        const char* what;
        const char* format;
        std::string text;
        // Counts the entries that found their channel, also those that change nothing, such as
        // 88.7 MHz without a name. A text that is not of the format at all gives -1, which is not
        // the same as 0 for a list whose entries were all left out.
        int taken;
        std::string stations; // Describe's, after
        std::string told;     // {f} is the file's name
    } cases[] = {
        {"csv", "csv", "channel,mhz,name\r\n40,104.30,Uno\r\n41,88.7\r\n42,99.9,Nada\r\n", 2,
         "5=1043:Uno;7=887:Siete;",
         "kelvane: {f}:4: 99.90 MHz is on no channel the receiver has reported; left out\n"},
        {"gqrx", "gqrx",
         gqrxHead + "   104300000; Uno; WFM (stereo); 230000; Kelvane\n"
                    "    88700000; Channel 12; WFM (stereo); 160000; Kelvane\n"
                    "    88750000; Casi; WFM (stereo); 160000; Kelvane\n"
                    "       abc; Mal; WFM (stereo); 160000; Kelvane\n",
         3, "5=1043:Uno;7=887:Siete;8=888:Casi;",
         "kelvane: {f}:8: the frequency field, \"abc\", is no Hz; left out\n"},
        {"chirp", "chirp",
         chirpHead + "0,Uno,104.300000,off,0.000000,,88.5,88.5,023,NN,023,Tone->Tone,WFM,100.00,,"
                     "5.0W,,,,,\r\n"
                     "1,\"Ocho, FM\",88.800000,off,0.000000,,88.5,88.5,023,NN,023,Tone->Tone,WFM,"
                     "100.00,,5.0W,,,,,\r\n"
                     "2,Lejos,146.520000,off,0.000000,,88.5,88.5,023,NN,023,Tone->Tone,FM,"
                     "5.00,,5.0W,,,,,\r\n",
         2, "5=1043:Uno;7=887:Siete;8=888:Ocho, FM;",
         "kelvane: {f}:4: 146.50 MHz is on no channel the receiver has reported; left out\n"},
        {"no list of that format", "chirp", "channel,mhz,name\r\n5,104.3,Uno\r\n", -1,
         "7=887:Siete;",
         "kelvane: {f}: the first line is no header of CHIRP's, with Name and Frequency; "
         "nothing imported\n"},
        {"a name that is no text", "csv", "channel,mhz,name\r\n1,104.3,\"A\x1b[2J\"\r\n", 0,
         "7=887:Siete;", "kelvane: {f}:2: the name is no UTF-8 text of one line; left out\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ts::TempDir dir("kelvane-stations");
        ASSERT_TRUE(dir.ok()) << dir.error;
        const std::string path = dir.file("stations.csv");
        ASSERT_TRUE(ts::write_file(path, "channel,mhz,name\r\n7,88.70,Siete\r\n"));
        auto l = Lista(path);
        Avisos avisos;
        ASSERT_EQ(LeerEstaciones(l.get(), avisos.f), LISTA_LEIDA);
        // What the receiver reported: 5 at 104.3 MHz, 8 at 88.8 MHz.
        Report(5, 1043);
        TomarDelEnlace(l.get());
        Report(8, 888);
        TomarDelEnlace(l.get());
        ParLeido = 0;
        const int formato = FormatoExportar(c.format);
        EXPECT_EQ(
            ImportarEstaciones(l.get(), formato, c.text.data(), c.text.size(), "in.txt", avisos.f),
            c.taken);
        EXPECT_EQ(Describe(*l), c.stations);
        EXPECT_EQ(avisos.text(), Replace(c.told, "{f}", "in.txt"));
        EXPECT_EQ(GuardarEstaciones(l.get(), avisos.f), 1);
        // Reading the file with a new list shows that the imported stations and names were saved.
        // Where the import took nothing, the file must still give the one station it began with.
        auto again = Lista(path);
        ASSERT_EQ(LeerEstaciones(again.get(), avisos.f), LISTA_LEIDA);
        EXPECT_EQ(Describe(*again), c.stations);
    }
}

// What the export writes, the import reads back whole.
TEST(stations, AnExportImportsBackWhole) {
    for (const char* format : {"csv", "gqrx", "chirp"}) {
        SCOPED_TRACE(format);
        auto l = Lista("");
        PonerEstacion(l.get(), 5, 1043);
        PonerEstacion(l.get(), 12, 887);
        snprintf(l->nombre[5], sizeof l->nombre[5], "%s", "Uno, \"dos\"");
        FILE* out = tmpfile();
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(ExportarEstaciones(l.get(), FormatoExportar(format), out), 0);
        const std::string text = Contents(out);
        fclose(out);
        // The new list has to hear both channels from the receiver first, because an import leaves
        // out any frequency that it knows no channel for.
        auto back = Lista("");
        Report(5, 1043);
        TomarDelEnlace(back.get());
        Report(12, 887);
        TomarDelEnlace(back.get());
        ParLeido = 0;
        Avisos avisos;
        // Channel 12 has no name, so the gqrx and CHIRP texts call it "Channel 12". The import
        // must take that for no name, or the station would come back with a name it never had.
        EXPECT_EQ(ImportarEstaciones(back.get(), FormatoExportar(format), text.data(), text.size(),
                                     "export", avisos.f),
                  2);
        EXPECT_EQ(avisos.text(), "");
        // gqrx's fields have no ';' in a name.
        EXPECT_EQ(Describe(*back), "5=1043:Uno, \"dos\";12=887:;");
    }
}

} // namespace
