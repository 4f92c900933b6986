/*
 * Counts how often a path is opened, by letting the kernel queue inotify events from
 * open_watch_start on and tallying them in open_watch_count.
 */
#include "ts_opens.h"

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace ts {

OpenWatch::~OpenWatch() {
    if (fd >= 0)
        close(fd);
}

bool open_watch_start(OpenWatch& w, const std::string& path) {
    if (w.fd >= 0)
        close(w.fd);
    w.opens = 0;
    w.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (w.fd < 0) {
        w.error = std::string("inotify_init1: ") + strerror(errno);
        return false;
    }
    if (inotify_add_watch(w.fd, path.c_str(), IN_OPEN) < 0) {
        w.error = "inotify_add_watch " + path + ": " + strerror(errno);
        close(w.fd);
        w.fd = -1;
        return false;
    }
    return true;
}

// Adds up over calls: an event is read once, so opens keeps the running total since the start. -1
// means failure, told in w.error.
int open_watch_count(OpenWatch& w) {
    if (w.fd < 0) {
        w.error = "no watch";
        return -1;
    }
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = read(w.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // An empty queue, not an end of file, is the normal way out.
        if (n < 0 && errno == EAGAIN)
            return w.opens;
        if (n <= 0) {
            w.error = std::string("reading the watch: ") + (n < 0 ? strerror(errno) : "end");
            return -1;
        }
        for (ssize_t at = 0; at < n;) {
            struct inotify_event e;
            memcpy(&e, buf + at, sizeof e);
            if ((e.mask & IN_OPEN) != 0)
                ++w.opens;
            // Events vary in length: e.len bytes of name may follow the fixed part.
            at += static_cast<ssize_t>(sizeof e + e.len);
        }
    }
}

} // namespace ts
