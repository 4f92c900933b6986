// A pipe that is full before a child starts: its write end the child's
// standard error (or output) that nobody reads, so that the child's first
// line there would wait for ever; its read end for the test to read late.
#ifndef KELVANE_TS_PIPE_H
#define KELVANE_TS_PIPE_H

namespace ts {

struct FullPipe {
    int rd = -1;
    int wr = -1;
    FullPipe() = default;
    ~FullPipe();
    FullPipe(const FullPipe&) = delete;
    FullPipe& operator=(const FullPipe&) = delete;
};

// Makes p a pipe and fills it to the last byte, leaving its write end
// blocking again (the flag is the open pipe's, which the child shares);
// false, with errno, when a step failed.
bool full_pipe(FullPipe& p);

} // namespace ts

#endif
