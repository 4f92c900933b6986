// Running the program under test (or any program) as a child process.
//
// Its stdout and stderr go to pipes that a background thread keeps draining
// into strings, so the child never blocks on a full pipe however much it
// prints and whatever the test is doing meanwhile. Every wait has a timeout;
// a child still running when its Child goes is killed with SIGKILL.
//
// The child gets SIGKILL when the test process dies (PR_SET_PDEATHSIG from
// the spawning thread), so a crashed or timed-out test leaves no program or
// Xvfb behind. Spawn from the test's main thread for that to hold.
#ifndef KELVANE_TS_CHILD_H
#define KELVANE_TS_CHILD_H

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace ts {

struct ChildLaunch {
    // argv[0] is the program: a path, or a bare name looked up in PATH.
    std::vector<std::string> argv;
    // Set on top of the test's own environment (replacing same names) ...
    std::vector<std::pair<std::string, std::string>> env;
    // ... after these names were removed from it.
    std::vector<std::string> unset;
    // Working folder of the child; empty keeps the test's.
    std::string cwd;
    // When >= 0, this descriptor of the test becomes fd 3 in the child
    // (Xvfb -displayfd 3 uses it). All other descriptors above 2 are closed.
    int pass_fd = -1;
};

// How a child ended.
struct ExitStatus {
    bool exited = false;    // ended by itself with exit()/return from main
    int code = -1;          // its exit code when exited
    int signal = 0;         // the signal that ended it, 0 when exited
    bool timed_out = false; // still running at the deadline, so it was killed with SIGKILL
    // "exit 0", "signal 11", "timed out, killed" ...
    std::string describe() const;
};

struct Child {
    Child() = default;
    ~Child(); // SIGKILL if still running, reaps it, stops the drain thread
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid = -1;
    std::string error; // why child_start failed

    // Used by the functions below; tests read the output through them.
    mutable std::mutex mu;
    std::condition_variable cv;
    std::string out, err; // everything read so far
    bool out_eof = false, err_eof = false;
    bool reaped = false;
    ExitStatus status;
    int out_fd = -1, err_fd = -1, wake_rd = -1, wake_wr = -1;
    std::thread drainer;
};

// Starts the child; stdin is /dev/null. Returns false with c.error set when
// the program cannot be run (not found, not executable, bad cwd ...).
// A Child runs one process in its life.
bool child_start(Child& c, const ChildLaunch& launch);

// Copies of what the child printed so far.
std::string child_stdout(const Child& c);
std::string child_stderr(const Child& c);

// Waits until needle appears in stdout (stderr) at or after offset from, or
// timeout_ms passes, or the output ends. Pass from = child_stdout(c).size()
// taken before an action to wait only for what the action causes.
bool child_wait_stdout(Child& c, const std::string& needle, int timeout_ms, size_t from = 0);
bool child_wait_stderr(Child& c, const std::string& needle, int timeout_ms, size_t from = 0);

// Sends sig to the child. False when it has already been reaped or kill fails.
bool child_signal(Child& c, int sig);

// True while the child has not ended (reaps it if it just has).
bool child_running(Child& c);

// Waits up to timeout_ms for the child to end; after that kills it with
// SIGKILL and reports timed_out. Then waits briefly for the output pipes to
// reach their end, so child_stdout holds everything the child printed.
// Calling it again returns the same status.
ExitStatus child_wait_exit(Child& c, int timeout_ms);

// The test's own environment variable name (KELVANE_BIN, KELVANE_STAGE and
// the rest that CTest gives), or "" when it is not set.
std::string env(const char* name);

} // namespace ts

#endif
