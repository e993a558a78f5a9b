// loader.cpp: finding, loading and opening the display modules (X11, Wayland), and the driver
// that forwards to one across its plain C boundary.
#include "display/module/loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <type_traits>
#include <vector>

#include "display/module/boundary.h"

namespace kelx::display {

namespace {

// The directory of the running executable, or empty when /proc does not say.
std::string executable_directory() {
    std::array<char, 4096> exe{};
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= exe.size() || exe[0] != '/')
        return {};
    const std::string_view path(exe.data(), static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

// `path` (absolute) with its "." and empty parts dropped and each ".." taking the part before
// it away, as std::filesystem's lexically_normal does; done here, so that the program does not
// link the library's paths for this one use.
std::string lexically_normal(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t slash = std::min(path.find('/'), path.size());
        const std::string_view part = path.substr(0, slash);
        path.remove_prefix(std::min(slash + 1, path.size()));
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const std::string_view part : parts)
        (out += '/') += part;
    return out.empty() ? "/" : out;
}

// A call of the module's function `entry` for the Driver member M: the arguments put in their
// wire forms for the length of the call, the result turned back from its own.
template <auto M>
struct Forward;
template <class R, class... A, R (Driver::*M)(A...)>
struct Forward<M> {
    typename WireCall<decltype(M)>::type entry;
    ModuleDisplay* display;
    R operator()(A... arguments) const {
        if constexpr (std::is_void_v<R>)
            entry(display, Wire<A>::to(arguments)...);
        else
            return Wire<R>::from(entry(display, Wire<A>::to(arguments)...));
    }
};
template <class R, class... A, R (Driver::*M)(A...) const>
struct Forward<M> {
    typename WireCall<decltype(M)>::type entry;
    const ModuleDisplay* display;
    R operator()(A... arguments) const {
        if constexpr (std::is_void_v<R>)
            entry(display, Wire<A>::to(arguments)...);
        else
            return Wire<R>::from(entry(display, Wire<A>::to(arguments)...));
    }
};

// A module's display seen through its table. The module's code stays loaded for the
// rest of the process, so the table never dangles.
class LoadedDisplay final : public Driver {
  public:
    LoadedDisplay(const ModuleTable& table, ModuleDisplay* display)
        : table_(table), display_(display) {}
    ~LoadedDisplay() override { table_.close(display_); }
    LoadedDisplay(const LoadedDisplay&) = delete;
    LoadedDisplay& operator=(const LoadedDisplay&) = delete;

#define KELX_MODULE_FORWARD(name, result, parameters, arguments, qualifier) \
    result name parameters qualifier override {                             \
        return Forward<&Driver::name>{table_.name, display_} arguments;     \
    }
    KELX_MODULE_DRIVER_CALLS(KELX_MODULE_FORWARD)
#undef KELX_MODULE_FORWARD

  private:
    const ModuleTable& table_;
    ModuleDisplay* display_;
};

}  // namespace

bool x11_display_built() {
    return KELX_X11_BUILT != 0;
}

bool wayland_display_built() {
    return KELX_WAYLAND_BUILT != 0;
}

std::string module_path(const std::string& exe_dir, const char* module_name) {
    // The program in its build tree sits at the tree's top, beside the modules and the build's
    // cache; an installed one never has the cache beside it. The build's own path is not built
    // into the program, so that builds in different directories make the same bytes.
    struct stat cache {};
    if (stat((exe_dir + "/CMakeCache.txt").c_str(), &cache) == 0 && S_ISREG(cache.st_mode))
        return exe_dir + "/" + module_name;
    return lexically_normal(exe_dir + "/" + KELX_MODULE_DIR_FROM_BINDIR + "/" + module_name);
}

std::string x11_module_path(const std::string& exe_dir) {
    return module_path(exe_dir, kX11ModuleName);
}

namespace {

// The display from the module `file`, opened through its entry point `entry`; `what` names
// the display in the reasons.
std::unique_ptr<Driver> load_module(const char* file, const char* entry, const std::string& what,
                                    std::string& error) {
    const std::string directory = executable_directory();
    if (directory.empty()) {
        error = "cannot find the program's own directory (/proc/self/exe) to load the " + what +
                " display";
        return nullptr;
    }
    const std::string module = module_path(directory, file);
    // The module stays loaded for the rest of the process: the display's code lives in it.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = "cannot load the " + what + " display (" + module +
                "): " + (why ? std::string(why) : std::string("unknown error"));
        return nullptr;
    }
    auto* open = reinterpret_cast<ModuleOpen>(dlsym(handle, entry));
    if (!open) {
        error = "the " + what + " display module " + module + " has no entry point";
        return nullptr;
    }
    std::array<char, 512> reason{};
    ModuleDisplay* display = nullptr;
    const ModuleTable* table = open(kModuleVersion, &display, reason.data(), reason.size());
    if (!table) {
        error = reason.data();
        return nullptr;
    }
    return std::make_unique<LoadedDisplay>(*table, display);
}

}  // namespace

std::unique_ptr<Driver> load_x11_display(std::string& error) {
    if (!x11_display_built()) {
        error = "this kelx was built without the X11 display";
        return nullptr;
    }
    return load_module(kX11ModuleName, kX11ModuleEntry, "X11", error);
}

std::unique_ptr<Driver> load_wayland_display(std::string& error) {
    if (!wayland_display_built()) {
        error = "this kelx was built without the Wayland display";
        return nullptr;
    }
    return load_module(kWaylandModuleName, kWaylandModuleEntry, "Wayland", error);
}

}  // namespace kelx::display
