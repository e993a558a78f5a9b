// rc_icon_fuzz.cpp: the resource compiler's icon reader from any bytes. A damaged file must be
// a ParseError. A picture that is read must be the one the file holds, as read again here
// straight from the format: the 32 x 32 entry of the directory (else the first), its size,
// a palette of as many colours as the header says (else as the depth allows), the colour
// bitmap's rows bottom row first, each padded to 32 bits, pixels from the high bits of each
// byte, and the AND mask after it the same way; a set mask bit is a transparent pixel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "rc_parser.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

// Little-endian fields of the file; a field outside it fails the check, as the reader that
// accepted the file must have found every one inside.
struct File {
    std::string_view bytes;
    std::uint32_t byte(std::uint64_t at) const {
        check(at < bytes.size());
        return static_cast<unsigned char>(bytes[at]);
    }
    std::uint32_t u16(std::uint64_t at) const { return byte(at) + 256 * byte(at + 1); }
    std::uint32_t u32(std::uint64_t at) const { return u16(at) + 65536 * u16(at + 2); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    kelx::platform::IconResource icon;
    try {
        icon = kelx::rc::decode_icon(bytes, "fuzz.ico");
    } catch (const kelx::rc::ParseError&) {
        return 0;
    }
    const kelx::display::Image& image = icon.image;
    const auto cells = static_cast<std::size_t>(image.width) * image.height;
    check(image.width > 0 && image.height > 0 && image.pixels.size() == cells &&
          image.transparent.size() == cells);

    const File file{bytes};
    std::uint64_t entry = 6;
    const std::uint32_t count = file.u16(4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = 6 + 16 * std::uint64_t{i};
        if (file.byte(at) == 32 && file.byte(at + 1) == 32) {
            entry = at;
            break;
        }
    }
    const int width = file.byte(entry) == 0 ? 256 : static_cast<int>(file.byte(entry));
    const int height = file.byte(entry + 1) == 0 ? 256 : static_cast<int>(file.byte(entry + 1));
    check(image.width == width && image.height == height);

    const std::uint64_t header = file.u32(entry + 12);
    const std::uint32_t bits = file.u16(header + 14);
    check(bits == 1 || bits == 4 || bits == 8);
    const std::uint32_t colors = file.u32(header + 32) != 0 ? file.u32(header + 32) : 1u << bits;
    check(icon.colors == static_cast<int>(colors));

    std::vector<std::uint32_t> palette;
    const std::uint64_t palette_at = header + file.u32(header);
    for (std::uint32_t i = 0; i < colors; ++i)
        palette.push_back(file.byte(palette_at + 4 * i + 2) << 16 |
                          file.byte(palette_at + 4 * i + 1) << 8 | file.byte(palette_at + 4 * i));

    const std::uint64_t color_row = (std::uint64_t{bits} * width + 31) / 32 * 4;
    const std::uint64_t mask_row = (std::uint64_t(width) + 31) / 32 * 4;
    const std::uint64_t color_at = palette_at + 4 * std::uint64_t{colors};
    const std::uint64_t mask_at = color_at + color_row * height;
    std::vector<std::uint8_t> indices;
    std::vector<bool> mask;
    for (int y = 0; y < height; ++y) {
        const std::uint64_t stored = height - 1 - y;  // the bottom row comes first
        for (int x = 0; x < width; ++x) {
            const std::uint64_t bit = std::uint64_t(x) * bits;
            const std::uint32_t byte = file.byte(color_at + stored * color_row + bit / 8);
            const std::uint32_t index = byte >> (8 - bits - bit % 8) & ((1u << bits) - 1);
            check(index < colors);
            indices.push_back(static_cast<std::uint8_t>(index));
            mask.push_back((file.byte(mask_at + stored * mask_row + x / 8) >> (7 - x % 8) & 1) !=
                           0);
        }
    }
    for (std::size_t i = 0; i < cells; ++i)
        check(image.transparent[i] == mask[i]);
    // The colours: each palette entry mapped to the display's nearest, the same for every
    // pixel of that entry.
    const kelx::display::Image want =
        kelx::platform::icon_image(width, height, palette, indices, mask);
    check(image.pixels == want.pixels);
    return 0;
}
