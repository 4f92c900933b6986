// make-icons: draws the program's icon at every size it ships in.
//
//   make-icons DIR    writes DIR/kelvane-N.png for each size N (16 to 256),
//                     the menu's icons, and DIR/kelvane.ico, the Windows
//                     program's icon at 16, 32, 48 and 256 pixels
//
// Like make-assets, every run writes the same bytes; a test checks the
// committed files against a fresh run.
#include "icon.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kIcoSizes[] = {16, 32, 48, 256};

bool write(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& why) {
    std::string err = why;
    if (bytes.empty() || !write_bytes(path, bytes, err)) {
        std::fprintf(stderr, "make-icons: %s: %s\n", path.c_str(), err.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-icons DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    for (int size : icon_sizes()) {
        std::string err;
        const std::vector<uint8_t> png = icon_png(draw_icon(size), err);
        if (!write(dir + "/kelvane-" + std::to_string(size) + ".png", png, err))
            return 1;
    }
    std::vector<Icon> icons;
    std::transform(std::begin(kIcoSizes), std::end(kIcoSizes), std::back_inserter(icons),
                   draw_icon);
    std::string err;
    const std::vector<uint8_t> ico = icon_ico(icons, err);
    return write(dir + "/kelvane.ico", ico, err) ? 0 : 1;
}
