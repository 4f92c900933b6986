// Pseudo-terminals standing in for the receiver's serial line.
//
// The test keeps the master side and plays the receiver on it; the program
// under test opens the slave through a link DIR/comN (see KELVANE_PORT_DIR).
// The test also keeps one slave descriptor of its own, so the program closing
// and reopening the port never hangs up the line; pty_hangup does that on
// purpose, the way a device being unplugged would.
#ifndef KELVANE_TS_PTY_H
#define KELVANE_TS_PTY_H

#include <string>

namespace ts {

struct Pty {
    Pty() = default;
    ~Pty(); // hangs up and removes the link
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int master = -1;        // non-blocking, close-on-exec
    int slave = -1;         // the test's own slave descriptor, close-on-exec
    std::string slave_path; // /dev/pts/N
    std::string link_path;  // DIR/comN, empty when no link was asked for
    std::string pending;    // bytes read from the master but not yet returned
    std::string error;      // why the last call failed
};

// Opens a new pty with a raw slave. With a non-empty dir it also makes the
// symbolic link dir/com<n> -> slave path, replacing an old link of that name
// (so a pty can be "plugged in again" after a hangup). A Pty that is already
// open is hung up first. Returns false with p.error set on failure.
bool pty_open(Pty& p, const std::string& dir = "", int n = 1);

// Writes all bytes to the master (what the receiver sends to the program).
// Fails after timeout_ms if the line does not take them.
bool pty_write(Pty& p, const std::string& bytes, int timeout_ms = 2000);

// Everything the program wrote that arrives within ms milliseconds, plus what
// was pending. ms = 0 just drains what is there now.
std::string pty_read_for(Pty& p, int ms);

// Reads until needle appears or timeout_ms passes. On success *got receives
// the bytes up to and including needle and the rest stays pending for the next
// read; on timeout *got receives everything read and nothing stays pending.
// got may be null.
bool pty_read_until(Pty& p, const std::string& needle, int timeout_ms, std::string* got = nullptr);

// Closes the master and the test's slave descriptor: the program's descriptor
// sees a hangup (POLLHUP, reads fail). The link stays, now dangling.
void pty_hangup(Pty& p);

// An flock on a port, held the way another program using the port would
// hold it, so the program under test finds the port busy.
struct PortLock {
    PortLock() = default;
    ~PortLock();
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    int fd = -1;
    std::string error;
};

// Opens path (O_RDWR|O_NOCTTY|O_NONBLOCK) and takes flock(LOCK_EX|LOCK_NB).
bool port_lock(PortLock& l, const std::string& path);
void port_unlock(PortLock& l);

// True when somebody holds an flock on path: a fresh descriptor of it cannot
// take LOCK_EX|LOCK_NB. False also when path cannot be opened.
bool port_is_locked(const std::string& path);

} // namespace ts

#endif
