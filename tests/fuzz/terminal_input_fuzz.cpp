// terminal_input_fuzz.cpp: the terminal's input decoder over any bytes. The bytes decode to
// the same events however they are cut into reads, nothing is held once the escape delay has
// run out, and every mouse report lands on the screen's cells.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/cell_screen.h"
#include "display/terminal/input.h"

namespace {

using namespace kelx::display;

// Key strings of the kinds descriptions hold: SS3, CSI, and the Linux console's ESC [ [.
std::vector<std::pair<std::string, KeyEvent>> keys() {
    return {{"\033OA", KeyEvent{0x26, 0, 0}},
            {"\033[[A", KeyEvent{0x70, 0, 0}},
            {"\033[1~", KeyEvent{0x24, 0, 0}},
            {"\033[2;5~", KeyEvent{0x2D, 2, 0}}};
}

std::vector<Event> decode(std::string_view bytes, const std::vector<std::size_t>& cuts, bool utf8) {
    TerminalInputDecoder decoder(8, 16, keys(), utf8);
    DecodedInput out;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        decoder.feed(bytes.substr(from, cut - from), out);
        from = cut;
    }
    decoder.feed(bytes.substr(from), out);
    decoder.flush(out);
    if (decoder.waiting())
        std::abort();  // bytes held after the delay ran out
    return out.events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte: the locale, and where the rest is cut into reads.
    const bool utf8 = data[0] & 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::size_t> cuts;
    const std::size_t step = 1 + (data[0] >> 1);
    for (std::size_t at = step; at < bytes.size(); at += step)
        cuts.push_back(at);

    const std::vector<Event> whole = decode(bytes, {}, utf8);
    if (decode(bytes, cuts, utf8) != whole)
        std::abort();  // the cuts between reads changed what was decoded
    for (const Event& event : whole) {
        if (const auto* mouse = std::get_if<MouseEvent>(&event)) {
            if (mouse->x < 0 || mouse->x >= kMaxColumns * 8 || mouse->y < 0 ||
                mouse->y >= kMaxRows * 16)
                std::abort();  // a report off every screen
        }
    }
    return 0;
}
