// scan_block.h: the scan's state, the record it writes for each display line, and the block
// scan that reads the line feeds and carriage returns of a block of the file with the
// processor's vector instructions. Inside the document: the line table's own procedures
// (line_index.cpp) call it.
#pragma once

#include <cstdint>

#include "document/document.h"

// The longest display line; a longer line goes on in the next record.
inline constexpr std::int16_t MAX_LINE_LENGTH = 256;
inline constexpr std::int16_t SCAN_BLOCK_SIZE = 1024;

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
BOOL K_end_line(struct scan_state* scan, std::int32_t length, std::int32_t at);

// Scans the first `count` bytes of `block` (none of them the file's last), which starts at the
// file's offset `block_pos` and is SCAN_BLOCK_SIZE bytes long: the bytes past `count` are read
// and dropped. Stops, setting `scan->stopped`, when the table has no room left.
void K_scan_block(struct scan_state* scan, const char* block, std::int16_t count,
                  std::int32_t block_pos);

// Whether the scan takes its bytes with the processor's 256-bit vector instructions (AVX2)
// rather than the baseline's 128-bit ones: TRUE from the start where the processor has them.
// Both ways build the same table; the tests set it to check each.
extern BOOL scan_with_avx2;
