// input.cpp: the terminal's input bytes decoded into keys, mouse reports and replies.
#include "display/terminal/input.h"

#include <algorithm>
#include <array>
#include <string>

#include "display/cell_screen.h"
#include "display/vk.h"

namespace kelx::display {

namespace {

constexpr char kEsc = '\033';
// Longer than any sequence a terminal sends for a key, a mouse report or a reply: a sequence
// that runs on past this is garbage, dropped rather than held.
constexpr std::size_t kMaxSequence = 64;
// Numeric parameters are clamped here, far above any meaningful value.
constexpr int kMaxParameter = 100000;

KeyEvent key(unsigned vk, std::uint8_t mods = 0, char32_t ch = 0) {
    return KeyEvent{static_cast<std::uint8_t>(vk), mods, ch};
}

void push(DecodedInput& out, std::optional<Event> event) {
    if (event)
        out.events.push_back(*event);
}

void push_key(DecodedInput& out, KeyEvent event, bool alt) {
    if (alt)
        event.mods |= mod::alt;
    out.events.emplace_back(event);
}

// xterm's modifier parameter: one more than a bit set of Shift (1), Alt (2), Ctrl (4) and
// Meta (8, taken as Alt).
std::uint8_t xterm_mods(int parameter) {
    const int bits = parameter > 1 ? parameter - 1 : 0;
    std::uint8_t mods = 0;
    if (bits & 1)
        mods |= mod::shift;
    if (bits & (2 | 8))
        mods |= mod::alt;
    if (bits & 4)
        mods |= mod::ctrl;
    return mods;
}

// The key of a CSI or SS3 sequence's final byte (arrows, Home, End, F1-F4, Shift+Tab).
std::optional<KeyEvent> final_key(char final) {
    switch (final) {
        case 'A':
            return key(vk::up);
        case 'B':
            return key(vk::down);
        case 'C':
            return key(vk::right);
        case 'D':
            return key(vk::left);
        case 'H':
            return key(vk::home);
        case 'F':
            return key(vk::end);
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return key(vk::f1 + (final - 'P'));
        case 'Z':
            return key(vk::tab, mod::shift, '\t');
        default:
            return std::nullopt;
    }
}

// The key of `CSI n ~` (the VT220's editing keys and function keys, and rxvt's Home/End).
std::optional<KeyEvent> tilde_key(int n) {
    switch (n) {
        case 1:  // Find
        case 7:
            return key(vk::home);
        case 2:
            return key(vk::insert);
        case 3:
            return key(vk::del);
        case 4:  // Select
        case 8:
            return key(vk::end);
        case 5:
            return key(vk::page_up);
        case 6:
            return key(vk::page_down);
        default:
            break;
    }
    // F1-F5 are 11-15, F6-F10 17-21, F11 and F12 23 and 24: the gaps are the VT220's.
    static constexpr std::array<int, 12> kFunction{11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
    const auto at = std::find(kFunction.begin(), kFunction.end(), n);
    if (at == kFunction.end())
        return std::nullopt;
    return key(vk::f1 + static_cast<int>(at - kFunction.begin()));
}

// A sequence's parameters: numbers separated by ';' (empty ones 0). False for anything else
// (sub-parameters, a private marker in the middle).
bool parse_parameters(std::string_view text, std::vector<int>& values) {
    values.assign(1, 0);
    for (const char c : text) {
        if (c == ';') {
            values.push_back(0);
        } else if (c >= '0' && c <= '9') {
            int& value = values.back();
            value = std::min(value * 10 + (c - '0'), kMaxParameter);
        } else {
            return false;
        }
    }
    return true;
}

// The length of the UTF-8 character a lead byte starts, 0 for a byte that starts none.
std::size_t utf8_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Whether `byte` may stand at `index` (from 1) of the character `lead` starts: overlong forms,
// surrogates and code points past U+10FFFF are refused at the second byte.
bool utf8_continues(unsigned char lead, std::size_t index, unsigned char byte) {
    if (byte < 0x80 || byte > 0xBF)
        return false;
    if (index != 1)
        return true;
    switch (lead) {
        case 0xE0:
            return byte >= 0xA0;
        case 0xED:
            return byte < 0xA0;
        case 0xF0:
            return byte >= 0x90;
        case 0xF4:
            return byte < 0x90;
        default:
            return true;
    }
}

std::vector<KeyCapability> make_key_capabilities() {
    std::vector<KeyCapability> caps{
        {"kcuu1", key(vk::up)},
        {"kcud1", key(vk::down)},
        {"kcub1", key(vk::left)},
        {"kcuf1", key(vk::right)},
        {"khome", key(vk::home)},
        {"kend", key(vk::end)},
        {"kpp", key(vk::page_up)},
        {"knp", key(vk::page_down)},
        {"kich1", key(vk::insert)},
        {"kdch1", key(vk::del)},
        {"ka1", key(vk::home)},
        {"kc1", key(vk::end)},
        {"ka3", key(vk::page_up)},
        {"kc3", key(vk::page_down)},
        {"kfnd", key(vk::home)},
        {"kslt", key(vk::end)},
        {"kent", key(vk::enter, 0, '\r')},
        {"kcbt", key(vk::tab, mod::shift, '\t')},
        {"kri", key(vk::up, mod::shift)},
        {"kind", key(vk::down, mod::shift)},
        {"kLFT", key(vk::left, mod::shift)},
        {"kRIT", key(vk::right, mod::shift)},
        {"kHOM", key(vk::home, mod::shift)},
        {"kEND", key(vk::end, mod::shift)},
        {"kNXT", key(vk::page_down, mod::shift)},
        {"kPRV", key(vk::page_up, mod::shift)},
        {"kIC", key(vk::insert, mod::shift)},
        {"kDC", key(vk::del, mod::shift)},
    };
    // Function keys: terminfo numbers F13-F24 as Shift+F1-F12, then Ctrl, Ctrl+Shift, Alt and
    // Alt+Shift in further groups of twelve (kf52 is Alt+F4), as xterm's descriptions do.
    static const std::array<std::string, 63> kNames = [] {
        std::array<std::string, 63> names;
        for (std::size_t i = 0; i < names.size(); ++i)
            names[i] = "kf" + std::to_string(i + 1);
        return names;
    }();
    static constexpr std::array<std::uint8_t, 6> kGroups{
        0, mod::shift, mod::ctrl, mod::ctrl | mod::shift, mod::alt, mod::alt | mod::shift};
    for (std::size_t i = 0; i < kNames.size(); ++i)
        caps.push_back({kNames[i].c_str(), key(vk::f1 + i % 12, kGroups[i / 12])});
    return caps;
}

}  // namespace

std::span<const KeyCapability> key_capabilities() {
    static const std::vector<KeyCapability> caps = make_key_capabilities();
    return caps;
}

std::optional<Event> decode_char(char32_t c, bool alt) {
    const std::uint8_t alt_mod = alt ? mod::alt : 0;
    switch (c) {
        case 3:
            return CloseEvent{};
        case 0x1B:
            return key(vk::escape, alt_mod, 0x1B);
        case '\t':
            return key(vk::tab, alt_mod, '\t');
        case '\r':
        case '\n':
            return key(vk::enter, alt_mod, '\r');
        case 0x08:
        case 0x7F:
            return key(vk::back, alt_mod, 0x08);
        case ' ':
            return key(vk::space, alt_mod, ' ');
        case 0:
            return key(vk::space, alt_mod | mod::ctrl);
        default:
            break;
    }
    if (c >= 1 && c <= 26)  // Ctrl+letter
        return key('A' + c - 1, alt_mod | mod::ctrl, c);
    if (c >= 28 && c <= 31) {  // Ctrl+\ ] ^ _
        static constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 4> kCtrl{{
            {vk::backslash, mod::ctrl},
            {vk::right_bracket, mod::ctrl},
            {'6', mod::ctrl | mod::shift},
            {vk::minus, mod::ctrl | mod::shift},
        }};
        const auto [vk, mods] = kCtrl[c - 28];
        return key(vk, alt_mod | mods, c);
    }
    if (c < 0x80) {
        const std::optional<TypingKey> typing = us_key_typing(c);
        if (!typing)
            return std::nullopt;
        return key(typing->vk, alt_mod | (typing->shift ? mod::shift : 0), c);
    }
    // A character no key of ours stands for (typed with a compose key, pasted): no virtual
    // key, only the character.
    return key(0, alt_mod, c);
}

KeyStrings::KeyStrings(const std::vector<std::pair<std::string, KeyEvent>>& keys) : nodes_(1) {
    for (const auto& [sequence, key] : keys) {
        if (sequence.empty())
            continue;
        std::uint32_t node = 0;
        for (const char byte : sequence) {
            std::uint32_t next = child(node, byte);
            if (next == 0) {
                next = static_cast<std::uint32_t>(nodes_.size());
                Node added;
                added.byte = byte;
                added.next_sibling = nodes_[node].first_child;
                nodes_.push_back(added);
                nodes_[node].first_child = next;
            }
            node = next;
        }
        if (!nodes_[node].is_key) {
            nodes_[node].is_key = true;
            nodes_[node].key = key;
        }
    }
}

std::uint32_t KeyStrings::child(std::uint32_t node, char byte) const {
    for (std::uint32_t c = nodes_[node].first_child; c != 0; c = nodes_[c].next_sibling)
        if (nodes_[c].byte == byte)
            return c;
    return 0;
}

KeyStrings::Match KeyStrings::find(std::string_view bytes) const {
    Match match;
    std::uint32_t node = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        node = child(node, bytes[i]);
        if (node == 0)
            return match;
        if (nodes_[node].is_key) {
            match.length = i + 1;
            match.key = nodes_[node].key;
        }
    }
    match.longer = nodes_[node].first_child != 0;
    return match;
}

TerminalInputDecoder::TerminalInputDecoder(int cell_width, int cell_height,
                                           std::vector<std::pair<std::string, KeyEvent>> keys,
                                           bool utf8)
    : cell_width_(cell_width), cell_height_(cell_height), keys_(keys), utf8_(utf8) {}

void TerminalInputDecoder::feed(std::string_view bytes, DecodedInput& out) {
    std::string data = std::move(held_);
    held_.clear();
    data.append(bytes);
    std::string_view rest = data;
    while (!rest.empty()) {
        if (in_paste_) {
            skip_paste(rest);
            continue;
        }
        if (in_overlong_) {
            skip_overlong(rest);
            continue;
        }
        std::size_t used = 0;
        if (decode_at(rest, false, used, out) == Step::Incomplete) {
            held_.assign(rest);
            return;
        }
        rest.remove_prefix(used);
    }
}

void TerminalInputDecoder::flush(DecodedInput& out) {
    // A paste whose end never came ends here, so that input cannot stay swallowed.
    in_paste_ = false;
    in_overlong_ = false;
    paste_tail_.clear();
    const std::string data = std::move(held_);
    held_.clear();
    std::string_view rest = data;
    while (!rest.empty()) {
        std::size_t used = 0;
        decode_at(rest, true, used, out);
        rest.remove_prefix(std::max<std::size_t>(used, 1));
    }
}

void TerminalInputDecoder::skip_overlong(std::string_view& bytes) {
    while (!bytes.empty()) {
        const auto c = static_cast<unsigned char>(bytes[0]);
        if (c < 0x20 || c > 0x7E) {
            in_overlong_ = false;  // not part of it: read afresh
            return;
        }
        bytes.remove_prefix(1);
        if (c >= 0x40) {
            in_overlong_ = false;  // its final byte
            return;
        }
    }
}

void TerminalInputDecoder::skip_paste(std::string_view& bytes) {
    static constexpr std::string_view kEnd = "\033[201~";
    // The end mark may have begun in the bytes of an earlier read.
    std::string window = paste_tail_;
    const std::size_t from_tail = window.size();
    window.append(bytes.substr(0, std::min(bytes.size(), kEnd.size())));
    if (const auto at = window.find(kEnd); at != std::string::npos) {
        bytes.remove_prefix(at + kEnd.size() - from_tail);
        in_paste_ = false;
        paste_tail_.clear();
        return;
    }
    if (const auto at = bytes.find(kEnd); at != std::string_view::npos) {
        bytes.remove_prefix(at + kEnd.size());
        in_paste_ = false;
        paste_tail_.clear();
        return;
    }
    window.assign(paste_tail_).append(bytes);
    paste_tail_ = window.substr(window.size() - std::min(window.size(), kEnd.size() - 1));
    bytes = {};
}

TerminalInputDecoder::Step TerminalInputDecoder::decode_at(std::string_view rest, bool final,
                                                           std::size_t& used, DecodedInput& out) {
    if (rest[0] == kEsc)
        return decode_escape(rest, final, used, out);
    return decode_character(rest, final, used, false, out);
}

TerminalInputDecoder::Step TerminalInputDecoder::decode_escape(std::string_view rest, bool final,
                                                               std::size_t& used,
                                                               DecodedInput& out) {
    if (rest.size() == 1) {
        if (!final)
            return Step::Incomplete;
        push(out, decode_char(0x1B, false));
        used = 1;
        return Step::Done;
    }
    bool matched = false;
    const Step step = decode_sequence(rest, final, used, false, matched, out);
    if (matched)
        return step;
    if (rest[1] == kEsc) {
        // ESC before a key's sequence: that key with Alt. ESC before anything else: Escape.
        if (rest.size() == 2 && !final)
            return Step::Incomplete;
        if (rest.size() > 2) {
            std::size_t inner = 0;
            const Step alt_step = decode_sequence(rest.substr(1), final, inner, true, matched, out);
            if (matched) {
                used = 1 + inner;
                return alt_step;
            }
        }
        push(out, decode_char(0x1B, false));
        used = 1;
        return Step::Done;
    }
    std::size_t inner = 0;
    if (decode_character(rest.substr(1), final, inner, true, out) == Step::Incomplete)
        return Step::Incomplete;
    used = 1 + inner;
    return Step::Done;
}

TerminalInputDecoder::Step TerminalInputDecoder::decode_sequence(std::string_view rest, bool final,
                                                                 std::size_t& used, bool alt,
                                                                 bool& matched, DecodedInput& out) {
    matched = true;
    // The longest of the description's strings wins, so that one that begins another never
    // hides it; a string cut short waits for the rest.
    const KeyStrings::Match match = keys_.find(rest);
    if (match.length > 0) {
        push_key(out, match.key, alt);
        used = match.length;
        return Step::Done;
    }
    if (match.longer && !final)
        return Step::Incomplete;
    if (rest[1] == '[' || rest[1] == 'O')
        return decode_csi_or_ss3(rest, final, used, alt, out);
    matched = false;
    return Step::Done;
}

struct TerminalInputDecoder::Sequence {
    char introducer = 0;       // '[' for CSI, 'O' for SS3
    char marker = 0;           // a private marker (< = > ?), or 0
    std::string_view between;  // the intermediate bytes
    char last = 0;             // the final byte
    std::vector<int> params;   // never empty: a sequence without any has one 0
};

namespace {

// How far a CSI or SS3 sequence's bytes go: parameter bytes, then intermediate bytes, then
// the final byte.
enum class Scan : std::uint8_t {
    Complete,  // its final byte is at `end`
    Broken,    // a byte no sequence holds (a control, a second ESC) is at `end`
    Overlong,  // it runs past the longest a sequence may be, at `end`
    Open,      // the bytes end (at `end`) before it does
};
Scan scan_sequence(std::string_view rest, std::size_t& end, std::size_t& intermediates) {
    intermediates = 0;
    std::size_t i = 2;
    for (; i < rest.size() && i < kMaxSequence; ++i) {
        const auto c = static_cast<unsigned char>(rest[i]);
        end = i;
        if (c >= 0x40 && c <= 0x7E)
            return Scan::Complete;
        if (c >= 0x30 && c <= 0x3F && intermediates == 0)
            continue;
        if (c >= 0x20 && c <= 0x2F) {
            ++intermediates;
            continue;
        }
        return Scan::Broken;
    }
    end = i;
    return i >= kMaxSequence ? Scan::Overlong : Scan::Open;
}

}  // namespace

TerminalInputDecoder::Step TerminalInputDecoder::decode_csi_or_ss3(std::string_view rest,
                                                                   bool final, std::size_t& used,
                                                                   bool alt, DecodedInput& out) {
    // An X10 mouse report: ESC [ M and three bytes, each 32 more than its value.
    if (rest[1] == '[' && rest.size() > 2 && rest[2] == 'M')
        return decode_x10_mouse(rest, final, used, out);
    std::size_t end = 0;
    std::size_t intermediates = 0;
    switch (scan_sequence(rest, end, intermediates)) {
        case Scan::Complete:
            break;
        case Scan::Broken:
            // What came before the byte is dropped, and the byte read afresh.
            used = end;
            return Step::Done;
        case Scan::Overlong:
            // Dropped, and the rest of it after it, however long.
            used = end;
            in_overlong_ = true;
            return Step::Done;
        case Scan::Open:
            if (!final)
                return Step::Incomplete;
            // ESC [ or ESC O and nothing after it, once the escape delay is over: Alt with
            // that character. Anything longer cut short is dropped.
            if (end == 2)
                push(out, decode_char(static_cast<unsigned char>(rest[1]), true));
            used = end;
            return Step::Done;
    }
    used = end + 1;
    Sequence sequence;
    sequence.introducer = rest[1];
    sequence.last = rest[end];
    sequence.between = rest.substr(end - intermediates, intermediates);
    std::string_view body = rest.substr(2, end - 2 - intermediates);
    if (!body.empty() && std::string_view("<=>?").find(body[0]) != std::string_view::npos) {
        sequence.marker = body[0];
        body.remove_prefix(1);
    }
    if (!parse_parameters(body, sequence.params))
        return Step::Done;
    // The forms of sequence that mean something; any other is dropped.
    struct Form {
        char introducer;
        char marker;
        std::string_view between;
        std::string_view finals;  // the final bytes it may end with
        void (TerminalInputDecoder::*read)(const Sequence&, bool, DecodedInput&);
    };
    static constexpr Form kForms[] = {
        {'O', 0, "", "ABCDHFPQRSM", &TerminalInputDecoder::ss3_key},
        {'O', 0, "", "Xjklmnopqrstuvwxy", &TerminalInputDecoder::ss3_keypad},
        {'[', 0, "", "ABCDHFPQRSZ", &TerminalInputDecoder::csi_key},
        {'[', 0, "", "~", &TerminalInputDecoder::csi_tilde},
        {'[', '<', "", "Mm", &TerminalInputDecoder::sgr_mouse},
        {'[', 0, "", "IO", &TerminalInputDecoder::focus_report},
        {'[', '?', "$", "y", &TerminalInputDecoder::mode_reply},
        {'[', '?', "", "c", &TerminalInputDecoder::device_attributes},
    };
    for (const Form& form : kForms) {
        if (form.introducer == sequence.introducer && form.marker == sequence.marker &&
            form.between == sequence.between &&
            form.finals.find(sequence.last) != std::string_view::npos) {
            (this->*form.read)(sequence, alt, out);
            break;
        }
    }
    return Step::Done;
}

TerminalInputDecoder::Step TerminalInputDecoder::decode_x10_mouse(std::string_view rest, bool final,
                                                                  std::size_t& used,
                                                                  DecodedInput& out) {
    if (rest.size() < 6) {
        if (!final)
            return Step::Incomplete;
        used = rest.size();
        return Step::Done;
    }
    const int code = static_cast<unsigned char>(rest[3]) - 32;
    const int column = static_cast<unsigned char>(rest[4]) - 32;
    const int row = static_cast<unsigned char>(rest[5]) - 32;
    used = 6;
    if ((code & 3) == 3 && !(code & (32 | 64))) {
        // A release names no button: it lets go of the one pressed.
        mouse_report(std::max(x10_button_ - 1, 0), column, row, true, out);
        x10_button_ = 0;
    } else {
        if (!(code & (32 | 64)))
            x10_button_ = (code & 3) + 1;
        mouse_report(code, column, row, false, out);
    }
    return Step::Done;
}

// SS3 and a final byte: the cursor keys, Home, End and F1-F4 as the keypad sends them in
// application mode, and its Enter; the last parameter, if any, is xterm's modifiers.
void TerminalInputDecoder::ss3_key(const Sequence& sequence, bool alt, DecodedInput& out) {
    KeyEvent k = sequence.last == 'M' ? key(vk::enter, 0, '\r') : *final_key(sequence.last);
    k.mods |= xterm_mods(sequence.params.back());
    push_key(out, k, alt);
}

// The keypad's characters in application mode.
void TerminalInputDecoder::ss3_keypad(const Sequence& sequence, bool alt, DecodedInput& out) {
    static constexpr std::string_view kKeypad = "*+,-./0123456789";
    push(out, decode_char(sequence.last == 'X' ? U'=' : kKeypad[sequence.last - 'j'], alt));
}

// CSI and a final byte: the same keys, and Shift+Tab; xterm's modifiers second.
void TerminalInputDecoder::csi_key(const Sequence& sequence, bool alt, DecodedInput& out) {
    KeyEvent k = *final_key(sequence.last);
    if (sequence.params.size() > 1)
        k.mods |= xterm_mods(sequence.params[1]);
    push_key(out, k, alt);
}

// CSI n ~: the editing and function keys, and the start of a bracketed paste.
void TerminalInputDecoder::csi_tilde(const Sequence& sequence, bool alt, DecodedInput& out) {
    const std::vector<int>& params = sequence.params;
    if (params[0] == 200) {
        in_paste_ = true;
        paste_tail_.clear();
        return;
    }
    if (auto k = tilde_key(params[0])) {
        k->mods |= xterm_mods(params.size() > 1 ? params[1] : 1);
        push_key(out, *k, alt);
    }
}

// CSI < code ; column ; row M (press) or m (release).
void TerminalInputDecoder::sgr_mouse(const Sequence& sequence, bool /*alt*/, DecodedInput& out) {
    const std::vector<int>& params = sequence.params;
    if (params.size() == 3)
        mouse_report(params[0], params[1], params[2], sequence.last == 'm', out);
}

// CSI I (focus in) or CSI O (focus out): the terminal's window gained or lost the keyboard
// focus. Its state is the display's to give. An ESC before it was the Escape key: no report
// comes with Alt.
void TerminalInputDecoder::focus_report(const Sequence& sequence, bool alt, DecodedInput& out) {
    if (sequence.params.size() != 1 || sequence.params[0] != 0)
        return;
    if (alt)
        push(out, decode_char(0x1B, false));
    WindowStateEvent report;
    report.active = sequence.last == 'I';
    out.events.emplace_back(report);
}

// DECRQM's reply for a mode: 1 set, 2 reset (the terminal has it), 0 or 4 not known.
void TerminalInputDecoder::mode_reply(const Sequence& sequence, bool /*alt*/,
                                      DecodedInput& /*out*/) {
    const std::vector<int>& params = sequence.params;
    if (params.size() == 2 && params[0] == 69)
        margins_ = params[1] == 1 || params[1] == 2;
}

// The device attributes, asked for after the mode: a terminal that answers them but did not
// answer for the mode has no margins.
void TerminalInputDecoder::device_attributes(const Sequence& /*sequence*/, bool /*alt*/,
                                             DecodedInput& /*out*/) {
    if (!margins_)
        margins_ = false;
}

TerminalInputDecoder::Step TerminalInputDecoder::decode_character(std::string_view rest, bool final,
                                                                  std::size_t& used, bool alt,
                                                                  DecodedInput& out) {
    const auto lead = static_cast<unsigned char>(rest[0]);
    used = 1;
    if (lead < 0x80) {
        if (lead == 0x1A && !alt)
            out.suspend = true;
        else
            push(out, decode_char(lead, alt));
        return Step::Done;
    }
    if (!utf8_) {
        // 8-bit meta: Alt sets the byte's top bit.
        push(out, decode_char(lead & 0x7F, true));
        return Step::Done;
    }
    const std::size_t length = utf8_length(lead);
    if (length == 0)
        return Step::Done;  // not a character's first byte: dropped
    char32_t c = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        if (i == rest.size()) {
            if (!final)
                return Step::Incomplete;
            used = i;  // a character cut short: dropped
            return Step::Done;
        }
        const auto byte = static_cast<unsigned char>(rest[i]);
        if (!utf8_continues(lead, i, byte))
            return Step::Done;  // the lead alone is dropped; what follows is read afresh
        c = c << 6 | (byte & 0x3F);
    }
    used = length;
    // xterm's 8-bit meta in a UTF-8 locale: Alt+H sends U+00E8, 'h' with the top bit set.
    if (c < 0x100)
        push(out, decode_char(c - 0x80, true));
    else
        push(out, decode_char(c, alt));
    return Step::Done;
}

void TerminalInputDecoder::mouse_report(int code, int column, int row, bool release,
                                        DecodedInput& out) {
    MouseEvent event;
    if (code & 4)
        event.mods |= mod::shift;
    if (code & 8)
        event.mods |= mod::alt;
    if (code & 16)
        event.mods |= mod::ctrl;
    const int low = code & 3;
    if (code & 128)
        return;  // buttons 8 to 11
    if (code & 64) {
        if (release || low > 1)
            return;  // horizontal wheels, and SGR's releases of a wheel
        event.kind = low == 0 ? MouseEvent::Kind::WheelUp : MouseEvent::Kind::WheelDown;
        event.button = 0;
    } else if (code & 32) {
        event.kind = MouseEvent::Kind::Move;
        event.button = low == 3 ? 0 : low + 1;
    } else {
        if (low == 3)
            return;
        event.kind = release ? MouseEvent::Kind::Release : MouseEvent::Kind::Press;
        event.button = low + 1;
    }
    // The centre of the cell (reports count from 1), so that a pixel test anywhere in USER
    // lands in that cell.
    const int x = std::clamp(column, 1, kMaxColumns) - 1;
    const int y = std::clamp(row, 1, kMaxRows) - 1;
    event.x = x * cell_width_ + cell_width_ / 2;
    event.y = y * cell_height_ + cell_height_ / 2;
    out.events.emplace_back(event);
}

}  // namespace kelx::display
