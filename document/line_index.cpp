// line_index.cpp: the line table and the scan that fills it with the file's display lines.
#include <cstdint>
#include <cstring>

#include "document/document.h"
#include "document/scan_block.h"

struct line_details* line_details = nullptr;
HANDLE line_table_handle = 0;
std::int16_t line_table_size = 0;
std::int16_t lines_in_file = 60;
std::int16_t nMaxWidth = 0;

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

// Ends a display line as K_write_line does, the table grown first when it is full. FALSE,
// and the scan stopped, when it has no room left: it cannot grow, or holds LINE_TABLE_MAX
// records (the lines beyond are not shown).
BOOL K_end_line(struct scan_state* scan, std::int32_t length, std::int32_t at) {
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
            K_scan_block(scan, buffer, static_cast<std::int16_t>(before_last), block_pos);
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
