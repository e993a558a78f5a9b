// option_values.h: reading the values of options and script tokens, and quoting what was
// given in an error message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "display/driver.h"

namespace kelx::startup {

// A non-negative decimal number, digits only; nullopt for anything else (a sign, a space, a
// value past int).
std::optional<int> parse_number(std::string_view text);

// Reads "COLSxROWS" (decimal, nothing else); nullopt when it is not that form. Range checks
// are the caller's.
std::optional<display::Size> parse_cells(std::string_view text);

// `text` in single quotes for an error message: anything but printable ASCII is shown as a
// \xNN escape and a long text is cut, so the message stays one readable line.
std::string quote_for_message(std::string_view text);

}  // namespace kelx::startup
