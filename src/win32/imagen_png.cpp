// PNG pictures into SDL surfaces with libpng, for the Windows build.
#include "SDL_image.h"

#include <cstring>
#include <png.h>

SDL_Surface* IMG_Load(const char* file) {
    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, file)) {
        SDL_SetError("Couldn't open %s: %s", file, png.message);
        return nullptr;
    }
    bool alfa = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png.format = alfa ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // Bytes R, G, B (and A) in this order in memory, on a little-endian
    // machine, which every Windows on x86-64 is.
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, static_cast<int>(png.width),
                                          static_cast<int>(png.height), alfa ? 32 : 24, 0x000000ff,
                                          0x0000ff00, 0x00ff0000, alfa ? 0xff000000 : 0);
    if (s == nullptr) {
        png_image_free(&png);
        return nullptr;
    }
    if (SDL_LockSurface(s) != 0) {
        png_image_free(&png);
        SDL_FreeSurface(s);
        return nullptr;
    }
    int ok = png_image_finish_read(&png, nullptr, s->pixels, s->pitch, nullptr);
    SDL_UnlockSurface(s);
    if (!ok) {
        SDL_SetError("Error reading the PNG file %s: %s", file, png.message);
        png_image_free(&png);
        SDL_FreeSurface(s);
        return nullptr;
    }
    return s;
}
