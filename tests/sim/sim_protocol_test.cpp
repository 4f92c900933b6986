// The simulator's protocol state machine, driven without a pseudo-terminal.
#include "receptor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the simulated receiver purely in memory and checks its state, its events and the exact
// bytes it would send. Command bytes go through sim_feed, which appends events to a vector; small
// helpers then pull out the bytes sent or the texts of one kind, and build the status reply to
// compare with. The session carries everything that lasts between calls, including an unfinished
// line, so tests start fresh ones, with or without faults switched on.
std::vector<SimEvent> feed(SimSession& s, const std::string& bytes) {
    std::vector<SimEvent> out;
    sim_feed(s, bytes.data(), bytes.size(), out);
    return out;
}

// Joins the bytes of the Sent events and skips the log entries, so the result is what a program on
// the port would read, line endings included.
std::string wire_of(const std::vector<SimEvent>& events) {
    std::string wire;
    for (const SimEvent& e : events) {
        if (e.kind == SimEventKind::Sent)
            wire += e.wire;
    }
    return wire;
}

// The text of an event is its readable form without the line ending: Canal=7, where the wire holds
// Canal=7 and CR LF.
std::vector<std::string> texts_of(const std::vector<SimEvent>& events, SimEventKind kind) {
    std::vector<std::string> texts;
    for (const SimEvent& e : events) {
        if (e.kind == kind)
            texts.push_back(e.text);
    }
    return texts;
}

// Frequencies are in tenths of a MHz, so 1061 is 106.1 MHz. Both lines end in CR LF, as the
// simulator sends them when no fault is set.
std::string status(int channel, int freq) {
    return "Canal=" + std::to_string(channel) + "\r\nFrecuencia=" + std::to_string(freq) + "\r\n";
}

// The state expected after the input, and the whole reply. An empty wire means that nothing may be
// sent.
struct CommandCase {
    const char* input;
    int channel;
    int freq;
    int volume;
    std::string wire;
};

// Each input fed to a receiver fresh from start: channel 5, 1043, volume 8.
TEST(SimProtocol, CommandTable) {
    // Numbers out of range are clamped, so 211 and even a 20-digit number give 210, and -4 gives
    // 0. A missing number, trailing characters or other letter case change nothing and get no
    // reply. Channels that are not stations follow 875 + channel: 42 gives 917.
    const CommandCase cases[] = {
        {"RADIO1=\n", 5, 1043, 8, "OK\r\n"},
        {"\n\nRADIO1=\n", 5, 1043, 8, "OK\r\n"},
        {"RADIO1=\r\n", 5, 1043, 8, "OK\r\n"},
        {"ncanal=6\n", 6, 1061, 8, status(6, 1061)},
        {"ncanal=42\r\n", 42, 917, 8, status(42, 917)},
        {"ncanal=0\n", 0, 875, 8, status(0, 875)},
        {"ncanal=210\n", 210, 1085, 8, status(210, 1085)},
        {"ncanal=211\n", 210, 1085, 8, status(210, 1085)},
        {"ncanal=-4\n", 0, 875, 8, status(0, 875)},
        {"ncanal=99999999999999999999\n", 210, 1085, 8, status(210, 1085)},
        {"ncanal=\n", 5, 1043, 8, ""},
        {"ncanal=7x\n", 5, 1043, 8, ""},
        {"ncanal=6", 5, 1043, 8, ""}, // no LF yet: nothing happens
        {"buscar+\n", 6, 1061, 8, status(6, 1061)},
        {"buscar-\n", 4, 968, 8, status(4, 968)},
        {"volume+\n", 5, 1043, 9, status(5, 1043)},
        {"volume-\r\n", 5, 1043, 7, status(5, 1043)},
        {"volume=0\n", 5, 1043, 0, status(5, 1043)},
        {"volume=99\n", 5, 1043, 15, status(5, 1043)},
        {"bogus\n", 5, 1043, 8, ""},
        {"NCANAL=6\n", 5, 1043, 8, ""},
        {"RADIO1=x\n", 5, 1043, 8, ""},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(sim_printable(c.input));
        SimSession whole = sim_start(SimFaults());
        const std::vector<SimEvent> events = feed(whole, c.input);
        EXPECT_EQ(whole.state.channel, c.channel);
        EXPECT_EQ(whole.state.freq, c.freq);
        EXPECT_EQ(whole.state.volume, c.volume);
        EXPECT_EQ(wire_of(events), c.wire);

        // The line may arrive in any number of reads.
        SimSession bytewise = sim_start(SimFaults());
        std::vector<SimEvent> pieces;
        // One byte per call must yield the same events as the whole input at once, which holds
        // only if the session keeps partial lines.
        for (const char* p = c.input; *p != '\0'; ++p)
            sim_feed(bytewise, p, 1, pieces);
        // Fatal on purpose, since the loop below indexes both vectors by the same i.
        ASSERT_EQ(pieces.size(), events.size());
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(pieces[i].kind, events[i].kind);
            EXPECT_EQ(pieces[i].text, events[i].text);
            EXPECT_EQ(pieces[i].wire, events[i].wire);
        }
    }
}

TEST(SimProtocol, EventsComeInConversationOrder) {
    SimSession s = sim_start(SimFaults());
    const std::vector<SimEvent> events = feed(s, "\nncanal=7\nhello\n");
    // The blank line gives one event, ncanal=7 gives four (received, state note, two lines sent)
    // and hello gives two, together seven. The state note comes before the reply.
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0].kind, SimEventKind::Received);
    EXPECT_EQ(events[0].text, "");
    EXPECT_EQ(events[1].kind, SimEventKind::Received);
    EXPECT_EQ(events[1].text, "ncanal=7");
    EXPECT_EQ(events[2].kind, SimEventKind::Note);
    EXPECT_EQ(events[2].text, "state channel=7 freq=1072 volume=8");
    EXPECT_EQ(events[3].kind, SimEventKind::Sent);
    EXPECT_EQ(events[3].text, "Canal=7");
    EXPECT_EQ(events[4].kind, SimEventKind::Sent);
    EXPECT_EQ(events[4].text, "Frecuencia=1072");
    EXPECT_EQ(events[5].text, "hello");
    EXPECT_EQ(events[6].kind, SimEventKind::Note);
    EXPECT_EQ(events[6].text, "unknown command ignored: hello");
}

struct SequenceCase {
    std::vector<std::string> commands;
    int channel;
    int freq;
    int volume;
};

TEST(SimProtocol, ClampsAndSeekWrap) {
    // Twenty steps from the starting volume 8 overshoot either end: 28 is held at 15 and -12 at 0.
    const std::vector<std::string> up20(20, "volume+");
    const std::vector<std::string> down20(20, "volume-");
    // A seek goes by frequency, not by channel number: channel 100 is 975, so the next station up
    // is channel 5 at 1043 and the next down channel 4 at 968. In the last case the step below 0
    // is not remembered, so one step up gives 1.
    const SequenceCase cases[] = {
        {up20, 5, 1043, 15},
        {down20, 5, 1043, 0},
        {{"ncanal=8", "buscar+"}, 1, 881, 8},    // past the last station
        {{"ncanal=1", "buscar-"}, 8, 1079, 8},   // before the first
        {{"ncanal=210", "buscar+"}, 1, 881, 8},  // above every station
        {{"ncanal=0", "buscar-"}, 8, 1079, 8},   // below every station
        {{"ncanal=100", "buscar+"}, 5, 1043, 8}, // off the table, 97.5 MHz
        {{"ncanal=100", "buscar-"}, 4, 968, 8},
        {{"volume=0", "volume-", "volume+"}, 5, 1043, 1},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.commands.front() + " ...");
        SimSession s = sim_start(SimFaults());
        // Overwritten on each command, so only the reply to the last one is compared.
        std::string last_wire;
        for (const std::string& cmd : c.commands)
            last_wire = wire_of(feed(s, cmd + "\n"));
        EXPECT_EQ(s.state.channel, c.channel);
        EXPECT_EQ(s.state.freq, c.freq);
        EXPECT_EQ(s.state.volume, c.volume);
        // A command that a clamp turned into no change is still confirmed.
        EXPECT_EQ(last_wire, status(c.channel, c.freq));
    }

    // Seeking once round the table comes back to the start, through every station.
    SimSession s = sim_start(SimFaults());
    // As many seeks as there are stations. A skipped or repeated station would leave the session
    // somewhere other than the starting channel.
    for (size_t i = 0; i < sim_station_count; ++i) {
        feed(s, "buscar+\n");
        EXPECT_EQ(sim_channel_freq(s.state.channel), s.state.freq);
    }
    EXPECT_EQ(s.state.channel, SIM_START_CHANNEL);
    EXPECT_EQ(s.state.freq, SIM_START_FREQ);
}

TEST(SimProtocol, OverLongLinesAreDroppedWhole) {
    SimSession s = sim_start(SimFaults());
    // A line of exactly SIM_LINE_MAX bytes, 128 by the count in the message below, is still
    // accepted; the LF is not counted.
    const std::string longest(SIM_LINE_MAX, 'a');
    std::vector<SimEvent> events = feed(s, longest + "\n");
    EXPECT_EQ(texts_of(events, SimEventKind::Received), std::vector<std::string>{longest});

    // One byte more and the line leaves no Received event, just a note with its length. The
    // command behind it in the same read is still answered.
    events = feed(s, std::string(SIM_LINE_MAX + 1, 'a') + "\nRADIO1=\n");
    EXPECT_EQ(texts_of(events, SimEventKind::Received), std::vector<std::string>{"RADIO1="});
    EXPECT_EQ(texts_of(events, SimEventKind::Note),
              std::vector<std::string>{"dropped over-long line (129 bytes)"});
    EXPECT_EQ(wire_of(events), "OK\r\n");

    // A line that never ends keeps the buffer bounded, and the next line after
    // its LF is read normally, even one cut across reads.
    const std::string chunk(1000, 'x');
    // 50 chunks of 1000 bytes make the 50000 in the note, so dropped bytes are counted although
    // pending never holds more than the limit.
    for (int i = 0; i < 50; ++i) {
        feed(s, chunk);
        EXPECT_LE(s.pending.size(), static_cast<size_t>(SIM_LINE_MAX));
    }
    // The LF ends the dropped line, and ncan is held until al=9 completes it; channel 9 then gives
    // 875 + 9 = 884.
    events = feed(s, "\nncan");
    EXPECT_EQ(texts_of(events, SimEventKind::Note),
              std::vector<std::string>{"dropped over-long line (50000 bytes)"});
    events = feed(s, "al=9\n");
    EXPECT_EQ(wire_of(events), status(9, 884));
}

TEST(SimProtocol, ReceivedBytesAreLoggedEscaped) {
    SimSession s = sim_start(SimFaults());
    // The length is passed because the literal contains a NUL, at which the string would otherwise
    // end: 01, o, k, backslash, 00 and ff make 6 bytes.
    const std::string line("\x01ok\\\0\xff", 6);
    const std::vector<SimEvent> events = feed(s, line + "\r\n");
    // A backslash is doubled so that it cannot be mistaken for an escape. The CR before the LF
    // belongs to the line ending and does not show up.
    EXPECT_EQ(texts_of(events, SimEventKind::Received),
              std::vector<std::string>{"\\x01ok\\\\\\x00\\xff"});
}

struct FaultCase {
    const char* name;
    SimFaults faults;
    std::string wire;
    int channel; // the state moves on whatever the receiver says
};

// Garbage is not among the parameters and keeps its default; the test for it sets the field
// itself.
SimFaults make_faults(bool silent, bool bare_lf, bool long_lines, bool no_answer) {
    SimFaults f;
    f.silent = silent;
    f.bare_lf = bare_lf;
    f.long_lines = long_lines;
    f.no_answer = no_answer;
    return f;
}

TEST(SimProtocol, FaultModes) {
    std::string junk;
    {
        // The junk line is taken from the simulator instead of being spelled out. The table below
        // expects the same bytes from another session, so the junk must not vary between sessions.
        SimSession s = sim_start(make_faults(false, false, true, false));
        std::vector<SimEvent> events;
        sim_status(s, events);
        ASSERT_EQ(events.size(), 3u);
        junk = events[0].wire;
    }
    // The two extra bytes are CR LF, and the first line feed being the last byte shows that the
    // junk is a single line.
    ASSERT_EQ(junk.size(), static_cast<size_t>(SIM_JUNK_LEN) + 2);
    EXPECT_EQ(junk.find('\n'), junk.size() - 1);

    // silent suppresses every reply, while no-answer drops only the OK and keeps the status. The
    // long line comes before a status, not before the OK.
    const FaultCase cases[] = {
        {"plain", make_faults(false, false, false, false), "OK\r\n" + status(7, 1072), 7},
        {"bare-lf", make_faults(false, true, false, false), "OK\nCanal=7\nFrecuencia=1072\n", 7},
        {"silent", make_faults(true, false, false, false), "", 7},
        {"no-answer", make_faults(false, false, false, true), status(7, 1072), 7},
        {"long-lines", make_faults(false, false, true, false), "OK\r\n" + junk + status(7, 1072),
         7},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimSession s = sim_start(c.faults);
        EXPECT_EQ(wire_of(feed(s, "RADIO1=\nncanal=7\n")), c.wire);
        EXPECT_EQ(s.state.channel, c.channel);
    }
}

TEST(SimProtocol, GarbageSitsBetweenLinesAndRepeats) {
    SimFaults f;
    f.garbage = true;
    SimSession a = sim_start(f);
    // A second session with the same faults and input must send the same bytes, noise included, so
    // a run with garbage can be repeated.
    SimSession b = sim_start(f);
    const std::vector<SimEvent> events = feed(a, "RADIO1=\nncanal=7\nvolume+\n");
    EXPECT_EQ(wire_of(events), wire_of(feed(b, "RADIO1=\nncanal=7\nvolume+\n")));

    std::string lines;
    std::string noise;
    for (const SimEvent& e : events) {
        if (e.kind != SimEventKind::Sent)
            continue;
        // Noise is told apart by its log text, which starts with these 9 characters; its bytes go
        // to one string and the real lines to another.
        if (e.text.compare(0, 9, "[garbage ") == 0)
            noise += e.wire;
        else
            lines += e.wire;
    }
    // Taking the noise out leaves exactly the plain conversation.
    EXPECT_EQ(lines, "OK\r\n" + status(7, 1072) + status(7, 1072));
    // The noise has to include a NUL and a 0xff byte to test readers with, but no line feed, which
    // would break the stream into extra lines.
    EXPECT_NE(noise.find('\0'), std::string::npos);
    EXPECT_NE(noise.find('\xff'), std::string::npos);
    EXPECT_EQ(noise.find('\n'), std::string::npos);
}

} // namespace
