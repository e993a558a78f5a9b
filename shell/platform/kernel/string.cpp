// string.cpp: KERNEL's string call lstrlen.
#include <cstring>
#include <limits>

#include "win16.h"

std::int16_t lstrlen(LPCSTR lpString) {
    if (lpString == nullptr)
        return 0;
    // The result is a 16-bit count: a longer string reports the largest one rather than
    // wrapping to a negative length.
    constexpr std::size_t kMax = std::numeric_limits<std::int16_t>::max();
    const std::size_t length = ::strnlen(lpString, kMax);
    return static_cast<std::int16_t>(length);
}
