// The conversation log on stdout, which tests and people follow.
//
// One line per entry, line-buffered, stamped with the seconds since start
// (milliseconds, right-aligned in 9 columns):
//
//   [   12.345] <- ncanal=6                 line received, LF and a CR before it removed
//   [   12.346] -> Canal=6                  line sent, terminator not shown
//   [   12.346] -> [junk line 300 bytes]    junk line of --long-lines
//   [   12.346] -> [garbage 9 bytes]        binary noise of --garbage
//   [   12.346] state channel=6 freq=1061 volume=8
//   [    0.001] link DIR/com3 -> /dev/pts/5
//
// Bytes outside printable ASCII show as \xNN and a backslash as \\. Other
// events: "slave PATH", "ready PATH", "unknown command ignored: TEXT",
// "dropped over-long line (N bytes)", "RADIO1= ignored (no-answer)",
// "flood: N status pairs sent", "output dropped: ...", "hangup: ...",
// "signal N, exiting", "exit".
#ifndef RECEIVER_SIM_LOG_H
#define RECEIVER_SIM_LOG_H

#include <string>

// The name the simulator was started under, without its folder, for its
// messages: receiver-sim in a build, kelvane-receiver-sim once installed.
void sim_set_program_name(const char* argv0);
const char* sim_program_name();

// Starts the clock and makes stdout line-buffered.
void sim_log_start();

// Milliseconds since sim_log_start.
long long sim_log_elapsed_ms();

void sim_log_received(const std::string& text);
void sim_log_sent(const std::string& text);
void sim_log_event(const std::string& text);

#endif
