/*
 * Makes a uniquely named scratch directory that lasts as long as its TempDir object, and moves
 * whole files to and from strings. A failed constructor sets error and leaves path empty, so check
 * that before using file(). The destructor hands path to remove_tree, which deletes bottom-up and
 * then looks whether the root is gone.
 */
#include "ts_tempdir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ts {

TempDir::TempDir(const std::string& prefix) {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy; tmpl
    // keeps the pattern for the error message.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        error = "mkdtemp " + tmpl + ": " + strerror(errno);
        return;
    }
    path = buf.data();
}

TempDir::~TempDir() {
    if (!path.empty())
        remove_tree(path);
}

std::string TempDir::file(const std::string& name) const {
    return path + "/" + name;
}

namespace {
int remove_entry(const char* p, const struct stat*, int, struct FTW*) {
    // Keep going past an entry that will not go, so as much as possible goes;
    // remove_tree checks the result at the end.
    (void)remove(p);
    return 0;
}
} // namespace

bool remove_tree(const std::string& path) {
    struct stat st = {};
    // A path that is already absent counts as removed. lstat sees a dangling link as present,
    // where stat would report ENOENT.
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    // FTW_DEPTH visits a directory after its content, since remove fails on a non-empty one;
    // FTW_PHYS keeps the walk from following links out of the tree.
    if (nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) != 0)
        return false;
    return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool write_file(const std::string& path, const std::string& content) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    // write may take only part: if 4 of 10 bytes go, done becomes 4 and the next call offers the
    // remaining 6.
    while (done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += size_t(n);
    }
    return close(fd) == 0;
}

bool read_file(const std::string& path, std::string* content) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string data;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        data.append(buf, size_t(n));
    }
    close(fd);
    // Reached only at end of file, so a failed read leaves *content untouched.
    if (content)
        *content = std::move(data);
    return true;
}

} // namespace ts
