// Support for Kelvane's tests of the real program: everything below in one
// include. Each part has its own small header too:
//
//   ts_wait.h     now_ms, sleep_ms, wait_until: bounded polling
//   ts_tempdir.h  TempDir (removed with its content), write_file, read_file
//   ts_opens.h    OpenWatch: counts the opens of a file (inotify)
//   ts_pty.h      Pty: a pseudo-terminal playing the receiver, linked as
//                 DIR/comN for KELVANE_PORT_DIR; PortLock: a port held busy
//   ts_child.h    Child: runs a program with captured stdout/stderr, waits
//                 for its output and its end, never longer than asked
//   ts_xvfb.h     Xvfb: a private X server and the environment to use it
//   ts_x11.h      XConn: find a window, click, hold keys, close, screenshot
//   ts_image.h    Image: pixels, PNG files, region comparison, SDL_ttf text
//   ts_panel.h    the panel's window, buttons and boxes; a box's picture
//
// A GUI test in short:
//
//   ts::Xvfb x;        ASSERT_TRUE(ts::xvfb_start(x)) << x.error;
//   ts::TempDir dir;   ts::Pty radio;  ASSERT_TRUE(ts::pty_open(radio, dir.path, 1));
//   ts::ChildLaunch launch;
//   launch.argv = {getenv("KELVANE_BIN")};
//   launch.cwd = getenv("KELVANE_STAGE");
//   launch.env = ts::xvfb_env(x);
//   launch.env.push_back({"KELVANE_PORT_DIR", dir.path});
//   ts::Child prog;    ASSERT_TRUE(ts::child_start(prog, launch)) << prog.error;
//   ts::XConn xc;      ASSERT_TRUE(ts::x_open(xc, x.name)) << xc.error;
//   ts::XWindow w = ts::x_find_window(xc, ts::kPanelCaption, 5000);
//   ts::x_click(xc, w, 20, 30);
//   ts::x_send_delete(xc, w);
//   EXPECT_EQ(ts::child_wait_exit(prog, 5000).describe(), "exit 0");
#ifndef KELVANE_TESTSUPPORT_H
#define KELVANE_TESTSUPPORT_H

#include "ts_child.h"
#include "ts_image.h"
#include "ts_opens.h"
#include "ts_panel.h"
#include "ts_pty.h"
#include "ts_tempdir.h"
#include "ts_wait.h"
#include "ts_x11.h"
#include "ts_xvfb.h"

#endif
