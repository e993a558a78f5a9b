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

// The decimal digits of n (a minus sign counted as one). A column, a row or a count is a
// few digits, weighed at once.
inline std::size_t digits(long long n) {
    auto u = static_cast<unsigned long long>(n);  // a negative n is past them all
    if (u < 10)
        return 1;
    if (u < 100)
        return 2;
    if (u < 1000)
        return 3;
    std::size_t count = n < 0 ? 2 : 1;
    for (u = n < 0 ? 0 - u : u; u >= 10; u /= 10)
        ++count;
    return count;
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

    // Inline: the cursor planner weighs several ways to each cell it moves to.
    [[gnu::always_inline]] std::size_t size(int first, int second = 0) const {
        if (form_ > Form::two)
            return formatted(first, second).size();
        std::size_t size = fixed_size_ + digits(static_cast<long long>(first) + add_);
        if (form_ == Form::two)
            size += digits(static_cast<long long>(second) + add_);
        return size;
    }

    // The text and the numbers are put together on the stack and appended at once.
    [[gnu::always_inline]] void append(std::string& out, int first, int second = 0) const {
        if (form_ > Form::two) {
            out += formatted(first, second);
            return;
        }
        char text[kMaxStraightText + 2 * 20];
        char* end = put_text(text, before_);
        end = put_number(end, static_cast<long long>(first) + add_);
        if (form_ == Form::two) {
            end = put_text(end, between_);
            end = put_number(end, static_cast<long long>(second) + add_);
        }
        end = put_text(end, after_);
        out.append(text, static_cast<std::size_t>(end - text));
    }

    // The text for (first, second), valid until the next call.
    std::string_view text(int first, int second = 0) const {
        if (form_ > Form::two)
            return formatted(first, second);
        scratch_.clear();
        append(scratch_, first, second);
        return scratch_;
    }

    // The largest number whose result is kept (one number only): a column, a row or a colour.
    static constexpr int kMemoLimit = 2048;

  private:
    // The most text around the numbers of a straight form.
    static constexpr std::size_t kMaxStraightText = 64;

    // Most texts around the numbers are a byte or two: copied one by one.
    static char* put_text(char* to, const std::string& text) {
        for (const char c : text)
            *to++ = c;
        return to;
    }
    static char* put_number(char* to, long long n) {
        const std::size_t count = digits(n);
        char* const end = to + count;
        if (n < 0) {
            *to = '-';
            n = -n;
        }
        char* at = end;
        do {
            *--at = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        return end;
    }

    // One step of the program.
    struct Op {
        enum Kind : std::uint8_t {
            text,           // the literal text [a, a + b) of the string
            print,          // the top of the stack in decimal
            parameter,      // push parameter a
            constant,       // push `value`
            increment,      // %i: the first two parameters counted from 1 (once)
            binary,         // the two on top replaced by their result under operator `op`
            unary,          // the top replaced by its result under operator `op`
            jump_if_false,  // pop; to op `b` where zero
            jump,           // to op `b`
        };
        Kind kind;
        char op = 0;
        std::uint32_t a = 0, b = 0;
        long long value = 0;
    };

    bool read_straight();
    bool compile();
    void run(std::string& out, int first, int second) const;
    const std::string& formatted(int first, int second) const;

    // How the string is formatted: text around the first number (`one`), or around the
    // first and then the second (`two`), in decimal, each counted from 1 where `add_` is 1;
    // by the program; by the library.
    enum class Form : std::uint8_t { one, two, program, library };

    std::string format_;
    Form form_ = Form::library;
    std::string before_, between_, after_;  // one: before_, after_
    int add_ = 0;
    std::size_t fixed_size_ = 0;  // the text's bytes
    std::vector<Op> program_;
    mutable std::vector<std::string> memo_;  // by the number, for one number
    mutable std::string scratch_;
};

}  // namespace kelx::display
