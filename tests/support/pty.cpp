/*
 * Plays the device end of a serial port with a pseudo-terminal and offers an advisory lock on a
 * port's path. pty_open makes the pair, sets it raw and can leave a comN link to the slave for the
 * program to open. Bytes from the program collect in p.pending, which the two read functions
 * empty, so what one call leaves is found by the next. The master is non-blocking, so waiting is
 * done by poll against a deadline. Failures to open, write or lock are explained in the struct's
 * error string.
 */
#include "ts_pty.h"

#include "fd.h"
#include "ts_wait.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace ts {

namespace {

bool fail(std::string& error, const std::string& what) {
    // errno is read here, so callers must call fail before any cleanup that could change it.
    error = what + ": " + strerror(errno);
    return false;
}

// Moves whatever the master has now into p.pending; false when the line is
// gone (EIO after the slave side went away for good).
bool drain_master(Pty& p) {
    if (p.master < 0)
        return false;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(p.master, buf, sizeof buf);
        if (n > 0) {
            p.pending.append(buf, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;
    }
}

// Waits up to ms for the master to become readable and drains it.
void read_some(Pty& p, int ms) {
    if (p.master < 0) {
        // Without a master there is nothing to poll; sleeping keeps the callers' deadline loops
        // from spinning.
        sleep_ms(ms);
        return;
    }
    pollfd pfd{p.master, POLLIN, 0};
    const int r = poll(&pfd, 1, std::max(ms, 0));
    if (r > 0 && (pfd.revents & POLLIN))
        drain_master(p);
    else if (r > 0)
        sleep_ms(std::min(ms, 10)); // POLLHUP without data: do not spin
}

} // namespace

Pty::~Pty() {
    pty_hangup(*this);
    // The link outlives pty_hangup, so that a port plugged in again is found at the same path.
    if (!link_path.empty())
        unlink(link_path.c_str());
}

bool pty_open(Pty& p, const std::string& dir, int n) {
    pty_hangup(p);
    p.pending.clear();
    p.error.clear();
    p.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p.master < 0)
        return fail(p.error, "posix_openpt");
    if (grantpt(p.master) != 0 || unlockpt(p.master) != 0) {
        fail(p.error, "grantpt/unlockpt");
        close_fd(p.master);
        return false;
    }
    char name[128];
    if (ptsname_r(p.master, name, sizeof name) != 0) {
        fail(p.error, "ptsname_r");
        close_fd(p.master);
        return false;
    }
    p.slave_path = name;
    const int flags = fcntl(p.master, F_GETFL);
    if (flags < 0 || fcntl(p.master, F_SETFL, flags | O_NONBLOCK) != 0) {
        fail(p.error, "fcntl O_NONBLOCK");
        close_fd(p.master);
        return false;
    }
    // Our own slave descriptor stays open until pty_hangup. Without it the master would report a
    // hangup as soon as the program closes the port.
    p.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p.slave < 0) {
        fail(p.error, std::string("open ") + name);
        close_fd(p.master);
        return false;
    }
    // Raw both ways: the receiver protocol is bytes, and an echo would make
    // the program read back its own commands.
    termios t{};
    if (tcgetattr(p.slave, &t) != 0) {
        fail(p.error, "tcgetattr");
        pty_hangup(p);
        return false;
    }
    cfmakeraw(&t);
    if (tcsetattr(p.slave, TCSANOW, &t) != 0) {
        fail(p.error, "tcsetattr");
        pty_hangup(p);
        return false;
    }
    if (!dir.empty()) {
        const std::string link = dir + "/com" + std::to_string(n);
        struct stat st = {};
        // Replaces a link left from an earlier open; anything else at that path stays and makes
        // symlink fail.
        if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && unlink(link.c_str()) != 0) {
            fail(p.error, "unlink " + link);
            pty_hangup(p);
            return false;
        }
        if (symlink(name, link.c_str()) != 0) {
            fail(p.error, "symlink " + link);
            pty_hangup(p);
            return false;
        }
        p.link_path = link;
    }
    return true;
}

bool pty_write(Pty& p, const std::string& bytes, int timeout_ms) {
    if (p.master < 0) {
        p.error = "pty_write: the pty is not open";
        return false;
    }
    const int64_t deadline = now_ms() + timeout_ms;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(p.master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return fail(p.error, "write to pty master");
        const int64_t left = deadline - now_ms();
        if (left <= 0) {
            p.error = "pty_write: the line took " + std::to_string(done) + " of " +
                      std::to_string(bytes.size()) + " bytes in time";
            return false;
        }
        pollfd pfd{p.master, POLLOUT, 0};
        // Waits at most 50 ms at a time, then tries the write again; the deadline decides when to
        // give up.
        if (poll(&pfd, 1, int(std::min<int64_t>(left, 50))) < 0 && errno != EINTR)
            return fail(p.error, "poll pty master");
    }
    return true;
}

std::string pty_read_for(Pty& p, int ms) {
    const int64_t deadline = now_ms() + ms;
    drain_master(p);
    for (;;) {
        // Runs for the full ms even if bytes came early, to catch what else arrives in that time.
        const int64_t left = deadline - now_ms();
        if (left <= 0)
            break;
        read_some(p, int(left));
    }
    std::string got;
    got.swap(p.pending);
    return got;
}

bool pty_read_until(Pty& p, const std::string& needle, int timeout_ms, std::string* got) {
    const int64_t deadline = now_ms() + timeout_ms;
    drain_master(p);
    for (;;) {
        // The search comes before the deadline test, so bytes from the last read still count, and
        // a timeout of 0 looks once at what is there.
        const size_t at = p.pending.find(needle);
        if (at != std::string::npos) {
            const size_t end = at + needle.size();
            if (got)
                *got = p.pending.substr(0, end);
            // Bytes after the needle stay for the next call.
            p.pending.erase(0, end);
            return true;
        }
        const int64_t left = deadline - now_ms();
        if (left <= 0)
            break;
        read_some(p, int(std::min<int64_t>(left, 100)));
    }
    if (got)
        *got = p.pending;
    // After a timeout the bytes are used up even when got is null.
    p.pending.clear();
    return false;
}

void pty_hangup(Pty& p) {
    close_fd(p.slave);
    close_fd(p.master);
}

PortLock::~PortLock() {
    port_unlock(*this);
}

bool port_lock(PortLock& l, const std::string& path) {
    port_unlock(l);
    l.error.clear();
    // O_NONBLOCK keeps open from waiting for carrier on a serial line.
    l.fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (l.fd < 0)
        return fail(l.error, "open " + path);
    // flock belongs to the open file, not the process, so a second open within this same process
    // is refused too.
    if (flock(l.fd, LOCK_EX | LOCK_NB) != 0) {
        fail(l.error, "flock " + path);
        close_fd(l.fd);
        return false;
    }
    return true;
}

void port_unlock(PortLock& l) {
    close_fd(l.fd);
}

bool port_is_locked(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Tries to take the lock: only EWOULDBLOCK means that somebody holds it. A path that cannot be
    // opened counts as not locked.
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd); // drops our lock too when we got it
    return locked;
}

} // namespace ts
