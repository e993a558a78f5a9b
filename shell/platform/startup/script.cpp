// script.cpp: parses the input script (--input) into display events.
#include "startup/script.h"

#include <array>
#include <cstdint>

#include "display/vk.h"
#include "startup/option_values.h"

namespace kelx::startup {

using namespace display;

namespace {

struct NamedKey {
    std::string_view name;
    std::uint8_t vk;
    char32_t ch;  // what the key types without Ctrl or Alt
};

// Names are matched exactly, so "up" is not the Up key. A `ch` of 0 marks a key that types no
// character.
constexpr std::array kNamedKeys{
    NamedKey{"Up", vk::up, 0},           NamedKey{"Down", vk::down, 0},
    NamedKey{"Left", vk::left, 0},       NamedKey{"Right", vk::right, 0},
    NamedKey{"PageUp", vk::page_up, 0},  NamedKey{"PageDown", vk::page_down, 0},
    NamedKey{"Home", vk::home, 0},       NamedKey{"End", vk::end, 0},
    NamedKey{"Enter", vk::enter, U'\r'}, NamedKey{"Escape", vk::escape, 0x1B},
    NamedKey{"Tab", vk::tab, U'\t'},     NamedKey{"Space", vk::space, U' '},
};

// A key name after its prefixes: a named key, F1..F12, or one letter or digit.
std::optional<KeyEvent> parse_key_name(std::string_view name, std::uint8_t mods) {
    const bool shift = (mods & mod::shift) != 0;
    // With Ctrl or Alt held the event carries the key but no character; Shift alone does not
    // suppress it.
    const bool typing = (mods & (mod::ctrl | mod::alt)) == 0;
    for (const NamedKey& key : kNamedKeys)
        if (name == key.name)
            return KeyEvent{key.vk, mods, typing ? key.ch : 0};
    // A lone "F" is too short for this branch and goes on to be read as the letter. Testing
    // name[1] refuses a leading zero, so "F1" is a key and "F01" is not.
    if (name.size() >= 2 && name.front() == 'F') {
        const auto n = parse_number(name.substr(1));
        if (n && *n >= 1 && *n <= 12 && name[1] != '0')
            return KeyEvent{vk::function(*n), mods, 0};
        return std::nullopt;
    }
    // Also turns away the empty name left by a token such as "Ctrl+", before front() is called on
    // it.
    if (name.size() != 1)
        return std::nullopt;
    const char c = name.front();
    const bool lower = c >= 'a' && c <= 'z';
    if (!lower && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9'))
        return std::nullopt;
    // A letter names its key whatever its case; only Shift makes the typed letter a capital.
    const auto key = static_cast<std::uint8_t>(lower ? c - 'a' + 'A' : c);
    return KeyEvent{key, mods, typing ? us_key_types(key, shift) : 0};
}

std::optional<KeyEvent> parse_key(std::string_view token) {
    constexpr std::array<std::pair<std::string_view, std::uint8_t>, 3> kPrefixes{{
        {"Alt+", mod::alt},
        {"Ctrl+", mod::ctrl},
        {"Shift+", mod::shift},
    }};
    std::uint8_t mods = 0;
    // Repeats until a full pass strips nothing, so prefixes may come in any order. "Shift+Alt+X"
    // loses "Shift+" in the first pass and "Alt+" in the second; a third finds nothing, and "X"
    // goes to parse_key_name() with both bits set.
    for (bool found = true; found;) {
        found = false;
        for (const auto& [prefix, bit] : kPrefixes) {
            if (token.starts_with(prefix)) {
                if (mods & bit)
                    return std::nullopt;  // the same modifier twice is a typing slip
                mods |= bit;
                token.remove_prefix(prefix.size());
                found = true;
            }
        }
    }
    return parse_key_name(token, mods);
}

// "COL,ROW", 0-based cells inside the largest screen.
std::optional<std::pair<int, int>> parse_cell(std::string_view text) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const auto col = parse_number(text.substr(0, comma));
    const auto row = parse_number(text.substr(comma + 1));
    // parse_number() never yields a negative, so only the upper limits need checking. Cells count
    // from 0, hence a column equal to kMaxColumns is already outside, though resize accepts that
    // number as a width.
    if (!col || !row || *col >= kMaxColumns || *row >= kMaxRows)
        return std::nullopt;
    return std::pair{*col, *row};
}

enum class Verb { Click, DoubleClick, Press, Move, Release, WheelUp, WheelDown, Resize };

struct VerbName {
    std::string_view name;
    Verb verb;
    std::string_view form;  // shown in the error for a malformed argument
};

constexpr std::array kVerbs{
    VerbName{"click", Verb::Click, "click:COL,ROW"},
    VerbName{"doubleclick", Verb::DoubleClick, "doubleclick:COL,ROW"},
    VerbName{"press", Verb::Press, "press:COL,ROW"},
    VerbName{"move", Verb::Move, "move:COL,ROW"},
    VerbName{"release", Verb::Release, "release:COL,ROW"},
    VerbName{"wheelup", Verb::WheelUp, "wheelup:COL,ROW"},
    VerbName{"wheeldown", Verb::WheelDown, "wheeldown:COL,ROW"},
    VerbName{"resize", Verb::Resize, "resize:COLSxROWS, from 20x6 to 1023x1023"},
};

// Appends the events of one "verb:argument" token; false when the argument is malformed.
bool parse_verb(Verb verb, std::string_view argument, Size cell, std::vector<Event>& events) {
    if (verb == Verb::Resize) {
        const auto size = parse_cells(argument);
        if (!size || size->width < kMinColumns || size->width > kMaxColumns ||
            size->height < kMinRows || size->height > kMaxRows)
            return false;
        events.emplace_back(ResizeEvent{{size->width * cell.width, size->height * cell.height}});
        return true;
    }
    const auto at = parse_cell(argument);
    if (!at)
        return false;
    // The pointer stands at the pixel centre of the cell, so a cell's position is never
    // ambiguous between two neighbours whatever rounding the platform uses.
    const int x = at->first * cell.width + cell.width / 2;
    const int y = at->second * cell.height + cell.height / 2;
    auto mouse = [&](MouseEvent::Kind kind, std::uint32_t time = 0) {
        events.emplace_back(MouseEvent{kind, 1, x, y, 0, time});
    };
    switch (verb) {
        case Verb::Click:
            mouse(MouseEvent::Kind::Press);
            mouse(MouseEvent::Kind::Release);
            break;
        case Verb::DoubleClick:
            // The script keeps no time: its other presses carry none, so they never pair. A
            // double-click's two presses carry times 0.1 s apart, the same for every
            // double-click, so that a token means the same wherever it stands. Two in a row
            // stay two: the first press of the second is earlier than the press before it,
            // which the platform's wrapping clock takes for long ago.
            mouse(MouseEvent::Kind::Press, kDoubleClickTimes[0]);
            mouse(MouseEvent::Kind::Release);
            mouse(MouseEvent::Kind::Press, kDoubleClickTimes[1]);
            mouse(MouseEvent::Kind::Release);
            break;
        case Verb::Press:
            mouse(MouseEvent::Kind::Press);
            break;
        case Verb::Move:
            mouse(MouseEvent::Kind::Move);
            break;
        case Verb::Release:
            mouse(MouseEvent::Kind::Release);
            break;
        case Verb::WheelUp:
            mouse(MouseEvent::Kind::WheelUp);
            break;
        case Verb::WheelDown:
            mouse(MouseEvent::Kind::WheelDown);
            break;
        case Verb::Resize:
            break;
    }
    return true;
}

// Takes the same characters as std::isspace in the "C" locale, but does not depend on the locale
// and is defined for negative char values.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

// Splits the text at white space and turns each token into events, in script order. It is all or
// nothing: the first bad token returns an error with an empty event list, dropping the events
// already gathered. Text that is empty or all blanks gives no events.
ParsedScript parse_script(std::string_view text, Size cell) {
    ParsedScript result;
    std::size_t i = 0;
    while (i < text.size()) {
        if (is_space(text[i])) {
            ++i;
            continue;
        }
        // text[i] is not a space here, so `end` moves at least one character on and the token is
        // never empty.
        std::size_t end = i;
        while (end < text.size() && !is_space(text[end]))
            ++end;
        const std::string_view token = text.substr(i, end - i);
        // Moved on before the token is examined, so that each `continue` below resumes after it
        // instead of reading it again.
        i = end;

        if (token == "close") {
            result.events.emplace_back(CloseEvent{.from_window = true});
            continue;
        }
        // A colon commits the token to being a verb: if the part before it is no known verb, the
        // token is an error and is not tried as a key. Only the first colon splits, and any later
        // one makes the argument malformed.
        if (const auto colon = token.find(':'); colon != std::string_view::npos) {
            const std::string_view name = token.substr(0, colon);
            const VerbName* verb = nullptr;
            for (const VerbName& v : kVerbs)
                if (v.name == name)
                    verb = &v;
            if (!verb)
                return {{}, "unknown script token " + quote_for_message(token)};
            // parse_verb() appends only once the argument has been accepted, straight into the
            // result, so a click's two events stay together.
            if (!parse_verb(verb->verb, token.substr(colon + 1), cell, result.events))
                return {{},
                        "malformed script token " + quote_for_message(token) + " (expected " +
                            std::string(verb->form) + ")"};
            continue;
        }
        // Keys come last, since any token without a colon other than "close" can only be a key.
        if (const auto key = parse_key(token)) {
            result.events.emplace_back(*key);
            continue;
        }
        return {{}, "unknown script token " + quote_for_message(token)};
    }
    return result;
}

}  // namespace kelx::startup
