// line_index.cpp: the line table and the scan that fills it with the file's display lines.
#include <bit>
#include <cstdint>
#include <cstring>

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

#include "document/document.h"

struct line_details* line_details = nullptr;
HANDLE line_table_handle = 0;
std::int16_t line_table_size = 0;
std::int16_t lines_in_file = 60;
std::int16_t nMaxWidth = 0;

// The longest display line; a longer line goes on in the next record.
static constexpr std::int16_t MAX_LINE_LENGTH = 256;
static constexpr std::int16_t SCAN_BLOCK_SIZE = 1024;

static void K_mark_unused(std::int32_t from_record, std::int32_t to_record) {
    // Whole records copied, which the compiler does 8 bytes at a time.
    const struct line_details unused = {-1, -1, nullptr};
    struct line_details* const table = line_details;
    for (std::int32_t i = from_record; i < to_record; ++i)
        std::memcpy(&table[i], &unused, sizeof unused);
}

// Doubles the table, up to LINE_TABLE_MAX records. The new records are left as they are:
// the scan writes them one by one, and marks those it did not reach unused when it ends
// (K_analyze_file), so no record is written twice and none is zero-filled. FALSE when it cannot
// grow, the table then stays as it was. The block is unlocked only for the resize, since global
// memory never moves a locked block.
static __attribute__((noinline)) BOOL K_grow_line_table() {
    if (line_details == nullptr || line_table_size >= LINE_TABLE_MAX)
        return FALSE;
    std::int32_t new_size = line_table_size * 2;
    if (new_size > LINE_TABLE_MAX)
        new_size = LINE_TABLE_MAX;
    GlobalUnlock(line_table_handle);
    HANDLE grown =
        GlobalReAlloc(line_table_handle, static_cast<DWORD>(new_size * sizeof(struct line_details)),
                      GMEM_MOVEABLE);
    line_details = static_cast<struct line_details*>(GlobalLock(line_table_handle));
    if (line_details == nullptr) {
        line_table_size = 0;
        return FALSE;
    }
    if (grown == 0)
        return FALSE;
    line_table_size = static_cast<std::int16_t>(new_size);
    return TRUE;
}

void K_init_line_details() {
    if (line_details == nullptr) {
        // Not zero-filled: every record is marked unused below.
        line_table_handle = GlobalAlloc(
            GMEM_MOVEABLE, static_cast<DWORD>(LINE_TABLE_INITIAL * sizeof(struct line_details)));
        line_details = static_cast<struct line_details*>(GlobalLock(line_table_handle));
        line_table_size = line_details != nullptr ? LINE_TABLE_INITIAL : 0;
    }
    lines_in_file = 0;
    nMaxWidth = 0;
    K_mark_unused(0, line_table_size);
}

// The scan's progress: the next record to write; where the current display line starts,
// and its origin: that start moved on by each carriage return the line holds before the
// bytes being looked at, so that the characters it counts up to a byte are the byte's
// offset less the origin; the widest line; and whether the scan has stopped. The block's
// scan keeps it in locals, which the compiler keeps in registers.
struct scan_state {
    struct line_details* record;
    std::int32_t last_pos;
    std::int32_t origin;
    std::int32_t width;
    BOOL stopped;
};

// Writes a record, of a display line at `position` `length` characters long; the next
// record's address.
static inline __attribute__((always_inline)) struct line_details* K_put_record(
    struct line_details* record, std::int32_t position, std::int32_t length) {
    record->line_position = position;
    record->line_length = static_cast<std::int16_t>(length);
    record->line_text = nullptr;
    return record + 1;
}

// Writes the record of a display line `length` characters long that ends at the file's byte
// `at`; the next line starts after it. The caller has made sure of the room.
static inline __attribute__((always_inline)) void K_write_line(struct scan_state* scan,
                                                               std::int32_t length,
                                                               std::int32_t at) {
    scan->record = K_put_record(scan->record, scan->last_pos, length);
    if (length > scan->width)
        scan->width = length;
    scan->last_pos = at + 1;
    scan->origin = at + 1;
}

// Ends a display line as K_write_line does, the table grown first when it is full. FALSE,
// and the scan stopped, when it has no room left: it cannot grow, or holds LINE_TABLE_MAX
// records (the lines beyond are not shown).
static BOOL K_end_line(struct scan_state* scan, std::int32_t length, std::int32_t at) {
    if (scan->record == line_details + line_table_size) {
        const std::int32_t used = static_cast<std::int32_t>(scan->record - line_details);
        const BOOL grown = K_grow_line_table();
        // A table lost while growing holds nothing.
        scan->record = line_details != nullptr ? line_details + used : nullptr;
        if (!grown) {
            scan->stopped = TRUE;
            return FALSE;
        }
    }
    K_write_line(scan, length, at);
    return TRUE;
}

// One byte, the plain way: a line ends at a line feed, at MAX_LINE_LENGTH counted characters
// (carriage returns are not counted) or at the file's last byte. Kept for the bytes the
// bitmask path leaves: the file's last and any read past the length the scan started with.
static void K_scan_byte(struct scan_state* scan, char c, std::int32_t at,
                        std::int32_t view_length) {
    if (c == 13)
        ++scan->origin;
    const std::int32_t counted = at + 1 - scan->origin - (c == 10 ? 1 : 0);
    if (c == 10 || counted == MAX_LINE_LENGTH || at + 1 == view_length)
        K_end_line(scan, counted, at);
}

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

static __attribute__((flatten)) void K_scan_run_baseline(struct scan_state* scan, const char* block,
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

// The scan proper; K_analyze_file puts its counts in the globals however it ends.
static void K_scan_file(std::int16_t fhandle, struct scan_state* scan) {
    std::int32_t view_length;
    std::int16_t bytes_read;
    alignas(64) char buffer[SCAN_BLOCK_SIZE];
    std::int32_t block_pos = 0;

    view_length = k_filelength(fhandle);
    if (view_length <= 0)
        return;

    do {
        bytes_read = k_read(fhandle, buffer, SCAN_BLOCK_SIZE);
        // The bytes before the file's last go by their masks; the last, and any the file
        // gained since its length was taken, go the plain way.
        std::int32_t before_last = view_length - 1 - block_pos;
        if (before_last > bytes_read)
            before_last = bytes_read;
        if (before_last < 0)
            before_last = 0;
        if (before_last > 0) {
            // The masks of a short block's last chunk read bytes the read did not fill.
            if (bytes_read < SCAN_BLOCK_SIZE)
                std::memset(buffer + bytes_read, 0,
                            static_cast<std::size_t>(SCAN_BLOCK_SIZE - bytes_read));
#if KELX_SCAN_AVX2
            if (scan_with_avx2)
                K_scan_run_avx2(scan, buffer, static_cast<std::int16_t>(before_last), block_pos);
            else
#endif
                K_scan_run_baseline(scan, buffer, static_cast<std::int16_t>(before_last),
                                    block_pos);
            if (scan->stopped)
                return;
        }
        for (std::int16_t i = static_cast<std::int16_t>(before_last); i < bytes_read; ++i) {
            K_scan_byte(scan, buffer[i], block_pos + i, view_length);
            if (scan->stopped)
                return;
        }
        // A full table ends the scan at the block's end; no more of the file is read. So
        // does an offset past what 32 bits hold (only carriage returns can take a scan that
        // far without filling the table).
        if (scan->record - line_details >= LINE_TABLE_MAX ||
            block_pos > INT32_MAX - 2 * SCAN_BLOCK_SIZE)
            return;
        if (bytes_read > 0)
            block_pos += bytes_read;
    } while (bytes_read == SCAN_BLOCK_SIZE);
}

void K_analyze_file(std::int16_t fhandle) {
    // No table: the scan has nowhere to write, and reads nothing.
    if (line_details == nullptr)
        return;
    const std::int32_t marked_size = line_table_size;
    struct scan_state scan = {line_details + lines_in_file, 0, 0, nMaxWidth, FALSE};
    K_scan_file(fhandle, &scan);
    // A table lost while growing holds nothing.
    const std::int32_t lines =
        line_details != nullptr ? static_cast<std::int32_t>(scan.record - line_details) : 0;
    lines_in_file = static_cast<std::int16_t>(lines);
    nMaxWidth = static_cast<std::int16_t>(scan.width);
    // The records the table grew by and the scan did not write.
    K_mark_unused(lines > marked_size ? lines : marked_size, line_table_size);
}
