// script.h: the input script (--input) that drives the headless display: whitespace-separated
// tokens that name keys, mouse actions on character cells, resizes and a close request, turned
// into display events for a screen of a given cell size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "display/cell_screen.h"  // the sizes a screen may take, which a resize obeys

namespace kelx::startup {

struct ParsedScript {
    std::vector<display::Event> events;
    std::string error;  // empty when the whole script was understood
    bool ok() const { return error.empty(); }
};

// The times of a `doubleclick` token's two presses; no other press of a script carries one.
inline constexpr std::uint32_t kDoubleClickTimes[2] = {1000, 1100};

// Turns a script into events, in order, for cells of `cell` pixels. The first token that is
// not understood stops the parse; the error names it and no events are returned.
ParsedScript parse_script(std::string_view text, display::Size cell);

}  // namespace kelx::startup
