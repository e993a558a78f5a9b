// Parameterised capabilities formatted by the terminal display against the terminfo library's
// own tiparm: every string with numeric parameters in every description installed, compiled
// once, must come out alike for each of the arguments the output writer passes (moves,
// colours, margins) in turn, and be sized as long as it comes out.
//
// <term.h> defines a macro for every capability name, so this file includes nothing after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "display/terminal/capability.h"

#include <term.h>
#include <unistd.h>

namespace kelx::display {
namespace {

// The terminal types of the installed descriptions, each once.
std::set<std::string> installed_types() {
    std::set<std::string> types;
    for (const char* root : {"/lib/terminfo", "/usr/share/terminfo", "/etc/terminfo"}) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec))
            if (entry.is_regular_file(ec))
                types.insert(entry.path().filename().string());
    }
    return types;
}

// Whether tiparm can take the string with two numbers, the same each time: no string
// parameter, no parameter past the second (it would read arguments never passed), and no
// variable (the library keeps them from one call to the next).
bool numbers_only(std::string_view format) {
    for (std::size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        // printf's flags, width and precision before the conversion (%:-16s).
        while (i + 1 < format.size() &&
               std::string_view(":-+# .0123456789").find(format[i + 1]) != std::string_view::npos)
            ++i;
        const char c = i + 1 < format.size() ? format[++i] : '\0';
        if (c == 's' || c == 'l' || c == 'P' || c == 'g' ||
            (c == 'p' && i + 1 < format.size() && format[i + 1] > '2'))
            return false;
    }
    return format.find('%') != std::string_view::npos;
}

TEST(CapabilityFormatTest, EveryInstalledDescriptionFormatsAsTheLibraryDoes) {
    const std::set<std::string> types = installed_types();
    if (types.empty())
        GTEST_SKIP() << "no terminfo descriptions installed";
    const int arguments[][2] = {{0, 0},    {1, 0},      {0, 79}, {7, 8},   {8, 15},
                                {9, 16},   {15, 24},    {16, 1}, {24, 79}, {80, 25},
                                {99, 100}, {255, 1022}, {-1, 3}};
    int descriptions = 0, compared = 0;
    for (const std::string& type : types) {
        int status = 0;
        if (setupterm(type.c_str(), STDOUT_FILENO, &status) != 0) {
            // A refused description (a printing terminal, say) may still have been loaded.
            if (cur_term != nullptr)
                del_curterm(cur_term);
            continue;
        }
        ++descriptions;
        std::vector<std::string> formats;
        for (int i = 0; strnames[i] != nullptr; ++i) {
            const char* value = tigetstr(strnames[i]);
            if (value != nullptr && value != reinterpret_cast<const char*>(-1) &&
                numbers_only(value))
                formats.emplace_back(value);
        }
        for (const std::string& format : formats) {
            const Capability capability(format);
            for (const auto& [first, second] : arguments) {
                const char* library = tiparm(format.c_str(), first, second);
                const std::string expected = library ? std::string(library) : std::string();
                ASSERT_EQ(capability.text(first, second), expected)
                    << type << ": " << format << " with " << first << ", " << second;
                ASSERT_EQ(capability.size(first, second), expected.size())
                    << type << ": " << format << " with " << first << ", " << second;
                std::string appended = "x";
                capability.append(appended, first, second);
                ASSERT_EQ(appended, "x" + expected) << type << ": " << format;
                ++compared;
            }
        }
        del_curterm(cur_term);
    }
    EXPECT_GT(descriptions, 0);
    EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace kelx::display
