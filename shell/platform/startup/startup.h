// startup.h: the startup code's pieces: the command line's options, the command-line tail
// handed to WINMAIN, the input script, the choice of display, and the run that joins them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "display/driver.h"
#include "win16.h"

namespace kelx::startup {

// The instance handle WINMAIN receives: any non-zero value names this one running copy.
inline constexpr HINSTANCE kInstance = 1;

// The headless cell sizes accepted, in pixels: from 4x4 up to 32x32, so that the largest
// screen (1023 cells each way) still fits the platform's 16-bit pixel coordinates.
inline constexpr int kMinCellSize = 4;
inline constexpr int kMaxCellSize = 32;

// A command line or input that cannot be run. The message is one line; the caller prints it
// after "kelx: " and exits with status 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Options {
    bool help = false;
    bool version = false;  // --version: the module's description and the program's version
    bool headless = false;
    bool x11 = false;
    bool wayland = false;
    display::Size screen;              // --headless, in cells
    display::Size cell{8, 16};         // --cell, in pixels
    std::optional<std::string> input;  // --input, the script's path
    std::vector<std::string> words;    // what follows the options: FILE [LINE] ...
};

// Reads the arguments after the program's name: options first, "--" ends them, and the
// first word that is not an option ends them too. Throws UsageError.
Options parse_options(std::span<const std::string_view> args);

// The command-line tail a Windows 3.0 shell hands its program: the words joined by one space.
// A word that is empty or holds a space would name another file once joined, so it is
// refused (UsageError).
std::string build_tail(std::span<const std::string> words);

// Reads and parses the script at `path` with the host's file calls. Throws UsageError for a
// script that cannot be read or holds a token that is not understood.
std::vector<display::Event> read_script(const std::string& path, display::Size cell);

// Where a run's text goes (standard output, standard error). A plain callable rather than a
// stream: the program then links none of the C++ runtime's streams and locales, whose
// start-up and pages it would pay for on every run.
using TextSink = std::function<void(std::string_view)>;

// The display a run is drawn on, and what to do with it once WINMAIN has returned.
struct ChosenDisplay {
    std::unique_ptr<display::Driver> driver;
    std::function<void(display::Driver&)> finish;  // may be empty
};

// The kinds of display a run can be drawn on.
enum class DisplayKind : std::uint8_t { Headless, Wayland, X11, Terminal };

// The displays to try for a run, in order, the first that opens winning: the one the options
// name; else, when standard output is not a terminal, a Wayland window when WAYLAND_DISPLAY
// names a compositor (`wayland_display`), then an X window when DISPLAY is set (`x_display`);
// else the terminal.
std::vector<DisplayKind> display_order(const Options& options, bool stdout_is_terminal,
                                       std::string_view wayland_display,
                                       std::string_view x_display);

// Chooses the display from the options: every kind of display is set up here and nowhere
// else. Throws UsageError when the options ask for none that exists, or none of those tried
// opens (with the first one's reason).
ChosenDisplay choose_display(const Options& options, const TextSink& out);

std::string usage();
// What --version prints: the module's description and the program's version, one line.
std::string version_text();

// The whole start-up: options, tail, display, WINMAIN, and the display's finish. Returns the
// process's exit status: WINMAIN's result, 0 after --help, 2 for a UsageError (reported on
// `err` as one line starting with "kelx: ").
int run(std::span<const std::string_view> args, const TextSink& out, const TextSink& err);

}  // namespace kelx::startup
