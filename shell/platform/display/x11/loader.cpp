// loader.cpp: finding, loading and opening the X11 display module, and the driver that
// forwards to it across its plain C boundary.
#include "display/x11/loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <vector>

#include "display/x11/module.h"

namespace kelx::display {

namespace {

// The directory of the running executable, or empty when /proc does not say.
std::filesystem::path executable_directory() {
    std::error_code failed;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed || !exe.is_absolute())
        return {};
    return exe.parent_path();
}

// An Image as the module takes it: the flags as bytes (a vector<bool> has no array).
class ModuleImage {
  public:
    explicit ModuleImage(const Image& image)
        : transparent_(image.transparent.begin(), image.transparent.end()) {
        transparent_.resize(image.pixels.size());
        plain_ = {image.width, image.height, image.pixels.data(), transparent_.data()};
    }
    const X11ModuleImage* get() const { return &plain_; }

  private:
    std::vector<std::uint8_t> transparent_;
    X11ModuleImage plain_{};
};

// The X11 display seen through the module's table. The module's code stays loaded for the
// rest of the process, so the table never dangles.
class ModuleDisplay final : public Driver {
  public:
    ModuleDisplay(const X11ModuleTable& table, X11ModuleDisplay* display)
        : table_(table), display_(display) {}
    ~ModuleDisplay() override { table_.close(display_); }
    ModuleDisplay(const ModuleDisplay&) = delete;
    ModuleDisplay& operator=(const ModuleDisplay&) = delete;

    Size screen_size() const override { return table_.screen_size(display_); }
    FontMetrics font_metrics(Font font) const override {
        return table_.font_metrics(display_, font);
    }
    FrameMetrics frame_metrics() const override { return table_.frame_metrics(display_); }
    void set_title(std::string_view utf8) override {
        table_.set_title(display_, utf8.data(), utf8.size());
    }
    void set_icon(const Image& icon) override {
        table_.set_icon(display_, ModuleImage(icon).get());
    }
    void fill(const Rect& rect, Color color) override { table_.fill(display_, &rect, color); }
    void text(int x, int y, Font font, const Ink& ink, std::u32string_view glyphs,
              const Rect& clip) override {
        table_.text(display_, x, y, font, &ink, glyphs.data(), glyphs.size(), &clip);
    }
    void copy(const Rect& src, int dx, int dy, const Rect& clip) override {
        table_.copy(display_, &src, dx, dy, &clip);
    }
    void image(const Rect& dst, const Image& image, const Rect& clip) override {
        table_.image(display_, &dst, ModuleImage(image).get(), &clip);
    }
    int text_width(Font font, std::u32string_view glyphs) const override {
        return table_.text_width(display_, font, glyphs.data(), glyphs.size());
    }
    void button(const Rect& rect, bool pressed, const Rect& clip) override {
        table_.button(display_, &rect, pressed ? 1 : 0, &clip);
    }
    void arrow(const Rect& rect, Direction direction, const Rect& clip) override {
        table_.arrow(display_, &rect, direction, &clip);
    }
    void trough(const Rect& rect, const Rect& clip) override {
        table_.trough(display_, &rect, &clip);
    }
    void thumb(const Rect& rect, const Rect& clip) override {
        table_.thumb(display_, &rect, &clip);
    }
    void push_button(const PushButton& button, const Rect& clip) override {
        table_.push_button(display_, &button, &clip);
    }
    void frame(const Rect& rect, int thickness, const Rect& clip) override {
        table_.frame(display_, &rect, thickness, &clip);
    }
    void line(const Rect& rect, Color color, const Rect& clip) override {
        table_.line(display_, &rect, color, &clip);
    }
    void focus_rect(const Rect& rect, const Rect& clip) override {
        table_.focus_rect(display_, &rect, &clip);
    }
    void present() override { table_.present(display_); }
    std::optional<Event> next_event(std::optional<std::chrono::milliseconds> timeout) override {
        X11ModuleEvent event{};
        if (!table_.next_event(display_, timeout ? std::max<std::int64_t>(0, timeout->count()) : -1,
                               &event))
            return std::nullopt;
        switch (event.kind) {
            case X11ModuleEvent::Key:
                return event.key;
            case X11ModuleEvent::Mouse:
                return event.mouse;
            case X11ModuleEvent::Resize:
                return ResizeEvent{event.size};
            case X11ModuleEvent::Damage:
                return DamageEvent{event.rect};
            case X11ModuleEvent::Close:
                break;
        }
        return CloseEvent{};
    }
    bool close_requested() override { return table_.close_requested(display_) != 0; }

  private:
    const X11ModuleTable& table_;
    X11ModuleDisplay* display_;
};

}  // namespace

bool x11_display_built() {
    return KELX_X11_BUILT != 0;
}

std::filesystem::path x11_module_path(const std::filesystem::path& exe_dir) {
    // The program in its build tree sits at the tree's top, beside the module and the build's
    // cache; an installed one never has the cache beside it. The build's own path is not built
    // into the program, so that builds in different directories make the same bytes.
    std::error_code failed;
    if (std::filesystem::is_regular_file(exe_dir / "CMakeCache.txt", failed))
        return exe_dir / kX11ModuleName;
    return (exe_dir / KELX_X11_MODULE_DIR_FROM_BINDIR / kX11ModuleName).lexically_normal();
}

std::unique_ptr<Driver> load_x11_display(std::string& error) {
    if (!x11_display_built()) {
        error = "this kelx was built without the X11 display";
        return nullptr;
    }
    const std::filesystem::path directory = executable_directory();
    if (directory.empty()) {
        error = "cannot find the program's own directory (/proc/self/exe) to load the X11 display";
        return nullptr;
    }
    const std::filesystem::path module = x11_module_path(directory);
    // The module stays loaded for the rest of the process: the display's code lives in it.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = "cannot load the X11 display (" + module.string() +
                "): " + (why ? std::string(why) : std::string("unknown error"));
        return nullptr;
    }
    auto* open = reinterpret_cast<X11ModuleOpen>(dlsym(handle, kX11ModuleEntry));
    if (!open) {
        error = "the X11 display module " + module.string() + " has no entry point";
        return nullptr;
    }
    std::array<char, 512> reason{};
    X11ModuleDisplay* display = nullptr;
    const X11ModuleTable* table = open(kX11ModuleVersion, &display, reason.data(), reason.size());
    if (!table) {
        error = reason.data();
        return nullptr;
    }
    return std::make_unique<ModuleDisplay>(*table, display);
}

}  // namespace kelx::display
