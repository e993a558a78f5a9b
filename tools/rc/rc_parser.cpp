// rc_parser.cpp: reads a resource script (#include, #define, ICON, MENU, DIALOG) into tables.
//
// The script is read as a stream of tokens from a stack of files: #include pushes a file,
// #define names a run of tokens that replaces the name wherever it appears later. The parser
// takes one resource statement at a time and reports the first mistake with its file and line.
#include "rc_parser.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

#include "number.h"

namespace kelx::rc {

ParseError::ParseError(const std::string& file, int line, const std::string& message)
    : std::runtime_error(line > 0 ? file + ":" + std::to_string(line) + ": " + message
                                  : file + ": " + message),
      file_(file),
      line_(line) {}

// The reader hands back nullopt instead of throwing, which lets TokenStream::open try one
// candidate path after another. Binary mode keeps the bytes as they are, which icon files need.
FileReader disk_reader() {
    return [](const std::string& path) -> std::optional<std::string> {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::nullopt;
        std::ostringstream contents;
        contents << in.rdbuf();
        return contents.str();
    };
}

std::string read_whole_file(const std::string& path) {
    std::optional<std::string> text = disk_reader()(path);
    if (!text)
        throw ParseError(path, 0, "cannot read the file");
    return std::move(*text);
}

// Writes beside the target and renames at the end, so a failed write leaves whatever stood at
// `path` untouched and a half-written file does not appear under that name.
void write_whole_file(const std::string& path, std::string_view bytes) {
    const std::string partial = path + ".partial";
    bool written = false;
    {
        // The inner block closes the stream before the rename.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The flush pushes buffered bytes out here, so that a full disk, for one, shows up before
        // the result is judged.
        written = static_cast<bool>(out.flush());
    }
    // The rename is tried only after a complete write; if either step fails the partial file is
    // removed.
    if (!written || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        throw ParseError(path, 0, "cannot write the file");
    }
}

namespace {

using platform::ControlClass;
using platform::DialogControl;
using platform::DialogResource;
using platform::IconResource;
using platform::MenuItem;
using platform::MenuResource;
using platform::ModuleResources;
using platform::ResourceName;

// Names a script may use without defining them: the platform's style bits and dialog ids.
const std::map<std::string, LONG, std::less<>>& known_names() {
    // Built on the first call and shared afterwards. term() looks names up here after TokenStream
    // has done its replacing, so a script's own #define of one of these names takes precedence.
    static const std::map<std::string, LONG, std::less<>> names = {
        {"WS_OVERLAPPED", WS_OVERLAPPED},
        {"WS_POPUP", WS_POPUP},
        {"WS_CHILD", WS_CHILD},
        {"WS_MINIMIZE", WS_MINIMIZE},
        {"WS_VISIBLE", WS_VISIBLE},
        {"WS_DISABLED", WS_DISABLED},
        {"WS_CLIPSIBLINGS", WS_CLIPSIBLINGS},
        {"WS_CLIPCHILDREN", WS_CLIPCHILDREN},
        {"WS_MAXIMIZE", WS_MAXIMIZE},
        {"WS_CAPTION", WS_CAPTION},
        {"WS_BORDER", WS_BORDER},
        {"WS_DLGFRAME", WS_DLGFRAME},
        {"WS_VSCROLL", WS_VSCROLL},
        {"WS_HSCROLL", WS_HSCROLL},
        {"WS_SYSMENU", WS_SYSMENU},
        {"WS_THICKFRAME", WS_THICKFRAME},
        {"WS_GROUP", WS_GROUP},
        {"WS_TABSTOP", WS_TABSTOP},
        {"WS_MINIMIZEBOX", WS_MINIMIZEBOX},
        {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX},
        {"WS_OVERLAPPEDWINDOW", WS_OVERLAPPEDWINDOW},
        {"DS_MODALFRAME", DS_MODALFRAME},
        {"SS_LEFT", SS_LEFT},
        {"SS_CENTER", SS_CENTER},
        {"SS_RIGHT", SS_RIGHT},
        {"SS_ICON", SS_ICON},
        {"BS_PUSHBUTTON", BS_PUSHBUTTON},
        {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
        {"IDOK", IDOK},
        {"IDCANCEL", IDCANCEL},
    };
    return names;
}

// The options a resource takes when the script gives none: moveable, discardable, loaded on
// first use.
constexpr WORD kDefaultFlags = platform::RF_MOVEABLE | platform::RF_DISCARDABLE;
// What a dialog is when it has no STYLE statement.
constexpr LONG kDefaultDialogStyle = WS_POPUP | WS_BORDER | WS_SYSMENU;
// Every control is a visible child of its dialog.
constexpr LONG kControlBase = WS_CHILD | WS_VISIBLE;
// Guards against an #include or #define that refers to itself.
constexpr int kMaxIncludeDepth = 16;
// Counts how deep a token lies in nested replacements, not how many a script makes. With "#define
// A A" the depth climbs by one each round until the token at depth 32 is refused.
constexpr int kMaxExpansionDepth = 32;

// Directive tokens are consumed inside TokenStream and do not reach Parser. Parser sees End just
// for the outermost file, since the end of an included file is swallowed too.
enum class Kind { Name, Number, String, Punct, Directive, End };

struct Token {
    // Lexer::next relies on this default: at the end of the text it returns the token with its
    // kind untouched.
    Kind kind = Kind::End;
    std::string text;        // a name, a string's contents, a punctuator, a directive's line
    std::int64_t value = 0;  // a number's value
    std::string file;
    int line = 0;
    int depth = 0;  // how many #define expansions produced it
};

std::string describe(const Token& token) {
    switch (token.kind) {
        case Kind::End:
            return "the end of the file";
        case Kind::String:
            return "\"" + token.text + "\"";
        default:
            return "'" + token.text + "'";
    }
}

bool is_name_start(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool is_name_char(char c) {
    // '.' lets a file name stand unquoted (ICON kelx.ico).
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// A trailing L (long) is allowed as C allows it; values are 32-bit, as style bits are.
std::optional<std::int64_t> parse_number(std::string_view text) {
    // The suffix has to go first because parse_digits refuses any letter that is not a digit of
    // the base.
    if (!text.empty() && (text.back() == 'L' || text.back() == 'l'))
        text.remove_suffix(1);
    std::optional<std::int64_t> value = parse_digits(text);
    // Ten decimal digits can exceed 32 bits: 4294967295 passes, 4294967296 is refused.
    if (value && *value > 0xFFFFFFFFLL)
        return std::nullopt;
    return value;
}

// Splits one file into tokens. A '#' that starts a line yields a Directive token holding the
// rest of that line.
class Lexer {
  public:
    // `first_line` serves TokenStream::directive, which runs a second Lexer over the rest of a
    // directive's line and wants its errors to carry that line's number.
    Lexer(std::string text, std::string file, int first_line = 1)
        : text_(std::move(text)), file_(std::move(file)), line_(first_line) {}

    const std::string& file() const { return file_; }

    Token next() {
        skip_space_and_comments();
        Token token;
        // The position is taken after blanks and comments are skipped, so it is that of the token
        // itself.
        token.file = file_;
        token.line = line_;
        if (pos_ >= text_.size()) {
            // The end is reported on the last line that holds anything.
            token.line = last_line_;
            return token;
        }
        last_line_ = line_;
        char c = text_[pos_];
        // Blanks and comments may stand before the '#', as they do not clear at_line_start_. After
        // any other token on the line, '#' falls through to the unexpected character error.
        if (c == '#' && at_line_start_) {
            ++pos_;
            token.kind = Kind::Directive;
            // The newline is left in place for skip_space_and_comments, which counts it. A
            // directive thus ends with its line.
            while (pos_ < text_.size() && text_[pos_] != '\n')
                token.text += text_[pos_++];
            return token;
        }
        at_line_start_ = false;
        if (c == '"')
            return string_token(token);
        if (std::isdigit(static_cast<unsigned char>(c))) {
            std::size_t start = pos_;
            // Letters are taken along with the digits so that 12abc is reported as one bad number
            // and not split into 12 and a name.
            while (pos_ < text_.size() && std::isalnum(static_cast<unsigned char>(text_[pos_])))
                ++pos_;
            token.kind = Kind::Number;
            token.text = text_.substr(start, pos_ - start);
            auto value = parse_number(token.text);
            if (!value)
                throw ParseError(file_, line_, "bad number '" + token.text + "'");
            token.value = *value;
            return token;
        }
        if (is_name_start(c)) {
            std::size_t start = pos_;
            while (pos_ < text_.size() && is_name_char(text_[pos_]))
                ++pos_;
            token.kind = Kind::Name;
            token.text = text_.substr(start, pos_ - start);
            return token;
        }
        static constexpr std::string_view kPunctuators = ",|{}()-+~";
        if (kPunctuators.find(c) != std::string_view::npos) {
            ++pos_;
            token.kind = Kind::Punct;
            token.text = std::string(1, c);
            return token;
        }
        // The mask in the second branch matters where char is signed: byte 0xE9 would otherwise be
        // widened with ones and print as ffffffe9.
        std::ostringstream what;
        if (std::isprint(static_cast<unsigned char>(c)))
            what << "unexpected character '" << c << "'";
        else
            what << "unexpected byte 0x" << std::hex << (static_cast<unsigned>(c) & 0xFF);
        throw ParseError(file_, line_, what.str());
    }

  private:
    void skip_space_and_comments() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
                at_line_start_ = true;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (text_.compare(pos_, 2, "//") == 0) {
                // Stops before the newline, so the branch above still counts the line and marks
                // its start.
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
            } else if (text_.compare(pos_, 2, "/*") == 0) {
                int start_line = line_;
                std::size_t end = text_.find("*/", pos_ + 2);
                if (end == std::string::npos)
                    throw ParseError(file_, start_line, "unterminated comment");
                // Newlines inside a comment are counted to keep later line numbers right, but they
                // do not set at_line_start_: a comment begun after a token and ended on a later
                // line does not make a following '#' a directive.
                for (std::size_t i = pos_; i < end; ++i)
                    line_ += text_[i] == '\n';
                pos_ = end + 2;
            } else {
                return;
            }
        }
    }

    // "..." with "" for a quote inside; \t is a tab and \\ a backslash, as menu texts use them.
    Token string_token(Token& token) {
        ++pos_;
        token.kind = Kind::String;
        while (true) {
            // A string must close on the line where it opens. Without this test a missing quote
            // would swallow the script up to the next quote, far from the mistake.
            if (pos_ >= text_.size() || text_[pos_] == '\n')
                throw ParseError(file_, token.line, "unterminated string");
            char c = text_[pos_++];
            if (c == '"') {
                // A quote is the end of the string unless another follows at once: "say ""hi"""
                // yields say "hi".
                if (pos_ < text_.size() && text_[pos_] == '"') {
                    token.text += '"';
                    ++pos_;
                    continue;
                }
                return token;
            }
            // A backslash before any other character stays in the text as written. That includes a
            // quote, which then closes the string; a quote inside is written twice instead.
            if (c == '\\' && pos_ < text_.size() && (text_[pos_] == 't' || text_[pos_] == '\\')) {
                token.text += text_[pos_] == 't' ? '\t' : '\\';
                ++pos_;
                continue;
            }
            token.text += c;
        }
    }

    std::string text_;
    std::string file_;
    int line_;
    // Takes its value from line_, so it must stay declared after it: members are initialised in
    // the order of declaration.
    int last_line_ = line_;
    std::size_t pos_ = 0;
    bool at_line_start_ = true;
};

std::string directory_of(const std::string& path) {
    // The slash is kept so that a name can be appended directly: res/kelx.rc gives res/, and a
    // path without a slash gives an empty string.
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Tokens of the whole script after #include and #define have done their work.
class TokenStream {
  public:
    // The text is copied into the first Lexer, but `options` is held by reference and must outlive
    // the stream.
    TokenStream(std::string_view text, const std::string& file, const ScriptOptions& options)
        : options_(options) {
        lexers_.push_back(std::make_unique<Lexer>(std::string(text), file));
    }

    // The reference points into lookahead_, so it dies with the next call of next(). Code that
    // still needs the token after taking it makes a copy. Peeking may also open files, because
    // includes are followed while fetching.
    const Token& peek() {
        if (!lookahead_)
            lookahead_ = fetch();
        return *lookahead_;
    }

    Token next() {
        Token token = peek();
        lookahead_.reset();
        return token;
    }

    // Finds a file named by `from`'s file: beside it first, then along the include path.
    std::optional<std::pair<std::string, std::string>> open(const std::string& name,
                                                            const std::string& from) const {
        // Serves both #include and icon files. For kelx.h named in src/kelx.rc with include
        // directory inc, the candidates are src/kelx.h and then inc/kelx.h; an absolute name is
        // tried as it stands.
        std::vector<std::string> candidates;
        if (!name.empty() && name[0] == '/')
            candidates.push_back(name);
        else {
            candidates.push_back(directory_of(from) + name);
            for (const std::string& dir : options_.include_dirs)
                candidates.push_back(dir.empty() || dir.back() == '/' ? dir + name
                                                                      : dir + "/" + name);
        }
        for (const std::string& path : candidates) {
            // The first path that can be read wins, and it is returned with the contents so that
            // messages and nested lookups use the path really opened.
            if (auto text = options_.read(path))
                return std::make_pair(path, std::move(*text));
        }
        return std::nullopt;
    }

  private:
    // Loops until a token is left that needs no more work. Tokens from a replacement come before
    // the file's own, so a #define body is used up before reading goes on behind the name.
    Token fetch() {
        while (true) {
            Token token;
            if (!pending_.empty()) {
                token = std::move(pending_.front());
                pending_.pop_front();
            } else {
                token = lexers_.back()->next();
                // The end of an included file drops its lexer and reading resumes in the file
                // below, just after the #include. The outermost lexer stays, so lexers_ is not
                // empty and End can be fetched again.
                if (token.kind == Kind::End && lexers_.size() > 1) {
                    lexers_.pop_back();
                    continue;
                }
                if (token.kind == Kind::Directive) {
                    directive(token);
                    continue;
                }
            }
            if (token.kind == Kind::Name) {
                auto found = defines_.find(token.text);
                if (found != defines_.end()) {
                    // Raising the depth with each replacement ends loops through several names as
                    // well, such as A standing for B and B for A.
                    if (token.depth >= kMaxExpansionDepth)
                        throw ParseError(token.file, token.line,
                                         "'" + token.text + "' expands into itself");
                    // The replacement takes the place (and line) of the name it replaces.
                    for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) {
                        // Walking the body backwards while pushing to the front keeps its order:
                        // for A | B the pushes are B, | and A, and A is read first.
                        Token copy = *it;
                        // With the file replaced too, an icon file named through a #define is
                        // looked up beside the script that uses the name, not beside the header
                        // that defines it.
                        copy.file = token.file;
                        copy.line = token.line;
                        copy.depth = token.depth + 1;
                        pending_.push_front(std::move(copy));
                    }
                    // Going round again lets names inside the body be replaced in turn. An empty
                    // body simply makes the name vanish.
                    continue;
                }
            }
            return token;
        }
    }

    void directive(const Token& token) {
        // The directive's text is a single line, so this lexer's End marks the end of the
        // directive.
        Lexer line(token.text, token.file, token.line);
        Token word = line.next();
        if (word.kind != Kind::Name)
            throw ParseError(token.file, token.line, "expected a directive after '#'");
        if (word.text == "include") {
            include(token);
        } else if (word.text == "define") {
            Token name = line.next();
            if (name.kind != Kind::Name)
                throw ParseError(token.file, token.line, "expected a name after #define");
            std::size_t after = token.text.find(name.text) + name.text.size();
            if (after < token.text.size() && token.text[after] == '(')
                throw ParseError(token.file, token.line,
                                 "macros with parameters are not supported");
            std::vector<Token> body;
            // The body is cut into tokens now, so a bad character is reported at the definition,
            // but names in it are looked up when the body is used. They may therefore be defined
            // later in the script.
            for (Token t = line.next(); t.kind != Kind::End; t = line.next())
                body.push_back(std::move(t));
            // A second #define of a name replaces the first without complaint; tokens fetched
            // earlier keep the old body.
            defines_[name.text] = std::move(body);
        } else if (word.text == "undef") {
            Token name = line.next();
            if (name.kind != Kind::Name)
                throw ParseError(token.file, token.line, "expected a name after #undef");
            // Removing a name that was not defined does nothing.
            defines_.erase(name.text);
        } else if (word.text == "pragma") {
            // "#pragma once" in a header shared with C++: each file is included where named.
        } else {
            throw ParseError(token.file, token.line, "unsupported directive '#" + word.text + "'");
        }
    }

    void include(const Token& token) {
        // Skips past the 7 letters of "include", leaving the quoted or bracketed name and whatever
        // follows it.
        std::string rest = token.text.substr(token.text.find("include") + 7);
        std::size_t open_at = rest.find_first_of("\"<");
        if (open_at == std::string::npos)
            throw ParseError(token.file, token.line, "expected \"file\" or <file> after #include");
        // Both spellings lead to the same search; the opening character just decides which one
        // must close the name.
        char close = rest[open_at] == '"' ? '"' : '>';
        std::size_t close_at = rest.find(close, open_at + 1);
        // The second test refuses an empty name, as in "".
        if (close_at == std::string::npos || close_at == open_at + 1)
            throw ParseError(token.file, token.line, "expected \"file\" or <file> after #include");
        std::string name = rest.substr(open_at + 1, close_at - open_at - 1);
        // The carriage return is among the blanks because lines are split at the newline alone, so
        // a file with CRLF endings leaves one here.
        std::size_t after = rest.find_first_not_of(" \t\r", close_at + 1);
        if (after != std::string::npos && rest.compare(after, 2, "//") != 0)
            throw ParseError(token.file, token.line, "unexpected text after #include");
        // The stack holds the script itself as well, so 16 nested includes are accepted and the
        // seventeenth is refused. A file that includes itself ends here.
        if (static_cast<int>(lexers_.size()) > kMaxIncludeDepth)
            throw ParseError(token.file, token.line, "#include nested too deeply");
        auto found = open(name, token.file);
        if (!found)
            throw ParseError(token.file, token.line, "cannot open include file '" + name + "'");
        // The new lexer carries the path that was opened, so that includes inside it are searched
        // beside it first. It becomes the top of the stack, and fetch() reads from it next.
        lexers_.push_back(std::make_unique<Lexer>(std::move(found->second), found->first));
    }

    const ScriptOptions& options_;
    std::vector<std::unique_ptr<Lexer>> lexers_;
    // Replacement tokens still to be read, foremost first.
    std::deque<Token> pending_;
    std::optional<Token> lookahead_;
    std::map<std::string, std::vector<Token>, std::less<>> defines_;
};

// Gives resource names and control classes one spelling, so that they compare without regard to
// case.
std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Chooses the wording of an error and nothing else: the values are worked out the same way for
// both.
enum class Context { Number, Style };

// A recursive descent parser: each method takes the tokens of its own construct and leaves the
// next one in the lookahead. Finished resources gather in result_.
class Parser {
  public:
    Parser(std::string_view text, const std::string& file, const ScriptOptions& options)
        : tokens_(text, file, options) {}

    ModuleResources parse() {
        while (tokens_.peek().kind != Kind::End)
            statement();
        // The tables are moved out, so a Parser is good for one call.
        return std::move(result_);
    }

  private:
    [[noreturn]] void fail(const Token& at, const std::string& message) {
        throw ParseError(at.file, at.line, message);
    }

    // Describes the token in the lookahead, so it has to be called before the offending token is
    // taken.
    [[noreturn]] void expected(const std::string& what) {
        const Token& at = tokens_.peek();
        fail(at, "expected " + what + ", found " + describe(at));
    }

    // The comparison is exact, so keywords count in capitals alone, unlike resource names.
    bool at_name(std::string_view name) {
        const Token& t = tokens_.peek();
        return t.kind == Kind::Name && t.text == name;
    }

    bool at_punct(char c) {
        const Token& t = tokens_.peek();
        return t.kind == Kind::Punct && t.text[0] == c;
    }

    void expect_punct(char c) {
        if (!at_punct(c))
            expected(std::string("'") + c + "'");
        tokens_.next();
    }

    std::string expect_string(const std::string& what) {
        if (tokens_.peek().kind != Kind::String)
            expected(what);
        return tokens_.next().text;
    }

    // A string, or a bare name where the script may name a resource without quotes.
    std::string expect_text(const std::string& what) {
        const Token& t = tokens_.peek();
        if (t.kind != Kind::String && t.kind != Kind::Name)
            expected(what);
        return tokens_.next().text;
    }

    // expression := term { ('|' | '+') term }; term := number | name | '-' term | '~' term |
    // '(' expression ')'. Values are 32-bit, as style bits are.
    std::int64_t expression(Context context) {
        // '|' and '+' have equal rank and group from the left, unlike in C: 1 | 1 + 1 is (1 | 1) +
        // 1 = 2 here, where C gives 3.
        std::int64_t value = term(context);
        while (at_punct('|') || at_punct('+')) {
            char op = tokens_.next().text[0];
            std::int64_t rhs = term(context);
            // The mask keeps each result within 32 bits, so a sum wraps as style arithmetic does.
            // A lone term does not pass through here, which lets -1 stay -1.
            value = op == '|' ? ((value | rhs) & 0xFFFFFFFFLL) : ((value + rhs) & 0xFFFFFFFFLL);
        }
        return value;
    }

    std::int64_t term(Context context) {
        // A copy, because the value and the name are used after next() has dropped the lookahead.
        Token t = tokens_.peek();
        if (t.kind == Kind::Number) {
            tokens_.next();
            return t.value;
        }
        if (t.kind == Kind::Name) {
            tokens_.next();
            auto found = known_names().find(t.text);
            if (found == known_names().end())
                fail(t, (context == Context::Style ? "unknown style '" : "unknown name '") +
                            t.text + "'");
            // The detour through an unsigned type keeps a style with its top bit set positive, as
            // the same number written in hexadecimal would be.
            return static_cast<std::uint32_t>(found->second);
        }
        if (at_punct('-')) {
            tokens_.next();
            // The sign applies to the next term alone, so -1 | 2 means (-1) | 2.
            return -term(context);
        }
        if (at_punct('~')) {
            tokens_.next();
            // Without the mask the complement would be a negative 64-bit value; with it
            // ~0x00C00000 is 0xFF3FFFFF.
            return ~term(context) & 0xFFFFFFFFLL;
        }
        if (at_punct('(')) {
            tokens_.next();
            std::int64_t value = expression(context);
            expect_punct(')');
            return value;
        }
        expected(context == Context::Style ? "a style" : "a number");
    }

    // A number that must fit `low`..`high`; `what` says what it is in the message.
    std::int64_t ranged(const std::string& what, std::int64_t low, std::int64_t high) {
        // Kept so that an out of range message points at the start of the value, although the
        // whole expression has been read by then.
        Token at = tokens_.peek();
        // A value left out, as between two commas, is reported by what it should be, such as "the
        // dialog's x", and not just as a number.
        if (at.kind == Kind::End || (at.kind == Kind::Punct && at.text == ","))
            expected(what);
        std::int64_t value = expression(Context::Number);
        if (value < low || value > high)
            fail(at, what + " " + std::to_string(value) + " out of range (" + std::to_string(low) +
                         " to " + std::to_string(high) + ")");
        return value;
    }

    std::int16_t coordinate(const std::string& what) {
        return static_cast<std::int16_t>(ranged(what, -32768, 32767));
    }

    // Control ids are 16-bit; -1 (no id) and 65535 are the same id.
    std::int16_t control_id() {
        // Values above 32767 wrap into the negative half: 40000 is stored as -25536, which has the
        // same 16 bits.
        return static_cast<std::int16_t>(ranged("a control id", -32768, 65535));
    }

    LONG style() {
        Token at = tokens_.peek();
        std::int64_t value = expression(Context::Style);
        // No upper test is needed, since no expression can exceed 0xFFFFFFFF. Negative values down
        // to the 32-bit minimum are accepted for their bit pattern.
        if (value < -0x80000000LL)
            fail(at, "style out of range");
        return static_cast<LONG>(static_cast<std::uint32_t>(value));
    }

    void statement() {
        Token name_token = tokens_.next();
        ResourceName name;
        // Names are stored in capitals, so about and ABOUT are the same resource. dialog() treats
        // its menu name alike, which is what lets the two match.
        if (name_token.kind == Kind::Name)
            name.text = upper(name_token.text);
        else if (name_token.kind == Kind::Number && name_token.value <= 0xFFFF)
            name.id = static_cast<WORD>(name_token.value);
        else
            fail(name_token, "expected a resource name, found " + describe(name_token));
        const Token& type = tokens_.peek();
        if (type.kind != Kind::Name ||
            (type.text != "ICON" && type.text != "MENU" && type.text != "DIALOG"))
            expected("a resource type (ICON, MENU or DIALOG) after " + describe(name_token));
        // Copied out because `type` refers to the lookahead, which this call clears.
        std::string kind = tokens_.next().text;
        WORD flags = load_and_memory_options();
        if (kind == "ICON")
            icon(name_token, std::move(name), flags);
        else if (kind == "MENU")
            menu(name_token, std::move(name), flags);
        else
            dialog(name_token, std::move(name), flags);
    }

    WORD load_and_memory_options() {
        // Options are applied in the order written, so a later word overrides an earlier one.
        // FIXED also clears the discardable flag, but a DISCARDABLE after it sets that flag again.
        WORD flags = kDefaultFlags;
        while (tokens_.peek().kind == Kind::Name) {
            // This refers to the lookahead, so next() is called after the comparisons. A word that
            // is no option is left there: it may be BEGIN or an unquoted icon file name.
            const std::string& word = tokens_.peek().text;
            if (word == "PRELOAD")
                flags |= platform::RF_PRELOAD;
            else if (word == "LOADONCALL")
                flags &= ~platform::RF_PRELOAD;
            else if (word == "MOVEABLE")
                flags |= platform::RF_MOVEABLE;
            else if (word == "FIXED")
                flags &= ~(platform::RF_MOVEABLE | platform::RF_DISCARDABLE);
            else if (word == "DISCARDABLE")
                flags |= platform::RF_DISCARDABLE;
            else if (word == "PURE")
                flags |= platform::RF_PURE;
            else if (word == "IMPURE")
                flags &= ~platform::RF_PURE;
            else
                break;
            tokens_.next();
        }
        return flags;
    }

    // Works for icons, menus and dialogs, each with its own list, so a menu and a dialog may share
    // a name.
    template <typename Resource>
    void check_unique(const std::vector<Resource>& list, const ResourceName& name, const Token& at,
                      const char* kind) {
        for (const Resource& other : list) {
            if (other.name == name)
                fail(at, std::string("duplicate ") + kind + " " + describe(at));
        }
    }

    void icon(const Token& at, ResourceName name, WORD flags) {
        check_unique(result_.icons, name, at, "icon");
        // Copied before it is taken: its file tells open() where to look first, and its line goes
        // into the messages.
        Token file_token = tokens_.peek();
        std::string file = expect_text("an icon file name");
        auto found = tokens_.open(file, file_token.file);
        if (!found)
            fail(file_token, "cannot read icon file '" + file + "'");
        IconResource icon;
        try {
            icon = decode_icon(found->second, found->first);
        } catch (const ParseError& error) {
            // The decoder's error names the icon file without a line. Wrapping it puts the
            // script's position in front, giving something like kelx.rc:12: kelx.ico: bad image
            // size.
            fail(file_token, error.what());
        }
        icon.name = std::move(name);
        icon.flags = flags;
        result_.icons.push_back(std::move(icon));
    }

    // BEGIN or '{'; returns the token, for the message when its END never comes.
    Token open_block(const std::string& what) {
        if (!at_name("BEGIN") && !at_punct('{'))
            expected("BEGIN or '{' to open " + what);
        return tokens_.next();
    }

    // True, having taken it, when the next token closes the block `opener` opened.
    bool close_block(const Token& opener) {
        // END and '}' close either kind of block; `opener` matters for the message alone.
        if (at_name("END") || at_punct('}')) {
            tokens_.next();
            return true;
        }
        if (tokens_.peek().kind == Kind::End)
            fail(tokens_.peek(), std::string("expected ") + (opener.text == "{" ? "'}'" : "END") +
                                     " to close the " + describe(opener) + " of line " +
                                     std::to_string(opener.line) + ", found the end of the file");
        return false;
    }

    void menu(const Token& at, ResourceName name, WORD flags) {
        // Tested before the body is read, so a duplicate is reported ahead of any mistake inside
        // it.
        check_unique(result_.menus, name, at, "menu");
        MenuResource menu;
        menu.name = std::move(name);
        menu.flags = flags;
        menu_items(menu.items, "the menu");
        result_.menus.push_back(std::move(menu));
    }

    UINT menu_options(UINT flags) {
        // The comma before an option may be left out, but once written it must be followed by one.
        // Options add up: GRAYED, INACTIVE sets both flags.
        while (at_punct(',') || at_name("GRAYED") || at_name("INACTIVE")) {
            if (at_punct(',')) {
                tokens_.next();
                if (!at_name("GRAYED") && !at_name("INACTIVE"))
                    expected("a menu option (GRAYED or INACTIVE)");
            }
            flags |= tokens_.next().text == "GRAYED" ? MF_GRAYED : MF_DISABLED;
        }
        return flags;
    }

    void menu_items(std::vector<MenuItem>& items, const std::string& what) {
        Token opener = open_block(what);
        // An empty block is accepted and yields no items.
        while (!close_block(opener)) {
            if (at_name("MENUITEM")) {
                tokens_.next();
                MenuItem item;
                if (at_name("SEPARATOR")) {
                    tokens_.next();
                    // A separator takes neither text nor id, so both keep their defaults.
                    item.flags = MF_SEPARATOR;
                } else {
                    item.text = expect_string("the item's text");
                    expect_punct(',');
                    // Unlike a control id, a command id may not be negative, so -1 is refused
                    // here.
                    item.id = static_cast<UINT>(ranged("a command id", 0, 65535));
                    item.flags = menu_options(MF_STRING);
                }
                items.push_back(std::move(item));
            } else if (at_name("POPUP")) {
                tokens_.next();
                MenuItem popup;
                popup.text = expect_string("the popup's text");
                popup.flags = menu_options(MF_POPUP);
                // The popup's items are read by the same method, so popups nest. The popup joins
                // its parent's list once it is complete.
                menu_items(popup.items, "the popup");
                items.push_back(std::move(popup));
            } else {
                expected(std::string("MENUITEM, POPUP or ") + (opener.text == "{" ? "'}'" : "END"));
            }
        }
    }

    void dialog(const Token& at, ResourceName name, WORD flags) {
        check_unique(result_.dialogs, name, at, "dialog");
        DialogResource dialog;
        dialog.name = std::move(name);
        dialog.flags = flags;
        // A STYLE statement replaces this value as a whole and does not add to it.
        dialog.style = kDefaultDialogStyle;
        dialog.x = coordinate("the dialog's x");
        expect_punct(',');
        dialog.y = coordinate("the dialog's y");
        expect_punct(',');
        dialog.cx = coordinate("the dialog's width");
        expect_punct(',');
        dialog.cy = coordinate("the dialog's height");
        // These statements may come in any order, and a repeated one overrides the earlier. The
        // first token that is none of them ends the loop, and open_block decides whether it is
        // allowed.
        while (true) {
            if (at_name("STYLE")) {
                tokens_.next();
                dialog.style = style();
            } else if (at_name("CAPTION")) {
                tokens_.next();
                dialog.caption = expect_string("the caption's text");
            } else if (at_name("MENU")) {
                tokens_.next();
                dialog.menu = upper(expect_text("a menu name"));
            } else if (at_name("CLASS")) {
                tokens_.next();
                // Kept in the case it was written in, unlike the menu name above.
                dialog.class_name = expect_text("a class name");
            } else {
                break;
            }
        }
        Token opener = open_block("the dialog's controls");
        // control() either takes at least one token or throws, so the loop cannot stall.
        while (!close_block(opener))
            dialog.controls.push_back(control());
        result_.dialogs.push_back(std::move(dialog));
    }

    DialogControl control() {
        const Token& t = tokens_.peek();
        if (t.kind != Kind::Name)
            expected(
                "a control (ICON, LTEXT, CTEXT, RTEXT, PUSHBUTTON, DEFPUSHBUTTON or "
                "CONTROL) or END");
        Token keyword = tokens_.next();
        DialogControl control;
        if (keyword.text == "CONTROL") {
            generic_control(control);
            return control;
        }
        // Left unset here because every branch below either assigns it or throws.
        LONG base;
        if (keyword.text == "ICON") {
            base = SS_ICON;
        } else if (keyword.text == "LTEXT") {
            base = SS_LEFT;
        } else if (keyword.text == "CTEXT") {
            base = SS_CENTER;
        } else if (keyword.text == "RTEXT") {
            base = SS_RIGHT;
        } else if (keyword.text == "PUSHBUTTON") {
            // Both button keywords bring the tab stop with them; a button made through CONTROL has
            // to name WS_TABSTOP itself.
            base = BS_PUSHBUTTON | WS_TABSTOP;
            control.control_class = ControlClass::Button;
        } else if (keyword.text == "DEFPUSHBUTTON") {
            base = BS_DEFPUSHBUTTON | WS_TABSTOP;
            control.control_class = ControlClass::Button;
        } else {
            fail(keyword,
                 "expected a control (ICON, LTEXT, CTEXT, RTEXT, PUSHBUTTON, "
                 "DEFPUSHBUTTON or CONTROL) or END, found " +
                     describe(keyword));
        }
        bool is_icon = keyword.text == "ICON";
        // An icon's text names a resource and may stand without quotes, while shown text must be
        // quoted.
        control.text = is_icon ? expect_text("the icon's name") : expect_string("the text");
        expect_punct(',');
        control.id = control_id();
        expect_punct(',');
        // An icon sizes itself to its picture, so its width and height may be left out.
        rectangle(control, is_icon);
        LONG extra = 0;
        if (at_punct(',')) {
            tokens_.next();
            extra = style();
        }
        // The script's style is merged in with OR, so it can add bits but not take away those the
        // keyword implies.
        control.style = kControlBase | base | extra;
        return control;
    }

    // CONTROL text, id, class, style, x, y, cx, cy
    void generic_control(DialogControl& control) {
        control.text = expect_text("the text");
        expect_punct(',');
        control.id = control_id();
        expect_punct(',');
        // Saved so that an unknown class is reported as the script spells it, not in capitals.
        Token class_token = tokens_.peek();
        std::string class_name = upper(expect_text("a control class"));
        if (class_name == "STATIC")
            control.control_class = ControlClass::Static;
        else if (class_name == "BUTTON")
            control.control_class = ControlClass::Button;
        else
            fail(class_token, "unknown control class " + describe(class_token) +
                                  " (expected \"static\" or \"button\")");
        expect_punct(',');
        // Here the style is required and precedes the position, while in the keyword forms it is
        // optional and comes last.
        control.style = kControlBase | style();
        expect_punct(',');
        rectangle(control, false);
    }

    // x, y, width and height of a control; with `size_optional` the width and height may be
    // left out.
    void rectangle(DialogControl& control, bool size_optional) {
        control.x = coordinate("x");
        expect_punct(',');
        control.y = coordinate("y");
        // A comma after y commits the script to a size, so an icon that is given a style must
        // state width and height first.
        if (size_optional && !at_punct(','))
            return;
        expect_punct(',');
        control.cx = coordinate("the width");
        expect_punct(',');
        control.cy = coordinate("the height");
    }

    TokenStream tokens_;
    ModuleResources result_;
};

}  // namespace

platform::ModuleResources parse_script(std::string_view text, const std::string& file_name,
                                       const ScriptOptions& options) {
    // The parser lives for this one call, so the references it keeps to `options` stay valid
    // throughout.
    return Parser(text, file_name, options).parse();
}

}  // namespace kelx::rc
