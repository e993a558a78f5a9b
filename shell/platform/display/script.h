// script.h: the input script of the headless display: whitespace-separated tokens that name
// keys, mouse actions on character cells, resizes and a close request, turned into display
// events for a screen of a given cell size.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/cell_screen.h"  // the sizes a screen may take, which a resize obeys

namespace kelx::display {

// Reads "COLSxROWS" (decimal, nothing else); nullopt when it is not that form. Range checks
// are the caller's.
std::optional<Size> parse_cells(std::string_view text);

// `text` in single quotes for an error message: anything but printable ASCII is shown as a
// \xNN escape and a long text is cut, so the message stays one readable line.
std::string quote_for_message(std::string_view text);

struct ParsedScript {
    std::vector<Event> events;
    std::string error;  // empty when the whole script was understood
    bool ok() const { return error.empty(); }
};

// Turns a script into events, in order, for cells of `cell` pixels. The first token that is
// not understood stops the parse; the error names it and no events are returned.
ParsedScript parse_script(std::string_view text, Size cell);

}  // namespace kelx::display
