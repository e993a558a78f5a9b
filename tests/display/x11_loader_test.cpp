// Loading the X11 display module: it is looked for beside the running executable only.
#include "display/x11/loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kelx::display {
namespace {

// A module of that name in the current directory must not be taken: the test's executable
// has none beside it, so loading fails and names the place it looked.
TEST(X11Loader, LooksBesideTheExecutableNotInTheCurrentDirectory) {
    const std::filesystem::path exe_dir =
        std::filesystem::read_symlink("/proc/self/exe").parent_path();
    ASSERT_FALSE(std::filesystem::exists(exe_dir / kX11ModuleName));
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
    EXPECT_NE(error.find((exe_dir / kX11ModuleName).string()), std::string::npos) << error;
}

}  // namespace
}  // namespace kelx::display
