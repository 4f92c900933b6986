// The program's icon: a simplified front panel (a dark face, a bright
// frequency display, two buttons), drawn natively at each size it ships in
// rather than scaled down from one picture, so that every size keeps whole
// pixels where it matters.
#ifndef KELVANE_ICON_H
#define KELVANE_ICON_H

#include "draw.h"

#include <cstdint>
#include <string>
#include <vector>

// Straight (not premultiplied) colours; alpha 0 is transparent, 255 opaque.
struct Icon {
    int size;
    std::vector<Rgb> px;
    std::vector<uint8_t> alpha;
};

// The sizes the icon is drawn at, smallest first.
const std::vector<int>& icon_sizes();

// The icon at one of icon_sizes(); any other size gives an empty icon.
Icon draw_icon(int size);

// Every pixel fully opaque or fully transparent, cut at half coverage: the
// window icon, whose mask SDL 1.2 builds from alpha 0 alone.
Icon hard_edged(const Icon& icon);

// An RGBA PNG of the icon, in memory; empty on failure, with why in err.
std::vector<uint8_t> icon_png(const Icon& icon, std::string& err);

// A Windows .ico holding the given icons: PNG-compressed from 256 pixels up,
// as Windows expects, and 32-bit bitmaps with their AND mask below that, which
// every version of Windows reads. Empty on failure, with why in err.
std::vector<uint8_t> icon_ico(const std::vector<Icon>& icons, std::string& err);

// Writes bytes to path, replacing it; false with why in err.
bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& err);

#endif
