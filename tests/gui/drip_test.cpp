// A line that sends a byte now and then, each just before a read would give
// up on it, must not hold the window: a key still reaches the receiver at
// once, and the program still ends at once.
#include "gui_panel.h"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

using gui::Panel;

namespace {

// Drips bytes to the program every 30 ms, from the start to the end of the
// object's life.
class Goteo {
  public:
    explicit Goteo(int master)
        : hilo_([this, master] {
              for (; !parar_; ts::sleep_ms(30)) {
                  const char b = 'x';
                  if (write(master, &b, 1) != 1)
                      return;
              }
          }) {}
    ~Goteo() {
        parar_ = true;
        hilo_.join();
    }
    Goteo(const Goteo&) = delete;
    Goteo& operator=(const Goteo&) = delete;

  private:
    std::atomic<bool> parar_{false};
    std::thread hilo_;
};

// A read that waited for the whole line would hold the window 30 s (1024
// bytes 30 ms apart); the bounds here are short of that by far, and still
// long enough for a loaded machine.
constexpr int kPromptMs = 3000;

TEST(Drip, AKeyReachesTheReceiverAtOnceAndTheEndToo) {
    Panel p;
    ASSERT_TRUE(gui::panel_start(p)) << p.error;
    Goteo goteo(p.radio.master);
    // Let several status reads start on the dripping line.
    ts::sleep_ms(1500);
    ts::pty_read_for(p.radio, 0);

    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE("key " + std::to_string(i));
        // A person's next tap comes some time after the last release; SDL 2
        // takes a release and a press of the same key less than 2 ms apart
        // for the key's own repeat, which an SDL 1.2 program does not get.
        if (i > 0)
            ts::sleep_ms(50);
        ASSERT_TRUE(ts::x_move_pointer(p.xc, p.win, 300, 20));
        const int64_t antes = ts::now_ms();
        ASSERT_TRUE(ts::x_hold_key(p.xc, p.win, XK_plus, 10)) << p.xc.error;
        std::string got;
        EXPECT_TRUE(ts::pty_read_until(p.radio, "volume+\n", kPromptMs, &got))
            << "got \"" << got << "\" after " << ts::now_ms() - antes << " ms\n"
            << gui::panel_output(p);
    }

    ASSERT_TRUE(ts::child_signal(p.prog, SIGTERM));
    std::string got;
    EXPECT_TRUE(ts::pty_read_until(p.radio, "volume=0\n", kPromptMs, &got)) << got;
    EXPECT_EQ(ts::child_wait_exit(p.prog, 3000).describe(), "exit 0") << gui::panel_output(p);
}

} // namespace
