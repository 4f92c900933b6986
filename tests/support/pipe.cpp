/*
 * Makes a pipe with no room left, so that a further write to it blocks.
 */
#include "ts_pipe.h"

#include "fd.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace ts {

FullPipe::~FullPipe() {
    close_fd(rd);
    close_fd(wr);
}

bool full_pipe(FullPipe& p) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    p.rd = fds[0];
    p.wr = fds[1];
    const int flags = fcntl(p.wr, F_GETFL);
    if (flags < 0 || fcntl(p.wr, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    const std::string block(4096, 'x');
    while (write(p.wr, block.data(), block.size()) > 0) {
    }
    if (errno != EAGAIN)
        return false;
    // A block of 4096 can be refused while fewer bytes still fit, so single bytes fill the rest.
    char one = 'x';
    while (write(p.wr, &one, 1) == 1) {
    }
    if (errno != EAGAIN)
        return false;
    // Back to the flags from before, as only the filling needed O_NONBLOCK.
    return fcntl(p.wr, F_SETFL, flags) == 0;
}

} // namespace ts
