// headless_script_fuzz.cpp: the headless display's input script and screen sizes, from any
// bytes, checked against what the script's syntax promises:
// - a script is understood whole exactly when each of its whitespace-separated tokens is
//   understood alone, and its events are theirs, in order; a refused script hands back no
//   events and an error that is one line of printable ASCII;
// - every event, written back as a token in this file's own spelling of the syntax, parses to
//   that same event (a double-click's four events, the only ones whose presses carry times, to
//   those four);
// - a mouse event stands at the pixel centre of a cell of the largest screen, a resize asks
//   for a size a screen may take, and a key types a character only without Ctrl and Alt;
// - parse_cells reads exactly the texts DIGITSxDIGITS whose numbers fit an int, as their values.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "startup/option_values.h"
#include "startup/script.h"

namespace {

using namespace kelx::display;
using namespace kelx::startup;

void check(bool ok) {
    if (!ok)
        std::abort();
}

bool printable_line(std::string_view text) {
    for (char c : text)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

// The key names of the syntax, by their virtual-key codes.
std::optional<std::string> key_name(std::uint8_t vk) {
    switch (vk) {
        case 0x26:
            return "Up";
        case 0x28:
            return "Down";
        case 0x25:
            return "Left";
        case 0x27:
            return "Right";
        case 0x21:
            return "PageUp";
        case 0x22:
            return "PageDown";
        case 0x24:
            return "Home";
        case 0x23:
            return "End";
        case 0x0D:
            return "Enter";
        case 0x1B:
            return "Escape";
        case 0x09:
            return "Tab";
        case 0x20:
            return "Space";
        default:
            break;
    }
    if (vk >= 0x70 && vk <= 0x7B)
        return "F" + std::to_string(vk - 0x70 + 1);
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return std::string(1, static_cast<char>(vk));
    return std::nullopt;
}

// The cell whose pixel centre `at` is, along one axis; nullopt when it is no cell's centre.
std::optional<int> cell_of(int at, int cell, int cells) {
    const int index = at / cell;
    if (at < 0 || index >= cells || index * cell + cell / 2 != at)
        return std::nullopt;
    return index;
}

// One event as a token of the script, checking on the way that it is one the script can make.
std::string token_for(const Event& event, Size cell) {
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
        const auto name = key_name(key->vk);
        check(name.has_value());
        check(key->ch == 0 || (key->mods & (mod::ctrl | mod::alt)) == 0);
        check((key->mods & ~(mod::shift | mod::ctrl | mod::alt)) == 0);
        std::string token;
        if (key->mods & mod::alt)
            token += "Alt+";
        if (key->mods & mod::ctrl)
            token += "Ctrl+";
        if (key->mods & mod::shift)
            token += "Shift+";
        return token + *name;
    }
    if (const auto* mouse = std::get_if<MouseEvent>(&event)) {
        const auto column = cell_of(mouse->x, cell.width, kMaxColumns);
        const auto row = cell_of(mouse->y, cell.height, kMaxRows);
        check(column && row && mouse->button == 1 && mouse->mods == 0);
        if (mouse->time != 0) {
            // The first press of a double-click: the token stands for it and the three after.
            check(mouse->kind == MouseEvent::Kind::Press && mouse->time == kDoubleClickTimes[0]);
            return "doubleclick:" + std::to_string(*column) + "," + std::to_string(*row);
        }
        const char* verb = "";
        switch (mouse->kind) {
            case MouseEvent::Kind::Press:
                verb = "press";
                break;
            case MouseEvent::Kind::Release:
                verb = "release";
                break;
            case MouseEvent::Kind::Move:
                verb = "move";
                break;
            case MouseEvent::Kind::WheelUp:
                verb = "wheelup";
                break;
            case MouseEvent::Kind::WheelDown:
                verb = "wheeldown";
                break;
        }
        return std::string(verb) + ":" + std::to_string(*column) + "," + std::to_string(*row);
    }
    if (const auto* resize = std::get_if<ResizeEvent>(&event)) {
        const int columns = resize->size.width / cell.width;
        const int rows = resize->size.height / cell.height;
        check(columns * cell.width == resize->size.width &&
              rows * cell.height == resize->size.height);
        check(columns >= kMinColumns && columns <= kMaxColumns && rows >= kMinRows &&
              rows <= kMaxRows);
        return "resize:" + std::to_string(columns) + "x" + std::to_string(rows);
    }
    check(std::holds_alternative<CloseEvent>(event));
    return "close";
}

// A decimal number of digits only, if it fits an int.
std::optional<int> decimal(std::string_view digits) {
    if (digits.empty())
        return std::nullopt;
    long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > INT_MAX)
            return std::nullopt;
    }
    return static_cast<int>(value);
}

void check_cells(std::string_view text) {
    std::optional<Size> want;
    const auto x = text.find('x');
    if (x != std::string_view::npos) {
        const auto columns = decimal(text.substr(0, x));
        const auto rows = decimal(text.substr(x + 1));
        if (columns && rows)
            want = Size{*columns, *rows};
    }
    check(parse_cells(text) == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // The first two bytes choose the cell size, 4 to 35 pixels each way.
    const Size cell{4 + data[0] % 32, 4 + data[1] % 32};
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

    const ParsedScript parsed = parse_script(text, cell);
    check(parsed.ok() || (parsed.events.empty() && printable_line(parsed.error)));

    // Token by token, the tokens cut at the whitespace the syntax names.
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    bool every_token = true;
    std::vector<Event> events;
    for (auto start = text.find_first_not_of(kSpace); start != std::string_view::npos;) {
        const auto end = std::min(text.find_first_of(kSpace, start), text.size());
        const std::string_view token = text.substr(start, end - start);
        const ParsedScript one = parse_script(token, cell);
        every_token = every_token && one.ok();
        events.insert(events.end(), one.events.begin(), one.events.end());
        check_cells(token);
        start = text.find_first_not_of(kSpace, end);
    }
    check(parsed.ok() == every_token);
    if (parsed.ok()) {
        check(parsed.events == events);
        for (std::size_t i = 0; i < parsed.events.size();) {
            const ParsedScript again = parse_script(token_for(parsed.events[i], cell), cell);
            check(again.ok() && !again.events.empty() &&
                  i + again.events.size() <= parsed.events.size() &&
                  std::equal(again.events.begin(), again.events.end(),
                             parsed.events.begin() + static_cast<std::ptrdiff_t>(i)));
            i += again.events.size();
        }
    }

    check_cells(text);
    for (char c : quote_for_message(text))
        check(c >= 0x20 && c <= 0x7e);  // a control or high byte would reach an error message
    return 0;
}
