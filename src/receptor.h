// The receiver's side of the line protocol: what the receiver simulator
// (tools/receiver-sim) plays on a pseudo-terminal and the program's demo
// receiver (demo.h) plays on a line of its own. Nothing here knows about
// terminals or clocks: bytes go in, log events and reply lines come out, so
// tests can drive the receiver without either.
#ifndef KELVANE_RECEPTOR_H
#define KELVANE_RECEPTOR_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum {
    SIM_CHANNEL_MIN = 0,
    SIM_CHANNEL_MAX = 210,
    SIM_VOLUME_MIN = 0,
    SIM_VOLUME_MAX = 15,
    SIM_START_CHANNEL = 5,
    SIM_START_FREQ = 1043, // tenths of MHz
    SIM_START_VOLUME = 8,
    // Channels without a station sit on this grid: channel N is 875 + N.
    SIM_GRID_BASE = 875,
    // Longest received line kept, a trailing CR included. The real commands
    // are a dozen bytes; anything this long is noise and is dropped whole.
    SIM_LINE_MAX = 128,
    // Length of the junk line of the long-lines fault, terminator excluded.
    // It is well past the panel's 100-byte input buffer.
    SIM_JUNK_LEN = 300,
    // How often the status pair goes out when nothing asks for it.
    SIM_STATUS_INTERVAL_MS = 2000,
    // Most bytes waiting for the client to take them before new ones are
    // dropped: a client that never reads must not make the receiver grow
    // without bound.
    SIM_OUT_CAP = 16384,
    // The periodic status waits while this much is still queued, so a line
    // nobody reads holds one backlog instead of collecting hours of status.
    SIM_STATUS_BACKLOG = 1024,
};

struct SimState {
    int channel;
    int freq; // tenths of MHz
    int volume;
};

// A tuned-in station the seek commands stop at.
struct SimStation {
    int freq; // tenths of MHz
    int channel;
};

// The station table, sorted by frequency.
extern const SimStation sim_stations[];
extern const size_t sim_station_count;

// Ways the receiver can misbehave on purpose.
struct SimFaults {
    bool silent = false;      // sends nothing at all
    bool bare_lf = false;     // ends its lines with LF instead of CR LF
    bool long_lines = false;  // a junk line of SIM_JUNK_LEN bytes before each status pair
    bool garbage = false;     // binary bytes (never LF) before every line it sends
    bool no_answer = false;   // ignores RADIO1=
    bool deaf_seek = false;   // never reports where a seek stopped
    bool one_station = false; // a band of the start station alone
};

enum class SimEventKind {
    Received, // a complete line came in; text is the line, escaped
    Sent,     // wire holds bytes to send; text is what the log shows
    Note,     // something worth logging: state change, dropped line, ...
};

struct SimEvent {
    SimEventKind kind;
    std::string text;
    std::string wire;
};

struct SimSession {
    SimState state;
    SimFaults faults;
    std::string pending;  // bytes of the line being received
    bool dropping;        // skipping the rest of an over-long line
    size_t dropped;       // bytes of the over-long line seen so far
    uint32_t garbage_rng; // deterministic so that every run sends the same bytes
};

SimSession sim_start(const SimFaults& faults);

// The frequency a channel tunes to: its station's, else the grid's.
int sim_channel_freq(int channel);

// Takes received bytes and appends what they cause, in order, to out.
void sim_feed(SimSession& s, const char* data, size_t n, std::vector<SimEvent>& out);

// Appends the status pair (Canal=, Frecuencia=) with the faults applied.
void sim_status(SimSession& s, std::vector<SimEvent>& out);

// "channel=6 freq=1043 volume=8"
std::string sim_state_text(const SimState& st);

// Printable ASCII as is, a backslash as "\\", every other byte as "\xNN".
std::string sim_printable(const std::string& bytes);

// The log, one entry a line: the time since the receiver started, the
// event's marker and its text, as in
//
//   [   12.345] <- ncanal=6
//   [   12.346] -> Canal=6
//   [   12.346] state channel=6 freq=1061 volume=8
//
// "[   12.345]" for a time in milliseconds.
std::string sim_log_stamp(long long ms);
// "<- " for a line received, "-> " for one sent, nothing for a note.
const char* sim_event_marker(SimEventKind kind);

#endif
