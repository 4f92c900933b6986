/*
 * Plays the receiver's end of the line protocol in memory, with no input or output of its own.
 * sim_feed gathers bytes into lines, and each finished line is logged, obeyed against the
 * session's state and answered through events appended to the caller's vector. The wire field of a
 * Sent event holds the bytes to transmit; Received and Note events leave it empty. A session has
 * to come from sim_start and be kept between calls, since it holds the half-received line, the
 * tuning, the faults and the noise generator.
 */
#include "receptor.h"

#include <cstdio>

// seek scans this table in order and wraps between its ends, so the frequencies must stay
// ascending.
const SimStation sim_stations[] = {
    {881, 1}, {897, 2}, {925, 3}, {968, 4}, {1043, 5}, {1061, 6}, {1072, 7}, {1079, 8},
};
const size_t sim_station_count = sizeof sim_stations / sizeof sim_stations[0];

namespace {

const uint32_t GARBAGE_SEED = 0x4b454c56u; // "KELV"

// Takes a long so that a parsed number is brought into range before it is narrowed to int.
int clamp(long v, int lo, int hi) {
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return static_cast<int>(v);
}

// Reads an optionally signed decimal number that fills all of text. Big
// values saturate instead of overflowing; the caller clamps them anyway.
bool parse_number(const char* text, long* value) {
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    // A bare sign or an empty text is refused, so "ncanal=" with nothing after it ends up as an
    // unknown command.
    if (*text == '\0')
        return false;
    long v = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        // Once v has seven digits further ones are checked but not added: "12345678" gives
        // 1234567, still far beyond both ranges. v never passes 9999999.
        if (v < 1000000)
            v = v * 10 + (*text - '0');
    }
    *value = negative ? -v : v;
    return true;
}

// A xorshift step that updates the caller's state in place. Zero would yield zero for ever, so the
// seed must not be zero.
uint32_t next_random(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

const char* line_end(const SimSession& s) {
    return s.faults.bare_lf ? "\n" : "\r\n";
}

// A chunk of binary noise that always holds a NUL and a 0xFF, never LF, so a
// reader has to cope with both without losing its line framing.
void push_garbage(SimSession& s, std::vector<SimEvent>& out) {
    // The length runs from 3 to 16. The loop fills only the middle, leaving the NUL at the front
    // and the last place for 0xFF.
    const size_t len = 3 + next_random(s.garbage_rng) % 14;
    std::string bytes(len, '\0');
    for (size_t i = 1; i + 1 < len; ++i) {
        char b = static_cast<char>(next_random(s.garbage_rng) & 0xffu);
        bytes[i] = b == '\n' ? '\0' : b;
    }
    bytes[len - 1] = static_cast<char>(0xff);
    out.push_back({SimEventKind::Sent, "[garbage " + std::to_string(len) + " bytes]", bytes});
}

void push_line(SimSession& s, const std::string& text, std::vector<SimEvent>& out) {
    // Returning before the garbage means a silent receiver logs nothing as sent and leaves the
    // generator where it was.
    if (s.faults.silent)
        return;
    if (s.faults.garbage)
        push_garbage(s, out);
    out.push_back({SimEventKind::Sent, text, text + line_end(s)});
}

void push_junk(SimSession& s, std::vector<SimEvent>& out) {
    if (s.faults.silent)
        return;
    if (s.faults.garbage)
        push_garbage(s, out);
    static const char pattern[] = "JUNK-0123456789-abcdefghijklmnopqrstuvwxyz-";
    std::string junk;
    // Seven copies of the 43-byte pattern make 301 bytes, which the resize cuts to 300.
    while (junk.size() < SIM_JUNK_LEN)
        junk += pattern;
    junk.resize(SIM_JUNK_LEN);
    out.push_back({SimEventKind::Sent, "[junk line " + std::to_string(SIM_JUNK_LEN) + " bytes]",
                   junk + line_end(s)});
}

void note(const std::string& text, std::vector<SimEvent>& out) {
    out.push_back({SimEventKind::Note, text, std::string()});
}

// Sets channel and frequency together so that they agree: channel 6 gives 1061, channel 100 gives
// 975.
void tune(SimState& st, int channel) {
    st.channel = clamp(channel, SIM_CHANNEL_MIN, SIM_CHANNEL_MAX);
    st.freq = sim_channel_freq(st.channel);
}

// Seeks from the current frequency, not the channel, so a channel off the
// station table still lands on its nearest station in that direction.
void seek(SimState& st, bool up) {
    const SimStation* found = nullptr;
    if (up) {
        for (size_t i = 0; i < sim_station_count && found == nullptr; ++i) {
            // The comparison is strict, so a seek from a station moves on to the next. From 975 it
            // goes up to 1043 or down to 968; up from 1079 wraps to 881.
            if (sim_stations[i].freq > st.freq)
                found = &sim_stations[i];
        }
        if (found == nullptr)
            found = &sim_stations[0];
    } else {
        // The index is unsigned, so i stays one above the entry looked at and the loop can end at
        // 0.
        for (size_t i = sim_station_count; i > 0 && found == nullptr; --i) {
            if (sim_stations[i - 1].freq < st.freq)
                found = &sim_stations[i - 1];
        }
        if (found == nullptr)
            found = &sim_stations[sim_station_count - 1];
    }
    st.channel = found->channel;
    st.freq = found->freq;
}

// Obeys one command line; false when the line is no command at all.
bool obey_command(SimState& st, const std::string& line) {
    long n = 0;
    // A number that fails to parse falls through the remaining tests to the final else, and the
    // state is left unchanged.
    if (line.compare(0, 7, "ncanal=") == 0 && parse_number(line.c_str() + 7, &n))
        tune(st, clamp(n, SIM_CHANNEL_MIN, SIM_CHANNEL_MAX));
    else if (line == "buscar+")
        seek(st, true);
    else if (line == "buscar-")
        seek(st, false);
    else if (line == "volume+")
        st.volume = clamp(st.volume + 1L, SIM_VOLUME_MIN, SIM_VOLUME_MAX);
    else if (line == "volume-")
        st.volume = clamp(st.volume - 1L, SIM_VOLUME_MIN, SIM_VOLUME_MAX);
    else if (line.compare(0, 7, "volume=") == 0 && parse_number(line.c_str() + 7, &n))
        st.volume = clamp(n, SIM_VOLUME_MIN, SIM_VOLUME_MAX);
    else
        return false;
    return true;
}

// The line is taken by value, so removing its CR leaves the session's pending buffer alone.
void handle_line(SimSession& s, std::string line, std::vector<SimEvent>& out) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    out.push_back({SimEventKind::Received, sim_printable(line), std::string()});
    if (line.empty())
        return;
    if (line == "RADIO1=") {
        if (s.faults.no_answer)
            note("RADIO1= ignored (no-answer)", out);
        else
            push_line(s, "OK", out);
        return;
    }
    const bool seeking = line == "buscar+" || line == "buscar-";
    if (seeking && s.faults.one_station) {
        // The seek is replaced, not obeyed: tuning returns to the start station and the volume is
        // kept.
        s.state = {SIM_START_CHANNEL, SIM_START_FREQ, s.state.volume};
    } else if (!obey_command(s.state, line)) {
        note("unknown command ignored: " + sim_printable(line), out);
        return;
    }
    // The state has already moved here; only the status pair is held back.
    if (seeking && s.faults.deaf_seek) {
        note("state " + sim_state_text(s.state) + " (the seek is not reported)", out);
        return;
    }
    // Every tuning or volume command is confirmed, even one that a clamp
    // turned into no change, because the panel waits for the status.
    note("state " + sim_state_text(s.state), out);
    sim_status(s, out);
}

} // namespace

SimSession sim_start(const SimFaults& faults) {
    SimSession s;
    s.state = {SIM_START_CHANNEL, SIM_START_FREQ, SIM_START_VOLUME};
    s.faults = faults;
    s.dropping = false;
    s.dropped = 0;
    s.garbage_rng = GARBAGE_SEED;
    return s;
}

// A station's channel does not follow the grid: 5 gives 1043, not 880, while 9 gives 884. The
// range is not checked here; tune clamps first.
int sim_channel_freq(int channel) {
    for (size_t i = 0; i < sim_station_count; ++i) {
        if (sim_stations[i].channel == channel)
            return sim_stations[i].freq;
    }
    return SIM_GRID_BASE + channel;
}

// Lines may be split anywhere between calls, because the partial line and the dropping state live
// in the session.
void sim_feed(SimSession& s, const char* data, size_t n, std::vector<SimEvent>& out) {
    for (size_t i = 0; i < n; ++i) {
        const char b = data[i];
        if (b == '\n') {
            if (s.dropping) {
                note("dropped over-long line (" + std::to_string(s.dropped) + " bytes)", out);
                s.dropping = false;
                s.dropped = 0;
            } else {
                handle_line(s, s.pending, out);
            }
            s.pending.clear();
        } else if (s.dropping) {
            ++s.dropped;
        } else if (s.pending.size() >= SIM_LINE_MAX) {
            s.dropping = true;
            // 128 bytes fit; the 129th starts the dropping and is counted too. The count goes on
            // until LF, which is left out of it.
            s.dropped = s.pending.size() + 1;
            s.pending.clear();
        } else {
            s.pending += b;
        }
    }
}

void sim_status(SimSession& s, std::vector<SimEvent>& out) {
    if (s.faults.long_lines)
        push_junk(s, out);
    push_line(s, "Canal=" + std::to_string(s.state.channel), out);
    push_line(s, "Frecuencia=" + std::to_string(s.state.freq), out);
}

std::string sim_state_text(const SimState& st) {
    return "channel=" + std::to_string(st.channel) + " freq=" + std::to_string(st.freq) +
           " volume=" + std::to_string(st.volume);
}

std::string sim_printable(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        // Without the unsigned step a byte such as 0xff could be negative where char is signed,
        // and would print as more than the two digits hex has room for.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\') {
            text += "\\\\";
        } else if (u >= 0x20 && u < 0x7f) {
            text += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            text += hex;
        }
    }
    return text;
}

std::string sim_log_stamp(long long ms) {
    // A negative time would give a negative remainder and spoil the three-digit milliseconds.
    if (ms < 0)
        ms = 0;
    char buf[40];
    std::snprintf(buf, sizeof buf, "[%5lld.%03lld]", ms / 1000, ms % 1000);
    return buf;
}

const char* sim_event_marker(SimEventKind kind) {
    switch (kind) {
    case SimEventKind::Received:
        return "<- ";
    case SimEventKind::Sent:
        return "-> ";
    case SimEventKind::Note:
        break;
    }
    return "";
}
