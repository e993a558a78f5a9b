// table_writer.cpp: writes the C++ source that rebuilds the compiled resources and module
// definition inside the program and registers them as it starts.
#include <cstdio>
#include <sstream>

#include "rc_parser.h"

namespace kelx::rc {
namespace {

using platform::MenuItem;
using platform::ResourceName;

// A C++ string literal; anything but plain printable ASCII goes out as a three-digit octal
// escape, which can never run into the character after it.
std::string literal(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, a byte such as 0xE9 would be negative without the cast, and the
        // escape would print with far more than three digits. As unsigned it is 233 and goes out
        // as \351.
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            out += escape;
        }
    }
    return out + "\"";
}

// Pads to four digits and uses more when the value needs them: 0x10 becomes 0x0010, while
// 0x80C80000 keeps all eight.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// The generated braces are positional, so text and number must stay in the order ResourceName
// declares them.
std::string name(const ResourceName& name) {
    return "ResourceName{" + literal(name.text) + ", " + std::to_string(name.id) + "}";
}

// A style with its top bit set is negative as a LONG. Its 32 bits go out as an unsigned constant
// and the generated code casts them back: -2134376448 becomes static_cast<LONG>(0x80C80000u).
std::string style(LONG value) {
    return "static_cast<LONG>(" + hex(static_cast<std::uint32_t>(value)) + "u)";
}

// Writes one menu level and calls itself for the level below, four columns deeper. An item without
// children closes on its own line; a popup closes after its last child, at its own indent. An
// empty list writes nothing.
void menu_items(std::ostringstream& out, const std::vector<MenuItem>& items, int indent) {
    std::string pad(static_cast<std::size_t>(indent), ' ');
    for (const MenuItem& item : items) {
        // Designated initializers must follow the order of the members in MenuItem, so a
        // reordering there has to be repeated here.
        out << pad << "MenuItem{.text = " << literal(item.text) << ", .id = " << item.id
            << ", .flags = " << hex(item.flags) << ", .items = {";
        if (item.items.empty()) {
            out << "}},\n";
        } else {
            out << "\n";
            menu_items(out, item.items, indent + 4);
            out << pad << "}},\n";
        }
    }
}

}  // namespace

// The text is built in three steps: a pair of constant arrays for each icon, then a tables()
// function that fills a ModuleResources from them, then a static object that hands the result to
// register_resources(). The arrays come first because tables() names them.
std::string write_tables(const platform::ModuleResources& resources,
                         const ParsedDefinition& definition, const std::string& sources) {
    std::ostringstream out;
    out << "// Resources and module definition compiled by kelx_rc from " << sources
        << ".\n// Generated at build time: edit the sources, not this file.\n"
        << "#include <cstdint>\n#include <iterator>\n#include <utility>\n\n"
        << "#include \"exports.h\"\n#include \"resources/resources.h\"\n\n"
        << "namespace {\n\nusing namespace kelx::platform;\nusing kelx::display::Color;\n\n";

    // The arrays are numbered by position, since a resource name need not be a valid identifier.
    // The second icon loop walks the same vector in the same order, which is how kIcon0Pixels
    // meets its own icon.
    for (std::size_t i = 0; i < resources.icons.size(); ++i) {
        const display::Image& image = resources.icons[i].image;
        // literal() turns a line break in the name into \012, so the name cannot end the generated
        // comment early.
        out << "// Icon " << literal(resources.icons[i].name.text) << ": one colour per pixel, "
            << "top row first, and 1 where it is transparent.\n";
        out << "constexpr std::uint8_t kIcon" << i << "Pixels[] = {";
        // The cast makes the stream print a number, which the generated loop turns back into a
        // Color. Lines break after 32 values whatever the width, so an icon 16 pixels wide gets
        // two rows to a line.
        for (std::size_t p = 0; p < image.pixels.size(); ++p)
            out << (p % 32 == 0 ? "\n    " : " ") << static_cast<int>(image.pixels[p]) << ",";
        out << "\n};\nconstexpr std::uint8_t kIcon" << i << "Mask[] = {";
        for (std::size_t p = 0; p < image.transparent.size(); ++p)
            out << (p % 32 == 0 ? "\n    " : " ") << (image.transparent[p] ? 1 : 0) << ",";
        out << "\n};\n\n";
    }

    out << "ModuleResources tables() {\n    ModuleResources r;\n";
    for (std::size_t i = 0; i < resources.icons.size(); ++i) {
        const platform::IconResource& icon = resources.icons[i];
        out << "    {\n        IconResource icon;\n"
            << "        icon.name = " << name(icon.name) << ";\n"
            << "        icon.flags = " << hex(icon.flags) << ";\n"
            << "        icon.colors = " << icon.colors << ";\n"
            << "        icon.image.width = " << icon.image.width << ";\n"
            << "        icon.image.height = " << icon.image.height << ";\n"
            << "        icon.image.pixels.reserve(std::size(kIcon" << i << "Pixels));\n"
            << "        for (std::uint8_t p : kIcon" << i << "Pixels)\n"
            << "            icon.image.pixels.push_back(static_cast<Color>(p));\n"
            << "        icon.image.transparent.assign(std::begin(kIcon" << i
            << "Mask), std::end(kIcon" << i << "Mask));\n"
            << "        r.icons.push_back(std::move(icon));\n    }\n";
    }
    for (const platform::MenuResource& menu : resources.menus) {
        out << "    {\n        MenuResource menu;\n"
            << "        menu.name = " << name(menu.name) << ";\n"
            << "        menu.flags = " << hex(menu.flags) << ";\n"
            << "        menu.items = {\n";
        menu_items(out, menu.items, 12);
        out << "        };\n        r.menus.push_back(std::move(menu));\n    }\n";
    }
    for (const platform::DialogResource& dialog : resources.dialogs) {
        out << "    {\n        DialogResource dialog;\n"
            << "        dialog.name = " << name(dialog.name) << ";\n"
            << "        dialog.flags = " << hex(dialog.flags) << ";\n"
            << "        dialog.style = " << style(dialog.style) << ";\n"
            << "        dialog.x = " << dialog.x << ";\n"
            << "        dialog.y = " << dialog.y << ";\n"
            << "        dialog.cx = " << dialog.cx << ";\n"
            << "        dialog.cy = " << dialog.cy << ";\n"
            << "        dialog.caption = " << literal(dialog.caption) << ";\n"
            << "        dialog.menu = " << literal(dialog.menu) << ";\n"
            << "        dialog.class_name = " << literal(dialog.class_name) << ";\n"
            << "        dialog.controls = {\n";
        for (const platform::DialogControl& c : dialog.controls) {
            // Any class but Button is written as Static, so a new ControlClass value needs its own
            // branch here.
            out << "            DialogControl{.control_class = ControlClass::"
                << (c.control_class == platform::ControlClass::Button ? "Button" : "Static")
                << ", .id = " << c.id << ", .text = " << literal(c.text)
                << ", .style = " << style(c.style) << ", .x = " << c.x << ", .y = " << c.y
                << ", .cx = " << c.cx << ", .cy = " << c.cy << "},\n";
        }
        out << "        };\n        r.dialogs.push_back(std::move(dialog));\n    }\n";
    }

    const platform::ModuleDefinition& m = definition.module;
    out << "    r.module.name = " << literal(m.name) << ";\n"
        << "    r.module.description = " << literal(m.description) << ";\n"
        << "    r.module.exe_type = " << literal(m.exe_type) << ";\n"
        << "    r.module.version_major = " << m.version_major << ";\n"
        << "    r.module.version_minor = " << m.version_minor << ";\n"
        << "    r.module.protected_mode_only = " << (m.protected_mode_only ? "true" : "false")
        << ";\n"
        << "    r.module.real_mode_only = " << (m.real_mode_only ? "true" : "false") << ";\n"
        << "    r.module.heap_size = " << m.heap_size << ";\n"
        << "    r.module.stack_size = " << m.stack_size << ";\n"
        << "    r.module.code_flags = " << hex(m.code_flags) << ";\n"
        << "    r.module.data_flags = " << hex(m.data_flags) << ";\n"
        << "    r.module.exports = {\n";
    // Each export refers to the program's own procedure, declared in exports.h: a name the
    // program does not define fails the build.
    for (std::size_t i = 0; i < m.exports.size(); ++i) {
        // The procedure goes out as code, not as a string, and &:: looks it up in the global
        // namespace. The cast lets procedures of different signatures share the FARPROC field.
        // at(i) throws if `procedures` is shorter than the exports.
        out << "        ModuleExport{.name = " << literal(m.exports[i].name)
            << ", .ordinal = " << m.exports[i].ordinal
            << ", .proc = reinterpret_cast<FARPROC>(&::" << definition.procedures.at(i) << ")},\n";
    }
    // The constructor of a namespace-scope object makes the call during static initialization. The
    // icon arrays are constexpr, so they already hold their values by then.
    out << "    };\n    return r;\n}\n\n"
        << "// Registers the tables before the program's entry routine runs.\n"
        << "struct Registration {\n    Registration() { register_resources(tables()); }\n"
        << "} registration;\n\n}  // namespace\n";
    return out.str();
}

}  // namespace kelx::rc
