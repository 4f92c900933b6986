// The pseudo-terminal the receiver sits on, and the files that point clients
// at it. Every call reports failure through its result and err.
#ifndef RECEIVER_SIM_PTY_H
#define RECEIVER_SIM_PTY_H

#include <string>

struct SimPty {
    int master = -1;
    // Held open for the program's whole life: without it, the master would
    // see a hangup every time a client closes the slave between two opens.
    int slave = -1;
    std::string slave_path;
};

// Opens the master (non-blocking) and one slave fd, the slave raw at 9600 baud.
bool sim_open_pty(SimPty& pty, std::string& err);

// Closes whichever of the two fds are open; false if a close failed.
bool sim_close_pty(SimPty& pty, std::string& err);

// Makes the folder dir and those above it that are missing, as mkdir -p
// does; fine when it is there already.
bool sim_make_folders(const std::string& dir, std::string& err);

// Points link at target, atomically replacing an old link of that name.
// Refuses to replace anything that is not a symbolic link.
bool sim_make_link(const std::string& link, const std::string& target, std::string& err);

// Removes link if it still points at target; a link someone else has put
// in its place since is theirs and stays.
bool sim_remove_link(const std::string& link, const std::string& target, std::string& err);

// Writes text to path through a temporary file and a rename, so a reader
// never sees half of it.
bool sim_write_file_atomic(const std::string& path, const std::string& text, std::string& err);

#endif
