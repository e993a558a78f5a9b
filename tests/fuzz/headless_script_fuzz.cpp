// headless_script_fuzz.cpp: the headless display's input script and screen sizes, from any
// bytes. A script is either understood whole or refused with no events, and the quoted text
// an error message shows stays one line of printable ASCII.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "startup/option_values.h"
#include "startup/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // The first two bytes choose the cell size, 4 to 35 pixels each way.
    const kelx::display::Size cell{4 + data[0] % 32, 4 + data[1] % 32};
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

    const kelx::startup::ParsedScript parsed = kelx::startup::parse_script(text, cell);
    if (!parsed.ok() && !parsed.events.empty())
        std::abort();  // a refused script hands back events

    kelx::startup::parse_cells(text);

    for (char c : kelx::startup::quote_for_message(text))
        if (c < 0x20 || c > 0x7e)
            std::abort();  // a control or high byte reached an error message
    return 0;
}
