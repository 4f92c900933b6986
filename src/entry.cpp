// The process entry. SDL 1.2 on Linux has no start-up code that calls
// SDL_main, so this does, and ends the process with its result.
#include "kelvane.h"

int main(int argc, char* argv[]) {
    return SDL_main(argc, argv);
}
