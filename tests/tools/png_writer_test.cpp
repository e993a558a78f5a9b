// The PNG writer read back with zlib: every chunk's CRC, and the image data inflated back to
// the rows, over pictures small and large; the data is compressed, not stored.
#include "png_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelx::icon {
namespace {

// Gathers four bytes from `at`, most significant first: 00 00 01 2C gives 300. The cast to
// unsigned char matters, since a negative char would set the bits of the bytes gathered before it.
// The caller must make sure that four bytes are there.
std::uint32_t be32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

struct Chunk {
    std::string type;
    std::string data;
};

// The chunks of `png`, each CRC checked with zlib's crc32.
std::vector<Chunk> chunks_of(std::string_view png) {
    std::vector<Chunk> chunks;
    EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    std::size_t at = 8;
    // Length, type and CRC take 12 bytes, so that is the smallest chunk, one without data. Fewer
    // bytes left over end the loop and fail the size check after it.
    while (at + 12 <= png.size()) {
        const std::uint32_t size = be32(png, at);
        // The CRC covers the type and the data but not the length, so the view starts at the type.
        const std::string_view typed = png.substr(at + 4, 4 + size);
        const uLong crc =
            crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
        EXPECT_EQ(be32(png, at + 8 + size), crc) << typed.substr(0, 4);
        chunks.push_back({std::string(typed.substr(0, 4)), std::string(typed.substr(4))});
        at += 12 + size;
    }
    EXPECT_EQ(at, png.size());
    return chunks;
}

display::Image picture(int width, int height) {
    display::Image image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i) {
        image.pixels.push_back(static_cast<display::Color>(i * 7 % display::kColorCount));
        image.transparent.push_back(i % 5 == 0);
    }
    return image;
}

TEST(PngWriter, ChunksCarryTheirCrcAndTheDataInflatesToTheRows) {
    for (const auto& [width, height] : {std::pair{1, 1}, {32, 32}, {300, 100}, {128, 128}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const display::Image image = picture(width, height);
        const std::vector<Chunk> chunks = chunks_of(write_png(image));
        ASSERT_EQ(chunks.size(), 3u);
        EXPECT_EQ(chunks[0].type, "IHDR");
        EXPECT_EQ(be32(chunks[0].data, 0), static_cast<std::uint32_t>(width));
        EXPECT_EQ(be32(chunks[0].data, 4), static_cast<std::uint32_t>(height));
        EXPECT_EQ(chunks[0].data.substr(8), std::string("\x08\x06\x00\x00\x00", 5));
        EXPECT_EQ(chunks[1].type, "IDAT");
        EXPECT_EQ(chunks[2].type, "IEND");

        // uncompress checks the zlib header and the Adler-32 as well.
        const std::size_t row = 1 + 4 * static_cast<std::size_t>(width);
        std::string rows(row * height, '\xAA');
        uLongf got = static_cast<uLongf>(rows.size());
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(rows.data()), &got,
                             reinterpret_cast<const Bytef*>(chunks[1].data.data()),
                             static_cast<uLong>(chunks[1].data.size())),
                  Z_OK);
        ASSERT_EQ(got, rows.size());
        // The picture repeats every 80 pixels: deflated, it takes a fraction of its rows (stored
        // blocks would take more than the rows).
        if (width * height >= 1024) {
            EXPECT_LT(chunks[1].data.size(), rows.size() / 8);
        }
        for (int y = 0; y < height; ++y) {
            ASSERT_EQ(rows[y * row], '\0') << "filter of row " << y;
            for (int x = 0; x < width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * width + x;
                const std::uint32_t rgb = display::rgb(image.pixels[i]);
                const char* p = &rows[y * row + 1 + 4 * x];
                ASSERT_EQ(be32(std::string_view(p, 4), 0),
                          rgb << 8 | (image.transparent[i] ? 0u : 0xFFu))
                    << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace kelx::icon
