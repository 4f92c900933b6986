// File descriptor helpers of the support library's own files.
#ifndef KELVANE_TS_FD_H
#define KELVANE_TS_FD_H

#include <unistd.h>

namespace ts {

// Closes fd if it is open and marks it closed, so that a second call (on a
// path out after an error) does nothing.
inline void close_fd(int& fd) {
    if (fd >= 0)
        (void)close(fd);
    fd = -1;
}

} // namespace ts

#endif
