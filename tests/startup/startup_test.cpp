// startup_test.cpp: the startup code's options, command-line tail and script, and a whole run
// against a stand-in WINMAIN that records what it was handed.
#include "startup/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <new>

#include "platform.h"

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
    WinmainCall call{hInstance, hPrevInstance, lpszCmdLine, nCmdShow, {}};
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
        {{"--headless", "80x25", "--input"}, "--input needs a SCRIPT"},
        {{"--headless", "80x25", "--cell", "3x16"}, "--cell size must be from 4x4 to 32x32"},
        {{"--headless", "80x25", "--cell", "8x33"}, "not '8x33'"},
    };
    for (const auto& [args, message] : cases)
        EXPECT_THAT(usage_error(args), HasSubstr(message)) << args.front();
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

RunResult run_with(std::vector<std::string_view> args) {
    g_call.reset();
    std::string out, err;
    const int status = run(
        args, [&out](std::string_view text) { out += text; },
        [&err](std::string_view text) { err += text; });
    return {status, out, err};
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
        {"--headless", "80x25", "my notes.txt"},
        {"--headless", "80x25", "a.txt", ""},
        {"--bogus", "a.txt"},
        {"--headless", "10x10", "a.txt"},
        {"--headless", "80x25", "--input", bad_path, "a.txt"},
        {"--headless", "80x25", "--input", missing, "a.txt"},
        {"a.txt"},  // no display but the headless one exists yet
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
