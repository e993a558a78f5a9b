// x11_density_test.cpp: the screen density taken from an Xft.dpi resource, without a server.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "display/x11/display.h"

namespace kelx::display {
namespace {

TEST(X11Density, AnXftDpiValueIsANumberInRangeOrIgnored) {
    struct Case {
        std::string_view value;
        // Empty, written {} in the table, means the value is ignored.
        std::optional<double> dpi;
    };
    // The limits 24 and 1200 themselves pass, while 23.9 and 1200.5 fall just outside; 0x60 and
    // 1e2 give nothing, though strtod would read both.
    const Case cases[] = {
        {"96", 96.0}, {" 144 ", 144.0}, {"120.5", 120.5},
        {"24", 24.0}, {"1200", 1200.0}, {"96abc", {}},
        {"abc", {}},  {"", {}},         {" ", {}},
        {".", {}},    {"0x60", {}},     {"1e2", {}},
        {"-96", {}},  {"9 6", {}},      {"96.1.2", {}},
        {"23.9", {}}, {"1200.5", {}},   {"99999999999999999999", {}},
    };
    // Doubles compare exactly here, which holds because 120.5 has an exact binary form.
    for (const Case& c : cases)
        EXPECT_EQ(density_from_resource(c.value), c.dpi) << "'" << c.value << "'";
}

}  // namespace
}  // namespace kelx::display
