// rc_definition_fuzz.cpp: the resource compiler's module-definition reader from any text; a
// mistake must be a ParseError, and a definition read must list one procedure per export.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rc_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const kelx::rc::ParsedDefinition parsed =
            kelx::rc::parse_module_definition(text, "fuzz.def");
        if (parsed.procedures.size() != parsed.module.exports.size())
            std::abort();
    } catch (const kelx::rc::ParseError&) {
    }
    return 0;
}
