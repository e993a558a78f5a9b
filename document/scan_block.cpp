// scan_block.cpp: the block scan's vector engine: the masks of 64 bytes' line feeds and
// carriage returns, their popcounts, the chunk scanners and the choice of instruction set.
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Where the processor may have them, the 256-bit vector instructions scan twice the bytes at
// once; the program checks for them when it starts.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define KELX_SCAN_AVX2 1
#include <immintrin.h>
#else
#define KELX_SCAN_AVX2 0
#endif

#include "document/scan_block.h"

// The line feeds and the carriage returns among 64 bytes, one bit a byte (bit k for byte k).
struct byte_masks {
    std::uint64_t lf;
    std::uint64_t cr;
};

// For each instruction set: the line feeds' mask of the 64 bytes at p (aligned to 64), with
// whether any of them is a carriage return; and the carriage returns' mask, which most text
// (none, or one a line) needs only where there is one.
#if defined(__SSE2__)
static inline std::uint64_t K_lf_mask_sse2(const char* p, BOOL* any_cr) {
    const __m128i lf = _mm_set1_epi8(10);
    const __m128i cr = _mm_set1_epi8(13);
    std::uint64_t lfs = 0;
    __m128i crs = _mm_setzero_si128();
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
        const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        lfs |= static_cast<std::uint64_t>(bits) << (16 * q);
        crs = _mm_or_si128(crs, _mm_cmpeq_epi8(v, cr));
    }
    *any_cr = _mm_movemask_epi8(crs) != 0 ? TRUE : FALSE;
    return lfs;
}

static inline std::uint64_t K_cr_mask_sse2(const char* p) {
    const __m128i cr = _mm_set1_epi8(13);
    std::uint64_t crs = 0;
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
        const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
        crs |= static_cast<std::uint64_t>(bits) << (16 * q);
    }
    return crs;
}
#else
static inline std::uint64_t K_cr_mask_bytes(const char* p) {
    std::uint64_t crs = 0;
    for (int k = 0; k < 64; ++k)
        crs |= static_cast<std::uint64_t>(p[k] == 13) << k;
    return crs;
}

static inline std::uint64_t K_lf_mask_bytes(const char* p, BOOL* any_cr) {
    std::uint64_t lfs = 0;
    for (int k = 0; k < 64; ++k)
        lfs |= static_cast<std::uint64_t>(p[k] == 10) << k;
    *any_cr = K_cr_mask_bytes(p) != 0 ? TRUE : FALSE;
    return lfs;
}
#endif

#if KELX_SCAN_AVX2
__attribute__((target("avx2,bmi,bmi2,popcnt"))) static inline std::uint64_t K_lf_mask_avx2(
    const char* p, BOOL* any_cr) {
    const __m256i lf = _mm256_set1_epi8(10);
    const __m256i cr = _mm256_set1_epi8(13);
    const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i crs = _mm256_or_si256(_mm256_cmpeq_epi8(low, cr), _mm256_cmpeq_epi8(high, cr));
    // A movemask and a test, which the compiler branches on at once (vptest it does not).
    *any_cr = _mm256_movemask_epi8(crs) != 0 ? TRUE : FALSE;
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf))) |
           static_cast<std::uint64_t>(
               static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf))))
               << 32;
}

__attribute__((target("avx2,bmi,bmi2,popcnt"))) static inline std::uint64_t K_cr_mask_avx2(
    const char* p) {
    const __m256i cr = _mm256_set1_epi8(13);
    const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(p + 32));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, cr))) |
           static_cast<std::uint64_t>(
               static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, cr))))
               << 32;
}
#endif

// The set bits of x. The baseline processor has no popcount instruction (the compiler would
// call a library routine), so there the bits are summed in place: pairs, nibbles, then bytes.
template <bool HAS_POPCNT>
static inline __attribute__((always_inline)) int K_popcount(std::uint64_t x) {
    if constexpr (HAS_POPCNT) {
        return std::popcount(x);
    } else {
        x = x - ((x >> 1) & 0x5555555555555555ull);
        x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        return static_cast<int>((x * 0x0101010101010101ull) >> 56);
    }
}

// The bits of x below bit n (n from 0 to 64).
static inline std::uint64_t K_below(int n) {
    return n < 64 ? (std::uint64_t{1} << n) - 1 : ~std::uint64_t{0};
}

// Scans the n bytes at p (up to 64, none of them the file's last), which start at the file's
// offset `base`, from their masks, whatever they hold. Between two line feeds the characters
// counted are the bytes less the carriage returns, a popcount; where a line reaches
// MAX_LINE_LENGTH the byte of the cut is looked for; the table grows as it fills. The state
// comes and goes by value, so the caller's copy of it can stay in registers.
template <bool HAS_POPCNT>
static inline __attribute__((always_inline)) struct scan_state K_scan_chunk(
    struct scan_state s, const char* p, struct byte_masks m, int n, std::int32_t base) {
    for (;;) {
        // The characters of the current line up to the next line feed, or the chunk's end.
        const int end = m.lf != 0 ? std::countr_zero(m.lf) : n;
        const std::uint64_t crs_here = m.cr & K_below(end);
        const int crs = crs_here != 0 ? K_popcount<HAS_POPCNT>(crs_here) : 0;
        const std::int32_t length = base + end - s.origin - crs;
        if (length >= MAX_LINE_LENGTH) {
            // The cut falls before `end`: at the character that makes the line full, counted
            // on from the line's start or the chunk's, whichever is later.
            int k = s.last_pos > base ? s.last_pos - base : 0;
            std::int32_t counted = base + k - s.origin;
            for (;; ++k) {
                if (p[k] != 13 && ++counted == MAX_LINE_LENGTH)
                    break;
            }
            if (!K_end_line(&s, MAX_LINE_LENGTH, base + k))
                return s;
            m.cr &= ~K_below(k + 1);
            continue;
        }
        if (m.lf == 0) {
            s.origin += crs;
            return s;
        }
        if (!K_end_line(&s, length, base + end))
            return s;
        m.cr &= ~K_below(end + 1);
        m.lf &= m.lf - 1;
    }
}

static __attribute__((noinline)) struct scan_state K_scan_chunk_baseline(struct scan_state s,
                                                                         const char* p,
                                                                         struct byte_masks m, int n,
                                                                         std::int32_t base) {
    return K_scan_chunk<false>(s, p, m, n, base);
}

#if KELX_SCAN_AVX2
__attribute__((target("avx2,bmi,bmi2,popcnt"), noinline)) static struct scan_state
K_scan_chunk_avx2(struct scan_state s, const char* p, struct byte_masks m, int n,
                  std::int32_t base) {
    return K_scan_chunk<true>(s, p, m, n, base);
}
#endif

// K_scan_chunk of the way the scan takes, called out of line.
template <bool AVX2>
static inline struct scan_state K_scan_chunk_out_of_line(struct scan_state s, const char* p,
                                                         struct byte_masks m, int n,
                                                         std::int32_t base) {
#if KELX_SCAN_AVX2
    if constexpr (AVX2)
        return K_scan_chunk_avx2(s, p, m, n, base);
#endif
    return K_scan_chunk_baseline(s, p, m, n, base);
}

// Scans a full chunk of 64 bytes at the file's offset `base` the fast way where it can: a
// line is the bytes up to its line feed less the carriage returns before it (a count of
// trailing zeros, a popcount where there are carriage returns) and a record. The record must
// be below K_room_limit, so that the table has room for a line a byte. FALSE when the chunk
// holds a cut: the masks and the state then say what is left for K_scan_chunk.
template <bool HAS_POPCNT, bool CRS>
static inline __attribute__((always_inline)) BOOL K_scan_chunk_fast(struct scan_state* s,
                                                                    std::uint64_t* lf,
                                                                    std::uint64_t* cr,
                                                                    std::int32_t base) {
    if constexpr (!CRS) {
        // No carriage return: only the first line can reach the cut, and can have begun with
        // carriage returns in an earlier chunk; the lines after it start here.
        std::uint64_t lfs = *lf;
        if (lfs == 0)
            return base + 64 - s->origin < MAX_LINE_LENGTH ? TRUE : FALSE;
        std::int32_t at = base + std::countr_zero(lfs);
        std::int32_t length = at - s->origin;
        if (length >= MAX_LINE_LENGTH)
            return FALSE;
        std::int32_t last_pos = s->last_pos;
        struct line_details* record = s->record;
        std::int32_t width = s->width;
        for (;;) {
            record = K_put_record(record, last_pos, length);
            if (length > width)
                width = length;
            last_pos = at + 1;
            lfs &= lfs - 1;
            if (lfs == 0)
                break;
            at = base + std::countr_zero(lfs);
            length = at - last_pos;
        }
        s->record = record;
        s->width = width;
        s->last_pos = last_pos;
        s->origin = last_pos;
        return TRUE;
    }
    std::uint64_t lfs = *lf;
    std::uint64_t crs = *cr;
    std::int32_t origin = s->origin;
    std::int32_t last_pos = s->last_pos;
    struct line_details* record = s->record;
    std::int32_t width = s->width;
    BOOL done = TRUE;
    while (lfs != 0) {
        const int end = std::countr_zero(lfs);
        const std::int32_t at = base + end;
        const std::int32_t length = at - origin - K_popcount<HAS_POPCNT>(crs & K_below(end));
        // Only the chunk's first line can reach the cut: the lines after it start here.
        if (length >= MAX_LINE_LENGTH) {
            done = FALSE;
            break;
        }
        record = K_put_record(record, last_pos, length);
        if (length > width)
            width = length;
        last_pos = at + 1;
        origin = at + 1;
        crs &= ~K_below(end + 1);
        lfs &= lfs - 1;
    }
    if (done) {
        // The line left pending, and its carriage returns in this chunk.
        const std::int32_t pending_crs = K_popcount<HAS_POPCNT>(crs);
        if (base + 64 - origin - pending_crs >= MAX_LINE_LENGTH)
            done = FALSE;
        else
            origin += pending_crs;
    }
    *lf = lfs;
    *cr = crs;
    s->record = record;
    s->width = width;
    s->last_pos = last_pos;
    s->origin = origin;
    return done;
}

// The first record from which 64 more do not fit in the table as it stands (which holds more
// than 64).
static_assert(LINE_TABLE_INITIAL > 64);
static inline const struct line_details* K_room_limit() {
    return line_details + (line_table_size - 63);
}

// The masks of 64 bytes with the vectors of the way the scan takes: 256-bit ones (AVX2) or
// the baseline's.
template <bool AVX2>
static inline std::uint64_t K_lf_mask(const char* p, BOOL* any_cr) {
#if KELX_SCAN_AVX2
    if constexpr (AVX2)
        return K_lf_mask_avx2(p, any_cr);
#endif
#if defined(__SSE2__)
    return K_lf_mask_sse2(p, any_cr);
#else
    return K_lf_mask_bytes(p, any_cr);
#endif
}

template <bool AVX2>
static inline std::uint64_t K_cr_mask(const char* p) {
#if KELX_SCAN_AVX2
    if constexpr (AVX2)
        return K_cr_mask_avx2(p);
#endif
#if defined(__SSE2__)
    return K_cr_mask_sse2(p);
#else
    return K_cr_mask_bytes(p);
#endif
}

// Scans the first `count` bytes of the block (none of them the file's last), which starts at
// the file's offset `block_pos`: the full chunks of 64 the fast way where they can, the rest,
// and the short chunk at the end, by K_scan_chunk. The block is SCAN_BLOCK_SIZE bytes, so the
// masks of that chunk may read all of its 64 bytes; those past `count` are dropped. Compiled
// once for each way (below), with everything it calls but the out-of-line chunks inlined.
template <bool AVX2>
static inline void K_scan_run(struct scan_state* scan, const char* block, std::int16_t count,
                              std::int32_t block_pos) {
    struct scan_state s = *scan;
    const struct line_details* room_limit = K_room_limit();
    int at = 0;
    for (; at + 64 <= count; at += 64) {
        BOOL any_cr;
        std::uint64_t lf = K_lf_mask<AVX2>(block + at, &any_cr);
        std::uint64_t cr = 0;
        if (!any_cr) {
            if (s.record < room_limit &&
                K_scan_chunk_fast<AVX2, false>(&s, &lf, &cr, block_pos + at))
                continue;
        } else {
            cr = K_cr_mask<AVX2>(block + at);
            if (s.record < room_limit &&
                K_scan_chunk_fast<AVX2, true>(&s, &lf, &cr, block_pos + at))
                continue;
        }
        s = K_scan_chunk_out_of_line<AVX2>(s, block + at, {lf, cr}, 64, block_pos + at);
        if (s.stopped)
            break;
        room_limit = K_room_limit();
    }
    if (at < count && !s.stopped) {
        BOOL any_cr;
        const struct byte_masks m = {K_lf_mask<AVX2>(block + at, &any_cr) & K_below(count - at),
                                     K_cr_mask<AVX2>(block + at) & K_below(count - at)};
        s = K_scan_chunk_out_of_line<AVX2>(s, block + at, m, count - at, block_pos + at);
    }
    *scan = s;
}

// Out of line, as the AVX2 run is, so that K_scan_block is only a jump to one of them.
static __attribute__((noinline, flatten)) void K_scan_run_baseline(struct scan_state* scan,
                                                                   const char* block,
                                                                   std::int16_t count,
                                                                   std::int32_t block_pos) {
    K_scan_run<false>(scan, block, count, block_pos);
}

#if KELX_SCAN_AVX2
__attribute__((target("avx2,bmi,bmi2,popcnt"), flatten)) static void K_scan_run_avx2(
    struct scan_state* scan, const char* block, std::int16_t count, std::int32_t block_pos) {
    K_scan_run<true>(scan, block, count, block_pos);
}

static BOOL K_processor_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                   __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt")
               ? TRUE
               : FALSE;
}
BOOL scan_with_avx2 = K_processor_has_avx2();
#else
BOOL scan_with_avx2 = FALSE;
#endif

void K_scan_block(struct scan_state* scan, const char* block, std::int16_t count,
                  std::int32_t block_pos) {
#if KELX_SCAN_AVX2
    if (scan_with_avx2)
        K_scan_run_avx2(scan, block, count, block_pos);
    else
#endif
        K_scan_run_baseline(scan, block, count, block_pos);
}
