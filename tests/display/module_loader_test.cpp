// Loading the X11 display module: found from the running executable's directory alone.
#include "display/module/loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace kelx::display {
namespace {

// A module of that name in the current directory must not be taken: the test's executable
// has none where it looks, so loading fails and names the place it looked.
TEST(X11Loader, LooksFromTheExecutableNotInTheCurrentDirectory) {
    const std::filesystem::path exe_dir =
        std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::filesystem::path expected = x11_module_path(exe_dir.string());
    ASSERT_FALSE(std::filesystem::exists(expected));
    const std::filesystem::path here =
        std::filesystem::temp_directory_path() / ("kelx_loader_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(here);
    { std::ofstream(here / kX11ModuleName) << "not a module"; }
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(here);
    std::string error;
    const auto driver = load_x11_display(error);
    std::filesystem::current_path(before);
    std::filesystem::remove_all(here);
    EXPECT_EQ(driver, nullptr);
    if (x11_display_built())
        EXPECT_NE(error.find(expected.string()), std::string::npos) << error;
    else
        EXPECT_EQ(error, "this kelx was built without the X11 display");
}

// An installed program takes the module of its own installation (whatever the prefix, or a
// DESTDIR staging) from the library directory, never beside itself in bin/.
TEST(X11Loader, AnInstalledProgramTakesTheModuleOfItsOwnInstallation) {
    const std::filesystem::path prefix = "/opt/staged/usr";
    const std::filesystem::path module = x11_module_path((prefix / "bin").string());
    EXPECT_EQ(module.filename(), kX11ModuleName);
    EXPECT_EQ(module.parent_path().filename(), "kelx");
    EXPECT_NE(module.parent_path(), prefix / "bin");
    const auto [end, at] = std::mismatch(prefix.begin(), prefix.end(), module.begin());
    EXPECT_EQ(end, prefix.end()) << module;
}

// The build tree's program (the build's CMakeCache.txt beside it) takes the module beside it,
// also when the tree is reached through a symbolic link.
TEST(X11Loader, TheBuildTreesProgramTakesTheModuleBesideIt) {
    const std::filesystem::path build = KELX_TEST_BUILD_DIR;
    EXPECT_EQ(x11_module_path(build.string()), build / kX11ModuleName);
    const std::filesystem::path link =
        std::filesystem::temp_directory_path() / ("kelx_loader_link_" + std::to_string(getpid()));
    std::filesystem::create_directory_symlink(build, link);
    EXPECT_EQ(x11_module_path(link.string()), link / kX11ModuleName);
    std::filesystem::remove(link);
}

}  // namespace
}  // namespace kelx::display
