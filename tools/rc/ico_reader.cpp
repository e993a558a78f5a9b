// ico_reader.cpp: decodes an ICO file (directory, BITMAPINFOHEADER, palette, XOR bitmap, AND
// mask) into the icon's picture, reading nothing outside the file.
#include <cstdint>
#include <string_view>

#include "rc_parser.h"

namespace kelx::rc {
namespace {

// Turns the bytes of an icon file into one picture with its palette and transparency mask.
// decode_icon checks the directory, picks one entry, then opens a second Bytes view over just that
// entry's image. Header fields are judged first, then the positions of palette, colour rows and
// mask rows are worked out and checked, and last the pixels are read. Reads go through Bytes, so a
// position past the end becomes a ParseError.
constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kInfoHeaderSize = 40;
// Larger pictures are not icons of this platform; the bound also keeps every size below small.
constexpr std::uint32_t kMaxSide = 256;

// A little-endian reader that checks every position. It holds a view and a reference, so the data
// and the file name must outlive it.
class Bytes {
  public:
    Bytes(std::string_view data, const std::string& file) : data_(data), file_(file) {}

    std::uint32_t u8(std::size_t at) const { return byte(at); }
    // Built byte by byte, so neither alignment nor the host's byte order matters: 34 12 in the
    // file reads as 0x1234.
    std::uint32_t u16(std::size_t at) const { return byte(at) | byte(at + 1) << 8; }
    std::uint32_t u32(std::size_t at) const { return u16(at) | u16(at + 2) << 16; }
    std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }

    // Fails unless [at, at + count) lies inside the file.
    void need(std::uint64_t at, std::uint64_t count, const char* what) const {
        // Written as a subtraction because at + count could wrap; the first test keeps the
        // subtraction from going below zero. With 100 bytes, at 90 a count of 10 passes and 11
        // fails.
        if (at > data_.size() || count > data_.size() - at)
            fail(std::string("truncated ") + what);
    }

    [[noreturn]] void fail(const std::string& message) const {
        throw ParseError(file_, 0, message);
    }

  private:
    std::uint32_t byte(std::size_t at) const {
        need(at, 1, "file");
        return static_cast<unsigned char>(data_[at]);
    }

    std::string_view data_;
    const std::string& file_;
};

}  // namespace

platform::IconResource decode_icon(std::string_view data, const std::string& file_name, int side) {
    Bytes bytes(data, file_name);
    bytes.need(0, kDirectorySize, "icon directory");
    if (bytes.u16(0) != 0 || bytes.u16(2) != 1)
        bytes.fail("not an icon file (expected an icon directory, type 1)");
    std::uint32_t count = bytes.u16(4);
    if (count == 0)
        bytes.fail("the icon file holds no image");
    bytes.need(kDirectorySize, std::uint64_t{count} * kEntrySize, "icon directory");

    // The 32 x 32 image is the one this platform shows; any other stands in when it is absent.
    // The directory writes 256 as 0.
    const auto stored_side = static_cast<std::uint32_t>(side == 256 ? 0 : side);
    // The first entry is the fallback, which exists because a count of 0 was refused above. Among
    // several matches the first wins.
    std::size_t entry = kDirectorySize;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t at = kDirectorySize + i * kEntrySize;
        if (bytes.u8(at) == stored_side && bytes.u8(at + 1) == stored_side) {
            entry = at;
            break;
        }
    }
    std::uint32_t entry_width = bytes.u8(entry) == 0 ? 256 : bytes.u8(entry);
    std::uint32_t entry_height = bytes.u8(entry + 1) == 0 ? 256 : bytes.u8(entry + 1);
    std::uint32_t size = bytes.u32(entry + 8);
    std::uint32_t offset = bytes.u32(entry + 12);
    // Must come before the substr calls below, which throw an exception of another type when
    // offset lies past the end.
    bytes.need(offset, size, "image");
    if (size >= 8 && data.substr(offset, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8))
        bytes.fail("PNG-compressed images are not supported");
    if (size < kInfoHeaderSize)
        bytes.fail("truncated image header");
    // From here positions count from the start of the image, and a bad one cannot stray into a
    // neighbouring image.
    Bytes image(data.substr(offset, size), file_name);

    std::uint32_t header_size = image.u32(0);
    std::int32_t width = image.i32(4);
    std::int32_t double_height = image.i32(8);
    std::uint32_t planes = image.u16(12);
    std::uint32_t bits = image.u16(14);
    std::uint32_t compression = image.u32(16);
    std::uint32_t colors_used = image.u32(32);
    if (header_size < kInfoHeaderSize)
        image.fail("expected a BITMAPINFOHEADER (40 bytes) in the image");
    // The height counts the colour bitmap and the mask under it.
    if (width <= 0 || double_height <= 0 || double_height % 2 != 0)
        image.fail("bad image size");
    // A stored height of 64 means 32 rows of colour and 32 of mask.
    auto height = static_cast<std::uint32_t>(double_height / 2);
    auto uwidth = static_cast<std::uint32_t>(width);
    if (uwidth > kMaxSide || height > kMaxSide)
        image.fail("image larger than 256 x 256");
    if (uwidth != entry_width || height != entry_height)
        image.fail("image size differs from the icon directory's");
    if (planes != 1)
        image.fail("expected one colour plane");
    if (bits != 1 && bits != 4 && bits != 8)
        image.fail("unsupported depth of " + std::to_string(bits) +
                   " bits per pixel (expected 1, 4 or 8)");
    if (compression != 0)
        image.fail("compressed bitmaps are not supported");
    // Zero colours used stands for the full palette of the depth, so 4 bits give 16 entries.
    std::uint32_t palette_size = colors_used == 0 ? 1u << bits : colors_used;
    if (palette_size > (1u << bits))
        image.fail("palette larger than the depth allows");

    std::uint64_t palette_at = header_size;
    image.need(palette_at, std::uint64_t{palette_size} * 4, "palette");
    // Rows are padded to whole 32-bit words. A row 20 pixels wide at 4 bits has 80 bits: (80 + 31)
    // / 32 * 4 = 12 bytes.
    std::uint64_t color_stride = (std::uint64_t{uwidth} * bits + 31) / 32 * 4;
    std::uint64_t mask_stride = (std::uint64_t{uwidth} + 31) / 32 * 4;
    std::uint64_t color_at = palette_at + std::uint64_t{palette_size} * 4;
    std::uint64_t mask_at = color_at + color_stride * height;
    image.need(color_at, color_stride * height, "colour bitmap");
    image.need(mask_at, mask_stride * height, "mask");

    std::vector<std::uint32_t> palette;
    for (std::uint32_t i = 0; i < palette_size; ++i) {
        std::size_t at = palette_at + i * 4;  // blue, green, red, unused
        palette.push_back(image.u8(at + 2) << 16 | image.u8(at + 1) << 8 | image.u8(at));
    }
    std::vector<std::uint8_t> indices;
    std::vector<bool> mask;
    indices.reserve(std::size_t{uwidth} * height);
    mask.reserve(std::size_t{uwidth} * height);
    // Rows are stored bottom row first; the picture is kept top row first.
    for (std::uint32_t row = 0; row < height; ++row) {
        std::uint64_t stored = height - 1 - row;
        for (std::uint32_t x = 0; x < uwidth; ++x) {
            std::uint64_t bit = std::uint64_t{x} * bits;
            std::uint32_t byte = image.u8(color_at + stored * color_stride + bit / 8);
            // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 gives a shift of 4 and
            // x = 1 a shift of 0.
            std::uint32_t shift = 8 - bits - bit % 8;
            std::uint32_t index = (byte >> shift) & ((1u << bits) - 1);
            // A palette may be shorter than the depth allows: with 10 colours at 4 bits, index 12
            // has no entry.
            if (index >= palette_size)
                image.fail("pixel refers past the palette");
            indices.push_back(static_cast<std::uint8_t>(index));
            std::uint32_t mask_byte = image.u8(mask_at + stored * mask_stride + x / 8);
            mask.push_back(((mask_byte >> (7 - x % 8)) & 1) != 0);
        }
    }

    // The name and flags are left for the caller to fill in.
    platform::IconResource icon;
    icon.colors = static_cast<int>(palette_size);
    icon.image = platform::icon_image(width, static_cast<int>(height), palette, indices, mask);
    return icon;
}

}  // namespace kelx::rc
