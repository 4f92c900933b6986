// Who opened a file: an inotify watch on it, so that a test can tell that
// the program under test never opened a port it had no business with.
#ifndef KELVANE_TS_OPENS_H
#define KELVANE_TS_OPENS_H

#include <string>

namespace ts {

struct OpenWatch {
    OpenWatch() = default;
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    int fd = -1;       // the inotify descriptor, non-blocking
    int opens = 0;     // opens seen so far
    std::string error; // why the last call failed
};

// Watches path (a link is followed: the watch is on what it points at) for
// opens by anybody from now on.
bool open_watch_start(OpenWatch& w, const std::string& path);

// The opens seen since the start, counting what has arrived by now; -1 with
// w.error set when the watch cannot be read.
int open_watch_count(OpenWatch& w);

} // namespace ts

#endif
