// startup_test.cpp: the startup code's options, command-line tail and script, and a whole run
// against a stand-in WINMAIN that records what it was handed.
#include "startup/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <thread>

#include "platform.h"
#include "startup/line_counter_oracle.h"
#include "startup/read_progress.h"
#include "startup/viewed_file.h"

using testing::HasSubstr;
using testing::StartsWith;

// ---------------------------------------------------------------------------------------------
// Stand-ins for the platform's display slot and for the program.
// ---------------------------------------------------------------------------------------------

namespace {
std::unique_ptr<kelx::display::Driver> g_display;

struct WinmainCall {
    HINSTANCE instance = 0;
    HINSTANCE previous = 0xFFFF;
    std::string tail;
    std::int16_t show = 0;
    std::vector<kelx::display::Event> input;  // read until the display asked to close
    std::optional<std::string> file;          // what the tail's first word names, when it opens
};
std::optional<WinmainCall> g_call;
std::int16_t g_result = 0;
bool g_out_of_memory = false;  // WINMAIN fails as an allocation of the platform would
}  // namespace

namespace kelx::platform {
void attach_display(std::unique_ptr<display::Driver> driver) {
    g_display = std::move(driver);
}
std::unique_ptr<display::Driver> detach_display() {
    return std::move(g_display);
}
display::Driver* attached_display() {
    return g_display.get();
}
}  // namespace kelx::platform

// Shows "shown" in the top left corner, then draws "unshown" over it without presenting, and
// reads the input until the display asks to close.
std::int16_t WINMAIN(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpszCmdLine,
                     std::int16_t nCmdShow) {
    WinmainCall call{hInstance, hPrevInstance, lpszCmdLine, nCmdShow, {}, {}};
    // The file the viewer would open: the tail's first word.
    const std::string tail = lpszCmdLine;
    if (std::ifstream in(tail.substr(0, tail.find(' ')), std::ios::binary); in && !tail.empty())
        call.file = std::string(std::istreambuf_iterator<char>(in), {});
    kelx::display::Driver* d = kelx::platform::attached_display();
    if (d) {
        const kelx::display::Rect all{0, 0, d->screen_size().width, d->screen_size().height};
        d->text(0, 0, kelx::display::Font::SystemFixed, {}, U"shown", all);
        d->present();
        d->text(0, 0, kelx::display::Font::SystemFixed, {}, U"unshown", all);
        for (;;) {
            const auto event = d->next_event(std::nullopt);
            if (!event || std::holds_alternative<kelx::display::CloseEvent>(*event))
                break;
            call.input.push_back(*event);
        }
    }
    g_call = call;
    if (g_out_of_memory)
        throw std::bad_alloc();
    return g_result;
}

namespace kelx::startup {
namespace {

// A file in the test's own temporary directory, removed afterwards.
class TempFile {
  public:
    explicit TempFile(const std::string& text)
        : path_(std::filesystem::temp_directory_path() /
                ("kelx_startup_test_" + std::to_string(::getpid()) + "_" +
                 std::to_string(counter_++))) {
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~TempFile() { std::filesystem::remove(path_); }
    std::string path() const { return path_.string(); }

  private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

Options parse(std::vector<std::string_view> args) {
    return parse_options(args);
}

std::string usage_error(std::vector<std::string_view> args) {
    try {
        parse_options(args);
    } catch (const UsageError& error) {
        return error.what();
    }
    return "(accepted)";
}

TEST(StartupOptions, OptionsComeFirstAndTheRestIsTheCommandLine) {
    const Options a = parse({"--headless", "80x25", "notes.txt", "120"});
    EXPECT_TRUE(a.headless);
    EXPECT_EQ(a.screen, (display::Size{80, 25}));
    EXPECT_EQ(a.cell, (display::Size{8, 16}));
    EXPECT_EQ(a.input, std::nullopt);
    EXPECT_THAT(a.words, testing::ElementsAre("notes.txt", "120"));

    const Options b =
        parse({"--headless=20x6", "--cell", "8x12", "--input=keys.txt", "--", "--help", "-5"});
    EXPECT_FALSE(b.help);
    EXPECT_EQ(b.screen, (display::Size{20, 6}));
    EXPECT_EQ(b.cell, (display::Size{8, 12}));
    EXPECT_EQ(b.input, "keys.txt");
    EXPECT_THAT(b.words, testing::ElementsAre("--help", "-5"));

    // The first word ends the options: what follows it belongs to the command line.
    const Options c = parse({"a.txt", "--headless", "80x25"});
    EXPECT_FALSE(c.headless);
    EXPECT_THAT(c.words, testing::ElementsAre("a.txt", "--headless", "80x25"));

    EXPECT_THAT(parse({"-"}).words, testing::ElementsAre("-"));
    EXPECT_THAT(parse({"--headless", "1023x1023"}).words, testing::IsEmpty());
    EXPECT_TRUE(parse({"--help", "--no-such-option"}).help);
    EXPECT_TRUE(parse({"-h"}).help);
    EXPECT_TRUE(parse({"-V"}).version);
    EXPECT_THAT(parse({"--", "-h", "-V"}).words, testing::ElementsAre("-h", "-V"));
}

TEST(StartupOptions, BadOptionsAreRefusedWithTheirName) {
    const std::pair<std::vector<std::string_view>, const char*> cases[] = {
        {{"--bogus", "a.txt"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--Headless", "80x25"}, "unknown option '--Headless'"},
        {{"--help=yes"}, "--help takes no value"},
        {{"--headless"}, "--headless needs COLSxROWS"},
        {{"--headless", "80"}, "not '80'"},
        {{"--headless", "80x"}, "not '80x'"},
        {{"--headless", "19x25"}, "from 20x6 to 1023x1023, not '19x25'"},
        {{"--headless", "80x5"}, "not '80x5'"},
        {{"--headless", "1024x25"}, "not '1024x25'"},
        {{"--headless", "80x1024"}, "not '80x1024'"},
        {{"--headless", "0x0"}, "not '0x0'"},
        {{"--input", "keys.txt", "a.txt"}, "--input works only with --headless"},
        {{"--cell", "8x16", "a.txt"}, "--cell works only with --headless"},
        {{"--x11", "--cell", "8x16", "a.txt"}, "--cell works only with --headless"},
        {{"--wayland", "--x11", "a.txt"}, "--wayland and --x11 exclude each other"},
        {{"--headless", "80x25", "--wayland"}, "--wayland and --headless exclude each other"},
        {{"--wayland=1"}, "--wayland takes no value"},
        {{"--headless", "80x25", "--input"}, "--input needs a SCRIPT"},
        {{"--headless", "80x25", "--cell", "3x16"}, "--cell size must be from 4x4 to 32x32"},
        {{"--headless", "80x25", "--cell", "8x33"}, "not '8x33'"},
    };
    for (const auto& [args, message] : cases)
        EXPECT_THAT(usage_error(args), HasSubstr(message)) << args.front();
}

// The display tried first is the one asked for; without one, a window when output is not a
// terminal (Wayland before X, each only where its variable names a display), else the terminal.
TEST(StartupDisplay, TheOrderFollowsTheOptionsTheTerminalAndTheEnvironment) {
    using K = DisplayKind;
    struct Case {
        std::vector<std::string_view> args;
        bool tty;
        const char* wayland;
        const char* x;
        std::vector<K> order;
    };
    const Case cases[] = {
        {{}, true, "wayland-0", ":0", {K::Terminal}},
        {{}, false, "wayland-0", ":0", {K::Wayland, K::X11}},
        {{}, false, "wayland-0", "", {K::Wayland}},
        {{}, false, "", ":0", {K::X11}},
        {{}, false, "", "", {K::Terminal}},
        {{"--x11"}, false, "wayland-0", ":0", {K::X11}},
        {{"--x11"}, true, "wayland-0", "", {K::X11}},
        {{"--wayland"}, true, "", ":0", {K::Wayland}},
        {{"--headless", "80x25"}, false, "wayland-0", ":0", {K::Headless}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(display_order(parse(c.args), c.tty, c.wayland, c.x), c.order)
            << (c.args.empty() ? "(none)" : c.args.front()) << " tty=" << c.tty << " wayland='"
            << c.wayland << "' x='" << c.x << "'";
}

TEST(StartupTail, WordsAreJoinedByOneSpace) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, ""},
        {{"a.txt"}, "a.txt"},
        {{"a.txt", "120"}, "a.txt 120"},
        {{"a.txt", "12", "more"}, "a.txt 12 more"},
        {{"tab\there", "5"}, "tab\there 5"},  // only the space separates
    };
    for (const auto& [words, tail] : cases)
        EXPECT_EQ(build_tail(words), tail);
}

TEST(StartupTail, WordsThatWouldNameAnotherFileAreRefused) {
    const std::vector<std::string> cases[] = {
        {"my notes.txt"}, {"a.txt", "1 2"}, {" a.txt"}, {"a.txt "}, {""}, {"a.txt", ""},
    };
    for (const auto& words : cases)
        EXPECT_THROW(build_tail(words), UsageError) << words.front();
}

TEST(StartupScript, ReadsTheScriptFile) {
    const TempFile script("Down\nclick:1,1\n");
    const std::vector<display::Event> events = read_script(script.path(), {8, 12});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(
        events[1],
        (display::Event{display::MouseEvent{display::MouseEvent::Kind::Press, 1, 12, 18, 0}}));
}

TEST(StartupScript, UnreadableOrBadScriptsAreErrorsNamingTheCause) {
    const std::string missing =
        (std::filesystem::temp_directory_path() / "kelx_startup_test_no_such_script").string();
    try {
        read_script(missing, {8, 16});
        ADD_FAILURE() << "a missing script was read";
    } catch (const UsageError& error) {
        EXPECT_THAT(error.what(), HasSubstr("cannot read script '" + missing + "'"));
        EXPECT_THAT(error.what(), HasSubstr("No such file"));
    }

    try {
        read_script(std::filesystem::temp_directory_path().string(), {8, 16});
        ADD_FAILURE() << "a directory was read as a script";
    } catch (const UsageError& error) {
        EXPECT_THAT(error.what(), HasSubstr("cannot read script"));
    }

    const TempFile bad("Down\nPgDn\n");
    try {
        read_script(bad.path(), {8, 16});
        ADD_FAILURE() << "a bad token was accepted";
    } catch (const UsageError& error) {
        EXPECT_THAT(error.what(), HasSubstr("'PgDn'"));
        EXPECT_THAT(error.what(), HasSubstr(bad.path()));
    }
}

// ---------------------------------------------------------------------------------------------
// Whole runs.
// ---------------------------------------------------------------------------------------------

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

// Standard input for a run: `fd` in its place while the run lasts (by default /dev/null, so
// that a run does not depend on what the tests were started with).
class StandardInput {
  public:
    explicit StandardInput(int fd) : saved_(dup(STDIN_FILENO)) {
        dup2(fd, STDIN_FILENO);
        close(fd);
    }
    ~StandardInput() {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }
    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;

  private:
    int saved_;
};

RunResult run_with_input(std::vector<std::string_view> args, int fd) {
    const StandardInput input(fd);
    g_call.reset();
    std::string out, err;
    const int status = run(
        args, [&out](std::string_view text) { out += text; },
        [&err](std::string_view text) { err += text; });
    return {status, out, err};
}

RunResult run_with(std::vector<std::string_view> args) {
    return run_with_input(std::move(args), open("/dev/null", O_RDONLY));
}

TEST(StartupRun, HeadlessRunHandsWinmainTheTailAndPrintsTheScreenLastShown) {
    g_result = 7;
    const TempFile script("PageDown resize:30x8 close Up");
    const std::string script_path = script.path();
    const RunResult r =
        run_with({"--headless", "20x6", "--input", script_path, "notes.txt", "120"});

    ASSERT_TRUE(g_call);
    EXPECT_NE(g_call->instance, 0);
    EXPECT_EQ(g_call->previous, 0);
    EXPECT_EQ(g_call->tail, "notes.txt 120");
    EXPECT_EQ(g_call->show, SW_SHOWNORMAL);
    // The script's events reach the program in order, up to its own close request.
    ASSERT_EQ(g_call->input.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<display::KeyEvent>(g_call->input[0]));
    EXPECT_EQ(g_call->input[1], (display::Event{display::ResizeEvent{{240, 128}}}));

    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.err, "");
    // The picture last presented (not what was drawn after it), at the screen's size after
    // the resize: 8 rows of 30 cells, each ending in a newline.
    std::string expected = "shown" + std::string(25, ' ') + "\n";
    for (int row = 1; row < 8; ++row)
        expected += std::string(30, ' ') + "\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(kelx::platform::attached_display(), nullptr);
    g_result = 0;
}

TEST(StartupRun, EmptyCommandLineReachesWinmainEmpty) {
    const RunResult r = run_with({"--headless", "80x25"});
    ASSERT_TRUE(g_call);
    EXPECT_EQ(g_call->tail, "");
    EXPECT_TRUE(g_call->input.empty());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 25);
}

// The help is what a user stuck in the window needs: the keys, every way to close it, how a
// display is chosen and what the exit status means.
TEST(StartupRun, HelpPrintsUsageKeysClosingAndStatusAndRunsNothing) {
    for (const std::string_view option : {"--help", "-h"}) {
        const RunResult r = run_with({option});
        EXPECT_EQ(r.status, 0);
        EXPECT_THAT(r.out, StartsWith("usage: kelx"));
        for (const char* part : {"--headless COLSxROWS", "Page Down", "Ctrl+C", "Alt+F4",
                                 "system menu", "DISPLAY", "Exit status", "-V, --version"})
            EXPECT_THAT(r.out, HasSubstr(part)) << option;
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(g_call);
    }
}

TEST(StartupRun, RefusedCommandLinesExitTwoWithOneLineAndRunNothing) {
    const TempFile bad_script("Down Foo");
    const std::string bad_path = bad_script.path();
    const std::string missing =
        (std::filesystem::temp_directory_path() / "kelx_startup_test_no_such_script").string();
    const std::vector<std::string_view> cases[] = {
        {"--headless", "80x25", "a.txt", "1 2"},  // only the file's name may hold a space
        {"--headless", "80x25", "a.txt", ""},
        {"--bogus", "a.txt"},
        {"--headless", "10x10", "a.txt"},
        {"--headless", "80x25", "--input", bad_path, "a.txt"},
        {"--headless", "80x25", "--input", missing, "a.txt"},
        {"a.txt"},  // no display to open: refused, or with none copied through, but not found
    };
    for (const auto& args : cases) {
        const RunResult r = run_with(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_THAT(r.err, StartsWith("kelx: ")) << args.back();
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "") << args.back();
        EXPECT_FALSE(g_call) << args.back();
        EXPECT_EQ(kelx::platform::attached_display(), nullptr);
    }
}

// A pipe on standard input holding `text`, its writing end closed.
int pipe_holding(const std::string& text) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fds[1]);
    return fds[0];
}

TEST(StartupRun, StandardInputIsShownWhenItIsDataOrNamedByADash) {
    const std::string text = "one\ntwo\r\nthree";
    const TempFile file(text);
    const TempFile other("other\n");
    struct Case {
        const char* what;
        std::vector<std::string_view> args;
        int input;
        std::optional<std::string> shown;  // the viewer's file, or none for the default name
    };
    const std::string other_path = other.path();
    const Case cases[] = {
        {"a pipe", {"--headless", "20x6"}, pipe_holding(text), text},
        {"an empty pipe", {"--headless", "20x6"}, pipe_holding(""), ""},
        {"a file", {"--headless", "20x6"}, open(file.path().c_str(), O_RDONLY), text},
        {"a dash and a pipe", {"--headless", "20x6", "-", "1"}, pipe_holding(text), text},
        {"a dash and /dev/null", {"--headless", "20x6", "-"}, open("/dev/null", O_RDONLY), ""},
        // A device is no data: the default name, as from a terminal or a script.
        {"/dev/null", {"--headless", "20x6"}, open("/dev/null", O_RDONLY), std::nullopt},
        // A file named: standard input is not read.
        {"a file named", {"--headless", "20x6", other_path}, pipe_holding(text), "other\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = run_with_input(c.args, c.input);
        ASSERT_TRUE(g_call) << c.what << ": " << r.err;
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(g_call->file, c.shown) << c.what << ", tail " << g_call->tail;
        if (c.shown && c.args.size() == 2) {
            EXPECT_THAT(g_call->tail, StartsWith("/dev/fd/")) << c.what;
        }
        if (c.args.size() == 4) {
            EXPECT_THAT(g_call->tail, testing::EndsWith(" 1")) << c.what;
        }
    }
}

TEST(StartupRun, StandardInputThatCannotBeReadIsOneLineAndStatusTwo) {
    for (const std::vector<std::string_view>& args :
         {std::vector<std::string_view>{"--headless", "20x6", "-"}, {"--headless", "20x6"}}) {
        const RunResult r = run_with_input(args, open(".", O_RDONLY | O_DIRECTORY));
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_EQ(r.err, "kelx: cannot read standard input: Is a directory\n");
        EXPECT_FALSE(g_call);
    }
}

TEST(ReadProgress, TheLineCountsWithGroupedDigitsAndNeverWraps) {
    struct Case {
        std::size_t lines, bytes;
        int columns;
        std::string text;
    };
    const Case cases[] = {
        {0, 0, 200, "kelx: reading standard input: 0 lines, 0 bytes (Ctrl+C shows what has come)"},
        {1, 1, 200, "kelx: reading standard input: 1 line, 1 byte (Ctrl+C shows what has come)"},
        {28672, 1234567, 200,
         "kelx: reading standard input: 28,672 lines, 1,234,567 bytes (Ctrl+C shows what has "
         "come)"},
        // Room for the echo of Ctrl+C ("^C") is left at the end of the row.
        {12, 999, 40, "kelx: reading standard input: 12 line"},  // 37 of 40
        {12, 999, 2, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadProgress::line_text("standard input", c.lines, c.bytes, c.columns), c.text);
}

TEST(StartupRun, AnEndlessPipeIsReadUpToTheTableBound) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The writer ends on EPIPE once the run has closed the reading end.
    const auto old_pipe = signal(SIGPIPE, SIG_IGN);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::string chunk;
        for (int i = 0; i < 2048; ++i)
            chunk += "y\n";
        while (!stop && write(fds[1], chunk.data(), chunk.size()) > 0) {
        }
    });
    const RunResult r = run_with_input({"--headless", "20x6"}, fds[0]);
    stop = true;
    writer.join();
    close(fds[1]);
    signal(SIGPIPE, old_pipe);
    ASSERT_TRUE(g_call && g_call->file) << r.err;
    const auto lines =
        static_cast<std::size_t>(std::count(g_call->file->begin(), g_call->file->end(), '\n'));
    // Everything the table can hold, and not much more: the read stops at the bound.
    EXPECT_GE(lines, kTableDisplayLines);
    EXPECT_LE(lines, kTableDisplayLines + 64 * 1024);
}

TEST(StartupRun, AFileNameWithASpaceIsOpenedAndHandedOnByDescriptor) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kelx startup test " + std::to_string(getpid()));
    std::filesystem::create_directory(dir);
    const std::string name = (dir / "my notes.txt").string();
    std::ofstream(name, std::ios::binary) << "the notes\n";
    const std::string missing = (dir / "no such file.txt").string();
    struct Case {
        std::string_view file;
        std::optional<std::string> shown;
    };
    for (const Case& c : {Case{name, "the notes\n"}, Case{missing, std::nullopt}}) {
        const RunResult r = run_with({"--headless", "20x6", c.file, "3"});
        ASSERT_TRUE(g_call) << r.err;
        EXPECT_EQ(r.status, 0);
        EXPECT_THAT(g_call->tail, StartsWith("/dev/fd/")) << c.file;
        EXPECT_THAT(g_call->tail, testing::EndsWith(" 3")) << c.file;
        // A name that cannot be opened stays one that cannot: the viewer's empty window.
        EXPECT_EQ(g_call->file, c.shown) << c.file;
    }
    std::filesystem::remove_all(dir);
}

TEST(DisplayLineCounter, CountsDisplayLinesAsTheTableHoldsThem) {
    struct Case {
        std::string text;
        std::size_t lines;
    };
    const Case cases[] = {
        {"", 0},
        {"\n\n", 2},                                 // empty lines take one each
        {"a\r\nb\n", 2},                             // carriage returns take no place
        {std::string(256, 'x') + "\n", 1},           // a full display line
        {std::string(257, 'x') + "\n", 2},           // and one character more
        {std::string(300, '\r') + "\n", 1},          // returns alone: one empty line
        {std::string(513, 'x') + "\n" + "tail", 3},  // the unended line is not counted
    };
    for (const Case& c : cases) {
        DisplayLineCounter counter;
        counter.feed(c.text);
        EXPECT_EQ(counter.lines(), c.lines) << c.text.size();
        EXPECT_FALSE(counter.full());
    }
    DisplayLineCounter counter;
    for (std::size_t i = 0; i + 1 < kTableDisplayLines; ++i)
        counter.feed("y\n");
    EXPECT_FALSE(counter.full());
    counter.feed("y\n");
    EXPECT_TRUE(counter.full());
    // One endless line fills the table too.
    DisplayLineCounter endless;
    endless.feed(std::string(kTableDisplayLines * kDisplayLineWidth, 'x'));
    EXPECT_TRUE(endless.full());
}

void counts_as_the_byte_by_byte_loop() {
    std::mt19937 random(28);
    for (int round = 0; round < 300; ++round) {
        // Mostly text, with line feeds and carriage returns often enough to meet every case:
        // empty lines, returns next to feeds, lines around and past the width.
        const int feed_one_in = 1 + static_cast<int>(random() % 400);
        std::string text(random() % 5000, 'x');
        for (char& c : text) {
            const auto pick = random() % static_cast<unsigned>(feed_one_in + 8);
            c = pick == 0 ? '\n' : pick < 3 ? '\r' : static_cast<char>('a' + pick % 26);
        }
        DisplayLineCounter counter;
        ByteByByteCounter oracle;
        // Cut into blocks anywhere, a line's return and feed in different blocks included.
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n = std::min<std::size_t>(text.size() - at, random() % 700);
            counter.feed(std::string_view(text).substr(at, n));
            oracle.feed(std::string_view(text).substr(at, n));
            ASSERT_EQ(counter.lines(), oracle.lines()) << "round " << round << " at " << at;
            at += n;
        }
        // The line left open counts alike once ended.
        counter.feed("\n");
        oracle.feed("\n");
        ASSERT_EQ(counter.lines(), oracle.lines()) << "round " << round;
    }
}

TEST(DisplayLineCounter, CountsAsTheByteByByteLoopOverRandomStreamsAndCuts) {
    for (const LineFeedSearch search : {LineFeedSearch::fastest, LineFeedSearch::memchr}) {
        SCOPED_TRACE(static_cast<int>(search));
        set_line_feed_search(search);
        counts_as_the_byte_by_byte_loop();
    }
    set_line_feed_search(LineFeedSearch::fastest);
}

// Memory running out anywhere in the run is named as such, once the display is taken back.
TEST(StartupRun, OutOfMemoryIsReportedAsSuch) {
    g_out_of_memory = true;
    const RunResult r = run_with({"--headless", "20x6", "notes.txt"});
    g_out_of_memory = false;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kelx: out of memory\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(kelx::platform::attached_display(), nullptr);
}

}  // namespace
}  // namespace kelx::startup
