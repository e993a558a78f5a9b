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

int main(int argc, char** argv) {
    // The page builds the arguments from names of its own and a number it checked, so they
    // hold no spaces; joined by one space they are the tail a Windows 3.0 shell hands over.
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (!tail.empty())
            tail += ' ';
        tail += argv[i];
    }
    kelx::platform::attach_display(std::make_unique<kelx::display::WebDisplay>());
    const std::int16_t result = WINMAIN(1, 0, tail.data(), SW_SHOWNORMAL);
    kelx::platform::detach_display();
    kelx_web_closed(result);
    return result;
}
