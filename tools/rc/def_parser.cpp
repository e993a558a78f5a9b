// def_parser.cpp: reads a module definition (NAME, DESCRIPTION, EXETYPE, HEAPSIZE, STACKSIZE,
// CODE, DATA, EXPORTS, PROTMODE, REALMODE) into the module's record.
#include <cctype>
#include <cstdint>
#include <set>

#include "number.h"
#include "rc_parser.h"

namespace kelx::rc {
namespace {

using platform::ModuleDefinition;
using platform::ModuleExport;

// Turns the text of a module definition into a ParsedDefinition in one pass, or throws ParseError
// at the first fault. Parser pulls tokens from Lexer and holds one token of look-ahead in
// current_. Its statement loop picks a branch by keyword, and that branch consumes the statement's
// operands and stores them in result_. Line breaks do not end a statement; its operands stop at
// the first token that cannot continue it, often the next keyword. Tokens carry their line, so
// that errors can point at the place.
enum class Kind { Name, Number, String, Punct, End };

// For a String, text is what stood between the quotes. An End token has no text, which is why
// describe() words it separately.
struct Token {
    Kind kind = Kind::End;
    std::string text;
    int line = 0;
};

// Matched in upper case exactly. The set also marks where lists of words end, so it holds
// statements that parse() refuses: without IMPORTS here, the word after an export list would be
// read as one more export.
const std::set<std::string, std::less<>> kStatements = {
    "NAME",      "LIBRARY", "DESCRIPTION", "EXETYPE", "PROTMODE", "REALMODE", "HEAPSIZE",
    "STACKSIZE", "CODE",    "DATA",        "EXPORTS", "IMPORTS",  "STUB",     "SEGMENTS",
};

// The tables refer to each exported procedure by its name in the program's source.
bool is_identifier(std::string_view name) {
    // Rejects '.', '$' and '?', which the lexer does let into words.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    }
    return true;
}

std::string describe(const Token& token) {
    if (token.kind == Kind::End)
        return "the end of the file";
    return "'" + token.text + "'";
}

// Module definitions comment with ';' to the end of the line and quote with ' or ".
class Lexer {
  public:
    // Both the text and the file name are borrowed, so they must outlive the lexer.
    Lexer(std::string_view text, const std::string& file) : text_(text), file_(file) {}

    // Skips blanks and comments, then reads one token. Once the text is used up, each further call
    // returns End again.
    Token next() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (c == ';') {
                // Stops on the newline without taking it, so that the next pass of the loop counts
                // the line.
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
            } else {
                break;
            }
        }
        Token token;
        token.line = line_;
        if (pos_ >= text_.size()) {
            // The end is reported on the last line that holds anything.
            token.line = last_line_;
            return token;
        }
        // Set only where a token starts, so trailing blank or comment lines do not move the line
        // reported for the end.
        last_line_ = line_;
        char c = text_[pos_];
        if (c == '\'' || c == '"') {
            token.kind = Kind::String;
            ++pos_;
            while (true) {
                if (pos_ >= text_.size() || text_[pos_] == '\n')
                    throw ParseError(file_, token.line, "unterminated string");
                // Only the quote that opened the string closes it, so "it's" in double quotes
                // keeps its apostrophe. There is no escape character.
                if (text_[pos_] == c) {
                    ++pos_;
                    return token;
                }
                token.text += text_[pos_++];
            }
        }
        if (c == '@' || c == '=') {
            ++pos_;
            token.kind = Kind::Punct;
            token.text = std::string(1, c);
            return token;
        }
        // With '.' as a word character, a version such as 3.0 arrives as one token.
        auto word_char = [](char ch) {
            return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '.' ||
                   ch == '$' || ch == '?';
        };
        if (word_char(c)) {
            std::size_t start = pos_;
            while (pos_ < text_.size() && word_char(text_[pos_]))
                ++pos_;
            token.text = std::string(text_.substr(start, pos_ - start));
            // The first character alone decides the kind: 12ab is a Number here and is left for
            // the parser to judge.
            token.kind = std::isdigit(static_cast<unsigned char>(c)) ? Kind::Number : Kind::Name;
            return token;
        }
        throw ParseError(file_, line_, std::string("unexpected character '") + c + "'");
    }

  private:
    std::string_view text_;
    const std::string& file_;
    std::size_t pos_ = 0;
    int line_ = 1;
    int last_line_ = 1;
};

// Good for one parse: parse() moves the result out at the end. The constructor reads the first
// token, so it can already throw.
class Parser {
  public:
    Parser(std::string_view text, const std::string& file) : lexer_(text, file), file_(file) {
        advance();
    }

    ParsedDefinition parse() {
        bool named = false;
        while (current_.kind != Kind::End) {
            // A copy, because advance() overwrites current_ while the keyword is still needed for
            // the branches and for error lines.
            Token keyword = current_;
            if (keyword.kind != Kind::Name || !kStatements.contains(keyword.text))
                fail(keyword,
                     "expected a module statement (NAME, DESCRIPTION, EXETYPE, "
                     "HEAPSIZE, STACKSIZE, CODE, DATA, EXPORTS, ...), found " +
                         describe(keyword));
            advance();
            if (keyword.text == "NAME") {
                // A module cannot be named after a statement: NAME DATA is refused here.
                if (!at_word())
                    expected("the module's name");
                result_.module.name = take().text;
                // The application's kind of window use; every Windows 3.0 module may state it.
                while (current_.kind == Kind::Name &&
                       (current_.text == "WINDOWAPI" || current_.text == "WINDOWCOMPAT" ||
                        current_.text == "NOTWINDOWCOMPAT"))
                    advance();
                named = true;
            } else if (keyword.text == "DESCRIPTION") {
                if (current_.kind != Kind::String)
                    expected("the description in quotes");
                result_.module.description = take().text;
            } else if (keyword.text == "EXETYPE") {
                exe_type();
            } else if (keyword.text == "PROTMODE" || keyword.text == "REALMODE") {
                bool prot = keyword.text == "PROTMODE";
                (prot ? result_.module.protected_mode_only : result_.module.real_mode_only) = true;
                // Tested after the flag is set, so the second of the two statements fails
                // whichever comes first.
                if (result_.module.protected_mode_only && result_.module.real_mode_only)
                    fail(keyword, "PROTMODE and REALMODE exclude each other");
            } else if (keyword.text == "HEAPSIZE") {
                // The range check comes before the cast; without it 65536 would wrap to 0.
                result_.module.heap_size = static_cast<WORD>(number("the heap size", 0, 65535));
            } else if (keyword.text == "STACKSIZE") {
                result_.module.stack_size = static_cast<WORD>(number("the stack size", 0, 65535));
            } else if (keyword.text == "CODE") {
                result_.module.code_flags = segment_attributes("CODE", false);
            } else if (keyword.text == "DATA") {
                result_.module.data_flags = segment_attributes("DATA", true);
            } else if (keyword.text == "EXPORTS") {
                exports();
            } else if (keyword.text == "LIBRARY") {
                fail(keyword, "LIBRARY: only an application (NAME) can be built here");
            } else {
                fail(keyword, keyword.text + " is not supported");
            }
        }
        // NAME may stand anywhere in the file, so its absence is known only at the end.
        if (!named)
            fail(current_, "expected a NAME statement");
        return std::move(result_);
    }

  private:
    [[noreturn]] void fail(const Token& at, const std::string& message) {
        throw ParseError(file_, at.line, message);
    }

    // Reports current_ as the offender, so call it before taking that token.
    [[noreturn]] void expected(const std::string& what) {
        fail(current_, "expected " + what + ", found " + describe(current_));
    }

    void advance() { current_ = lexer_.next(); }

    // A name that starts no statement: a statement's words run until the next statement.
    bool at_word() const {
        return current_.kind == Kind::Name && !kStatements.contains(current_.text);
    }

    Token take() {
        Token token = current_;
        advance();
        return token;
    }

    // Checks the kind before taking the token, so that expected() names the right one. Both bounds
    // are inclusive.
    std::int64_t number(const std::string& what, std::int64_t low, std::int64_t high) {
        if (current_.kind != Kind::Number)
            expected(what);
        Token at = take();
        std::optional<std::int64_t> value = parse_digits(at.text);
        if (!value)
            fail(at, "bad number '" + at.text + "'");
        if (*value < low || *value > high)
            fail(at, what + " " + at.text + " out of range (" + std::to_string(low) + " to " +
                         std::to_string(high) + ")");
        return *value;
    }

    // EXETYPE WINDOWS [major.minor]
    void exe_type() {
        if (current_.kind != Kind::Name || current_.text != "WINDOWS")
            expected("WINDOWS");
        result_.module.exe_type = take().text;
        if (current_.kind != Kind::Number)
            return;
        Token version = take();
        std::size_t dot = version.text.find('.');
        auto digits = [](std::string_view s) {
            // At most two digits, which also keeps std::stoi below from overflowing.
            return !s.empty() && s.size() <= 2 &&
                   s.find_first_not_of("0123456789") == std::string_view::npos;
        };
        // For 3.10 the dot is at 1, giving major 3 and minor 10. For a plain 3 there is no dot, so
        // substr takes the whole text and minor becomes 0. In 3.1.2 the minor part is 1.2, which
        // digits() refuses.
        std::string_view major = std::string_view(version.text).substr(0, dot);
        std::string_view minor =
            dot == std::string::npos ? "0" : std::string_view(version.text).substr(dot + 1);
        if (!digits(major) || !digits(minor))
            fail(version, "bad version '" + version.text + "' (expected major.minor)");
        result_.module.version_major = std::stoi(std::string(major));
        result_.module.version_minor = std::stoi(std::string(minor));
    }

    // Starts from no flags and applies the words from left to right, so of two opposites the later
    // wins: PRELOAD LOADONCALL leaves the preload flag clear. The words on data instances are
    // accepted only when data is true.
    WORD segment_attributes(const std::string& statement, bool data) {
        WORD flags = 0;
        while (at_word()) {
            // Refers into current_, so it must not be used after advance().
            const std::string& word = current_.text;
            if (word == "PRELOAD")
                flags |= platform::SEG_PRELOAD;
            else if (word == "LOADONCALL")
                flags &= ~platform::SEG_PRELOAD;
            else if (word == "MOVEABLE")
                flags |= platform::SEG_MOVEABLE;
            else if (word == "FIXED")
                flags &= ~platform::SEG_MOVEABLE;
            else if (word == "DISCARDABLE")
                flags |= platform::SEG_DISCARDABLE;
            else if (word == "NONDISCARDABLE")
                flags &= ~platform::SEG_DISCARDABLE;
            else if (data && word == "MULTIPLE")
                flags = (flags & ~platform::SEG_SINGLE) | platform::SEG_MULTIPLE;
            else if (data && word == "SINGLE")
                flags = (flags & ~platform::SEG_MULTIPLE) | platform::SEG_SINGLE;
            else if (data && word == "NONE")
                flags &= ~(platform::SEG_SINGLE | platform::SEG_MULTIPLE);
            else
                fail(current_, "unknown " + statement + " attribute '" + word + "'");
            advance();
        }
        return flags;
    }

    // entry [= internal] [@ordinal [RESIDENTNAME]] [NODATA] [parameter words]
    void exports() {
        while (at_word()) {
            Token entry = take();
            ModuleExport out;
            out.name = entry.text;
            std::string procedure = entry.text;
            if (current_.kind == Kind::Punct && current_.text == "=") {
                advance();
                // Any name will do here, even a statement's word, since after '=' it cannot start
                // a statement.
                if (current_.kind != Kind::Name)
                    expected("the internal name after '='");
                procedure = take().text;
            }
            // The procedure is tested, not the entry name: A.B alone fails, while A.B = AB passes.
            if (!is_identifier(procedure))
                fail(entry, "'" + procedure + "' cannot name a procedure of the program");
            if (current_.kind == Kind::Punct && current_.text == "@") {
                advance();
                // Starts at 1 because the duplicate test below treats 0 as no ordinal.
                out.ordinal = static_cast<WORD>(number("an ordinal", 1, 65535));
                if (current_.kind == Kind::Name && current_.text == "RESIDENTNAME")
                    advance();
            }
            if (current_.kind == Kind::Name && current_.text == "NODATA")
                advance();
            // Called for its range check and to step past the token; the count is not kept.
            if (current_.kind == Kind::Number)
                number("the parameter word count", 0, 255);
            // Catches a stray sign, such as the second one in Foo @5 @6.
            if (current_.kind == Kind::Punct)
                expected("the next export or statement");
            // Runs before the new entry is added, so it cannot match itself. Two entries may still
            // share one procedure.
            for (const ModuleExport& other : result_.module.exports) {
                if (other.name == out.name)
                    fail(entry, "'" + out.name + "' is exported twice");
                if (out.ordinal != 0 && other.ordinal == out.ordinal)
                    fail(entry, "ordinal @" + std::to_string(out.ordinal) + " is used twice");
            }
            // The two lists grow together: exports[i] is carried out by procedures[i]. The moves
            // come last because the checks above still read both values.
            result_.module.exports.push_back(std::move(out));
            result_.procedures.push_back(std::move(procedure));
        }
    }

    Lexer lexer_;
    const std::string& file_;
    Token current_;
    ParsedDefinition result_;
};

}  // namespace

// The parser is a temporary that ends with this statement, so its references to the arguments stay
// valid throughout. The file name is used only in error messages.
ParsedDefinition parse_module_definition(std::string_view text, const std::string& file_name) {
    return Parser(text, file_name).parse();
}

}  // namespace kelx::rc
