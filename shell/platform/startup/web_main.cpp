// web_main.cpp: the page's program: the web display attached, WINMAIN called with the
// tail the page gives as arguments (the name it registered the file under, and a top line),
// and the page told when the program has ended.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "display/web/display.h"
#include "platform.h"
#include "win16.h"

extern "C" {
void kelx_web_closed(int status);
// What assistive technology is to be told of a layer of the windows' parts, as JSON.
void kelx_web_describe(const char* layer, const char* json);
}

// The program's line in the top row: what its command line's LINE sets, and the one thing of
// its state the page keeps (in its address, so that a reload or a shared address opens the
// view where it was). The start-up, which hands the program that LINE, reads it back here
// alone; the platform below it knows nothing of the program.
extern std::int16_t top_line_in_screen;

namespace {

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

// [{"role": "menubar", "name": ..., "rect": [left, top, right, bottom], "selected": bool,
//   "popup": bool, "value": [value, min, max], "children": [...]}, ...]
void append_json(std::string& out, const std::vector<kelx::platform::AccessiblePart>& parts) {
    using Role = kelx::platform::AccessiblePart::Role;
    out += '[';
    for (const kelx::platform::AccessiblePart& part : parts) {
        if (out.back() != '[')
            out += ',';
        static constexpr const char* kRoles[] = {"menubar", "menu", "menuitem",  "dialog",
                                                 "button",  "text", "scrollbar", "client"};
        out += "{\"role\":\"";
        out += kRoles[static_cast<int>(part.role)];
        out += "\",\"name\":";
        append_json_string(out, part.name);
        out += ",\"rect\":[" + std::to_string(part.rect.left) + ',' +
               std::to_string(part.rect.top) + ',' + std::to_string(part.rect.right) + ',' +
               std::to_string(part.rect.bottom) + ']';
        out += part.selected ? ",\"selected\":true" : ",\"selected\":false";
        out += part.has_popup ? ",\"popup\":true" : ",\"popup\":false";
        out += ",\"value\":[" + std::to_string(part.value) + ',' + std::to_string(part.min) + ',' +
               std::to_string(part.max) + ']';
        out += ",\"children\":";
        append_json(out, part.children);
        out += '}';
        static_assert(static_cast<int>(Role::Client) == 7, "a name for every role");
    }
    out += ']';
}

}  // namespace

int main(int argc, char** argv) {
    // The page builds the arguments from names of its own and a number it checked, so they
    // hold no spaces; joined by one space they are the tail a Windows 3.0 shell hands over.
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (!tail.empty())
            tail += ' ';
        tail += argv[i];
    }
    // As a 16-bit number's bits: the command line wraps at 16 bits, so it gives the same line.
    kelx::platform::attach_display(std::make_unique<kelx::display::WebDisplay>(
        [] { return static_cast<int>(static_cast<std::uint16_t>(top_line_in_screen)); }));
    // The page offers the menus and the dialog box to assistive technology.
    kelx::platform::set_accessibility_listener(
        [](std::string_view layer, const std::vector<kelx::platform::AccessiblePart>& parts) {
            std::string json;
            append_json(json, parts);
            kelx_web_describe(std::string(layer).c_str(), json.c_str());
        });
    const std::int16_t result = WINMAIN(1, 0, tail.data(), SW_SHOWNORMAL);
    kelx::platform::detach_display();
    kelx_web_closed(result);
    return result;
}
