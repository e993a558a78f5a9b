// option_values.cpp: reading the values of options and script tokens, and quoting what was
// given in an error message.
#include "startup/option_values.h"

#include <charconv>

namespace kelx::startup {

// A non-negative decimal number, digits only.
std::optional<int> parse_number(std::string_view text) {
    // std::from_chars would accept a leading minus sign, so the first character must be checked
    // for "-5" to be refused.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // `ec` catches a value too large for int; the end check catches trailing characters, as in
    // "12x".
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string quote_for_message(std::string_view text) {
    // The limit counts bytes of input, not of output: each byte may grow to four characters, so up
    // to 160 can stand between the quotes.
    constexpr std::size_t kShown = 40;
    std::string out = "'";
    for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    if (text.size() > kShown)
        out += "...";
    return out + "'";
}

std::optional<display::Size> parse_cells(std::string_view text) {
    // Splits at the first 'x': "80x25" gives 80 and 25, while "80x25x2" fails because "25x2" is
    // not a number.
    const auto x = text.find('x');
    if (x == std::string_view::npos)
        return std::nullopt;
    const auto columns = parse_number(text.substr(0, x));
    const auto rows = parse_number(text.substr(x + 1));
    if (!columns || !rows)
        return std::nullopt;
    return display::Size{*columns, *rows};
}

}  // namespace kelx::startup
