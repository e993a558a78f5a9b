// startup.cpp: the startup code: reads the process's arguments, sets up the display, calls
// WINMAIN with the command-line tail and hands back its result as the exit status.
#include "startup/startup.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "display/headless.h"
#include "display/module/loader.h"
#include "display/terminal/display.h"
#include "platform.h"
#include "resources/resources.h"
#include "startup/option_values.h"
#include "startup/pass_through.h"
#include "startup/script.h"
#include "startup/viewed_file.h"

namespace kelx::startup {

namespace {

// The value of an option: after '=' in the same argument, or the next argument.
class ArgReader {
  public:
    explicit ArgReader(std::span<const std::string_view> args) : args_(args) {}

    bool done() const { return next_ >= args_.size(); }
    std::string_view peek() const { return args_[next_]; }
    std::string_view take() { return args_[next_++]; }

    // Splits "--name=value" into the name, keeping the value for value_of().
    std::string_view take_option() {
        std::string_view arg = take();
        inline_value_.reset();
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            inline_value_ = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        return arg;
    }

    std::string_view value_of(std::string_view option, std::string_view form) {
        if (inline_value_)
            return *std::exchange(inline_value_, std::nullopt);
        if (done())
            throw UsageError(std::string(option) + " needs " + std::string(form));
        return take();
    }

    // An option that takes no value must not be given one.
    void no_value(std::string_view option) {
        if (inline_value_)
            throw UsageError(std::string(option) + " takes no value");
    }

    std::span<const std::string_view> rest() const { return args_.subspan(next_); }

  private:
    std::span<const std::string_view> args_;
    std::size_t next_ = 0;
    std::optional<std::string_view> inline_value_;
};

display::Size sized(std::string_view option, std::string_view value, display::Size min,
                    display::Size max, std::string_view example) {
    const auto size = parse_cells(value);
    if (!size)
        throw UsageError(std::string(option) + " needs WIDTHxHEIGHT such as " +
                         std::string(example) + ", not " + quote_for_message(value));
    if (size->width < min.width || size->height < min.height || size->width > max.width ||
        size->height > max.height)
        throw UsageError(std::string(option) + " size must be from " + std::to_string(min.width) +
                         "x" + std::to_string(min.height) + " to " + std::to_string(max.width) +
                         "x" + std::to_string(max.height) + ", not " + quote_for_message(value));
    return *size;
}

// A script is a few lines typed by hand or written by a test; anything far larger is a
// wrong path (a device, a log), refused rather than read into memory without end.
constexpr std::size_t kMaxScriptBytes = 16 * 1024 * 1024;

std::string read_file(const std::string& path) {
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    const std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw UsageError("cannot read script " + quote_for_message(path) + ": " +
                         std::strerror(errno));
    std::string text;
    char buffer[4096];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        text.append(buffer, got);
        if (text.size() > kMaxScriptBytes)
            throw UsageError("script " + quote_for_message(path) + " is too large");
        if (got < sizeof buffer)
            break;
    }
    if (std::ferror(file.get()))
        throw UsageError("cannot read script " + quote_for_message(path) + ": " +
                         std::strerror(errno));
    return text;
}

// The displays to try for this process: its options, its standard output and its
// environment.
std::vector<DisplayKind> display_order_here(const Options& options) {
    const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
    const char* x_display = std::getenv("DISPLAY");
    return display_order(options, isatty(STDOUT_FILENO) != 0,
                         wayland_display ? wayland_display : "", x_display ? x_display : "");
}

}  // namespace

Options parse_options(std::span<const std::string_view> args) {
    Options options;
    bool cell_given = false;
    ArgReader reader(args);
    while (!reader.done()) {
        const std::string_view arg = reader.peek();
        if (arg == "--") {
            reader.take();
            break;
        }
        // A lone "-" is a name like any other; so is everything from the first word on.
        if (arg.size() < 2 || arg.front() != '-')
            break;
        const std::string_view option = reader.take_option();
        if (option == "--version" || option == "-V") {
            reader.no_value(option);
            options.version = true;
            return options;
        }
        if (option == "--help" || option == "-h") {
            reader.no_value(option);
            options.help = true;
            return options;
        } else if (option == "--headless") {
            options.headless = true;
            options.screen = sized(option, reader.value_of(option, "COLSxROWS such as 80x25"),
                                   {display::kMinColumns, display::kMinRows},
                                   {display::kMaxColumns, display::kMaxRows}, "80x25");
        } else if (option == "--x11") {
            reader.no_value(option);
            options.x11 = true;
        } else if (option == "--wayland") {
            reader.no_value(option);
            options.wayland = true;
        } else if (option == "--input") {
            options.input = std::string(reader.value_of(option, "a SCRIPT file"));
        } else if (option == "--cell") {
            cell_given = true;
            options.cell =
                sized(option, reader.value_of(option, "WxH such as 8x16"),
                      {kMinCellSize, kMinCellSize}, {kMaxCellSize, kMaxCellSize}, "8x16");
        } else {
            throw UsageError("unknown option " + quote_for_message(option) +
                             " (kelx --help lists the options)");
        }
    }
    for (const std::string_view word : reader.rest())
        options.words.emplace_back(word);
    if (options.input && !options.headless)
        throw UsageError("--input works only with --headless");
    if (cell_given && !options.headless)
        throw UsageError("--cell works only with --headless");
    if (options.x11 && options.headless)
        throw UsageError("--x11 and --headless exclude each other");
    if (options.wayland && options.headless)
        throw UsageError("--wayland and --headless exclude each other");
    if (options.wayland && options.x11)
        throw UsageError("--wayland and --x11 exclude each other");
    return options;
}

std::string build_tail(std::span<const std::string> words) {
    std::string tail;
    for (const std::string& word : words) {
        // The program splits its tail at spaces: a word holding one would be read as two,
        // and an empty word would vanish, moving the line number into the file name's place.
        if (word.empty())
            throw UsageError("an empty argument cannot be passed to the viewer");
        if (word.find(' ') != std::string::npos)
            throw UsageError("an argument holding a space cannot be passed to the viewer: " +
                             quote_for_message(word));
        if (!tail.empty())
            tail += ' ';
        tail += word;
    }
    return tail;
}

std::vector<display::Event> read_script(const std::string& path, display::Size cell) {
    ParsedScript script = parse_script(read_file(path), cell);
    if (!script.ok())
        throw UsageError(script.error + " in " + quote_for_message(path));
    return std::move(script.events);
}

ChosenDisplay choose_display(const Options& options, const TextSink& out) {
    if (options.headless) {
        // The script is read before anything runs, so a bad token stops the run at once.
        std::vector<display::Event> input;
        if (options.input)
            input = read_script(*options.input, options.cell);
        auto headless = std::make_unique<display::HeadlessDisplay>(
            options.screen.width, options.screen.height, options.cell.width, options.cell.height);
        for (const display::Event& event : input)
            headless->push(event);
        // The picture printed is the one last shown; the display's own screen may hold
        // drawing that was never presented.
        auto print = [out](display::Driver& driver) {
            out(static_cast<display::HeadlessDisplay&>(driver).shown().text_dump() + '\n');
        };
        return {std::move(headless), print};
    }
    std::optional<std::string> first_error;
    for (const DisplayKind kind : display_order_here(options)) {
        std::string error;
        std::unique_ptr<display::Driver> driver;
        if (kind == DisplayKind::Wayland) {
            driver = display::load_wayland_display(error);
        } else if (kind == DisplayKind::X11) {
            driver = display::load_x11_display(error);
        } else {
            take_keys_from_terminal();
            driver = display::open_terminal_display(error);
        }
        if (driver)
            return {std::move(driver), {}};
        if (!first_error)
            first_error = error;
    }
    throw UsageError(first_error.value_or("no display to open"));
}

std::vector<DisplayKind> display_order(const Options& options, bool stdout_is_terminal,
                                       std::string_view wayland_display,
                                       std::string_view x_display) {
    if (options.headless)
        return {DisplayKind::Headless};
    if (options.wayland)
        return {DisplayKind::Wayland};
    if (options.x11)
        return {DisplayKind::X11};
    // A window when output goes elsewhere than a terminal and a window system is there to use:
    // Wayland first, the desktop's own, then X (XWayland, or an X session).
    std::vector<DisplayKind> order;
    if (!stdout_is_terminal) {
        if (!wayland_display.empty())
            order.push_back(DisplayKind::Wayland);
        if (!x_display.empty())
            order.push_back(DisplayKind::X11);
    }
    if (order.empty())
        order.push_back(DisplayKind::Terminal);
    return order;
}

std::string version_text() {
    // The description is the module definition's, as the program was linked with it.
    const platform::ModuleDefinition* module = platform::module_definition();
    const std::string description =
        module && !module->description.empty() ? module->description : "Kelvane Viewer";
    return description + " " + KELX_VERSION + "\n";
}

std::string usage() {
    return "usage: kelx [OPTIONS] [--] FILE [LINE]\n"
           "Shows FILE read-only in a window titled \"Kelvane Viewer\", with display line LINE\n"
           "(counted from 0) in the top row.\n"
           "\n"
           "Options (before FILE; -- ends them):\n"
           "  --headless COLSxROWS  run on a virtual screen of COLS x ROWS character cells\n"
           "                        (20x6 to 1023x1023) and print the last picture shown\n"
           "  --input SCRIPT        with --headless: play SCRIPT's input after the first\n"
           "                        paint (keys such as Down, PageDown, Ctrl+Home, F1, a;\n"
           "                        click:COL,ROW doubleclick: press: move: release: wheelup:\n"
           "                        wheeldown: resize:COLSxROWS close)\n"
           "  --cell WxH            with --headless: the cell size in pixels (default 8x16)\n"
           "  --x11                 open an X window\n"
           "  --wayland             open a Wayland window\n"
           "  -h, --help            show this help\n"
           "  -V, --version         show the program's description and version\n"
           "\n"
           "Standard input: with no FILE and standard input a pipe or a file, or with FILE\n"
           "-, kelx shows what it reads there (up to the lines it can show), so it works\n"
           "as a pager: cmd | kelx, GIT_PAGER=kelx git -c color.pager=false log. A slow\n"
           "read shows its progress; Ctrl+C then opens the window on what has arrived.\n"
           "With no display and standard output not a terminal, the input is copied to\n"
           "standard output.\n"
           "\n"
           "Displays: --headless is a virtual screen; --wayland a Wayland window; --x11 an\n"
           "X window. Otherwise, when standard output is not a terminal, a Wayland window\n"
           "when WAYLAND_DISPLAY names a compositor that answers, else an X window when\n"
           "DISPLAY is set; else the terminal (standard output must be one; keys come\n"
           "from the controlling terminal when standard input is not it).\n"
           "\n"
           "Keys: Up, Down a line; Page Up, Page Down a window; Home, End the top, the\n"
           "bottom; Left, Right eight columns. The mouse works the scroll bars; the wheel\n"
           "scrolls three lines. Alt+H opens the Help menu (About); F10 selects the menu\n"
           "bar, and Enter or Down then opens the Help menu.\n"
           "\n"
           "Closing: Ctrl+C (in the terminal), Alt+F4, or Close on the system menu\n"
           "(Alt+Space, or the box at the caption's left). q, Escape and Ctrl+D do nothing.\n"
           "\n"
           "Exit status: 0 when the window was closed; 2 for a refused command line or a\n"
           "display that cannot be opened (a one-line message on stderr).\n";
}

namespace {

// Keeps the display attached for as long as the program runs, and takes it back however the
// run ends, so a display that owns a device (a terminal) can always restore it.
class AttachedDisplay {
  public:
    explicit AttachedDisplay(std::unique_ptr<display::Driver> driver) {
        platform::attach_display(std::move(driver));
    }
    ~AttachedDisplay() {
        if (attached_)
            platform::detach_display();
    }
    AttachedDisplay(const AttachedDisplay&) = delete;
    AttachedDisplay& operator=(const AttachedDisplay&) = delete;

    std::unique_ptr<display::Driver> detach() {
        attached_ = false;
        return platform::detach_display();
    }

  private:
    bool attached_ = true;
};

// No window to open and standard output not a terminal (`kelx FILE | cmd` outside a desktop):
// the only display left, the terminal, would be refused.
bool nowhere_to_show(const Options& options) {
    return !isatty(STDOUT_FILENO) &&
           display_order_here(options) == std::vector<DisplayKind>{DisplayKind::Terminal};
}

}  // namespace

int run(std::span<const std::string_view> args, const TextSink& out, const TextSink& err) {
    try {
        const Options options = parse_options(args);
        if (options.version) {
            out(version_text());
            return 0;
        }
        if (options.help) {
            out(usage());
            return 0;
        }
        if (nowhere_to_show(options)) {
            pass_through(options.words);
            return 0;
        }
        // Standard input is read (and a name with a space opened) before the display takes
        // the terminal; while it is, the terminal shows how far it has come, and Ctrl+C opens
        // the window on what has arrived. A headless run is a script's: it shows nothing.
        const ViewedFile viewed = prepare_viewed_file(options.words, !options.headless);
        std::string tail = build_tail(viewed.words);
        ChosenDisplay chosen = choose_display(options, out);

        AttachedDisplay attached(std::move(chosen.driver));
        const std::int16_t result = WINMAIN(kInstance, 0, tail.data(), SW_SHOWNORMAL);
        const std::unique_ptr<display::Driver> driver = attached.detach();
        if (chosen.finish && driver)
            chosen.finish(*driver);
        return result;
    } catch (const UsageError& error) {
        err(std::string("kelx: ") + error.what() + '\n');
        return 2;
    } catch (const std::bad_alloc&) {
        // The exception's own text ("std::bad_alloc") names no cause a user would know.
        err("kelx: out of memory\n");
        return 2;
    }
}

}  // namespace kelx::startup
