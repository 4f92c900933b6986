/*
 * Runs a program for a test, collects what it prints and reports how it ended. child_start
 * prepares arguments, environment and pipes before it forks, and the child sends any failure
 * before the exec back through a pipe of its own. After a good start a thread moves the output
 * into the Child under its mutex and wakes the waiting calls through its condition variable.
 * Status calls reap the process by polling, and the destructor kills what still runs, stops the
 * thread and only then closes the descriptors.
 */
#include "ts_child.h"

#include "fd.h"
#include "ts_wait.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ts {

namespace {

// Where the child failed before running the program, sent back through the
// error pipe together with errno.
enum Stage : int { STAGE_SETUP = 1, STAGE_CHDIR = 2, STAGE_EXEC = 3 };

// An empty entry means the current folder, as in a shell. The loop also runs when start equals the
// size, so the empty entry after the colon in "/bin:" is tried too. An empty result means that
// nothing was found.
std::string find_in_path(const std::string& name, const std::string& path_var) {
    size_t start = 0;
    while (start <= path_var.size()) {
        size_t end = path_var.find(':', start);
        if (end == std::string::npos)
            end = path_var.size();
        std::string dir = path_var.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        std::string candidate = dir;
        candidate += '/';
        candidate += name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

// An inherited variable is dropped when it is unset or given anew, so the launch value replaces it
// instead of standing beside it. A name in both lists ends up set, because the launch values are
// added last.
std::vector<std::string> child_environment(const ChildLaunch& launch) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool dropped =
            std::find(launch.unset.begin(), launch.unset.end(), name) != launch.unset.end() ||
            std::any_of(
                launch.env.begin(), launch.env.end(),
                [&](const std::pair<std::string, std::string>& kv) { return kv.first == name; });
        if (!dropped)
            env.push_back(entry);
    }
    std::transform(
        launch.env.begin(), launch.env.end(), std::back_inserter(env),
        [](const std::pair<std::string, std::string>& kv) { return kv.first + "=" + kv.second; });
    return env;
}

// The result points into the given strings and ends with the null that execve requires. The
// strings must outlive it and must not be changed meanwhile.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> v(strings.size() + 1, nullptr);
    std::transform(strings.begin(), strings.end(), v.begin(), [](std::string& s) { return &s[0]; });
    return v;
}

// Only async-signal-safe calls from here to execve: the test process has
// threads, and the child is a copy of just one of them.
[[noreturn]] void report_and_exit(int errfd, int stage) {
    // errno is saved first, before write can change it. The two ints are far below the size up to
    // which a pipe write is atomic, so they arrive together.
    const int msg[2] = {stage, errno};
    ssize_t ignored = write(errfd, msg, sizeof msg);
    (void)ignored;
    _exit(127);
}

// Runs in the forked child and never returns: it either becomes the program or exits with 127. The
// parent check follows prctl because a parent that died before that call would send no death
// signal; getppid then no longer gives the old pid.
[[noreturn]] void run_child(pid_t parent, int errw, int nullfd, int outw, int errpipe, int pass,
                            const char* cwd, const char* path, char* const* argv,
                            char* const* envp) {
    // Die with the test, so a crash there leaves no program or Xvfb behind.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(127);
    // Lift every descriptor we need above 0..3 before putting them there.
    errw = fcntl(errw, F_DUPFD_CLOEXEC, 10);
    if (errw < 0)
        _exit(127);
    nullfd = fcntl(nullfd, F_DUPFD_CLOEXEC, 10);
    outw = fcntl(outw, F_DUPFD_CLOEXEC, 10);
    errpipe = fcntl(errpipe, F_DUPFD_CLOEXEC, 10);
    const bool want_pass = pass >= 0;
    if (want_pass)
        pass = fcntl(pass, F_DUPFD_CLOEXEC, 10);
    if (nullfd < 0 || outw < 0 || errpipe < 0 || (want_pass && pass < 0))
        report_and_exit(errw, STAGE_SETUP);
    // The copies made by dup2 do not carry the close-on-exec flag, so 0, 1 and 2 stay open in the
    // program while the lifted originals close.
    if (dup2(nullfd, 0) < 0 || dup2(outw, 1) < 0 || dup2(errpipe, 2) < 0)
        report_and_exit(errw, STAGE_SETUP);
    if (pass >= 0 && dup2(pass, 3) < 0)
        report_and_exit(errw, STAGE_SETUP);
    // Nothing else of the test's reaches the program: a pty master or an X
    // connection held by the child would change what the test observes. The
    // error pipe stays open until execve closes it.
    const unsigned first = pass >= 0 ? 4 : 3;
    // Where the kernel lacks close_range or this flag, the descriptors are marked one by one.
    // Numbers that are not open just fail, which does no harm.
    if (close_range(first, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = int(first); fd < 65536; ++fd)
            (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // Handlers reset on exec by themselves; ignored signals and the mask do
    // not, and a program must start with the defaults.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    // SIGKILL and SIGSTOP cannot be set, so errors are ignored here.
    for (int s = 1; s < NSIG; ++s)
        (void)sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    (void)sigprocmask(SIG_SETMASK, &none, nullptr);
    // The folder changes before the exec, so a relative program path with a slash in it is looked
    // up from cwd and not from the folder of the test.
    if (cwd && chdir(cwd) != 0)
        report_and_exit(errw, STAGE_CHDIR);
    execve(path, argv, envp);
    report_and_exit(errw, STAGE_EXEC);
}

// The drain thread: moves the child's output into c->out and c->err as it
// comes, until both pipes end or the Child wakes it to stop.
void drain(Child* c) {
    std::vector<char> buf(65536);
    for (;;) {
        pollfd fds[3];
        // A stream that has ended is left out of the poll, so the position does not tell which one
        // it is. Once stdout has ended, stderr moves to index 0, and this flag keeps its text out
        // of c->out.
        bool is_out[3] = {false, false, false};
        int n = 0;
        {
            std::lock_guard<std::mutex> lock(c->mu);
            if (!c->out_eof) {
                is_out[n] = true;
                fds[n++] = pollfd{c->out_fd, POLLIN, 0};
            }
            if (!c->err_eof)
                fds[n++] = pollfd{c->err_fd, POLLIN, 0};
        }
        if (n == 0)
            return;
        // The wake pipe comes last, behind the zero to two streams, so its index is the number of
        // streams.
        const int wake_at = n;
        fds[n++] = pollfd{c->wake_rd, POLLIN, 0};
        if (poll(fds, nfds_t(n), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[wake_at].revents)
            return;
        for (int i = 0; i < wake_at; ++i) {
            if (!fds[i].revents)
                continue;
            // The read happens without the lock, so calls that look at the text are not held up.
            // poll has reported the descriptor as ready, so the read does not block here.
            const ssize_t got = read(fds[i].fd, buf.data(), buf.size());
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            std::lock_guard<std::mutex> lock(c->mu);
            if (got > 0)
                (is_out[i] ? c->out : c->err).append(buf.data(), size_t(got));
            else
                (is_out[i] ? c->out_eof : c->err_eof) = true;
            // Waiters are woken for the end of a stream as well as for new text, since a text that
            // can no longer come must not hold them until the timeout.
            c->cv.notify_all();
        }
    }
}

ExitStatus decode(int status) {
    ExitStatus s;
    if (WIFEXITED(status)) {
        s.exited = true;
        s.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        s.signal = WTERMSIG(status);
    }
    return s;
}

// Reaps the child if it has ended; true when it is reaped (now or before).
bool try_reap(Child& c) {
    // A reaped pid may be given to another process, so it is never waited for again.
    if (c.reaped)
        return true;
    if (c.pid <= 0)
        return false;
    int status = 0;
    const pid_t r = waitpid(c.pid, &status, WNOHANG);
    if (r == c.pid) {
        c.status = decode(status);
        c.reaped = true;
        return true;
    }
    if (r < 0 && errno == ECHILD) {
        // Somebody else reaped it; all we can say is that it is gone.
        c.reaped = true;
        return true;
    }
    return false;
}

// SIGKILL and reap, bounded: a process stuck in the kernel may not die at once.
void kill_and_reap(Child& c, int timeout_ms) {
    // Reaping comes first, so that SIGKILL is not sent to a pid that no longer belongs to this
    // child.
    if (try_reap(c))
        return;
    kill(c.pid, SIGKILL);
    wait_until([&] { return try_reap(c); }, timeout_ms, 5);
}

// Which of a child's streams to wait on: its text so far and its end mark.
using ChildText = const std::string Child::*;
using ChildEnded = const bool Child::*;

// The member pointers let one function serve both streams. The search starts at offset from, so a
// caller can pass the length it has already seen and match only later text. The wait ends at the
// needle, the end of the stream or the deadline, and the last look at the text decides the result.
bool wait_text(Child& c, ChildText stream, ChildEnded eof, const std::string& needle,
               int timeout_ms, size_t from) {
    std::unique_lock<std::mutex> lock(c.mu);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    auto found = [&] {
        const std::string& s = c.*stream;
        return from <= s.size() && s.find(needle, from) != std::string::npos;
    };
    c.cv.wait_until(lock, deadline, [&] { return found() || c.*eof; });
    return found();
}

} // namespace

std::string ExitStatus::describe() const {
    // This is asked first because a child killed after a timeout usually carries SIGKILL as its
    // signal too, and the timeout is the real cause.
    if (timed_out)
        return "timed out, killed";
    if (exited)
        return "exit " + std::to_string(code);
    if (signal)
        return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    return "not ended";
}

Child::~Child() {
    if (pid > 0)
        kill_and_reap(*this, 5000);
    // The end of the child need not end its pipes, as a process it started may still hold them.
    // The byte on the wake pipe stops the thread in any case. The descriptors are closed after the
    // join, because the thread polls them.
    if (drainer.joinable()) {
        const char x = 'x';
        ssize_t ignored = write(wake_wr, &x, 1);
        (void)ignored;
        drainer.join();
    }
    close_fd(out_fd);
    close_fd(err_fd);
    close_fd(wake_rd);
    close_fd(wake_wr);
}

// On failure it returns false with the reason in c.error. A Child with a live pid or thread is
// refused, since a second start would overwrite both.
bool child_start(Child& c, const ChildLaunch& launch) {
    if (c.pid > 0 || c.drainer.joinable()) {
        c.error = "child_start: this Child has already run a process";
        return false;
    }
    if (launch.argv.empty()) {
        c.error = "child_start: empty argv";
        return false;
    }
    if (launch.pass_fd >= 0 && fcntl(launch.pass_fd, F_GETFD) < 0) {
        c.error = "child_start: pass_fd is not open";
        return false;
    }
    std::vector<std::string> env = child_environment(launch);
    std::string path = launch.argv[0];
    // The search uses the PATH the child will get, so a launch that changes PATH also changes
    // which program is found. With PATH unset the default applies. It is done before the fork
    // because execve does not search and the child may not allocate memory.
    if (path.find('/') == std::string::npos) {
        std::string path_var = "/usr/local/bin:/usr/bin:/bin";
        for (const auto& e : env)
            if (e.compare(0, 5, "PATH=") == 0)
                path_var = e.substr(5);
        path = find_in_path(launch.argv[0], path_var);
        if (path.empty()) {
            c.error = "child_start: " + launch.argv[0] + " not found in PATH";
            return false;
        }
    }
    // argv[0] stays as the caller gave it, even when path is the full name found in PATH. The
    // strings and both pointer arrays are built before the fork, and the child uses its copy of
    // them.
    std::vector<std::string> args = launch.argv;
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);

    int out[2] = {-1, -1}, err[2] = {-1, -1}, status[2] = {-1, -1}, wake[2] = {-1, -1};
    auto close_all = [&] {
        for (int* p : {out, err, status, wake}) {
            close_fd(p[0]);
            close_fd(p[1]);
        }
    };
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(status, O_CLOEXEC) != 0 ||
        pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        c.error = std::string("child_start: pipe2: ") + strerror(errno);
        close_all();
        return false;
    }
    int nullfd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nullfd < 0) {
        c.error = std::string("child_start: /dev/null: ") + strerror(errno);
        close_all();
        return false;
    }
    // Taken before the fork, so the child can compare it with getppid and notice a parent that is
    // already gone.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        c.error = std::string("child_start: fork: ") + strerror(errno);
        close_all();
        close_fd(nullfd);
        return false;
    }
    if (pid == 0)
        run_child(parent, status[1], nullfd, out[1], err[1], launch.pass_fd,
                  launch.cwd.empty() ? nullptr : launch.cwd.c_str(), path.c_str(), argv.data(),
                  envp.data());
    // The parent gives up its write ends. If it kept them, the reads of output and status would
    // never see the end of the pipe, even after the child had closed its own.
    close_fd(nullfd);
    close_fd(out[1]);
    close_fd(err[1]);
    close_fd(status[1]);
    c.pid = pid;

    // The error pipe closes on a successful execve; bytes on it say why not.
    int msg[2] = {0, 0};
    size_t got = 0;
    const int64_t deadline = now_ms() + 10000;
    while (got < sizeof msg) {
        pollfd pfd{status[0], POLLIN, 0};
        // A negative timeout would make poll wait without limit, so a deadline that has passed
        // counts as 0.
        const int left = int(std::max<int64_t>(deadline - now_ms(), 0));
        const int r = poll(&pfd, 1, left);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        const ssize_t n = read(status[0], reinterpret_cast<char*>(msg) + got, sizeof msg - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close_fd(status[0]);
    // A successful exec closes the pipe without a byte, so any byte means failure. The errno is
    // used only when both ints arrived in full.
    if (got > 0) {
        const char* what = msg[0] == STAGE_CHDIR  ? "chdir to "
                           : msg[0] == STAGE_EXEC ? "exec "
                                                  : "set up for ";
        const std::string target = msg[0] == STAGE_CHDIR ? launch.cwd : path;
        c.error = std::string("child_start: ") + what + target + ": " +
                  (got == sizeof msg ? strerror(msg[1]) : "failed");
        kill_and_reap(c, 5000);
        c.pid = -1;
        close_all();
        return false;
    }

    // The Child takes over the read ends and the wake pipe. They are set before the thread starts,
    // since it uses them from its first round.
    c.out_fd = out[0];
    c.err_fd = err[0];
    c.wake_rd = wake[0];
    c.wake_wr = wake[1];
    c.drainer = std::thread(drain, &c);
    return true;
}

std::string child_stdout(const Child& c) {
    // The thread may be appending at this moment, so the copy is made under the lock.
    std::lock_guard<std::mutex> lock(c.mu);
    return c.out;
}

std::string child_stderr(const Child& c) {
    std::lock_guard<std::mutex> lock(c.mu);
    return c.err;
}

bool child_wait_stdout(Child& c, const std::string& needle, int timeout_ms, size_t from) {
    return wait_text(c, &Child::out, &Child::out_eof, needle, timeout_ms, from);
}

bool child_wait_stderr(Child& c, const std::string& needle, int timeout_ms, size_t from) {
    return wait_text(c, &Child::err, &Child::err_eof, needle, timeout_ms, from);
}

bool child_signal(Child& c, int sig) {
    // A process that has ended but is not reaped still accepts signals, so kill alone would report
    // success. Reaping first makes the result false for it.
    if (c.pid <= 0 || try_reap(c))
        return false;
    return kill(c.pid, sig) == 0;
}

bool child_running(Child& c) {
    return c.pid > 0 && !try_reap(c);
}

ExitStatus child_wait_exit(Child& c, int timeout_ms) {
    if (c.pid <= 0)
        return ExitStatus{};
    if (!c.reaped) {
        if (!wait_until([&] { return try_reap(c); }, timeout_ms, 5)) {
            kill_and_reap(c, 5000);
            // Set after the reaping, because try_reap replaces the whole status when it decodes
            // the result.
            c.status.timed_out = true;
        }
    }
    // What the child printed just before it ended may still be in the pipes.
    std::unique_lock<std::mutex> lock(c.mu);
    // The wait is limited to a second because a process started by the child may keep the pipes
    // open long after the child itself has ended.
    c.cv.wait_for(lock, std::chrono::milliseconds(1000), [&] { return c.out_eof && c.err_eof; });
    return c.status;
}

std::string env(const char* name) {
    // A variable that is not set and one that is set to nothing both give an empty string.
    const char* v = getenv(name);
    return v != nullptr ? v : "";
}

} // namespace ts
