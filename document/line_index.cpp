// line_index.cpp: the line table and the scan that fills it with the file's display lines.
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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
    for (std::int32_t i = from_record; i < to_record; ++i) {
        line_details[i].line_position = -1;
        line_details[i].line_length = -1;
        line_details[i].line_text = nullptr;
    }
}

// Doubles the table, up to LINE_TABLE_MAX records. The new records are left as they are:
// the scan writes them one by one, and marks those it did not reach unused when it ends
// (K_analyze_file), so no record is written twice and none is zero-filled. FALSE when it cannot
// grow, the table then stays as it was. The block is unlocked only for the resize, since global
// memory never moves a locked block.
static BOOL K_grow_line_table() {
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

// The scan's progress through the file: where the current display line starts, how many
// characters it has counted so far, and where the block being scanned starts; and the
// table's count and width, kept here while the scan runs (stores to the records would make
// the compiler read the globals back after each) and put back when it ends.
struct scan_state {
    std::int32_t last_pos;
    std::int32_t block_pos;
    std::int16_t line_length;
    std::int32_t lines;
    std::int16_t width;
};

// Ends the current display line, `length` characters long, at the byte `at` of the block:
// the next one starts after it. FALSE when the table is full, which ends the scan (the lines
// beyond are not shown, and not read either).
static inline BOOL K_end_line(struct scan_state* scan, std::int16_t length, std::int32_t at) {
    if (scan->lines >= line_table_size && !K_grow_line_table())
        return FALSE;
    struct line_details* record = &line_details[scan->lines];
    record->line_length = length;
    record->line_text = nullptr;
    record->line_position = scan->last_pos;
    if (length > scan->width)
        scan->width = length;
    scan->line_length = 0;
    scan->last_pos = scan->block_pos + at + 1;
    ++scan->lines;
    return scan->lines < LINE_TABLE_MAX ? TRUE : FALSE;
}

// One byte, the plain way: a line ends at a line feed, at MAX_LINE_LENGTH counted characters
// (carriage returns are not counted) or at the file's last byte. Kept for the bytes the
// bitmask path leaves: the file's last and any read past the length the scan started with.
static BOOL K_scan_byte(struct scan_state* scan, const char* block, std::int16_t i,
                        std::int32_t view_length) {
    const char c = block[i];
    if (c != 10 && c != 13)
        scan->line_length = static_cast<std::int16_t>(scan->line_length + 1);
    if (c == 10 || scan->line_length == MAX_LINE_LENGTH || scan->block_pos + i + 1 == view_length)
        return K_end_line(scan, scan->line_length, i);
    return TRUE;
}

// The line feeds and the carriage returns among the 64 bytes at p, one bit a byte (bit k for
// p[k]).
struct byte_masks {
    std::uint64_t lf;
    std::uint64_t cr;
};

static inline struct byte_masks K_masks_64(const char* p) {
    struct byte_masks m = {0, 0};
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8(10);
    const __m128i cr = _mm_set1_epi8(13);
    __m128i v[4];
    __m128i any_cr = _mm_setzero_si128();
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        v[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
        const auto lf_bits =
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v[q], lf)));
        m.lf |= static_cast<std::uint64_t>(lf_bits) << (16 * q);
        any_cr = _mm_or_si128(any_cr, _mm_cmpeq_epi8(v[q], cr));
    }
    // Most text has no carriage return, or one a line: their mask is built only when some
    // of the 64 bytes is one.
    if (_mm_movemask_epi8(any_cr) != 0) {
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            const auto cr_bits =
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v[q], cr)));
            m.cr |= static_cast<std::uint64_t>(cr_bits) << (16 * q);
        }
    }
#else
    for (int k = 0; k < 64; ++k) {
        m.lf |= static_cast<std::uint64_t>(p[k] == 10) << k;
        m.cr |= static_cast<std::uint64_t>(p[k] == 13) << k;
    }
#endif
    return m;
}

// The set bits of x. The baseline processor has no popcount instruction (the compiler would
// call a library routine), so the bits are summed in place: pairs, nibbles, then bytes.
static inline int K_popcount(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

// Scans the first `count` bytes of the block, none of them the file's last, 64 at a time
// from their masks: between two line feeds the characters counted are the bytes less the
// carriage returns, so a line costs a count of trailing zeros and, where there are carriage
// returns, a popcount. Only a run that would reach MAX_LINE_LENGTH is walked byte by byte,
// up to its cut.
static BOOL K_scan_run(struct scan_state* scan, const char* block, std::int16_t count) {
    // The count is kept here, not in *scan, so that the records written do not make the
    // compiler read it back from memory after each.
    int length = scan->line_length;
    for (std::int16_t at = 0; at < count; at = static_cast<std::int16_t>(at + 64)) {
        const int n = count - at < 64 ? count - at : 64;
        struct byte_masks m;
        if (n == 64) {
            m = K_masks_64(block + at);
        } else {
            // The short end of the run, its masks taken from a copy padded with bytes that
            // are neither line feed nor carriage return.
            char padded[64] = {};
            std::memcpy(padded, block + at, static_cast<std::size_t>(n));
            m = K_masks_64(padded);
        }
        // k is the first byte not yet counted; the masks keep only the bits from k on.
        int k = 0;
        if (m.cr == 0) {
            // No carriage return: the characters of a line are the bytes before its line
            // feed. A line that would reach the cut goes the general way below.
            while (m.lf != 0) {
                const int end = std::countr_zero(m.lf);
                if (length + end - k >= MAX_LINE_LENGTH)
                    break;
                if (!K_end_line(scan, static_cast<std::int16_t>(length + end - k), at + end))
                    return FALSE;
                length = 0;
                m.lf &= m.lf - 1;
                k = end + 1;
            }
            if (m.lf == 0 && length + n - k < MAX_LINE_LENGTH) {
                length += n - k;
                continue;
            }
        }
        for (;;) {
            const int end = m.lf != 0 ? std::countr_zero(m.lf) : n;
            const std::uint64_t before_end =
                m.lf != 0 ? (m.lf & (0 - m.lf)) - 1 : ~std::uint64_t{0};
            const std::uint64_t crs_here = m.cr & before_end;
            const int counted = end - k - (crs_here != 0 ? K_popcount(crs_here) : 0);
            if (length + counted >= MAX_LINE_LENGTH) {
                // The cut falls before `end`: find the character that makes the line full.
                for (;; ++k) {
                    if (block[at + k] != 13 && ++length == MAX_LINE_LENGTH)
                        break;
                }
                if (!K_end_line(scan, MAX_LINE_LENGTH, at + k))
                    return FALSE;
                length = 0;
                ++k;
                m.cr &= k < 64 ? ~std::uint64_t{0} << k : 0;
                continue;
            }
            length += counted;
            if (m.lf == 0)
                break;
            if (!K_end_line(scan, static_cast<std::int16_t>(length), at + end))
                return FALSE;
            length = 0;
            m.cr &= ~before_end;
            m.lf &= m.lf - 1;
            k = end + 1;
        }
    }
    scan->line_length = static_cast<std::int16_t>(length);
    return TRUE;
}

// The scan proper; K_analyze_file puts its counts in the globals however it ends.
static void K_scan_file(std::int16_t fhandle, struct scan_state* scan) {
    std::int32_t view_length;
    std::int16_t bytes_read;
    char buffer[SCAN_BLOCK_SIZE];

    view_length = k_filelength(fhandle);
    if (view_length <= 0)
        return;

    do {
        bytes_read = k_read(fhandle, buffer, SCAN_BLOCK_SIZE);
        // The bytes before the file's last go by their masks; the last, and any the file
        // gained since its length was taken, go the plain way.
        std::int32_t before_last = view_length - 1 - scan->block_pos;
        if (before_last > bytes_read)
            before_last = bytes_read;
        if (before_last < 0)
            before_last = 0;
        if (!K_scan_run(scan, buffer, static_cast<std::int16_t>(before_last)))
            return;
        std::int16_t i = static_cast<std::int16_t>(before_last);
        for (; i < bytes_read; ++i) {
            if (!K_scan_byte(scan, buffer, i, view_length))
                return;
        }
        if (bytes_read > 0)
            scan->block_pos += bytes_read;
    } while (bytes_read == SCAN_BLOCK_SIZE);
}

void K_analyze_file(std::int16_t fhandle) {
    struct scan_state scan = {0, 0, 0, lines_in_file, nMaxWidth};
    const std::int32_t marked_size = line_table_size;
    K_scan_file(fhandle, &scan);
    lines_in_file = static_cast<std::int16_t>(scan.lines);
    nMaxWidth = scan.width;
    // The records the table grew by and the scan did not write.
    K_mark_unused(scan.lines > marked_size ? scan.lines : marked_size, line_table_size);
}
