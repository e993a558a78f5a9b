// terminal_output_fuzz.cpp: the terminal output writer over random cell screens and updates
// (any code point, any colours, underline; moves of rows as scrolls make them) on a few real
// terminal descriptions, fed into a terminal emulator (libvterm). After every update the
// emulator shows exactly the cell screen, and the bytes hold no control character but those
// of the writer's own sequences: a cell's code point never reaches the terminal as a control.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

#include "display/cell_screen.h"
#include "display/terminal/output.h"
#include "terminal/vterm_screen.h"

namespace {

using namespace kelx::display;

// The input, read a byte or a number at a time; zeros once it runs out.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    unsigned byte() { return at_ < size_ ? data_[at_++] : 0; }
    unsigned number(unsigned below) { return (byte() << 8 | byte()) % below; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Whether the emulator gives `c` the one cell that the C library's wcwidth gives it (or
// neither takes it as one cell). Their tables differ on a few code points (format characters
// such as U+070F): those are left out, as the writer can only follow the C library's.
bool widths_agree(char32_t c) {
    static std::unordered_map<char32_t, bool> known;
    if (c < 0x7F)
        return true;
    if (const auto it = known.find(c); it != known.end())
        return it->second;
    bool agree = true;
    if (c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF) && wcwidth(static_cast<wchar_t>(c)) == 1) {
        Emulator probe(4, 1, true);
        std::string bytes;
        const auto u = static_cast<std::uint32_t>(c);
        if (u < 0x800) {
            bytes += static_cast<char>(0xC0 | u >> 6);
        } else if (u < 0x10000) {
            bytes += static_cast<char>(0xE0 | u >> 12);
            bytes += static_cast<char>(0x80 | (u >> 6 & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | u >> 18);
            bytes += static_cast<char>(0x80 | (u >> 12 & 0x3F));
            bytes += static_cast<char>(0x80 | (u >> 6 & 0x3F));
        }
        bytes += static_cast<char>(0x80 | (u & 0x3F));
        probe.feed(bytes + "x");
        agree = probe.cell(0, 0).chars[0] == c && probe.cell(1, 0).chars[0] == U'x';
    }
    known.emplace(c, agree);
    return agree;
}

// A code point of every kind: ASCII and C0 and C1 controls, box drawing and shades, Latin-1,
// wide and combining characters, surrogates, non-characters, past U+10FFFF.
char32_t any_code_point(Reader& in) {
    switch (in.byte() % 8) {
        case 0:
            return static_cast<char32_t>(in.byte() % 0x80);
        case 1:
            return static_cast<char32_t>(0x80 + in.byte() % 0x80);
        case 2:
            return static_cast<char32_t>(0x2500 + in.byte());
        case 3:
            return static_cast<char32_t>(0x300 + in.byte() % 0x70);
        case 4:
            return static_cast<char32_t>(0x4E00 + in.byte());
        case 5:
            return static_cast<char32_t>(0xD800 + in.number(0x800));
        case 6:
            return static_cast<char32_t>(in.byte() << 16 | in.byte() << 8 | in.byte());
        default:
            return static_cast<char32_t>(0x20 + in.byte() % 0x5F);
    }
}

char32_t code_point(Reader& in) {
    const char32_t c = any_code_point(in);
    return widths_agree(c) ? c : U'w';
}

// Whether `bytes` holds only text and escape sequences of the forms the writer sends (CSI
// with parameters, ESC and one character, a character-set designation), and the controls of
// cursor motion and the line-drawing shift; the offset of the first other control, or npos.
std::size_t stray_control(std::string_view bytes, bool utf8) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1B) {
            if (i + 1 >= bytes.size())
                return i;
            const auto next = static_cast<unsigned char>(bytes[i + 1]);
            if (next == '[') {
                std::size_t j = i + 2;
                while (j < bytes.size() && bytes[j] >= 0x20 && bytes[j] <= 0x3F)
                    ++j;
                if (j >= bytes.size() || bytes[j] < 0x40 || bytes[j] > 0x7E)
                    return i;
                i = j;
            } else if (next == '(' || next == ')') {
                if (i + 2 >= bytes.size())
                    return i;
                i += 2;
            } else if (next >= 0x30 && next <= 0x7E && next != '[' && next != ']' && next != 'P' &&
                       next != 'X' && next != '^' && next != '_') {
                ++i;  // ESC 7, ESC 8, ESC =, ESC M ...: no string follows
            } else {
                return i;
            }
        } else if (c < 0x20 || c == 0x7F) {
            if (c != '\r' && c != '\n' && c != '\b' && c != 0x0E && c != 0x0F)
                return i;
        } else if (utf8 && c == 0xC2 && i + 1 < bytes.size() &&
                   static_cast<unsigned char>(bytes[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(bytes[i + 1]) <= 0x9F) {
            return i;  // a C1 control in UTF-8
        } else if (!utf8 && c >= 0x80 && c <= 0x9F) {
            return i;  // a C1 control as a byte
        }
    }
    return std::string_view::npos;
}

struct Terminal {
    const char* term;
    int colors;
    bool utf8;
};
constexpr Terminal kTerminals[] = {
    {"xterm-256color", -1, true}, {"xterm-256color", 16, true}, {"xterm", 8, false},
    {"vt100", -1, true},          {"linux", -1, false},         {"tmux-256color", -1, true},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    (void)locale;
    Reader in(data, size);
    const Terminal& t = kTerminals[in.byte() % std::size(kTerminals)];
    static std::shared_ptr<OutputCapabilities> caps[std::size(kTerminals)];
    const std::size_t index = static_cast<std::size_t>(&t - kTerminals);
    if (!caps[index]) {
        caps[index] = capabilities_of(t.term, t.colors);
        // The writer needs only the strings read: the description itself is freed, so that
        // the six loaded in turn do not leak.
        if (TERMINAL* const loaded = set_curterm(nullptr))
            del_curterm(loaded);
    }
    if (!caps[index])
        return 0;
    const int columns = 20 + static_cast<int>(in.byte() % 61);
    const int rows = 6 + static_cast<int>(in.byte() % 30);
    const bool margins = in.byte() & 1;
    CellScreen screen(columns, rows);
    TerminalOutput writer(caps[index], t.utf8, columns, rows);
    if (margins)
        writer.enable_margins();
    Emulator emulator(columns, rows, t.utf8);
    for (int step = 0; step < 64 && !in.done(); ++step) {
        const unsigned what = in.byte() % 4;
        if (what == 0 || what == 1) {
            // A run of cells in one colour pair.
            const int column = static_cast<int>(in.number(static_cast<unsigned>(columns)));
            const int row = static_cast<int>(in.number(static_cast<unsigned>(rows)));
            const auto fg = static_cast<Color>(in.byte() % kColorCount);
            const auto bg = static_cast<Color>(in.byte() % kColorCount);
            const bool underline = in.byte() & 1;
            const unsigned length = 1 + in.byte() % 24;
            for (unsigned i = 0; i < length && column + static_cast<int>(i) < columns; ++i)
                screen.set(column + static_cast<int>(i), row,
                           Cell(code_point(in), fg, bg, underline));
        } else if (what == 2) {
            // Rows moved up or down as a scroll of a band of the screen moves them.
            const int top = static_cast<int>(in.number(static_cast<unsigned>(rows)));
            const int bottom =
                top + 1 + static_cast<int>(in.number(static_cast<unsigned>(rows - top)));
            const int left = static_cast<int>(in.number(static_cast<unsigned>(columns)));
            const int by = static_cast<int>(in.byte() % 7) - 3;
            const Rect band{left * 8, top * 16, columns * 8, bottom * 16};
            writer.note_move(screen.copy(band, 0, by * 16, band));
        } else {
            std::string out;
            writer.update(screen, out);
            screen.forget_touched();
            if (const std::size_t at = stray_control(out, t.utf8); at != std::string_view::npos) {
                std::fprintf(stderr, "%s: a stray control at byte %zu of %zu\n", t.term, at,
                             out.size());
                std::abort();
            }
            emulator.feed(out);
            const std::string diff = difference(emulator, screen, *caps[index], t.utf8);
            if (!diff.empty()) {
                std::fprintf(stderr, "%s %dx%d%s: %s\nthe update's bytes:\n", t.term, columns, rows,
                             margins ? " margins" : "", diff.c_str());
                for (const char c : out)
                    std::fprintf(stderr, static_cast<unsigned char>(c) < 0x20 ? "<%02x>" : "%c",
                                 static_cast<unsigned char>(c));
                std::fprintf(stderr, "\n");
                std::abort();
            }
        }
    }
    return 0;
}
