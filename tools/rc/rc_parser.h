// rc_parser.h: the resource compiler's readers (resource script, module definition, icon file)
// and its writer of the C++ tables, kept apart from the command so tests can feed them text.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "resources/resources.h"

namespace kelx::rc {

// A mistake in an input file. what() reads "file:line: message" ("file: message" when the
// mistake has no line, as in a binary icon file).
class ParseError : public std::runtime_error {
  public:
    ParseError(const std::string& file, int line, const std::string& message);
    const std::string& file() const { return file_; }
    int line() const { return line_; }

  private:
    std::string file_;
    int line_;
};

// Reads a file that a script names (an #include, an ICON's picture); nullopt when it cannot.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;
FileReader disk_reader();

// The whole file, for a tool's own inputs; throws ParseError(path, 0, ...) when it cannot.
std::string read_whole_file(const std::string& path);
// Writes `bytes` beside `path` and renames the result over it, so a failed run leaves no half
// file; throws ParseError(path, 0, ...) when either step fails.
void write_whole_file(const std::string& path, std::string_view bytes);

struct ScriptOptions {
    FileReader read = disk_reader();
    // Searched after the directory of the file that names another one.
    std::vector<std::string> include_dirs;
};

// The icons, menus and dialogs of a resource script (`module` stays empty).
platform::ModuleResources parse_script(std::string_view text, const std::string& file_name,
                                       const ScriptOptions& options = {});

struct ParsedDefinition {
    platform::ModuleDefinition module;  // exports carry no procedure yet
    // For each export in order: the C++ function it names (its internal name, if it has one).
    std::vector<std::string> procedures;
};
ParsedDefinition parse_module_definition(std::string_view text, const std::string& file_name);

// The picture of an ICO file: its side x side image (32 x 32 unless told) if it has one, else
// its first. Throws ParseError(file_name, 0, ...) for anything that is not a sound,
// uncompressed 1-, 4- or 8-bit icon.
platform::IconResource decode_icon(std::string_view bytes, const std::string& file_name,
                                   int side = 32);

// A C++ source that rebuilds `resources` with the procedures of `definition` and registers
// them when the program starts. `sources` names the input files in the banner.
std::string write_tables(const platform::ModuleResources& resources,
                         const ParsedDefinition& definition, const std::string& sources);

}  // namespace kelx::rc
