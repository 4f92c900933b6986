// The panel as the program lays it out, in window coordinates at --scale 1:
// the window, the push buttons and the value boxes, and how the boxes write
// their text. Every test of the running program looks for these.
#ifndef KELVANE_TS_PANEL_H
#define KELVANE_TS_PANEL_H

#include "ts_image.h"

#include <string>

namespace ts {

constexpr int kPanelW = 388;
constexpr int kPanelH = 138;
constexpr const char* kPanelCaption = "Kelvane_sdl";

// A push button: its caption and the area a click lands on.
struct Button {
    const char* caption;
    int x, y, w, h;
};

// clang-format off
/*                            caption  x    y    w   h */
constexpr Button kExit       {"EXIT",  284, 104, 89, 24};
constexpr Button kChannelUp  {">",     100, 104, 89, 24};
constexpr Button kChannelDown{"<",     8,   104, 89, 24};
constexpr Button kSeekDown   {"<<",    8,   72,  89, 24};
constexpr Button kSeekUp     {">>",    100, 72,  89, 24};
constexpr Button kInit       {"Init",  192, 504, 89, 24}; /* below the window: never shown */
constexpr Button kVolumeUp   {"vol>",  284, 72,  89, 24};
constexpr Button kVolumeDown {"<vol",  192, 72,  89, 24};

/*                          x    y   w    h */
constexpr Rect kFrequencyBox{8,   6,  78,  24};
constexpr Rect kChannelBox  {8,   40, 50,  24};
constexpr Rect kPortBox     {192, 40, 160, 24};
// clang-format on

// The last line on standard error after a search that found no receiver.
constexpr const char* kDemoHint =
    "kelvane: no receiver answered; 'kelvane --demo' tries the panel without one\n";

// A box is white with its text rendered solid in this ink and point size of
// the program's font (seta.ttf), kBoxTextX and kBoxTextY into the box.
constexpr uint32_t kBoxColour = rgb(255, 255, 255);
constexpr uint32_t kInk = rgb(25, 25, 25);
constexpr int kFontSize = 20;
constexpr int kBoxTextX = 2;
constexpr int kBoxTextY = 2;

// What a w x h box showing text looks like, the text cut to the box; false
// with *err (may be null) when the font cannot render it.
bool box_picture(const std::string& font_path, const std::string& text, int w, int h, Image* out,
                 std::string* err = nullptr);

} // namespace ts

#endif
