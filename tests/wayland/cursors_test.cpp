// The pointer's shapes from a cursor theme: an Xcursor file's picture of the nearest size, and
// the theme's folders on the cursor path with the themes they inherit.
#include "display/wayland/cursors.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace kelx::display {
namespace {

struct Picture {
    std::uint32_t nominal;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t hot_x;
    std::uint32_t hot_y;
    std::uint32_t pixel;  // every pixel's value
};

void put(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An Xcursor file of the pictures, in order, each chunk after the table.
std::vector<std::uint8_t> xcursor(const std::vector<Picture>& pictures) {
    std::vector<std::uint8_t> out;
    put(out, 0x72756358);
    put(out, 16);
    put(out, 1);
    put(out, static_cast<std::uint32_t>(pictures.size()));
    std::uint32_t at = 16 + 12 * static_cast<std::uint32_t>(pictures.size());
    for (const Picture& p : pictures) {
        put(out, 0xfffd0002);
        put(out, p.nominal);
        put(out, at);
        at += 36 + 4 * p.width * p.height;
    }
    for (const Picture& p : pictures) {
        for (std::uint32_t v :
             {36U, 0xfffd0002U, p.nominal, 1U, p.width, p.height, p.hot_x, p.hot_y, 50U})
            put(out, v);
        for (std::uint32_t i = 0; i < p.width * p.height; ++i)
            put(out, p.pixel);
    }
    return out;
}

ReadAt reader(const std::vector<std::uint8_t>& bytes) {
    return [&bytes](std::uint64_t offset, std::span<std::uint8_t> into) -> std::size_t {
        if (offset >= bytes.size())
            return 0;
        const std::size_t n = std::min<std::size_t>(into.size(), bytes.size() - offset);
        std::memcpy(into.data(), bytes.data() + offset, n);
        return n;
    };
}

// The first picture of the nominal size nearest the one asked for: an animated cursor's
// first frame.
TEST(WaylandCursors, TheNearestSizesFirstPicture) {
    const auto file = xcursor(
        {{24, 2, 3, 1, 2, 0xff000024}, {24, 2, 3, 0, 0, 0xff000025}, {48, 4, 4, 3, 3, 0xff000048}});
    struct Case {
        int size;
        int width;
        int hot_x;
        std::uint32_t pixel;
    };
    for (const Case& c :
         {Case{24, 2, 1, 0xff000024}, Case{20, 2, 1, 0xff000024}, Case{35, 2, 1, 0xff000024},
          Case{37, 4, 3, 0xff000048}, Case{96, 4, 3, 0xff000048}}) {
        const std::optional<CursorImage> image = read_xcursor(reader(file), c.size);
        ASSERT_TRUE(image) << c.size;
        EXPECT_EQ(image->width, c.width) << c.size;
        EXPECT_EQ(image->hot_x, c.hot_x) << c.size;
        ASSERT_EQ(image->pixels.size(),
                  static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height));
        EXPECT_EQ(image->pixels.front(), c.pixel) << c.size;
        EXPECT_EQ(image->pixels.back(), c.pixel) << c.size;
    }
}

// A file that is not an Xcursor one, or whose picture does not fit in it, gives none.
TEST(WaylandCursors, ABadFileGivesNoPicture) {
    const auto good = xcursor({{24, 2, 2, 0, 0, 0xff00ff00}});
    auto magic = good;
    magic[0] = 'x';
    const std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
    const auto huge = xcursor({{24, 5000, 1, 0, 0, 0}});
    const auto hot_outside = xcursor({{24, 2, 2, 3, 0, 0}});
    const auto empty = xcursor({});
    auto no_table = good;
    no_table.resize(20);
    auto wrong_chunk = good;
    wrong_chunk[16 + 12 + 8] = 32;  // the chunk's nominal size is not the table's
    ASSERT_TRUE(read_xcursor(reader(good), 24));
    const std::pair<const char*, const std::vector<std::uint8_t>*> bad[] = {
        {"magic", &magic},          {"truncated", &truncated}, {"huge", &huge},
        {"hot spot", &hot_outside}, {"no pictures", &empty},   {"no table", &no_table},
        {"chunk", &wrong_chunk},
    };
    for (const auto& [what, bytes] : bad)
        EXPECT_FALSE(read_xcursor(reader(*bytes), 24)) << what;
}

class WaylandThemes : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ =
            std::filesystem::temp_directory_path() / ("kelx-cursors-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root_);
        const char* old = std::getenv("XCURSOR_PATH");
        old_path_ = old ? std::optional<std::string>(old) : std::nullopt;
        // Two folders on the path: the first holds what a user's theme adds.
        ::setenv("XCURSOR_PATH", ((root_ / "a").string() + ":" + (root_ / "b").string()).c_str(),
                 1);
    }
    void TearDown() override {
        if (old_path_)
            ::setenv("XCURSOR_PATH", old_path_->c_str(), 1);
        else
            ::unsetenv("XCURSOR_PATH");
        std::filesystem::remove_all(root_);
    }
    void write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
        std::filesystem::create_directories((root_ / path).parent_path());
        std::ofstream(root_ / path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    void write(const std::string& path, const std::string& text) {
        write(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    std::uint32_t pixel_of(const std::string& theme, const std::string& name) {
        const std::optional<CursorImage> image = load_theme_cursor(theme, name, 24);
        return image ? image->pixels.front() : 0;
    }
    std::filesystem::path root_;
    std::optional<std::string> old_path_;
};

// A shape comes from the first folder that has it in the theme, else from the themes the
// theme inherits (the first index.theme on the path says which), in their order; cycles end.
TEST_F(WaylandThemes, AShapeComesFromTheThemeOrWhatItInherits) {
    write("a/mine/index.theme", "[Icon Theme]\nName=Mine\nInherits = base, other\n");
    write("b/mine/index.theme", "[Icon Theme]\nInherits=nothing\n");
    write("b/mine/cursors/fleur", xcursor({{24, 1, 1, 0, 0, 0xff0000f1}}));
    write("a/base/cursors/left_ptr", xcursor({{24, 1, 1, 0, 0, 0xff0000a1}}));
    write("b/base/cursors/left_ptr", xcursor({{24, 1, 1, 0, 0, 0xff0000b1}}));
    write("b/base/index.theme", "[Icon Theme]\nInherits=mine\n");
    write("b/other/cursors/left_ptr", xcursor({{24, 1, 1, 0, 0, 0xff0000c1}}));
    write("b/other/cursors/top_side", xcursor({{24, 1, 1, 0, 0, 0xff0000c2}}));
    write("b/default/index.theme", "[Icon Theme]\nInherits=other\n");

    EXPECT_EQ(pixel_of("mine", "fleur"), 0xff0000f1U);
    EXPECT_EQ(pixel_of("mine", "left_ptr"), 0xff0000a1U);
    EXPECT_EQ(pixel_of("mine", "top_side"), 0xff0000c2U);
    EXPECT_EQ(pixel_of("", "left_ptr"), 0xff0000c1U);  // the theme "default"
    EXPECT_EQ(pixel_of("base", "missing"), 0U);        // base and mine inherit each other
    EXPECT_EQ(pixel_of("mine", "../other/cursors/top_side"), 0U);
    EXPECT_EQ(pixel_of("../b/other", "top_side"), 0U);
}

}  // namespace
}  // namespace kelx::display
