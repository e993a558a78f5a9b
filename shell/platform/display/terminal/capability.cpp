// capability.cpp: compiling a capability string of terminfo's parameter language, and running
// it. The library's tiparm analyses the string and allocates on every call (some 1,700
// instructions); the writer sizes several ways to each cell it moves to, and formats about
// sixty strings as it starts.
#include "display/terminal/capability.h"

#include <algorithm>
#include <utility>

#include "display/terminal/description.h"

namespace kelx::display {

namespace {

// The index just past the `%e` or `%;` (only `%;` when `else_too` is false) that ends the
// part of a conditional starting at `i`, nested conditionals skipped; the string's end if
// there is none. The library's own rule, so that both read any string alike.
std::size_t skip_part(std::string_view format, std::size_t i, bool else_too) {
    int level = 0;
    while (i < format.size()) {
        if (format[i] == '%' && ++i < format.size()) {
            const char c = format[i];
            if (c == '?') {
                ++level;
            } else if (c == ';') {
                if (level == 0)
                    return i + 1;
                --level;
            } else if (c == 'e' && else_too && level == 0) {
                return i + 1;
            }
        }
        if (i < format.size())
            ++i;
    }
    return i;
}

}  // namespace

Capability::Capability(std::string format) : format_(std::move(format)) {
    if (format_.empty())
        return;
    if (read_straight())
        return;
    before_.clear();
    between_.clear();
    after_.clear();
    form_ = compile() ? Form::program : Form::library;
    if (form_ == Form::library)
        program_.clear();
}

// Whether the string is text around %p1%d, or around %p1%d and then %p2%d, with %i (taken
// once) before them, and %% for a percent sign; the texts are then set.
bool Capability::read_straight() {
    const std::string_view format = format_;
    std::string* texts[] = {&before_, &between_, &after_};
    int numbers = 0;
    bool incremented = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            *texts[numbers] += format[i];
            continue;
        }
        if (format.substr(i, 2) == "%%") {
            *texts[numbers] += '%';
            ++i;
        } else if (format.substr(i, 2) == "%i" && numbers == 0) {
            incremented = true;
            ++i;
        } else if (numbers < 2 && format.substr(i, 5) == (numbers == 0 ? "%p1%d" : "%p2%d")) {
            ++numbers;
            i += 4;
        } else {
            return false;
        }
    }
    if (numbers == 0 || before_.size() + between_.size() + after_.size() > kMaxStraightText)
        return false;
    if (numbers == 1)
        std::swap(between_, after_);
    form_ = numbers == 1 ? Form::one : Form::two;
    add_ = incremented ? 1 : 0;
    fixed_size_ = before_.size() + between_.size() + after_.size();
    return true;
}

// Reads the string once into program_. Each op remembers where in the string it starts, so
// that a jump to the end of a conditional's part (found by the library's rule) becomes a jump
// to an op; a jump that lands inside an op's text, which only a malformed string can make,
// leaves the string to the library. False where the string holds what the program cannot do.
bool Capability::compile() {
    const std::string_view format = format_;
    if (format.find("%p") == std::string_view::npos)
        return false;
    std::vector<std::size_t> starts;   // of each op, in the string
    std::vector<std::size_t> targets;  // of each jump, in the string, until resolved
    std::vector<std::size_t> tokens;   // where each token starts, ops or not
    const auto add = [&](Op op, std::size_t at) {
        program_.push_back(op);
        starts.push_back(at);
        targets.push_back(0);
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        const std::size_t at = i;
        tokens.push_back(at);
        if (format[i] != '%') {
            const std::size_t end = std::min(format.find('%', i), format.size());
            add(Op{Op::text, 0, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(end - i)},
                at);
            i = end - 1;
            continue;
        }
        if (++i >= format.size())
            return false;
        switch (const char c = format[i]) {
            case '%':
                add(Op{Op::text, 0, static_cast<std::uint32_t>(i), 1}, at);
                break;
            case 'd':
                add(Op{Op::print}, at);
                break;
            case 'p':
                if (++i >= format.size() || format[i] < '1' || format[i] > '9')
                    return false;
                add(Op{Op::parameter, 0, static_cast<std::uint32_t>(format[i] - '1')}, at);
                break;
            case 'i':
                add(Op{Op::increment}, at);
                break;
            case '{': {
                long long number = 0;
                while (++i < format.size() && format[i] >= '0' && format[i] <= '9')
                    number = std::min(number * 10 + (format[i] - '0'), 0x80000000LL);
                if (i >= format.size() || format[i] != '}' || number > 0x7FFFFFFF)
                    return false;
                Op op{Op::constant};
                op.value = number;
                add(op, at);
                break;
            }
            case '\'': {
                if (i + 2 >= format.size() || format[i + 2] != '\'')
                    return false;
                Op op{Op::constant};
                op.value = static_cast<unsigned char>(format[i + 1]);
                add(op, at);
                i += 2;
                break;
            }
            case '+':
            case '-':
            case '*':
            case '/':
            case 'm':
            case '&':
            case '|':
            case '^':
            case '=':
            case '>':
            case '<':
            case 'A':
            case 'O':
                add(Op{Op::binary, c}, at);
                break;
            case '!':
            case '~':
                add(Op{Op::unary, c}, at);
                break;
            case '?':
            case ';':
                break;
            case 't':
                // A false condition goes on after its part's %e or %;.
                add(Op{Op::jump_if_false}, at);
                targets.back() = skip_part(format, i + 1, true);
                break;
            case 'e':
                // The end of a part taken: on after the conditional's %;.
                add(Op{Op::jump}, at);
                targets.back() = skip_part(format, i + 1, false);
                break;
            default:
                return false;
        }
    }
    // The jumps' targets as ops: the first op at or after the place in the string, which
    // must be where a token starts (or the string's end).
    for (std::size_t k = 0; k < program_.size(); ++k) {
        if (program_[k].kind != Op::jump && program_[k].kind != Op::jump_if_false)
            continue;
        const std::size_t to = targets[k];
        if (to < format.size() && !std::binary_search(tokens.begin(), tokens.end(), to))
            return false;
        std::size_t op = 0;
        while (op < starts.size() && starts[op] < to)
            ++op;
        program_[k].b = static_cast<std::uint32_t>(op);
    }
    return true;
}

// The program on (first, second), as the library runs the string: numbers kept to int,
// wrapping as two's complement does, on a stack of 32 that gives 0 when empty.
void Capability::run(std::string& out, int first, int second) const {
    long long params[9] = {first, second, 0, 0, 0, 0, 0, 0, 0};
    bool incremented = false;
    long long stack[32];
    int depth = 0;
    const auto pop = [&]() -> long long { return depth > 0 ? stack[--depth] : 0; };
    const auto push = [&](long long value) {
        if (depth < 32)
            stack[depth++] = static_cast<int>(static_cast<unsigned int>(value));
    };
    for (std::size_t k = 0; k < program_.size();) {
        const Op& op = program_[k++];
        switch (op.kind) {
            case Op::text:
                out.append(format_, op.a, op.b);
                break;
            case Op::print: {
                char text[24];
                out.append(text, static_cast<std::size_t>(put_number(text, pop()) - text));
                break;
            }
            case Op::parameter:
                push(params[op.a]);
                break;
            case Op::constant:
                push(op.value);
                break;
            case Op::increment:
                // Once only, as the library does, however many times the string asks.
                if (!incremented) {
                    ++params[0];
                    ++params[1];
                    incremented = true;
                }
                break;
            case Op::binary: {
                const long long y = pop();
                const long long x = pop();
                switch (op.op) {
                    case '+':
                        push(x + y);
                        break;
                    case '-':
                        push(x - y);
                        break;
                    case '*':
                        push(x * y);
                        break;
                    case '/':
                        push(y != 0 ? x / y : 0);
                        break;
                    case 'm':
                        push(y != 0 ? x % y : 0);
                        break;
                    case '&':
                        push(x & y);
                        break;
                    case '|':
                        push(x | y);
                        break;
                    case '^':
                        push(x ^ y);
                        break;
                    case '=':
                        push(x == y);
                        break;
                    case '>':
                        push(x > y);
                        break;
                    case '<':
                        push(x < y);
                        break;
                    case 'A':
                        push(x && y);
                        break;
                    default:
                        push(x || y);
                        break;
                }
                break;
            }
            case Op::unary:
                push(op.op == '!' ? !pop() : ~pop());
                break;
            case Op::jump_if_false:
                if (pop() == 0)
                    k = op.b;
                break;
            case Op::jump:
                k = op.b;
                break;
        }
    }
}

const std::string& Capability::formatted(int first, int second) const {
    if (!present()) {
        scratch_.clear();
        return scratch_;
    }
    const bool kept = second == 0 && first >= 0 && first < kMemoLimit;
    if (kept && static_cast<std::size_t>(first) < memo_.size() &&
        !memo_[static_cast<std::size_t>(first)].empty())
        return memo_[static_cast<std::size_t>(first)];
    std::string text;
    if (form_ == Form::program)
        run(text, first, second);
    else
        text = library_format(format_, first, second);
    if (!kept)
        return scratch_ = std::move(text);
    if (static_cast<std::size_t>(first) >= memo_.size())
        memo_.resize(static_cast<std::size_t>(first) + 1);
    return memo_[static_cast<std::size_t>(first)] = std::move(text);
}

}  // namespace kelx::display
