// fonts.cpp: fontconfig's match and FreeType's glyphs.
//
// The match is fontconfig's own: the pattern, the configuration's substitutions and the
// defaults, then the best font. Its answer says which file and face, and how the glyphs are to
// be drawn: antialiased or not, hinted or not and in which style, embedded bitmaps or not.
// Those become FreeType's load flags; the glyph is rendered to an 8-bit coverage mask.
#include "display/wayland/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <malloc.h>

#include <algorithm>
#include <cmath>

namespace kelx::display {

// Turns a font pattern into a loaded face and serves its metrics and glyph masks. FontFace::open
// asks fontconfig for the best match, opens that file with FreeType and fixes the load flags and
// render mode once, so each glyph is later drawn the same way. Glyphs are rendered on first
// request and kept in a map for the life of the face. The struct below holds this state; its
// FreeType face has a single glyph slot that each load overwrites, which is why glyph() copies the
// pixels out.
struct FontFace::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Int32 load_flags = FT_LOAD_DEFAULT;
    FT_Render_Mode render_mode = FT_RENDER_MODE_NORMAL;
    int pixel_size = 0;
    std::unordered_map<char32_t, Glyph> glyphs;

    // The face goes first, since it belongs to the library. Either may be null when open() gave up
    // halfway.
    ~Impl() {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

namespace {

struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternFree>;

bool bool_of(FcPattern* p, const char* object, bool fallback) {
    FcBool value = FcFalse;
    return FcPatternGetBool(p, object, 0, &value) == FcResultMatch ? value != FcFalse : fallback;
}

int int_of(FcPattern* p, const char* object, int fallback) {
    int value = 0;
    return FcPatternGetInteger(p, object, 0, &value) == FcResultMatch ? value : fallback;
}

}  // namespace

// The error text is set up front so each early return carries it, and is cleared only on success.
// What was opened by then is released by the smart pointers.
std::unique_ptr<FontFace> FontFace::open(const std::string& pattern, std::string& error) {
    error = "cannot open the font " + pattern + " through fontconfig and FreeType";
    PatternPtr wanted(FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str())));
    if (!wanted)
        return nullptr;
    // Substitution and defaults must both run before the match, as FcFontMatch expects a pattern
    // prepared by them.
    FcConfigSubstitute(nullptr, wanted.get(), FcMatchPattern);
    FcDefaultSubstitute(wanted.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(nullptr, wanted.get(), &result));
    // This string belongs to the match pattern, so it is valid only while match lives.
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch)
        return nullptr;
    double pixel_size = 0;
    if (FcPatternGetDouble(match.get(), FC_PIXEL_SIZE, 0, &pixel_size) != FcResultMatch ||
        pixel_size <= 0)
        return nullptr;

    auto impl = std::make_unique<Impl>();
    if (FT_Init_FreeType(&impl->library) != 0)
        return nullptr;
    if (FT_New_Face(impl->library, reinterpret_cast<const char*>(file),
                    int_of(match.get(), FC_INDEX, 0), &impl->face) != 0)
        return nullptr;
    // The whole-pixel size is kept for metrics() alone: 12.5 is stored as 13, while FreeType gets
    // 800, exactly 12.5 in 26.6. At 72 dpi a point is one pixel.
    impl->pixel_size = static_cast<int>(std::lround(pixel_size));
    // The size in 26.6 pixels, as fontconfig gave it (it may be fractional).
    if (FT_Set_Char_Size(impl->face, 0, static_cast<FT_F26Dot6>(std::lround(pixel_size * 64)), 72,
                         72) != 0)
        return nullptr;

    const bool antialias = bool_of(match.get(), FC_ANTIALIAS, true);
    const bool hinting = bool_of(match.get(), FC_HINTING, true);
    const bool autohint = bool_of(match.get(), FC_AUTOHINT, false);
    // When the match is silent, embedded bitmaps are accepted only for fonts drawn without
    // antialiasing.
    const bool embedded_bitmap = bool_of(match.get(), FC_EMBEDDED_BITMAP, !antialias);
    const int hint_style = int_of(match.get(), FC_HINT_STYLE, FC_HINT_FULL);
    FT_Int32 flags = FT_LOAD_DEFAULT;
    // The order decides: no hinting wins over any style, and a slight style counts only with
    // antialiasing. Antialiased medium or full hinting keeps the default target.
    if (!hinting || hint_style == FC_HINT_NONE)
        flags |= FT_LOAD_NO_HINTING;
    else if (antialias && hint_style == FC_HINT_SLIGHT)
        flags |= FT_LOAD_TARGET_LIGHT;
    else if (!antialias)
        flags |= FT_LOAD_TARGET_MONO;
    if (autohint)
        flags |= FT_LOAD_FORCE_AUTOHINT;
    if (antialias && !embedded_bitmap)
        flags |= FT_LOAD_NO_BITMAP;
    impl->load_flags = flags;
    impl->render_mode = antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
    error.clear();
    return std::unique_ptr<FontFace>(new FontFace(std::move(impl)));
}

FontFace::FontFace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontFace::~FontFace() = default;

// Faces already open keep working, because open() leaves no fontconfig object in them. The trim
// then hands freed heap memory back to the system.
void release_font_matching() {
    FcFini();
    malloc_trim(0);
}

int FontFace::pixel_size() const {
    return impl_->pixel_size;
}

FontMetrics FontFace::metrics(bool fixed) {
    const FT_Size_Metrics& size = impl_->face->size->metrics;
    FontMetrics m;
    // FreeType's scaled metrics of a scalable face are whole pixels in 26.6: the ascender
    // rounded up, the descender down, the line height and widest advance to nearest.
    m.ascent = static_cast<int>((size.ascender + 63) >> 6);
    // FreeType's descender is negative below the baseline, so it is negated first: -200 becomes
    // 263 >> 6, a descent of 4.
    m.descent = static_cast<int>((-size.descender + 63) >> 6);
    m.height = m.ascent + m.descent;
    const int line = static_cast<int>((size.height + 32) >> 6);
    m.internal_leading = std::max(0, m.height - impl_->pixel_size);
    m.external_leading = std::max(0, line - m.height);
    m.max_char_width = static_cast<int>((size.max_advance + 32) >> 6);
    if (fixed) {
        m.ave_char_width = m.max_char_width;
    } else {
        int total = 0;
        for (char32_t c = U'a'; c <= U'z'; ++c)
            total += advance(c) + advance(c - U'a' + U'A');
        // Adding half of the 52 letters rounds to nearest: a total of 390 gives 416 / 52 = 8.
        m.ave_char_width = std::max(1, (total + 26) / 52);
    }
    return m;
}

const Glyph& FontFace::glyph(char32_t c) {
    if (const auto found = impl_->glyphs.find(c); found != impl_->glyphs.end())
        return found->second;
    // The entry is made before loading, so a failure is cached too and not retried. References to
    // map elements survive rehashing, so returned glyphs stay valid as more are added.
    Glyph& g = impl_->glyphs[c];
    FT_Face face = impl_->face;
    // A character the font lacks gives index 0, the font's missing-glyph shape.
    const FT_UInt index = FT_Get_Char_Index(face, c);
    if (FT_Load_Glyph(face, index, impl_->load_flags) != 0)
        return g;
    // The advance is stored before rendering, so a glyph that fails to render still takes its
    // width.
    g.advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
    if (face->glyph->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(face->glyph, impl_->render_mode) != 0)
        return g;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    g.left = face->glyph->bitmap_left;
    g.top = face->glyph->bitmap_top;
    g.width = static_cast<int>(bitmap.width);
    g.height = static_cast<int>(bitmap.rows);
    g.bits.assign(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height), 0);
    for (int y = 0; y < g.height; ++y) {
        // Source rows are pitch bytes apart, which may differ from the width; the copy is packed
        // with no padding.
        const unsigned char* src = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        std::uint8_t* dst = g.bits.data() + static_cast<std::ptrdiff_t>(y) * g.width;
        for (int x = 0; x < g.width; ++x) {
            // The bitmap's own mode is tested, not the render mode, since an embedded bitmap can
            // be one bit deep in an antialiased face. Bits run from the high end: x = 10 reads
            // byte 1 with mask 0x20.
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            else
                dst[x] = src[x];
        }
    }
    return g;
}

}  // namespace kelx::display
