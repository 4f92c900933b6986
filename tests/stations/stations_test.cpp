// The station list: every kind of file read, a bad one named with its line
// and left byte for byte, the file written only when the list changed, the
// pairs the receiver reports, the steps through the list and the exports.
#include "estaciones.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: an empty one is found at every position
// and the loop would not end.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// What a stream got, read back.
std::string Contents(FILE* f) {
    // The stream has just been written and stands at its end. The rewind takes it back to the
    // start, and C also requires such a step between writing and reading the same stream. Reading
    // then runs to the end of the file, so later messages are appended and the next call returns
    // old and new text together.
    rewind(f);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    return out;
}

// Collects the messages of one test in an unnamed temporary file that vanishes when it is closed.
// The text is never cleared, so a test that expects new messages apart from old ones takes a
// second object.
struct Avisos {
    FILE* f = tmpfile();
    ~Avisos() {
        if (f != nullptr)
            fclose(f);
    }
    std::string text() { return Contents(f); }
};

std::unique_ptr<ListaEstaciones> Lista(const std::string& ruta) {
    auto l = std::make_unique<ListaEstaciones>();
    IniEstaciones(l.get(), ruta.c_str());
    return l;
}

// One file and what reading it must give. The content is a std::string because one case holds a
// NUL byte, at which a C string would end. For a refused file the expected stations are empty:
// nothing read before the bad line may remain in the list.
struct FileCase {
    const char* what;
    std::string content;
    int estado;
    std::string stations; // "canal=frecuencia:name;" for each, in channel order
    std::string avisos;   // {path} is the file's path
};

// A frequency of -1 marks a channel without a station. The others are printed in tenths of a MHz
// by rising channel, so 104.30 MHz named Uno on channel 5 gives "5=1043:Uno;" wherever its line
// stood in the file.
std::string Describe(const ListaEstaciones& l) {
    std::string out;
    for (int c = 0; c < NCANALES; c++)
        if (l.frecuencia[c] != -1)
            out +=
                std::to_string(c) + "=" + std::to_string(l.frecuencia[c]) + ":" + l.nombre[c] + ";";
    return out;
}

// The common end of the messages that name a line. The case past 64 KB has no line to name and
// spells out its own ending.
const std::string kLeft = "; the list is not used, and the file is left as it is\n";

TEST(stations, EachFileIsReadOrNamedWithItsLine) {
    // Some literals depend on details of C++. The byte order mark stands apart from "channel"
    // because the c would be taken as one more hex digit of the escape. The NUL case gives its
    // length, 37, since the string would otherwise stop at the NUL: 17 bytes of header, 10 of the
    // second line and 10 of the third, up to the C. The last case has 17 + 65536 bytes, just past
    // the limit.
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
         "kelvane: {path}:3: the channel must be a number from 0 to 210" + kLeft},
        {"a negative channel", "channel,mhz,name\n-1,99.0,B\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: the channel must be a number from 0 to 210" + kLeft},
        {"a duplicate channel", "channel,mhz,name\n5,104.3,A\n5,99.0,B\n", LISTA_INTOCADA, "",
         "kelvane: {path}:3: channel 5 is listed twice" + kLeft},
        {"a frequency finer than 100 kHz", "channel,mhz,name\n5,104.35,A\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: the frequency must be MHz in tenths, such as 104.3" + kLeft},
        {"no frequency", "channel,mhz,name\n5,,A\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: the frequency must be MHz in tenths, such as 104.3" + kLeft},
        {"a NUL byte", std::string("channel,mhz,name\n5,104.3,A\n6,99.0,B\0C\n", 37),
         LISTA_INTOCADA, "", "kelvane: {path}:3: a NUL byte in the line" + kLeft},
        {"two fields", "channel,mhz,name\n5,104.3\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: a station has three fields, channel,mhz,name, not 2" + kLeft},
        {"an unquoted comma", "channel,mhz,name\n5,104.3,A,B\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: a station has three fields, channel,mhz,name, not 4" + kLeft},
        {"an open quote", "channel,mhz,name\n5,104.3,\"A\n6,99.0,B\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: a quoted name has no closing quote on its line" + kLeft},
        {"a stray quote", "channel,mhz,name\n5,104.3,A\"B\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: a quote inside a name that is not quoted" + kLeft},
        {"text after a quote", "channel,mhz,name\n5,104.3,\"A\"B\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: text after a closing quote" + kLeft},
        {"no UTF-8", "channel,mhz,name\n5,104.3,Caf\xe9\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: the name is no UTF-8 text of one line" + kLeft},
        {"a control character", "channel,mhz,name\n5,104.3,A\x1b[2J\n", LISTA_INTOCADA, "",
         "kelvane: {path}:2: the name is no UTF-8 text of one line" + kLeft},
        {"a name too long", "channel,mhz,name\n5,104.3," + std::string(200, 'n') + "\n",
         LISTA_INTOCADA, "", "kelvane: {path}:2: the name is longer than 127 bytes" + kLeft},
        {"past 64 KB", "channel,mhz,name\n" + std::string(65536, '\n'), LISTA_INTOCADA, "",
         "kelvane: {path}: longer than 65536 bytes; no station list, and the file is left as "
         "it is\n"},
    };
    ts::TempDir dir("kelvane-stations");
    ASSERT_TRUE(dir.ok()) << dir.error;
    // All rows use the same path, so each one overwrites the file of the row before and starts
    // with a fresh list.
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("stations.csv");
        ASSERT_TRUE(ts::write_file(path, c.content));
        auto l = Lista(path);
        Avisos avisos;
        EXPECT_EQ(LeerEstaciones(l.get(), avisos.f), c.estado);
        EXPECT_EQ(Describe(*l), c.stations);
        // The whole text is compared, so an extra message fails as much as a missing one. The path
        // is filled in here because the temporary folder is known only at run time.
        EXPECT_EQ(avisos.text(), Replace(c.avisos, "{path}", path));
        // Callers can tell a refused list by its null frequencies. An empty list that was read
        // well still gives a pointer.
        EXPECT_EQ(FrecuenciasLista(l.get()) == nullptr, c.estado == LISTA_INTOCADA);

        // What the receiver reports later changes nothing in a file that
        // was not read whole, and a good one only when something changed.
        EXPECT_EQ(PonerEstacion(l.get(), 9, 1001), c.estado == LISTA_INTOCADA ? 0 : 1);
        // No row uses channel 9, so setting it is a change for every list that was read, and the
        // save must write it. For a refused list both calls give 0.
        EXPECT_EQ(GuardarEstaciones(l.get(), avisos.f), c.estado == LISTA_INTOCADA ? 0 : 1);
        std::string after;
        // The searched text starts with CR LF, which also checks that the line before it was
        // written with that ending, even where the file came with LF alone.
        ASSERT_TRUE(ts::read_file(path, &after));
        if (c.estado == LISTA_INTOCADA)
            EXPECT_EQ(after, c.content) << "the file was not left byte for byte";
        else
            EXPECT_NE(after.find("\r\n9,100.10,\r\n"), std::string::npos) << after;
    }
}

TEST(stations, AMissingFileIsAnEmptyListAndItsFoldersAreMade) {
    ts::TempDir dir("kelvane-stations");
    ASSERT_TRUE(dir.ok()) << dir.error;
    // Neither "share" nor "share/kelvane" exists yet, so the save has to make two levels of
    // folders.
    const std::string path = dir.path + "/share/kelvane/stations.csv";
    auto l = Lista(path);
    Avisos avisos;
    EXPECT_EQ(LeerEstaciones(l.get(), avisos.f), LISTA_NUEVA);
    EXPECT_NE(FrecuenciasLista(l.get()), nullptr);
    // Nothing changed: nothing is written.
    EXPECT_EQ(GuardarEstaciones(l.get(), avisos.f), 1);
    // The 1 from the save above therefore means that nothing failed, not that a file was written.
    EXPECT_NE(access(path.c_str(), F_OK), 0);

    // Channel 8 is set before channel 5, and the file must still list 5 first. Setting 5 to 1043 a
    // second time returns 0, since the value is already there.
    EXPECT_EQ(PonerEstacion(l.get(), 8, 887), 1);
    EXPECT_EQ(PonerEstacion(l.get(), 5, 1043), 1);
    EXPECT_EQ(PonerEstacion(l.get(), 5, 1043), 0);
    EXPECT_EQ(GuardarEstaciones(l.get(), avisos.f), 1);
    std::string text;
    ASSERT_TRUE(ts::read_file(path, &text));
    // Tenths are written with two decimals, so 887 becomes 88.70. A station without a name keeps
    // its last comma, which makes three fields that can be read back.
    EXPECT_EQ(text, "channel,mhz,name\r\n5,104.30,\r\n8,88.70,\r\n");
    EXPECT_NE(access((path + ".new").c_str(), F_OK), 0) << "the temporary file stays behind";
    EXPECT_EQ(avisos.text(), "");

    // Written once: the same list again is not written again.
    ASSERT_EQ(unlink(path.c_str()), 0);
    // The file was deleted to make a second write visible: a save that wrote the unchanged list
    // again would bring it back.
    EXPECT_EQ(GuardarEstaciones(l.get(), avisos.f), 1);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(stations, ANameChangedByHandStaysWithItsChannel) {
    ts::TempDir dir("kelvane-stations");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string path = dir.file("stations.csv");
    ASSERT_TRUE(ts::write_file(path, "channel,mhz,name\n5,104.3,\"Uno, la de siempre\"\n"));
    auto l = Lista(path);
    Avisos avisos;
    ASSERT_EQ(LeerEstaciones(l.get(), avisos.f), LISTA_LEIDA);
    // A later scan finds the channel on another frequency.
    EXPECT_EQ(PonerEstacion(l.get(), 5, 1044), 1);
    EXPECT_EQ(GuardarEstaciones(l.get(), avisos.f), 1);
    // A second list reads the file from disk. The first one still has the name in memory and could
    // not show that it survived the save.
    auto again = Lista(path);
    ASSERT_EQ(LeerEstaciones(again.get(), avisos.f), LISTA_LEIDA);
    EXPECT_EQ(Describe(*again), "5=1044:Uno, la de siempre;");
    ASSERT_NE(NombreEstacion(again.get(), 5), nullptr);
    EXPECT_STREQ(NombreEstacion(again.get(), 5), "Uno, la de siempre");
    EXPECT_EQ(NombreEstacion(again.get(), 6), nullptr);
    EXPECT_EQ(avisos.text(), "");
}

TEST(stations, NoRegularFileIsReadNorWritten) {
    ts::TempDir dir("kelvane-stations");
    ASSERT_TRUE(dir.ok()) << dir.error;
    const std::string fifo = dir.file("fifo.csv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto l = Lista(fifo);
    Avisos avisos;
    // A FIFO with nobody at its other end would hold the start-up.
    EXPECT_EQ(LeerEstaciones(l.get(), avisos.f), LISTA_INTOCADA);
    EXPECT_EQ(avisos.text(), "kelvane: " + fifo + ": not a regular file; no station list\n");
    EXPECT_EQ(PonerEstacion(l.get(), 1, 900), 0);
    EXPECT_EQ(GuardarEstaciones(l.get(), avisos.f), 0);
    // A save that wrote a new file and renamed it over the path would have turned the FIFO into a
    // regular file. lstat looks at the path itself and follows no link.
    struct stat st{};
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
    // Failures come back as text instead of gtest checks because this may run in a forked child,
    // whose recorded failures would never reach the test process.
    auto l = Lista(path);
    Avisos avisos;
    if (LeerEstaciones(l.get(), avisos.f) != LISTA_NUEVA)
        return "not a new list";
    // Channel 6 is added between the saves so that the list has changed again and the second save
    // has a reason to try. Both must fail with 0.
    if (PonerEstacion(l.get(), 5, 1043) != 1 || GuardarEstaciones(l.get(), avisos.f) != 0 ||
        PonerEstacion(l.get(), 6, 1061) != 1 || GuardarEstaciones(l.get(), avisos.f) != 0)
        return "written";
    const std::string want =
        "kelvane: " + path + ": the station list cannot be written: Permission denied\n";
    // The expected text holds the message once, so a second failure that repeated it would show up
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
    // Mode 0500 lets the owner enter the folder and list it, but not create a file in it.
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
    // Giving up root cannot be undone within a process, so a child does it and the test process
    // keeps its rights for the clean-up below.
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        close(pipefd[0]);
        // The group has to change first: once the user is no longer root, setgid would be refused.
        std::string why = setgid(65534) == 0 && setuid(65534) == 0 ? WriteIntoReadOnly(path)
                                                                   : "cannot become nobody";
        // Success gets a word of its own, so that a child that died before writing, which leaves
        // the pipe empty, is not taken for a pass.
        if (why.empty())
            why = "ok";
        const ssize_t w = write(pipefd[1], why.data(), why.size());
        // _exit ends the copy of the test process at once, without running destructors such as
        // that of the temporary folder, which the parent still uses.
        _exit(w == static_cast<ssize_t>(why.size()) ? 0 : 1);
    }
    // As long as the parent held its own copy of the write end, the read loop would never see the
    // end of the pipe.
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

TEST(stations, StepsGoByFrequencyAndWrapRound) {
    // By frequency the stations stand as 12 (887), 3 (1043), 5 (1043), 7 (1072): equal frequencies
    // are ordered by channel. A step up from 7 wraps to 12, and a step down from 12 wraps to 7.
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
    // Two channels carry 1043, and the lower one is the answer.
    EXPECT_EQ(CanalDeFrecuencia(l.get(), 1043), 3);
    EXPECT_EQ(CanalDeFrecuencia(l.get(), 1000), -1);
    auto empty = Lista("");
    EXPECT_EQ(EstacionVecina(empty.get(), 0, 1), -1);
}

TEST(stations, MegahertzAsTyped) {
    // Results are tenths of a MHz, with -1 for text that is refused. A second decimal is accepted
    // when it is 0, so 88.70 gives 887 and 104.35 gives -1. Accepted values run from 0.1 to 999.9,
    // and a sign, a space or a point without digits on both sides is refused.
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
    // The name is put straight into the list, because PonerEstacion takes only a channel and a
    // frequency. It holds a semicolon, quotes and a comma to try the separators of all the
    // formats.
    snprintf(l->nombre[5], sizeof l->nombre[5], "%s", "Uno; \"dos\", tres");
    // Rows go by channel, not frequency, so 104.3 MHz comes before 88.7. The gqrx text turns the
    // semicolon of a name into a space and gives Hz, 1043 * 100000 = 104300000. The chirp location
    // counts rows from 0, with the channel kept in the comment. A station without a name becomes
    // "Channel 12" in both, but stays empty in csv.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"csv", "channel,mhz,name\r\n5,104.30,\"Uno; \"\"dos\"\", tres\"\r\n12,88.70,\r\n"},
        {"gqrx", "# Tag name          ;  color\nKelvane             ; #c0c0c0\n\n"
                 "# Frequency ;  Name                     ; Modulation          ;  Bandwidth; "
                 "Tags\n"
                 "   104300000; Uno  \"dos\", tres; WFM (stereo); 160000; Kelvane\n"
                 "    88700000; Channel 12; WFM (stereo); 160000; Kelvane\n"},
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

} // namespace
