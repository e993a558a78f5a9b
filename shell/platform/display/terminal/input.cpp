// input.cpp: key codes, characters and mouse reports from ncurses as driver events.
#include "display/terminal/input.h"

// The platform's virtual-key codes first: curses.h makes macros of names win16.h defines.
#include "win16.h"

#include <curses.h>

#include <algorithm>
#include <array>
#include <utility>

namespace kelx::display {

namespace {

KeyEvent key(WPARAM vk, std::uint8_t mods = 0, char32_t ch = 0) {
    return KeyEvent{static_cast<std::uint8_t>(vk), mods, ch};
}

// The keys of a US keyboard that type punctuation, with the character each types unshifted
// and shifted, and the virtual key it has there.
struct PunctuationKey {
    char plain;
    char shifted;
    std::uint8_t vk;
};
constexpr std::array<PunctuationKey, 11> kPunctuation{{
    {';', ':', 0xBA},
    {'=', '+', 0xBB},
    {',', '<', 0xBC},
    {'-', '_', 0xBD},
    {'.', '>', 0xBE},
    {'/', '?', 0xBF},
    {'`', '~', 0xC0},
    {'[', '{', 0xDB},
    {'\\', '|', 0xDC},
    {']', '}', 0xDD},
    {'\'', '"', 0xDE},
}};
// The shifted characters of the digit row, from '0' to '9'.
constexpr std::string_view kShiftedDigits = ")!@#$%^&*(";

// xterm's modifier parameter less one, as ncurses' run-time key names carry it: kUP5 is
// Ctrl+Up (6 would be Ctrl+Shift).
std::uint8_t xterm_mods(int parameter) {
    const int bits = parameter - 1;
    std::uint8_t mods = 0;
    if (bits & 1)
        mods |= mod::shift;
    if (bits & 2)
        mods |= mod::alt;
    if (bits & 4)
        mods |= mod::ctrl;
    return mods;
}

std::optional<KeyEvent> decode_named_key(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, WPARAM>, 10> kBases{{
        {"kUP", VK_UP},
        {"kDN", VK_DOWN},
        {"kLFT", VK_LEFT},
        {"kRIT", VK_RIGHT},
        {"kHOM", VK_HOME},
        {"kEND", VK_END},
        {"kNXT", VK_NEXT},
        {"kPRV", VK_PRIOR},
        {"kIC", VK_INSERT},
        {"kDC", VK_DELETE},
    }};
    if (name.size() < 2)
        return std::nullopt;
    const char digit = name.back();
    if (digit < '2' || digit > '8')
        return std::nullopt;
    const std::string_view base = name.substr(0, name.size() - 1);
    for (const auto& [prefix, vk] : kBases)
        if (base == prefix)
            return key(vk, xterm_mods(digit - '0'));
    return std::nullopt;
}

}  // namespace

std::optional<Event> decode_char(char32_t c, bool alt) {
    const std::uint8_t alt_mod = alt ? mod::alt : 0;
    switch (c) {
        case 3:
            return CloseEvent{};
        case 0x1B:
            return key(VK_ESCAPE, alt_mod, 0x1B);
        case '\t':
            return key(VK_TAB, alt_mod, '\t');
        case '\r':
        case '\n':
            return key(VK_RETURN, alt_mod, '\r');
        case 0x08:
        case 0x7F:
            return key(VK_BACK, alt_mod, 0x08);
        case ' ':
            return key(VK_SPACE, alt_mod, ' ');
        case 0:
            return key(VK_SPACE, alt_mod | mod::ctrl);
        default:
            break;
    }
    if (c >= 1 && c <= 26)  // Ctrl+letter
        return key('A' + c - 1, alt_mod | mod::ctrl, c);
    if (c >= 28 && c <= 31) {  // Ctrl+\ ] ^ _
        static constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 4> kCtrl{{
            {0xDC, mod::ctrl},
            {0xDD, mod::ctrl},
            {'6', mod::ctrl | mod::shift},
            {0xBD, mod::ctrl | mod::shift},
        }};
        const auto [vk, mods] = kCtrl[c - 28];
        return key(vk, alt_mod | mods, c);
    }
    if (c >= 'a' && c <= 'z')
        return key(c - 'a' + 'A', alt_mod, c);
    if (c >= 'A' && c <= 'Z')
        return key(c, alt_mod | mod::shift, c);
    if (c >= '0' && c <= '9')
        return key(c, alt_mod, c);
    if (c < 0x80) {
        if (const auto at = kShiftedDigits.find(static_cast<char>(c)); at != std::string_view::npos)
            return key('0' + at, alt_mod | mod::shift, c);
        for (const PunctuationKey& p : kPunctuation) {
            if (c == static_cast<char32_t>(p.plain))
                return key(p.vk, alt_mod, c);
            if (c == static_cast<char32_t>(p.shifted))
                return key(p.vk, alt_mod | mod::shift, c);
        }
        return std::nullopt;
    }
    // A character no key of ours stands for (typed with a compose key, pasted): no virtual
    // key, only the character.
    return key(0, alt_mod, c);
}

std::optional<KeyEvent> decode_keycode(std::uint32_t code, std::string_view name, bool alt) {
    const std::uint8_t alt_mod = alt ? mod::alt : 0;
    const int value = static_cast<int>(code);
    // Function keys: xterm's descriptions number F13-F24 as Shift+F1-F12, then Ctrl, Ctrl+Shift,
    // Alt and Alt+Shift in further groups of twelve (Alt+F4 is KEY_F(52)).
    if (value > KEY_F0 && value < KEY_F0 + 64) {
        const int n = value - KEY_F0 - 1;
        static constexpr std::array<std::uint8_t, 6> kGroups{
            0, mod::shift, mod::ctrl, mod::ctrl | mod::shift, mod::alt, mod::alt | mod::shift};
        return key(VK_F1 + n % 12, alt_mod | kGroups[static_cast<std::size_t>(n / 12)]);
    }
    switch (value) {
        case KEY_UP:
            return key(VK_UP, alt_mod);
        case KEY_DOWN:
            return key(VK_DOWN, alt_mod);
        case KEY_LEFT:
            return key(VK_LEFT, alt_mod);
        case KEY_RIGHT:
            return key(VK_RIGHT, alt_mod);
        case KEY_HOME:
        case KEY_A1:
        case KEY_FIND:  // \E[1~ in descriptions that name the VT220's Find key
            return key(VK_HOME, alt_mod);
        case KEY_END:
        case KEY_C1:
        case KEY_SELECT:  // \E[4~, the VT220's Select key
            return key(VK_END, alt_mod);
        case KEY_NPAGE:
        case KEY_C3:
            return key(VK_NEXT, alt_mod);
        case KEY_PPAGE:
        case KEY_A3:
            return key(VK_PRIOR, alt_mod);
        case KEY_IC:
            return key(VK_INSERT, alt_mod);
        case KEY_DC:
            return key(VK_DELETE, alt_mod);
        case KEY_BACKSPACE:
            return key(VK_BACK, alt_mod, 0x08);
        case KEY_ENTER:
            return key(VK_RETURN, alt_mod, '\r');
        case KEY_BTAB:
            return key(VK_TAB, alt_mod | mod::shift, '\t');
        case KEY_SR:
            return key(VK_UP, alt_mod | mod::shift);
        case KEY_SF:
            return key(VK_DOWN, alt_mod | mod::shift);
        case KEY_SLEFT:
            return key(VK_LEFT, alt_mod | mod::shift);
        case KEY_SRIGHT:
            return key(VK_RIGHT, alt_mod | mod::shift);
        case KEY_SHOME:
            return key(VK_HOME, alt_mod | mod::shift);
        case KEY_SEND:
            return key(VK_END, alt_mod | mod::shift);
        case KEY_SNEXT:
            return key(VK_NEXT, alt_mod | mod::shift);
        case KEY_SPREVIOUS:
            return key(VK_PRIOR, alt_mod | mod::shift);
        case KEY_SIC:
            return key(VK_INSERT, alt_mod | mod::shift);
        case KEY_SDC:
            return key(VK_DELETE, alt_mod | mod::shift);
        default:
            break;
    }
    if (auto named = decode_named_key(name)) {
        named->mods |= alt_mod;
        return named;
    }
    return std::nullopt;
}

std::vector<Event> TerminalInputDecoder::decode(std::span<const TerminalInput> batch) {
    std::vector<Event> out;
    auto push = [&out](auto decoded) {
        if (decoded)
            out.emplace_back(*decoded);
    };
    bool escape_pending = false;
    for (const TerminalInput& input : batch) {
        if (escape_pending) {
            escape_pending = false;
            if (input.kind == TerminalInput::Kind::Char && input.value != 0x1B) {
                push(decode_char(input.value, true));
                continue;
            }
            if (input.kind == TerminalInput::Kind::Keycode) {
                push(decode_keycode(input.value, input.name, true));
                continue;
            }
            // ESC before another ESC, a mouse report or a resize prefixes nothing.
            push(decode_char(0x1B, false));
        }
        switch (input.kind) {
            case TerminalInput::Kind::Char:
                if (input.value == 0x1B)
                    escape_pending = true;
                else
                    push(decode_char(input.value, false));
                break;
            case TerminalInput::Kind::Keycode:
                push(decode_keycode(input.value, input.name, false));
                break;
            case TerminalInput::Kind::Mouse:
                decode_mouse(input, out);
                break;
            case TerminalInput::Kind::Resize:
                out.emplace_back(ResizeEvent{Size{std::max(input.column, 0) * cell_width_,
                                                  std::max(input.row, 0) * cell_height_}});
                break;
        }
    }
    if (escape_pending)
        push(decode_char(0x1B, false));
    return out;
}

MouseEvent TerminalInputDecoder::mouse_at(MouseEvent::Kind kind, int button,
                                          const TerminalInput& input) const {
    MouseEvent event;
    event.kind = kind;
    event.button = button;
    // The centre of the cell, so that a pixel test anywhere in USER lands in that cell.
    event.x = std::max(input.column, 0) * cell_width_ + cell_width_ / 2;
    event.y = std::max(input.row, 0) * cell_height_ + cell_height_ / 2;
    if (input.bstate & BUTTON_SHIFT)
        event.mods |= mod::shift;
    if (input.bstate & BUTTON_CTRL)
        event.mods |= mod::ctrl;
    if (input.bstate & BUTTON_ALT)
        event.mods |= mod::alt;
    return event;
}

void TerminalInputDecoder::decode_mouse(const TerminalInput& input, std::vector<Event>& out) {
    struct ButtonBits {
        int button;
        mmask_t pressed, released, clicked, double_clicked, triple_clicked;
    };
    static constexpr std::array<ButtonBits, 3> kButtons{{
        {1, BUTTON1_PRESSED, BUTTON1_RELEASED, BUTTON1_CLICKED, BUTTON1_DOUBLE_CLICKED,
         BUTTON1_TRIPLE_CLICKED},
        {2, BUTTON2_PRESSED, BUTTON2_RELEASED, BUTTON2_CLICKED, BUTTON2_DOUBLE_CLICKED,
         BUTTON2_TRIPLE_CLICKED},
        {3, BUTTON3_PRESSED, BUTTON3_RELEASED, BUTTON3_CLICKED, BUTTON3_DOUBLE_CLICKED,
         BUTTON3_TRIPLE_CLICKED},
    }};
    const mmask_t state = input.bstate;
    for (const ButtonBits& b : kButtons) {
        if (state & b.pressed) {
            out.emplace_back(mouse_at(MouseEvent::Kind::Press, b.button, input));
            held_button_ = b.button;
        }
        if (state & b.released) {
            out.emplace_back(mouse_at(MouseEvent::Kind::Release, b.button, input));
            if (held_button_ == b.button)
                held_button_ = 0;
        }
        // Clicks are only reported when ncurses folds a press and its release together; the
        // window sees them as what they were.
        const int clicks = (state & b.clicked)          ? 1
                           : (state & b.double_clicked) ? 2
                           : (state & b.triple_clicked) ? 3
                                                        : 0;
        for (int i = 0; i < clicks; ++i) {
            out.emplace_back(mouse_at(MouseEvent::Kind::Press, b.button, input));
            out.emplace_back(mouse_at(MouseEvent::Kind::Release, b.button, input));
        }
    }
    if (state & BUTTON4_PRESSED)
        out.emplace_back(mouse_at(MouseEvent::Kind::WheelUp, 0, input));
    if (state & BUTTON5_PRESSED)
        out.emplace_back(mouse_at(MouseEvent::Kind::WheelDown, 0, input));
    if (state & REPORT_MOUSE_POSITION)
        out.emplace_back(mouse_at(MouseEvent::Kind::Move, held_button_, input));
}

}  // namespace kelx::display
