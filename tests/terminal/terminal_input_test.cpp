// Terminal input decoding from raw bytes: keys with modifiers as the terminals send them, the
// Escape/Alt split, 8-bit meta, mouse reports in bursts and split across reads, bracketed
// paste and garbage dropped, focus reports, and the replies to the margin query.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/cell_screen.h"
#include "display/terminal/input.h"
#include "win16.h"

namespace kelx::display {
namespace {

KeyEvent key(WPARAM vk, std::uint8_t mods = 0, char32_t c = 0) {
    return KeyEvent{static_cast<std::uint8_t>(vk), mods, c};
}
MouseEvent m(MouseEvent::Kind kind, int button, int x, int y, std::uint8_t mods = 0) {
    return MouseEvent{kind, button, x, y, mods};
}
using K = MouseEvent::Kind;
using Events = std::vector<Event>;

// The key strings of two descriptions as terminfo gives them (keypad transmit mode on).
std::vector<std::pair<std::string, KeyEvent>> xterm_keys() {
    return {{"\033OA", key(VK_UP)},
            {"\033OB", key(VK_DOWN)},
            {"\033OH", key(VK_HOME)},
            {"\033OF", key(VK_END)},
            {"\033[5~", key(VK_PRIOR)},
            {"\033OP", key(VK_F1)},
            {"\033[1;2P", key(VK_F1, mod::shift)}};
}
std::vector<std::pair<std::string, KeyEvent>> linux_keys() {
    return {{"\033[[A", key(VK_F1)}, {"\033[[E", key(VK_F1 + 4)}, {"\033[1~", key(VK_HOME)}};
}

// Everything `bytes` decodes to, fed in one piece, then the escape delay run out.
Events decode(std::string_view bytes, bool utf8 = true,
              std::vector<std::pair<std::string, KeyEvent>> keys = xterm_keys()) {
    TerminalInputDecoder decoder(8, 16, std::move(keys), utf8);
    DecodedInput out;
    decoder.feed(bytes, out);
    decoder.flush(out);
    return out.events;
}

// `bytes` cut into three reads at every two places decodes to `want` each time, with nothing
// left held.
void expect_in_any_three_reads(std::string_view bytes, const Events& want) {
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut)
        for (std::size_t second = cut; second <= bytes.size(); ++second) {
            TerminalInputDecoder decoder(8, 16, xterm_keys(), true);
            DecodedInput out;
            decoder.feed(bytes.substr(0, cut), out);
            decoder.feed(bytes.substr(cut, second - cut), out);
            decoder.feed(bytes.substr(second), out);
            ASSERT_EQ(out.events, want) << "cut at " << cut << " and " << second;
            ASSERT_FALSE(decoder.waiting()) << "cut at " << cut << " and " << second;
        }
}

TEST(TerminalKeys, SequencesWithModifiers) {
    struct Case {
        const char* bytes;
        KeyEvent want;
    };
    const Case cases[] = {
        // The description's strings, and xterm's forms in either cursor-key mode.
        {"\033OA", key(VK_UP)},
        {"\033[A", key(VK_UP)},
        {"\033[B", key(VK_DOWN)},
        {"\033[C", key(VK_RIGHT)},
        {"\033OD", key(VK_LEFT)},
        {"\033[1;5A", key(VK_UP, mod::ctrl)},
        {"\033[1;2B", key(VK_DOWN, mod::shift)},
        {"\033[1;3D", key(VK_LEFT, mod::alt)},
        {"\033[1;6C", key(VK_RIGHT, mod::ctrl | mod::shift)},
        {"\033[1;9A", key(VK_UP, mod::alt)},  // Meta
        {"\033OH", key(VK_HOME)},
        {"\033[H", key(VK_HOME)},
        {"\033[F", key(VK_END)},
        {"\033[1;5H", key(VK_HOME, mod::ctrl)},
        {"\033[1~", key(VK_HOME)},
        {"\033[4~", key(VK_END)},
        {"\033[7~", key(VK_HOME)},
        {"\033[8~", key(VK_END)},
        {"\033[2~", key(VK_INSERT)},
        {"\033[3;2~", key(VK_DELETE, mod::shift)},
        {"\033[5~", key(VK_PRIOR)},
        {"\033[6~", key(VK_NEXT)},
        {"\033[5;3~", key(VK_PRIOR, mod::alt)},
        {"\033[6;5~", key(VK_NEXT, mod::ctrl)},
        {"\033[Z", key(VK_TAB, mod::shift, '\t')},
        {"\033OM", key(VK_RETURN, 0, '\r')},
        {"\033Oq", key('1', 0, '1')},  // the keypad in application mode
        // Function keys: SS3 F1-F4, their CSI forms with modifiers, the VT220 numbers.
        {"\033OP", key(VK_F1)},
        {"\033OS", key(VK_F1 + 3)},
        {"\033O5R", key(VK_F1 + 2, mod::ctrl)},
        {"\033[1;2P", key(VK_F1, mod::shift)},
        {"\033[1;3S", key(VK_F1 + 3, mod::alt)},  // Alt+F4
        {"\033[15~", key(VK_F1 + 4)},
        {"\033[17~", key(VK_F1 + 5)},
        {"\033[21~", key(VK_F1 + 9)},
        {"\033[23~", key(VK_F1 + 10)},
        {"\033[24;5~", key(VK_F1 + 11, mod::ctrl)},
        // An ESC before a key's sequence: that key with Alt.
        {"\033\033[B", key(VK_DOWN, mod::alt)},
        {"\033\033OP", key(VK_F1, mod::alt)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.bytes), Events{c.want}) << testing::PrintToString(std::string(c.bytes));
}

TEST(TerminalKeys, TheDescriptionsStringsComeFirst) {
    // The Linux console's F1 is ESC [ [ A, which xterm's grammar alone would cut after the
    // second '['.
    EXPECT_EQ(decode("\033[[A", true, linux_keys()), Events{key(VK_F1)});
    EXPECT_EQ(decode("\033[[E\033[1~", true, linux_keys()), (Events{key(VK_F1 + 4), key(VK_HOME)}));
    // Split after its prefix, it is held for the rest.
    TerminalInputDecoder decoder(8, 16, linux_keys(), true);
    DecodedInput out;
    decoder.feed("\033[[", out);
    EXPECT_TRUE(out.events.empty());
    EXPECT_TRUE(decoder.waiting());
    decoder.feed("A", out);
    EXPECT_EQ(out.events, Events{key(VK_F1)});
    EXPECT_FALSE(decoder.waiting());
}

TEST(TerminalKeys, KeyStringsFindTheLongestStringTheBytesStartWith) {
    // Strings that begin one another, in either order; a repeated string keeps its first key;
    // an empty string stands for no key.
    const KeyStrings strings({{"\033[1", key(VK_HOME)},
                              {"\033[1;5A", key(VK_UP, mod::ctrl)},
                              {"\033[1;5", key(VK_END)},
                              {"\033OA", key(VK_UP)},
                              {"\033OA", key(VK_DOWN)},
                              {"", key(VK_F1)}});
    struct Case {
        std::string_view bytes;
        std::size_t length;
        KeyEvent key;
        bool longer;
    };
    const Case cases[] = {
        {"\033[1;5Ax", 6, key(VK_UP, mod::ctrl), false},
        {"\033[1;5B", 5, key(VK_END), false},
        {"\033[1;", 3, key(VK_HOME), true},
        {"\033[1", 3, key(VK_HOME), true},
        {"\033[", 0, {}, true},
        {"\033OA", 3, key(VK_UP), false},
        {"\033OB", 0, {}, false},
        {"x", 0, {}, false},
    };
    for (const Case& c : cases) {
        const KeyStrings::Match match = strings.find(c.bytes);
        EXPECT_EQ(match.length, c.length) << c.bytes.substr(1);
        if (c.length > 0) {
            EXPECT_EQ(match.key, c.key) << c.bytes.substr(1);
        }
        EXPECT_EQ(match.longer, c.longer) << c.bytes.substr(1);
    }
}

TEST(TerminalKeys, CharactersBecomeKeysWithTheirCharacter) {
    struct Case {
        const char* bytes;
        Events want;
    };
    const Case cases[] = {
        {"h", {key('H', 0, U'h')}},
        {"H", {key('H', mod::shift, U'H')}},
        {"7&", {key('7', 0, U'7'), key('7', mod::shift, U'&')}},
        {" \t\r", {key(VK_SPACE, 0, U' '), key(VK_TAB, 0, U'\t'), key(VK_RETURN, 0, U'\r')}},
        {"\x7f\x01", {key(VK_BACK, 0, 0x08), key('A', mod::ctrl, 0x01)}},
        {"-?", {key(0xBD, 0, U'-'), key(0xBF, mod::shift, U'?')}},
        {"\xe2\x99\xaa", {key(0, 0, U'\u266A')}},  // UTF-8, no key of ours
        {"\x03", {CloseEvent{}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.bytes), c.want) << testing::PrintToString(std::string(c.bytes));
}

TEST(TerminalKeys, AltAsEscPrefixOrEightBitMeta) {
    struct Case {
        const char* bytes;
        bool utf8;
        Events want;
    };
    const Case cases[] = {
        {"\033h", true, {key('H', mod::alt, U'h')}},
        {"\033 ", true, {key(VK_SPACE, mod::alt, U' ')}},
        // xterm's 8-bit meta: Alt+H is 'h' with the top bit, U+00E8, sent as UTF-8 in a
        // UTF-8 locale and as the byte alone in another.
        {"\xc3\xa8", true, {key('H', mod::alt, U'h')}},
        {"\xe8", false, {key('H', mod::alt, U'h')}},
        {"\xc2\xa0", true, {key(VK_SPACE, mod::alt, U' ')}},
        {"\xa0", false, {key(VK_SPACE, mod::alt, U' ')}},
        {"\xc2\x83", true, {CloseEvent{}}},  // Alt+Ctrl+C still asks to close
        // ESC ESC with nothing after it is Escape twice, not Alt+Escape.
        {"\033\033", true, {key(VK_ESCAPE, 0, 0x1B), key(VK_ESCAPE, 0, 0x1B)}},
        {"\033\033h", true, {key(VK_ESCAPE, 0, 0x1B), key('H', mod::alt, U'h')}},
        // ESC [ and ESC O alone, once the delay is over, are Alt with the character.
        {"\033[", true, {key(0xDB, mod::alt, U'[')}},
        {"\033O", true, {key('O', mod::alt | mod::shift, U'O')}},
        {"\033\x03", true, {CloseEvent{}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.bytes, c.utf8), c.want)
            << testing::PrintToString(std::string(c.bytes)) << " utf8 " << c.utf8;
}

TEST(TerminalKeys, LoneEscapeWaitsForTheDelay) {
    TerminalInputDecoder decoder(8, 16, xterm_keys(), true);
    DecodedInput out;
    decoder.feed("x\033", out);
    EXPECT_EQ(out.events, Events{key('X', 0, U'x')});
    EXPECT_TRUE(decoder.waiting());
    decoder.flush(out);
    EXPECT_EQ(out.events, (Events{key('X', 0, U'x'), key(VK_ESCAPE, 0, 0x1B)}));
    EXPECT_FALSE(decoder.waiting());
    // The rest coming before the delay is over makes it a sequence.
    out = {};
    decoder.feed("\033", out);
    decoder.feed("[1;5", out);
    EXPECT_TRUE(out.events.empty());
    decoder.feed("A", out);
    EXPECT_EQ(out.events, Events{key(VK_UP, mod::ctrl)});
}

TEST(TerminalKeys, CtrlZAsksForAStop) {
    TerminalInputDecoder decoder(8, 16, {}, true);
    DecodedInput out;
    decoder.feed("a\x1a", out);
    EXPECT_TRUE(out.suspend);
    EXPECT_EQ(out.events, Events{key('A', 0, U'a')});
    out = {};
    decoder.feed("\033\x1a", out);  // Alt+Ctrl+Z is a key
    EXPECT_FALSE(out.suspend);
    EXPECT_EQ(out.events, Events{key('Z', mod::ctrl | mod::alt, 0x1A)});
}

TEST(TerminalMouse, SgrReportsAtCellCentres) {
    struct Case {
        const char* bytes;
        Events want;
    };
    const Case cases[] = {
        // A drag: press, motion with the button held, release; motion with none held.
        {"\033[<0;10;5M\033[<32;11;7M\033[<0;11;7m\033[<35;12;7M",
         {m(K::Press, 1, 76, 72), m(K::Move, 1, 84, 104), m(K::Release, 1, 84, 104),
          m(K::Move, 0, 92, 104)}},
        {"\033[<64;1;1M\033[<65;1;1M", {m(K::WheelUp, 0, 4, 8), m(K::WheelDown, 0, 4, 8)}},
        // The right button with Ctrl, past column 223; Shift and Alt on the middle button.
        {"\033[<18;250;2M", {m(K::Press, 3, 249 * 8 + 4, 24, mod::ctrl)}},
        {"\033[<13;3;3m", {m(K::Release, 2, 20, 40, mod::shift | mod::alt)}},
        // Horizontal wheels and extra buttons are nothing of ours.
        {"\033[<66;1;1M\033[<128;1;1M", {}},
        // Coordinates out of range are brought inside the screen's bounds.
        {"\033[<0;0;99999999M", {m(K::Press, 1, 4, (kMaxRows - 1) * 16 + 8)}},
        // X10 reports, from terminals that ignore the SGR mode.
        {"\033[M *%\033[M#*%", {m(K::Press, 1, 76, 72), m(K::Release, 1, 76, 72)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.bytes), c.want) << testing::PrintToString(std::string(c.bytes));
}

TEST(TerminalMouse, BurstsSplitAtEveryByte) {
    // Four clicks on one cell, then an arrow click and a trough click, all in one burst: every
    // report is decoded, however the bytes are cut into reads.
    std::string burst;
    for (int i = 0; i < 4; ++i)
        burst += "\033[<0;80;24M\033[<0;80;24m";
    burst += "\033[<0;80;3M\033[<0;80;3m\033[<0;80;12M\033[<0;80;12m";
    Events want;
    for (int i = 0; i < 4; ++i) {
        want.push_back(m(K::Press, 1, 636, 376));
        want.push_back(m(K::Release, 1, 636, 376));
    }
    for (int y : {40, 184}) {
        want.push_back(m(K::Press, 1, 636, y));
        want.push_back(m(K::Release, 1, 636, y));
    }
    EXPECT_EQ(decode(burst), want);
    for (std::size_t cut = 1; cut < burst.size(); ++cut) {
        TerminalInputDecoder decoder(8, 16, xterm_keys(), true);
        DecodedInput out;
        decoder.feed(std::string_view(burst).substr(0, cut), out);
        decoder.feed(std::string_view(burst).substr(cut), out);
        EXPECT_EQ(out.events, want) << "cut at " << cut;
        EXPECT_FALSE(decoder.waiting());
    }
}

TEST(TerminalKeys, KeysSplitAtEveryByte) {
    const std::string bytes = "\033[1;5A\033OP\xc3\xa8\033[5;3~\033h\xe2\x99\xaa\033[1;3S";
    const Events want{key(VK_UP, mod::ctrl),    key(VK_F1),
                      key('H', mod::alt, U'h'), key(VK_PRIOR, mod::alt),
                      key('H', mod::alt, U'h'), key(0, 0, U'\u266A'),
                      key(VK_F1 + 3, mod::alt)};
    expect_in_any_three_reads(bytes, want);
}

TEST(TerminalInput, PasteAndGarbageAreDropped) {
    struct Case {
        const char* bytes;
        Events want;
    };
    const Case cases[] = {
        // Bracketed paste, whatever it holds.
        {"a\033[200~q\x03\033[B\033[<0;1;1M\033[201~b", {key('A', 0, U'a'), key('B', 0, U'b')}},
        // Sequences no key sends, a report with a parameter missing, sub-parameters.
        {"\033[99X\033[?1;2Z\033[<0;1Ma", {key('A', 0, U'a')}},
        {"\033[1:5Ab", {key('B', 0, U'b')}},
        // A control inside a sequence ends it; the control counts.
        {"\033[1;\x03", {CloseEvent{}}},
        // Bytes that form no UTF-8 character, and characters cut short.
        {"\xff\xc3(\xed\xa0\x80z", {key('9', mod::shift, U'('), key('Z', 0, U'z')}},
        {"y\xe2\x99", {key('Y', 0, U'y')}},
        // A sequence that never ends is cut at a bound, not held without end.
        {"\033[11111111111111111111111111111111111111111111111111111111111111111111111111~q",
         {key('Q', 0, U'q')}},
        // A stray paste end mark.
        {"\033[201~c", {key('C', 0, U'c')}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.bytes), c.want) << testing::PrintToString(std::string(c.bytes));
}

TEST(TerminalInput, PasteEndMarkSplitAcrossReads) {
    const std::string bytes = "\033[200~pasted \033[201~k";
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        TerminalInputDecoder decoder(8, 16, {}, true);
        DecodedInput out;
        decoder.feed(std::string_view(bytes).substr(0, cut), out);
        decoder.feed(std::string_view(bytes).substr(cut), out);
        EXPECT_EQ(out.events, Events{key('K', 0, U'k')}) << "cut at " << cut;
    }
}

WindowStateEvent focus(bool active) {
    WindowStateEvent event;
    event.active = active;
    return event;
}

TEST(TerminalInput, FocusReports) {
    struct Case {
        const char* bytes;
        Events want;
    };
    const Case cases[] = {
        {"\033[O", {focus(false)}},
        {"\033[I", {focus(true)}},
        // Between keys and mouse reports, each read as without it.
        {"a\033[O\033[<0;10;5M\033[B\033[Ib",
         {key('A', 0, U'a'), focus(false), m(K::Press, 1, 76, 72), key(VK_DOWN), focus(true),
          key('B', 0, U'b')}},
        // An Escape just before a report stays the Escape key.
        {"\033\033[O", {key(VK_ESCAPE, 0, 0x1B), focus(false)}},
        // Alt+I and Alt+O, with Shift or without, are keys as before.
        {"\033i\033o\033I",
         {key('I', mod::alt, U'i'), key('O', mod::alt, U'o'),
          key('I', mod::alt | mod::shift, U'I')}},
        {"\033O", {key('O', mod::alt | mod::shift, U'O')}},
        // With parameters it is no report of the terminal's.
        {"\033[1I\033[2;3Oc", {key('C', 0, U'c')}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.bytes), c.want) << testing::PrintToString(std::string(c.bytes));
}

TEST(TerminalInput, FocusReportsSplitAtEveryByte) {
    const std::string bytes = "x\033[O\033[B\033\033[I\033o\033[<0;10;5M";
    const Events want{key('X', 0, U'x'),       focus(false), key(VK_DOWN),
                      key(VK_ESCAPE, 0, 0x1B), focus(true),  key('O', mod::alt, U'o'),
                      m(K::Press, 1, 76, 72)};
    expect_in_any_three_reads(bytes, want);
}

TEST(TerminalInput, MarginQueryReplies) {
    struct Case {
        const char* bytes;
        std::optional<bool> want;
    };
    const Case cases[] = {
        {"\033[?69;1$y\033[?64;1;2c", true},  // set
        {"\033[?69;2$y\033[?1;2c", true},     // reset: xterm's answer until it is set
        {"\033[?69;0$y\033[?62c", false},     // not recognised
        {"\033[?69;4$y", false},              // permanently reset
        {"\033[?62;22c", false},              // DA1 alone: the query was ignored
        {"\033[?1;2$y", std::nullopt},        // another mode's reply says nothing
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        TerminalInputDecoder decoder(8, 16, {}, true);
        DecodedInput out;
        decoder.feed(c.bytes, out);
        EXPECT_TRUE(out.events.empty()) << testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(decoder.margins(), c.want) << testing::PrintToString(std::string(c.bytes));
    }
    // The replies may come in the middle of keys, split like them.
    TerminalInputDecoder decoder(8, 16, {}, true);
    DecodedInput out;
    decoder.feed("j\033[?69;", out);
    decoder.feed("2$y\033[?6", out);
    decoder.feed("4c\033[B", out);
    EXPECT_EQ(out.events, (Events{key('J', 0, U'j'), key(VK_DOWN)}));
    EXPECT_EQ(decoder.margins(), true);
}

}  // namespace
}  // namespace kelx::display
