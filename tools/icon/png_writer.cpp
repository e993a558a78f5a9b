// png_writer.cpp: PNG chunks with their CRC-32, and a zlib stream of stored deflate blocks
// with its Adler-32.
#include "png_writer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelx::icon {
namespace {

// CRC-32 of ISO 3309 (polynomial 0xEDB88320, reflected), as PNG's chunks carry it.
std::uint32_t crc32(std::string_view bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char byte : bytes)
        c = table[(c ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(std::string_view bytes) {
    constexpr std::uint32_t kBase = 65521;
    std::uint32_t a = 1, b = 0;
    for (const char byte : bytes) {
        a = (a + static_cast<unsigned char>(byte)) % kBase;
        b = (b + a) % kBase;
    }
    return b << 16 | a;
}

void put32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>(value >> shift & 0xFF);
}

void chunk(std::string& out, std::string_view type, std::string_view data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::string typed(type);
    typed += data;
    out += typed;
    put32(out, crc32(typed));
}

// A zlib stream (RFC 1950) of stored deflate blocks (RFC 1951), at most 65,535 bytes each.
std::string stored_zlib(std::string_view data) {
    std::string out = "\x78\x01";  // deflate, 32 KiB window, no dictionary; 0x7801 % 31 == 0
    std::size_t at = 0;
    do {
        const std::size_t n = std::min<std::size_t>(data.size() - at, 0xFFFF);
        const bool last = at + n == data.size();
        out += static_cast<char>(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
        out += static_cast<char>(n & 0xFF);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(~n & 0xFF);
        out += static_cast<char>(~n >> 8 & 0xFF);
        out.append(data.substr(at, n));
        at += n;
    } while (at < data.size());
    put32(out, adler32(data));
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
    chunk(png, "IDAT", stored_zlib(rows));
    chunk(png, "IEND", {});
    return png;
}

}  // namespace kelx::icon
