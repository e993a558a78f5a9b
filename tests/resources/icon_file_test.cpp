// The icon file: readable by ImageMagick, reproduced by its generator, and decoded by the
// compiler pixel for pixel, with every damaged file refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include "rc_parser.h"

namespace kelx::rc {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The path goes unquoted into the shell commands below, so the directory must hold no spaces or
// shell characters.
const std::string kIcon = std::string(KELX_RESOURCES_DIR) + "/kelx.ico";

// A file's bytes, or nothing when it cannot be read.
std::string read_file(const std::string& path) {
    // A missing file and an empty one both give "", so the damage test's check for 766 bytes is
    // what tells them apart.
    return disk_reader()(path).value_or("");
}

// Captures stdout alone and drops the exit status, so callers must judge a run by its text. A pipe
// that cannot be opened gives "".
std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    std::size_t n;
    // Appending by count keeps zero bytes and short reads intact; a count of 0 means end of output
    // or a read error.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

bool have_program(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// ImageMagick decodes the file on its own; its picture must be the one the compiler reads.
TEST(IconFile, ImageMagickReadsTheSamePicture) {
    const std::string identify = "/usr/bin/identify";
    if (!std::filesystem::exists(identify))
        GTEST_SKIP() << "ImageMagick's identify is not installed";
    // The format has no newline and identify applies it once per image, so this exact match also
    // shows that the file holds a single picture.
    EXPECT_EQ(output_of(identify + " -format '%m %w %h %z' " + kIcon), "ICO 32 32 4");

    platform::IconResource ours = decode_icon(read_file(kIcon), kIcon);
    std::string format;
    // One identify run prints all 1024 pixels. With y as the outer loop, output line i is pixel (i
    // % 32, i / 32), the order of the decoder's array. The newline stays a backslash and an n,
    // which identify expands itself.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            format += "%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]\\n";
    std::istringstream theirs(output_of(identify + " -format '" + format + "' " + kIcon));
    for (int i = 0; i < 32 * 32; ++i) {
        std::string pixel;
        // Stops here if identify printed fewer lines than there are pixels, instead of comparing a
        // stale string.
        ASSERT_TRUE(std::getline(theirs, pixel)) << "pixel " << i;
        // The value packs red, green and blue from the high byte down: 0x000080 becomes
        // "srgba(0,0,128,1)". A pixel marked transparent is expected as all zeros, whatever colour
        // the decoder stored under it.
        std::uint32_t rgb = display::rgb(ours.image.pixels[static_cast<std::size_t>(i)]);
        std::string expected = ours.image.transparent[static_cast<std::size_t>(i)]
                                   ? "srgba(0,0,0,0)"
                                   : "srgba(" + std::to_string(rgb >> 16) + "," +
                                         std::to_string(rgb >> 8 & 0xFF) + "," +
                                         std::to_string(rgb & 0xFF) + ",1)";
        ASSERT_EQ(pixel, expected) << "at " << i % 32 << "," << i / 32;
    }
}

TEST(IconFile, GeneratorReproducesTheCommittedFile) {
    if (!have_program("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // The process id keeps test runs that share a temp directory from overwriting each other's
    // output.
    std::filesystem::path out = std::filesystem::path(::testing::TempDir()) /
                                ("kelx_icon_" + std::to_string(::getpid()) + ".ico");
    // An assertion, because comparing makes no sense once the generator has failed.
    ASSERT_EQ(std::system(("python3 " + std::string(KELX_MAKE_ICON) + " " + out.string()).c_str()),
              0);
    EXPECT_EQ(read_file(out.string()), read_file(kIcon));
    std::filesystem::remove(out);
}

// Writes the low byte first, as icon files store numbers: 5000 is 0x1388 and becomes 88 13. The
// string is not grown, so at + 1 must already lie inside it.
void put16(std::string& s, std::size_t at, std::uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}

void put32(std::string& s, std::size_t at, std::uint32_t v) {
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}

// A one-image icon of `bits` per pixel, written independently of the reader: pixel (x, y)
// has palette index index(x, y) and is transparent where hole(x, y).
std::string make_icon(int side, int bits, const std::function<int(int, int)>& index,
                      const std::function<bool(int, int)>& hole) {
    const int colors = 1 << bits;
    // Rows are padded to whole 32-bit words. A side of 16 at 4 bits needs 64 bits, so (64 + 31) /
    // 32 * 4 = 8 bytes; its mask row needs 2 bytes but still takes 4.
    const int color_stride = (side * bits + 31) / 32 * 4;
    const int mask_stride = (side + 31) / 32 * 4;
    // Header, palette, colour rows and mask rows. For side 32 at 4 bits this is 40 + 64 + (16 + 4)
    // * 32 = 744, and 766 with the 22 directory bytes, the size of the real icon.
    const int image_size = 40 + colors * 4 + (color_stride + mask_stride) * side;
    // The zero fill matters twice: fields not set below stay 0, compression among them, and the
    // pixel loop ORs bits into these bytes.
    std::string s(static_cast<std::size_t>(22 + image_size), '\0');
    put16(s, 2, 1);
    put16(s, 4, 1);
    s[6] = static_cast<char>(side);
    s[7] = static_cast<char>(side);
    put32(s, 14, static_cast<std::uint32_t>(image_size));
    // The image starts at 22, after the 6-byte directory header and one 16-byte entry.
    put32(s, 18, 22);
    put32(s, 22, 40);
    put32(s, 26, static_cast<std::uint32_t>(side));
    // The bitmap header counts colour and mask rows together, so a side of 32 is stored as 64.
    put32(s, 30, static_cast<std::uint32_t>(side * 2));
    put16(s, 34, 1);
    put16(s, 36, static_cast<std::uint32_t>(bits));
    // Multiplying by 0x010101 copies the level into blue, green and red: with 16 colours, entry 1
    // is 255 / 15 = 17, giving 0x111111. There are at least two colours, so the divisor is not
    // zero.
    for (int i = 0; i < colors; ++i)  // grey ramp; entry 0 black, the last white
        put32(s, static_cast<std::size_t>(62 + i * 4), (255 * i / (colors - 1)) * 0x010101u);
    const std::size_t color_at = static_cast<std::size_t>(62 + colors * 4);
    const std::size_t mask_at = color_at + static_cast<std::size_t>(color_stride * side);
    for (int y = 0; y < side; ++y) {
        // Rows are stored bottom up, so picture row 0 goes into the last stored row.
        const auto row = static_cast<std::size_t>(side - 1 - y);
        for (int x = 0; x < side; ++x) {
            std::size_t bit = static_cast<std::size_t>(x * bits);
            std::size_t at = color_at + row * static_cast<std::size_t>(color_stride) + bit / 8;
            // The leftmost pixel takes the highest bits. At 4 bits, x = 2 starts at bit 8 and
            // shifts by 4, while x = 3 starts at bit 12 and shifts by 0. The depth must divide 8,
            // or a pixel would straddle two bytes.
            s[at] = static_cast<char>(s[at] | index(x, y) << (8 - bits - bit % 8));
            if (hole(x, y)) {
                std::size_t m = mask_at + row * static_cast<std::size_t>(mask_stride) +
                                static_cast<std::size_t>(x / 8);
                s[m] = static_cast<char>(s[m] | 0x80 >> (x % 8));
            }
        }
    }
    return s;
}

TEST(IconFile, DecodesEachDepthTopRowFirstWithItsMask) {
    struct Case {
        int side;
        int bits;
    };
    // Sides 16 and 24 leave padding in the mask rows, which a side of 32 does not.
    for (Case c : {Case{32, 1}, Case{16, 4}, Case{32, 4}, Case{32, 8}, Case{24, 8}}) {
        SCOPED_TRACE("side " + std::to_string(c.side) + ", bits " + std::to_string(c.bits));
        const int last = (1 << c.bits) - 1;
        // Black at the top left, white in the bottom row, a hole at the top right.
        auto index = [&](int, int y) { return y == c.side - 1 ? last : 0; };
        auto hole = [&](int x, int y) { return y == 0 && x == c.side - 1; };
        platform::IconResource icon =
            decode_icon(make_icon(c.side, c.bits, index, hole), "pic.ico");
        ASSERT_EQ(icon.image.width, c.side);
        ASSERT_EQ(icon.image.height, c.side);
        EXPECT_EQ(icon.colors, 1 << c.bits);
        const auto n = static_cast<std::size_t>(c.side);
        // Reading the rows bottom up would put white here and black in the two bottom corners
        // checked next.
        EXPECT_EQ(icon.image.pixels[0], display::Color::Black);
        EXPECT_EQ(icon.image.pixels[n * n - 1], display::Color::White);
        EXPECT_EQ(icon.image.pixels[n * (n - 1)], display::Color::White);
        EXPECT_TRUE(icon.image.transparent[n - 1]);
        // A mask read right to left would put the hole here.
        EXPECT_FALSE(icon.image.transparent[0]);
        EXPECT_FALSE(icon.image.transparent[n]);  // the row below the hole
    }
}

TEST(IconFile, DamagedFilesAreRefused) {
    const std::string good = read_file(kIcon);
    // The offsets and cut lengths in the cases below rely on this exact size.
    ASSERT_EQ(good.size(), 766u);
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* message;
    };
    // Offsets up to 21 fall in the directory, later ones in the bitmap header at 22. Sixty entries
    // would need 6 + 60 * 16 = 966 bytes, more than the file has. The size 0xFFFFFFF0 plus offset
    // 22 wraps to 6 in 32 bits, so a bounds check on a wrapped sum would miss it.
    const Case cases[] = {
        {"empty", [](std::string& s) { s.clear(); }, "truncated icon directory"},
        {"a cursor", [](std::string& s) { put16(s, 2, 2); }, "not an icon file"},
        {"no image", [](std::string& s) { put16(s, 4, 0); }, "holds no image"},
        {"more entries than the file holds", [](std::string& s) { put16(s, 4, 60); },
         "truncated icon directory"},
        {"image past the end", [](std::string& s) { put32(s, 18, 5000); }, "truncated image"},
        {"size past the end", [](std::string& s) { put32(s, 14, 0xFFFFFFF0u); }, "truncated image"},
        {"cut short", [](std::string& s) { s.resize(700); }, "truncated image"},
        {"mask cut short",
         [](std::string& s) {
             // The directory's size is lowered along with the file, 22 + 700 = 722, so the image
             // itself fits. The mask starts at 638 and needs 128 bytes, but 84 remain.
             put32(s, 14, 700);
             s.resize(722);
         },
         "truncated mask"},
        {"PNG", [](std::string& s) { s.replace(22, 8, "\x89PNG\r\n\x1a\n", 8); }, "PNG"},
        {"24-bit", [](std::string& s) { put16(s, 36, 24); }, "unsupported depth of 24"},
        {"compressed", [](std::string& s) { put32(s, 38, 2); }, "compressed bitmaps"},
        {"other size than the directory's", [](std::string& s) { put32(s, 26, 16); },
         "differs from the icon directory"},
        {"huge", [](std::string& s) { put32(s, 26, 0x7FFFFFFF); }, "larger than 256"},
        {"odd height", [](std::string& s) { put32(s, 30, 63); }, "bad image size"},
        {"short palette", [](std::string& s) { put32(s, 54, 2); }, "pixel refers past the palette"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = good;
        c.damage(damaged);
        // Stays in place when the damaged file is accepted, and then fails both expectations
        // below.
        std::string error = "(no error)";
        try {
            decode_icon(damaged, "pic.ico");
        } catch (const ParseError& e) {
            error = e.what();
        }
        EXPECT_THAT(error, StartsWith("pic.ico: "));
        EXPECT_THAT(error, HasSubstr(c.message));
    }
}

}  // namespace
}  // namespace kelx::rc
