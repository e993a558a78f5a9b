// png_writer.cpp: PNG chunks with their CRC-32 around the image data deflated by zlib.
#include "png_writer.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace kelx::icon {
namespace {

void put32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>(value >> shift & 0xFF);
}

void chunk(std::string& out, std::string_view type, std::string_view data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::string typed(type);
    typed += data;
    out += typed;
    put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                                static_cast<uInt>(typed.size()))));
}

// The image data as one zlib stream (RFC 1950), deflated at zlib's best compression: the icons'
// few colours in long runs shrink to a few per cent of their rows.
std::string deflated(std::string_view data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib cannot compress the image data");
    out.resize(size);
    return out;
}

}  // namespace

std::string write_png(const display::Image& image) {
    std::string header;
    put32(header, static_cast<std::uint32_t>(image.width));
    put32(header, static_cast<std::uint32_t>(image.height));
    header += std::string_view("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no interlace

    // Each row: filter type 0 (none), then the pixels.
    std::string rows;
    for (int y = 0; y < image.height; ++y) {
        rows += '\0';
        for (int x = 0; x < image.width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * image.width + x;
            const std::uint32_t rgb = display::rgb(image.pixels[at]);
            rows += static_cast<char>(rgb >> 16 & 0xFF);
            rows += static_cast<char>(rgb >> 8 & 0xFF);
            rows += static_cast<char>(rgb & 0xFF);
            rows += static_cast<char>(image.transparent[at] ? 0 : 0xFF);
        }
    }

    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", deflated(rows));
    chunk(png, "IEND", {});
    return png;
}

}  // namespace kelx::icon
