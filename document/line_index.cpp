// line_index.cpp: the line table and the scan that fills it with the file's display lines.
#include <algorithm>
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
        for (std::int16_t i = 0; i < bytes_read; ++i) {
            // A byte that is neither a carriage return nor a line feed, and neither brings the
            // count to 256 nor is the file's last, only advances the counts: a run of them is
            // taken at once, which spares the scan most of its work on ordinary text.
            const std::int32_t run_limit =
                std::min<std::int32_t>({bytes_read - i, MAX_LINE_LENGTH - 1 - line_length,
                                        view_length - 1 - position_in_file});
            std::int16_t run = 0;
            if (run_limit > 0) {
                const char* from = buffer + i;
                const void* lf = std::memchr(from, 10, static_cast<std::size_t>(run_limit));
                const std::size_t to_lf =
                    lf ? static_cast<const char*>(lf) - from : static_cast<std::size_t>(run_limit);
                const void* cr = std::memchr(from, 13, to_lf);
                run = static_cast<std::int16_t>(cr ? static_cast<const char*>(cr) - from : to_lf);
            }
            line_length = static_cast<std::int16_t>(line_length + run);
            position_in_file += run;
            i = static_cast<std::int16_t>(i + run);
            if (i == bytes_read)
                break;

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
