// number.h: the digits of a number, read alike by the resource script and module definition
// readers; each adds its own suffix, limit and message around them.
#pragma once

#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelx::rc {

// Decimal, or hexadecimal after 0x; nullopt for anything else or for more than ten digits,
// so the value always fits.
inline std::optional<std::int64_t> parse_digits(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
            digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        else
            return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

}  // namespace kelx::rc
