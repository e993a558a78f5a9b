// rc_script_fuzz.cpp: the resource compiler's script reader from any text. A mistake must be
// a ParseError; nothing is read from disk but the two files the real script names, whatever
// path the input asks for.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rc_parser.h"

namespace {

bool ends_with(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The header and the icon of the program's own script, read once; any other name is missing.
std::optional<std::string> fixed_reader(const std::string& path) {
    static const std::string header =
        kelx::rc::disk_reader()(KELX_RESOURCES_DIR "/resource_ids.h").value_or("");
    static const std::string icon =
        kelx::rc::disk_reader()(KELX_RESOURCES_DIR "/kelx.ico").value_or("");
    if (ends_with(path, "/resource_ids.h"))
        return header;
    if (ends_with(path, ".ico"))
        return icon;
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kelx::rc::ScriptOptions options;
    options.read = fixed_reader;
    options.include_dirs = {"include"};
    try {
        kelx::rc::parse_script(text, "fuzz.rc", options);
    } catch (const kelx::rc::ParseError&) {
    }
    return 0;
}
