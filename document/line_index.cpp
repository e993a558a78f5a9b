// line_index.cpp: the line table and the scan that fills it with the file's display lines.
#include <algorithm>
#include <cstdint>
#include <cstring>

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

// Doubles the table, up to LINE_TABLE_MAX records; the new records are unused. FALSE when it
// cannot grow, the table then stays as it was. The block is unlocked only for the resize,
// since global memory never moves a locked block.
static BOOL K_grow_line_table() {
    if (line_details == nullptr || line_table_size >= LINE_TABLE_MAX)
        return FALSE;
    std::int32_t new_size = line_table_size * 2;
    if (new_size > LINE_TABLE_MAX)
        new_size = LINE_TABLE_MAX;
    GlobalUnlock(line_table_handle);
    HANDLE grown =
        GlobalReAlloc(line_table_handle, static_cast<DWORD>(new_size * sizeof(struct line_details)),
                      GMEM_MOVEABLE | GMEM_ZEROINIT);
    line_details = static_cast<struct line_details*>(GlobalLock(line_table_handle));
    if (line_details == nullptr) {
        line_table_size = 0;
        return FALSE;
    }
    if (grown == 0)
        return FALSE;
    K_mark_unused(line_table_size, new_size);
    line_table_size = static_cast<std::int16_t>(new_size);
    return TRUE;
}

void K_init_line_details() {
    if (line_details == nullptr) {
        line_table_handle =
            GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                        static_cast<DWORD>(LINE_TABLE_INITIAL * sizeof(struct line_details)));
        line_details = static_cast<struct line_details*>(GlobalLock(line_table_handle));
        line_table_size = line_details != nullptr ? LINE_TABLE_INITIAL : 0;
    }
    lines_in_file = 0;
    nMaxWidth = 0;
    K_mark_unused(0, line_table_size);
}

static constexpr std::uint64_t EIGHT_CRS = 0x0D0D0D0D0D0D0D0Dull;

// The carriage returns among the first n bytes at p, which lie in the block ending at `end`.
// Most text has none, or one just before its line feed: *next_cr, the first carriage return
// at or after p in the block (`end` for none; null, or before p, when not known), is found
// once with memchr and serves every run before it. From there on they are counted eight
// bytes at a time: in x, a byte is 0 exactly where p holds a carriage return, and `hits` has
// that byte's high bit set (no carry crosses a byte); the multiplication sums the hits into
// the top byte.
static std::int16_t K_count_cr(const char* p, std::int16_t n, const char* end,
                               const char** next_cr) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    if (*next_cr == nullptr || *next_cr < p) {
        const void* found = std::memchr(p, 13, static_cast<std::size_t>(end - p));
        *next_cr = found != nullptr ? static_cast<const char*>(found) : end;
    }
    if (*next_cr >= p + n)
        return 0;
    std::int16_t crs = 0;
    auto k = static_cast<std::int16_t>(*next_cr - p);
    *next_cr = nullptr;  // the next one lies past this run: looked for again when needed
    for (; k + 8 <= n; k = static_cast<std::int16_t>(k + 8)) {
        std::uint64_t word;
        std::memcpy(&word, p + k, sizeof word);
        const std::uint64_t x = word ^ EIGHT_CRS;
        const std::uint64_t hits = ~(((x & low7) + low7) | x | low7);
        crs = static_cast<std::int16_t>(crs + (((hits >> 7) * ones) >> 56));
    }
    for (; k < n; ++k)
        crs = static_cast<std::int16_t>(crs + (p[k] == 13));
    return crs;
}

// TRUE when the eight bytes at p are all carriage returns.
static BOOL K_eight_crs(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word == EIGHT_CRS;
}

// How many bytes from p on (at most n, none a line feed) only advance the counts: they hold
// at most `room` counted characters (carriage returns are not counted) and so neither end the
// line nor, as the caller keeps n short of the file's last byte, the file. The counted
// characters among them are added to *counted. `end` and `next_cr` are K_count_cr's.
static std::int16_t K_plain_run(const char* p, std::int16_t n, std::int16_t room,
                                std::int16_t* counted, const char* end, const char** next_cr) {
    std::int16_t j = 0;
    std::int16_t taken = 0;
    while (j < n) {
        const std::int16_t left = static_cast<std::int16_t>(n - j);
        if (room - taken >= left || room - taken >= 8) {
            // Even if every byte counts, a chunk this long stays within the room.
            const std::int16_t m =
                left < room - taken ? left : static_cast<std::int16_t>(room - taken);
            taken = static_cast<std::int16_t>(taken + m - K_count_cr(p + j, m, end, next_cr));
            j = static_cast<std::int16_t>(j + m);
        } else if (left >= 8 && K_eight_crs(p + j)) {
            j = static_cast<std::int16_t>(j + 8);  // a run of carriage returns: nothing counts
        } else if (p[j] == 13) {
            ++j;
        } else if (taken < room) {
            ++taken;
            ++j;
        } else {
            break;
        }
    }
    *counted = taken;
    return j;
}

void K_analyze_file(std::int16_t fhandle) {
    std::int32_t view_length;
    std::int32_t position_in_file = 0;
    std::int32_t last_pos = 0;
    std::int16_t line_length = 0;
    std::int16_t bytes_read;
    char buffer[SCAN_BLOCK_SIZE];

    view_length = k_filelength(fhandle);
    if (view_length <= 0)
        return;

    do {
        bytes_read = k_read(fhandle, buffer, SCAN_BLOCK_SIZE);
        const char* next_cr = nullptr;
        for (std::int16_t i = 0; i < bytes_read; ++i) {
            // Bytes that are not a line feed, do not bring the count to 256 and are not the
            // file's last only advance the counts: a run of them (carriage returns included)
            // is taken at once, which spares the scan most of its work.
            const std::int32_t run_limit =
                std::min<std::int32_t>(bytes_read - i, view_length - 1 - position_in_file);
            if (run_limit > 0) {
                const char* from = buffer + i;
                const void* lf = std::memchr(from, 10, static_cast<std::size_t>(run_limit));
                const auto to_lf =
                    static_cast<std::int16_t>(lf ? static_cast<const char*>(lf) - from : run_limit);
                std::int16_t counted = 0;
                const std::int16_t run = K_plain_run(
                    from, to_lf, static_cast<std::int16_t>(MAX_LINE_LENGTH - 1 - line_length),
                    &counted, buffer + bytes_read, &next_cr);
                line_length = static_cast<std::int16_t>(line_length + counted);
                position_in_file += run;
                i = static_cast<std::int16_t>(i + run);
                if (i == bytes_read)
                    break;
            }

            line_length = static_cast<std::int16_t>(line_length + 1);
            ++position_in_file;
            if (buffer[i] == 13)
                line_length = static_cast<std::int16_t>(line_length - 1);
            if (buffer[i] != 10 && line_length != MAX_LINE_LENGTH &&
                position_in_file != view_length)
                continue;

            if (buffer[i] == 10)
                line_length = static_cast<std::int16_t>(line_length - 1);
            // No room for the record: the lines beyond are not shown, and not read either.
            if (lines_in_file >= line_table_size && !K_grow_line_table())
                return;
            struct line_details* record = &line_details[lines_in_file];
            record->line_length = line_length;
            record->line_text = nullptr;
            record->line_position = last_pos;
            if (record->line_length > nMaxWidth)
                nMaxWidth = record->line_length;
            line_length = 0;
            last_pos = position_in_file;
            lines_in_file = static_cast<std::int16_t>(lines_in_file + 1);
            if (lines_in_file >= LINE_TABLE_MAX)
                return;
        }
    } while (bytes_read == SCAN_BLOCK_SIZE);
}
