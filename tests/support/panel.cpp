/*
 * Draws the expected picture of a text box by rendering the text and copying it into a filled box
 * at a fixed offset.
 */
#include "ts_panel.h"

#include <utility>

namespace ts {

bool box_picture(const std::string& font_path, const std::string& text, int w, int h, Image* out,
                 std::string* err) {
    Image glyphs;
    if (!render_text(font_path, kFontSize, text, kInk, kBoxColour, TextMode::Solid, &glyphs, err))
        return false;
    Image box = image_make(w, h, kBoxColour);
    // Glyphs reaching past the box are cut off by image_set.
    for (int y = 0; y < glyphs.h; ++y)
        for (int x = 0; x < glyphs.w; ++x)
            image_set(box, x + kBoxTextX, y + kBoxTextY, image_pixel(glyphs, x, y));
    if (out != nullptr)
        *out = std::move(box);
    return true;
}

} // namespace ts
