// capability.h: a terminal's parameterised capability (a cursor move, a colour, a scroll
// region, a count) compiled once from its terminfo string, then sized and written for any
// numbers without reading the string again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelx::display {

// The decimal digits of n (a minus sign counted as one).
inline std::size_t digits(long long n) {
    if (n < 0)
        return 1 + digits(-n);
    if (n < 10000)
        return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : 4;
    std::size_t count = 5;
    for (n /= 100000; n > 0; n /= 10)
        ++count;
    return count;
}

// Appends n in decimal.
inline void append_number(std::string& out, long long n) {
    if (n < 0) {
        out += '-';
        // The most negative int's magnitude still fits: the numbers come from ints.
        n = -n;
    }
    char text[24];
    std::size_t count = 0;
    do {
        text[sizeof text - ++count] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    out.append(text + sizeof text - count, count);
}

// A capability string of terminfo's parameter language with up to two numbers. Most are
// text around the numbers in decimal ("\E[%i%p1%d;%p2%dH"): those are sized from the
// numbers' digits and written directly. The rest of what today's terminals use (constants,
// arithmetic, comparisons, conditionals) runs as a small program compiled from the string,
// its results for one number below kMemoLimit kept. A string the program cannot take
// (string parameters, variables, %c, printf's flags and widths, a string that names no
// parameter, which the library reads the termcap way) goes to the terminfo library each time.
class Capability {
  public:
    Capability() = default;
    explicit Capability(std::string format);

    // The terminal has it: its string is not empty.
    bool present() const { return !format_.empty(); }
    const std::string& format() const { return format_; }

    std::size_t size(int first, int second = 0) const {
        if (straight_) {
            std::size_t size = fixed_size_;
            for (const Piece& piece : pieces_)
                size += digits(number(piece, first, second));
            return size;
        }
        return formatted(first, second).size();
    }

    void append(std::string& out, int first, int second = 0) const {
        if (!straight_) {
            out += formatted(first, second);
            return;
        }
        for (const Piece& piece : pieces_) {
            out.append(piece.text);
            append_number(out, number(piece, first, second));
        }
        out.append(tail_);
    }

    // The text for (first, second), valid until the next call.
    std::string_view text(int first, int second = 0) const {
        if (!straight_)
            return formatted(first, second);
        scratch_.clear();
        append(scratch_, first, second);
        return scratch_;
    }

    // The largest number whose result is kept (one number only): a column, a row or a colour.
    static constexpr int kMemoLimit = 2048;

  private:
    // Text, then a parameter (0 or 1, or a later one, always 0) in decimal, counted from 1
    // where `add` is 1.
    struct Piece {
        std::string text;
        int parameter = 0;
        int add = 0;
    };
    static long long number(const Piece& piece, int first, int second) {
        return static_cast<long long>(piece.parameter == 0   ? first
                                      : piece.parameter == 1 ? second
                                                             : 0) +
               piece.add;
    }

    // One step of the program.
    struct Op {
        enum Kind : std::uint8_t {
            text,           // the literal text [a, a + b) of the string
            print,          // the top of the stack in decimal
            parameter,      // push parameter a
            constant,       // push `value`
            increment,      // %i: the first two parameters counted from 1 (once)
            binary,         // the two on top replaced by their result under operator a
            unary,          // the top replaced by its result under operator a
            jump_if_false,  // pop; to op `b` where zero
            jump,           // to op `b`
        };
        Kind kind;
        char op = 0;
        std::uint32_t a = 0, b = 0;
        long long value = 0;
    };

    bool compile();
    bool make_straight();
    void run(std::string& out, int first, int second) const;
    const std::string& formatted(int first, int second) const;

    std::string format_;
    bool compiled_ = false;  // the program runs it; otherwise the library formats it
    bool straight_ = false;  // text and numbers alone: pieces_
    std::vector<Op> program_;
    std::vector<Piece> pieces_;
    std::string tail_;                       // the text after the last number
    std::size_t fixed_size_ = 0;             // the pieces' text and the tail's
    mutable std::vector<std::string> memo_;  // by the number, for one number
    mutable std::string scratch_;
};

}  // namespace kelx::display
