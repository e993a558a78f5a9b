// web_main.cpp: the page's program: the web display attached, WINMAIN called with the
// tail the page gives as arguments (the name it registered the file under, and a top line),
// and the page told when the program has ended.
#include <cstdint>
#include <memory>
#include <string>

#include "display/web/display.h"
#include "platform.h"
#include "win16.h"

extern "C" void kelx_web_closed(int status);

// The program's line in the top row: what its command line's LINE sets, and the one thing of
// its state the page keeps (in its address, so that a reload or a shared address opens the
// view where it was). The start-up, which hands the program that LINE, reads it back here
// alone; the platform below it knows nothing of the program.
extern std::int16_t top_line_in_screen;

int main(int argc, char** argv) {
    // The page builds the arguments from names of its own and a number it checked, so they
    // hold no spaces; joined by one space they are the tail a Windows 3.0 shell hands over.
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (!tail.empty())
            tail += ' ';
        tail += argv[i];
    }
    // As a 16-bit number's bits: the command line wraps at 16 bits, so it gives the same line.
    kelx::platform::attach_display(std::make_unique<kelx::display::WebDisplay>(
        [] { return static_cast<int>(static_cast<std::uint16_t>(top_line_in_screen)); }));
    const std::int16_t result = WINMAIN(1, 0, tail.data(), SW_SHOWNORMAL);
    kelx::platform::detach_display();
    kelx_web_closed(result);
    return result;
}
