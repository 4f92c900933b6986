/*
 * Sets up a raw pseudo-terminal pair and manages the folders, symbolic link and files placed
 * around it. sim_open_pty fills a SimPty, and sim_close_pty releases it, even one that was only
 * partly opened. The link and file writers share one pattern: they build the new object under a
 * temporary name carrying the process id, then rename it over the final name. System call failures
 * go through fail, which turns errno into text, so it must run before any cleanup that could
 * change errno.
 */
#include "sim_pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Always returns false, so a caller can report and return in one statement.
bool fail(std::string& err, const std::string& what) {
    err = what + ": " + std::strerror(errno);
    return false;
}

bool add_fd_flags(int fd, int get, int set, int flags) {
    const int old = fcntl(fd, get);
    return old >= 0 && fcntl(fd, set, old | flags) == 0;
}

// What cfmakeraw does, spelled out so that every field the line depends on
// is visible here.
bool make_raw(int fd, std::string& err) {
    struct termios t;
    if (tcgetattr(fd, &t) != 0)
        return fail(err, "tcgetattr");
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    // With VMIN 1 and VTIME 0, a blocking read waits without a timeout until at least one byte is
    // there.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, B9600) != 0 || cfsetospeed(&t, B9600) != 0)
        return fail(err, "cfsetspeed");
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        return fail(err, "tcsetattr");
    return true;
}

} // namespace

bool sim_open_pty(SimPty& pty, std::string& err) {
    pty.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (pty.master < 0)
        return fail(err, "posix_openpt");
    // Close-on-exec belongs to the descriptor and O_NONBLOCK to the file status, hence two get/set
    // pairs.
    if (!add_fd_flags(pty.master, F_GETFD, F_SETFD, FD_CLOEXEC) ||
        !add_fd_flags(pty.master, F_GETFL, F_SETFL, O_NONBLOCK))
        return fail(err, "fcntl on the master");
    // The slave can't be opened reliably until grantpt and unlockpt have both succeeded.
    if (grantpt(pty.master) != 0)
        return fail(err, "grantpt");
    if (unlockpt(pty.master) != 0)
        return fail(err, "unlockpt");
    const char* name = ptsname(pty.master);
    if (name == nullptr)
        return fail(err, "ptsname");
    // Copied at once, because a later ptsname call may overwrite its static buffer.
    pty.slave_path = name;
    pty.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.slave < 0)
        return fail(err, "open " + pty.slave_path);
    return make_raw(pty.slave, err);
}

bool sim_close_pty(SimPty& pty, std::string& err) {
    bool ok = true;
    if (pty.slave >= 0 && close(pty.slave) != 0)
        ok = fail(err, "close slave");
    // Cleared even when close failed, so a second call never closes a reused descriptor number.
    pty.slave = -1;
    if (pty.master >= 0 && close(pty.master) != 0)
        ok = fail(err, "close master");
    pty.master = -1;
    return ok;
}

// For "/run/a/b" this tries "/run", "/run/a", then "/run/a/b"; searching from index 1 skips the
// leading slash, which would give an empty prefix.
bool sim_make_folders(const std::string& dir, std::string& err) {
    // Each prefix that ends before a slash, then the whole path.
    for (size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
        const std::string part = dir.substr(0, end);
        struct stat st;
        if (mkdir(part.c_str(), 0777) != 0) {
            if (errno != EEXIST)
                return fail(err, "mkdir " + part);
            // stat follows links, so a symbolic link to a folder is accepted.
            if (stat(part.c_str(), &st) != 0)
                return fail(err, "stat " + part);
            if (!S_ISDIR(st.st_mode)) {
                err = part + " exists and is not a folder";
                return false;
            }
        }
        if (end == std::string::npos)
            return true;
    }
}

bool sim_make_link(const std::string& link, const std::string& target, std::string& err) {
    struct stat st;
    // lstat looks at the link itself, so a dangling one is still found and replaced.
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            err = link + " exists and is not a symbolic link";
            return false;
        }
    } else if (errno != ENOENT) {
        return fail(err, "lstat " + link);
    }
    const std::string tmp = link + ".receiver-sim." + std::to_string(getpid());
    // A leftover of the same name would make symlink fail with EEXIST.
    if (unlink(tmp.c_str()) != 0 && errno != ENOENT)
        return fail(err, "unlink " + tmp);
    if (symlink(target.c_str(), tmp.c_str()) != 0)
        return fail(err, "symlink " + tmp);
    if (rename(tmp.c_str(), link.c_str()) != 0) {
        const int saved = errno;
        (void)unlink(tmp.c_str()); // best effort; the rename error is the one to report
        errno = saved;
        return fail(err, "rename " + tmp + " to " + link);
    }
    return true;
}

bool sim_remove_link(const std::string& link, const std::string& target, std::string& err) {
    char buf[4096];
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf);
    if (n < 0) {
        if (errno == ENOENT)
            return true;
        return fail(err, "readlink " + link);
    }
    // readlink adds no terminator, so the length has to come from n.
    if (std::string(buf, static_cast<size_t>(n)) != target)
        return true;
    if (unlink(link.c_str()) != 0 && errno != ENOENT)
        return fail(err, "unlink " + link);
    return true;
}

bool sim_write_file_atomic(const std::string& path, const std::string& text, std::string& err) {
    const std::string tmp = path + ".tmp." + std::to_string(getpid());
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(err, "open " + tmp);
    size_t done = 0;
    // write may accept only part: if it takes 6 of 10 bytes, the next pass sends 4 from offset 6.
    // Empty text skips the loop and yields an empty file.
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fail(err, "write " + tmp);
            (void)close(fd);
            (void)unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // close can report a delayed write error, so the rename waits until it succeeds.
    if (close(fd) != 0) {
        fail(err, "close " + tmp);
        (void)unlink(tmp.c_str());
        return false;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        fail(err, "rename " + tmp + " to " + path);
        (void)unlink(tmp.c_str());
        return false;
    }
    return true;
}
