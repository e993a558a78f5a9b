// main.cpp: the resource compiler's command: compiles a resource script and a module
// definition into a C++ source of tables, or reports the first mistake as file:line.
//
//   kelx_rc --script kelx.rc --definition kelx.def --output tables.cpp [-I dir]...
#include <iostream>
#include <string>
#include <vector>

#include "rc_parser.h"

namespace {

int usage() {
    std::cerr << "usage: kelx_rc --script FILE.rc --definition FILE.def --output FILE.cpp "
                 "[-I DIR]...\n";
    return 2;
}

std::string base_name(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    std::string script, definition, output;
    kelx::rc::ScriptOptions options;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool has_value = i + 1 < args.size();
        if (arg == "--script" && has_value)
            script = args[++i];
        else if (arg == "--definition" && has_value)
            definition = args[++i];
        else if (arg == "--output" && has_value)
            output = args[++i];
        else if (arg == "-I" && has_value)
            options.include_dirs.push_back(args[++i]);
        else
            return usage();
    }
    if (script.empty() || definition.empty() || output.empty())
        return usage();

    try {
        auto resources = kelx::rc::parse_script(kelx::rc::read_whole_file(script), script, options);
        auto module =
            kelx::rc::parse_module_definition(kelx::rc::read_whole_file(definition), definition);
        kelx::rc::write_whole_file(
            output, kelx::rc::write_tables(resources, module,
                                           base_name(script) + " and " + base_name(definition)));
    } catch (const kelx::rc::ParseError& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}
