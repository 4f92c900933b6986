// A tiny SDL 1.2 program for the support library's own tests: a window of
// one colour that reports on stdout what input reaches it.
//
//   kelvane_probe [caption [RRGGBB]]     (defaults: probe 3366cc)
//
// Prints "ready" once the window shows, "click B X Y" per button press,
// "key NAME" / "keyup NAME" per key (SDL_GetKeyName), "quit" on SDL_QUIT,
// after which it exits 0.
#include <SDL.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// The tests read stdout through a pipe: every line has to leave at once.
__attribute__((format(printf, 1, 2))) void say(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprintf(fmt, args);
    va_end(args);
    fflush(stdout);
}

bool paint(SDL_Surface* screen, unsigned long colour) {
    const Uint32 pixel =
        SDL_MapRGB(screen->format, Uint8(colour >> 16), Uint8(colour >> 8), Uint8(colour));
    if (SDL_FillRect(screen, nullptr, pixel) != 0)
        return false;
    return SDL_Flip(screen) == 0;
}

} // namespace

int main(int argc, char** argv) {
    const char* caption = argc > 1 ? argv[1] : "probe";
    const unsigned long colour = argc > 2 ? strtoul(argv[2], nullptr, 16) : 0x3366ccUL;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "probe: SDL_Init: %s\n", SDL_GetError());
        return 2;
    }
    SDL_WM_SetCaption(caption, caption);
    SDL_Surface* screen = SDL_SetVideoMode(200, 100, 0, SDL_SWSURFACE);
    if (!screen || !paint(screen, colour)) {
        fprintf(stderr, "probe: video: %s\n", SDL_GetError());
        SDL_Quit();
        return 2;
    }
    say("ready\n");
    SDL_Event e;
    while (SDL_WaitEvent(&e)) {
        switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            say("click %d %d %d\n", e.button.button, e.button.x, e.button.y);
            break;
        case SDL_KEYDOWN:
            say("key %s\n", SDL_GetKeyName(e.key.keysym.sym));
            break;
        case SDL_KEYUP:
            say("keyup %s\n", SDL_GetKeyName(e.key.keysym.sym));
            break;
        case SDL_VIDEOEXPOSE:
            if (!paint(screen, colour)) {
                fprintf(stderr, "probe: repaint: %s\n", SDL_GetError());
                SDL_Quit();
                return 2;
            }
            break;
        case SDL_QUIT:
            say("quit\n");
            SDL_Quit();
            return 0;
        default:
            break;
        }
    }
    fprintf(stderr, "probe: SDL_WaitEvent: %s\n", SDL_GetError());
    SDL_Quit();
    return 3;
}
