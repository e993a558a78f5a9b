// capability.h: a terminal's parameterised capabilities (moves, colours, counts) as the
// output writer formats them, each sized before it is written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "display/cell_screen.h"
#include "display/terminal/description.h"

namespace kelx::display {

inline std::size_t digits(int n) {
    return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : n < 10000 ? 4 : 5;
}
inline void append_number(std::string& out, int n) {
    char text[8];
    const std::size_t count = digits(n);
    for (std::size_t i = count; i > 0; --i, n /= 10)
        text[i - 1] = static_cast<char>('0' + n % 10);
    out.append(text, count);
}

// A capability with one number (a cursor move by n, a colour, a count). The usual form, text
// around one decimal parameter ("\E[%p1%dC", "\E[%i%p1%dG"), is sized from the number's digits
// and written without tparm; any other form is formatted once per number and kept.
class NumberCapability {
  public:
    explicit NumberCapability(const std::string& format) : format_(format) {
        static constexpr std::string_view kParameter = "%p1%d";
        const std::size_t at = format.find(kParameter);
        if (at == std::string::npos)
            return;
        std::string_view before(format.data(), at);
        if (before.ends_with("%i")) {
            before.remove_suffix(2);
            add_ = 1;
        }
        const std::string_view after = std::string_view(format).substr(at + kParameter.size());
        if (before.find('%') != std::string_view::npos || after.find('%') != std::string_view::npos)
            return;
        simple_ = true;
        prefix_ = before;
        suffix_ = after;
    }
    bool present() const { return !format_.empty(); }

    std::size_t size(int n) {
        if (simple_ && n >= 0)
            return prefix_.size() + digits(n + add_) + suffix_.size();
        return formatted(n).size();
    }
    void append(int n, std::string& out) {
        if (simple_ && n >= 0) {
            out += prefix_;
            append_number(out, n + add_);
            out += suffix_;
        } else {
            out += formatted(n);
        }
    }
    // The text for `n`, valid until the next call.
    std::string_view text(int n) {
        if (simple_ && n >= 0) {
            scratch_.clear();
            append(n, scratch_);
            return scratch_;
        }
        return formatted(n);
    }

  private:
    const std::string& formatted(int n) {
        if (n < 0 || n > kMaxColumns + kMaxRows)
            return scratch_ = format_capability(format_, n);
        const auto i = static_cast<std::size_t>(n);
        if (i >= cache_.size())
            cache_.resize(i + 1);
        if (cache_[i].empty())
            cache_[i] = format_capability(format_, n);
        return cache_[i];
    }

    std::string format_;
    bool simple_ = false;
    int add_ = 0;  // %i: the number is counted from 1
    std::string prefix_, suffix_;
    std::vector<std::string> cache_;
    std::string scratch_;
};

// The absolute move. Most terminals take ANSI's form, ESC [ row ; column H counted from 1:
// its length is known from the digits and it is formatted only when chosen; another form
// goes through tparm, once per cell.
class CursorAddress {
  public:
    explicit CursorAddress(const std::string& format)
        : format_(format), ansi_(format == "\x1b[%i%p1%d;%p2%dH") {}

    std::size_t size(int row, int column) {
        if (ansi_)
            return 4 + digits(row + 1) + digits(column + 1);
        return formatted(row, column).size();
    }

    void append(int row, int column, std::string& out) {
        if (!ansi_) {
            out += formatted(row, column);
            return;
        }
        out += "\x1b[";
        append_number(out, row + 1);
        out += ';';
        append_number(out, column + 1);
        out += 'H';
    }
    void forget() { cache_.clear(); }

  private:
    const std::string& formatted(int row, int column) {
        std::string& s = cache_[row * (kMaxColumns + 1) + column];
        if (s.empty())
            s = format_capability(format_, row, column);
        return s;
    }

    std::string format_;
    bool ansi_;
    std::unordered_map<int, std::string> cache_;
};

}  // namespace kelx::display
