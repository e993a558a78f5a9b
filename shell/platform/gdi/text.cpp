// text.cpp: text output and font metrics; the one place where bytes become glyphs.
#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gdi/gdi_internal.h"

namespace kelx::gdi {

namespace {

display::Font font_of(const DeviceContext& dc) {
    const Object* object = find_object(dc.font);
    return object && object->kind == ObjectKind::Font ? object->font : display::Font::System;
}

}  // namespace

namespace {

// The glyph of every byte, in the OEM font (code page 437) and in the others (Windows ANSI),
// worked out once: text is drawn by lookup, a cell a byte.
struct GlyphTables {
    std::array<char32_t, 256> oem{}, ansi{};
    // The table gives every printable ASCII byte its own code point: a run of them is
    // widened sixteen at a time, not looked up.
    bool oem_keeps_ascii = false, ansi_keeps_ascii = false;
};

bool keeps_ascii(const std::array<char32_t, 256>& table) {
    for (int b = 0x20; b < 0x7F; ++b)
        if (table[static_cast<std::size_t>(b)] != static_cast<char32_t>(b))
            return false;
    return true;
}

const GlyphTables& glyph_tables() {
    static const GlyphTables tables = [] {
        GlyphTables t;
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<unsigned char>(b);
            t.oem[byte] = cp437_glyph(byte);
            // No glyph for the control bytes in the ANSI fonts: an empty cell, so columns
            // stay; Latin-1 is the first page of Unicode.
            t.ansi[byte] =
                byte < 0x20 || (byte >= 0x7F && byte < 0xA0) ? U' ' : static_cast<char32_t>(byte);
        }
        t.oem_keeps_ascii = keeps_ascii(t.oem);
        t.ansi_keeps_ascii = keeps_ascii(t.ansi);
        return t;
    }();
    return tables;
}

// The glyphs of `bytes` in `font`, one a byte, into `out`.
void put_glyphs(display::Font font, std::string_view bytes, char32_t* out) {
    const GlyphTables& tables = glyph_tables();
    const bool oem = font == display::Font::Oem;
    const std::array<char32_t, 256>& table = oem ? tables.oem : tables.ansi;
    // A row's bytes pass here on every paint: sixteen printable ASCII bytes at a time where
    // they are their own glyphs, else four at a time through the table.
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
#if defined(__SSE2__)
    if (oem ? tables.oem_keeps_ascii : tables.ansi_keeps_ascii) {
        const __m128i below = _mm_set1_epi8(0x1F);
        const __m128i above = _mm_set1_epi8(0x7F);
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= bytes.size(); i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            // Signed compares: bytes from 0x80 up are negative, so not above 0x1F.
            const __m128i printable =
                _mm_and_si128(_mm_cmpgt_epi8(v, below), _mm_cmplt_epi8(v, above));
            if (_mm_movemask_epi8(printable) != 0xFFFF) {
                for (std::size_t k = i; k < i + 16; ++k)
                    out[k] = table[in[k]];
                continue;
            }
            const __m128i low = _mm_unpacklo_epi8(v, zero);
            const __m128i high = _mm_unpackhi_epi8(v, zero);
            auto* to = reinterpret_cast<__m128i*>(out + i);
            _mm_storeu_si128(to, _mm_unpacklo_epi16(low, zero));
            _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(low, zero));
            _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(high, zero));
            _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(high, zero));
        }
    }
#endif
    for (; i + 4 <= bytes.size(); i += 4) {
        out[i] = table[in[i]];
        out[i + 1] = table[in[i + 1]];
        out[i + 2] = table[in[i + 2]];
        out[i + 3] = table[in[i + 3]];
    }
    for (; i < bytes.size(); ++i)
        out[i] = table[in[i]];
}

}  // namespace

std::u32string glyphs_for(display::Font font, std::string_view bytes) {
    std::u32string glyphs(bytes.size(), U' ');
    put_glyphs(font, bytes, glyphs.data());
    return glyphs;
}

void draw_text(HDC hdc, int x, int y, std::string_view bytes, const display::Ink& ink) {
    DeviceContext* dc = find_dc(hdc);
    display::Driver* driver = device();
    if (!dc || !driver || bytes.empty())
        return;
    const display::Font font = font_of(*dc);
    // Text draws inside its line, the font's height and leading from y down: a line that no
    // part of the clip reaches (a paint draws one above the rows it repaints) draws nothing.
    const display::FontMetrics metrics = driver->font_metrics(font);
    const int top = dc->origin_y + y;
    const int bottom = top + metrics.height + metrics.external_leading;
    if (std::none_of(dc->clip.begin(), dc->clip.end(), [&](const Rect& clip) {
            return clip.top < bottom && top < clip.bottom && clip.left < clip.right;
        }))
        return;
    // A line of text fits on the stack; only a longer one takes the heap.
    constexpr std::size_t kOnStack = 512;
    std::array<char32_t, kOnStack> on_stack;
    std::u32string on_heap;
    std::u32string_view glyphs;
    if (bytes.size() <= kOnStack) {
        put_glyphs(font, bytes, on_stack.data());
        glyphs = std::u32string_view(on_stack.data(), bytes.size());
    } else {
        on_heap = glyphs_for(font, bytes);
        glyphs = on_heap;
    }
    for (const Rect& clip : dc->clip)
        driver->text(dc->origin_x + x, dc->origin_y + y, font, ink, glyphs, clip);
}

int text_width(HDC hdc, std::string_view bytes) {
    const DeviceContext* dc = find_dc(hdc);
    const display::Driver* driver = device();
    if (!dc || !driver)
        return 0;
    const display::Font font = font_of(*dc);
    return driver->text_width(font, glyphs_for(font, bytes));
}

}  // namespace kelx::gdi

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* lpMetrics) {
    using namespace kelx;
    const gdi::DeviceContext* dc = gdi::find_dc(hdc);
    display::Driver* driver = gdi::device();
    if (!dc || !driver || !lpMetrics)
        return FALSE;
    const display::Font font = gdi::font_of(*dc);
    const display::FontMetrics m = driver->font_metrics(font);
    *lpMetrics = TEXTMETRIC{};
    lpMetrics->tmHeight = static_cast<std::int16_t>(m.height);
    lpMetrics->tmAscent = static_cast<std::int16_t>(m.ascent);
    lpMetrics->tmDescent = static_cast<std::int16_t>(m.descent);
    lpMetrics->tmInternalLeading = static_cast<std::int16_t>(m.internal_leading);
    lpMetrics->tmExternalLeading = static_cast<std::int16_t>(m.external_leading);
    lpMetrics->tmAveCharWidth = static_cast<std::int16_t>(m.ave_char_width);
    lpMetrics->tmMaxCharWidth = static_cast<std::int16_t>(m.max_char_width);
    lpMetrics->tmWeight = 400;
    lpMetrics->tmFirstChar = font == display::Font::Oem ? 0x00 : 0x20;
    lpMetrics->tmLastChar = 0xFF;
    lpMetrics->tmDefaultChar = 0x20;
    lpMetrics->tmBreakChar = 0x20;
    // Low bit clear: fixed pitch. FF_MODERN (0x30) for the fixed fonts.
    lpMetrics->tmPitchAndFamily = m.ave_char_width == m.max_char_width ? 0x30 : 0x21;
    lpMetrics->tmCharSet = font == display::Font::Oem ? 255 : 0;  // OEM_CHARSET, ANSI_CHARSET
    lpMetrics->tmDigitizedAspectX = 96;
    lpMetrics->tmDigitizedAspectY = 96;
    return TRUE;
}

BOOL TextOut(HDC hdc, std::int16_t x, std::int16_t y, LPCSTR lpString, std::int16_t nCount) {
    using namespace kelx::gdi;
    if (nCount <= 0 || !lpString)
        return TRUE;
    const DeviceContext* dc = find_dc(hdc);
    if (!dc)
        return FALSE;
    draw_text(hdc, x, y, std::string_view(lpString, static_cast<std::size_t>(nCount)), dc->ink);
    return TRUE;
}
