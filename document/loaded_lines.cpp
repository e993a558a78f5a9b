// loaded_lines.cpp: the loaded-line window: the run of lines whose text is in memory, read
// from the file as lines enter it and freed as they leave.
#include "document/document.h"

std::int16_t loaded_window_size = LOADED_WINDOW_DEFAULT;
std::int16_t first_line_loaded = -1;
std::int16_t last_line_loaded = -1;
// Handle 0 is a real file here, so "nothing open" must be -1: a window destroyed before its
// first paint then closes nothing.
std::int16_t file_handle = -1;

// Reads one record's text unless it is loaded. Any failure (seek, allocation, a read that
// errs or comes back short because the file shrank) leaves the text null, so no unread byte
// is ever shown, and the next load that covers the record tries again.
static void K_load_line(std::int32_t record_num) {
    struct line_details* record = &line_details[record_num];
    if (record->line_text != nullptr)
        return;
    if (k_lseek(file_handle, record->line_position, k_SEEK_SET) != record->line_position)
        return;
    char* text = static_cast<char*>(k_malloc(static_cast<UINT>(record->line_length)));
    if (text == nullptr)
        return;
    if (k_read(file_handle, text, static_cast<UINT>(record->line_length)) != record->line_length) {
        k_free(text);
        return;
    }
    record->line_text = text;
}

void K_load_from_line(std::int16_t line_num) {
    if (line_num < 0)
        line_num = 0;
    // One past the window's last line, in 32 bits: near the top of the 16-bit range the sum
    // would wrap negative and the window would reach below record 0.
    const std::int32_t window_end = line_num + loaded_window_size;

    // Only the loaded window holds texts, so only its lines that leave it are released:
    // before the first load there are none, and a jump far away releases the old window
    // alone, not every record between.
    if (first_line_loaded >= 0) {
        if (first_line_loaded < line_num) {
            const std::int16_t last_leaving = line_num - 1 < last_line_loaded
                                                  ? static_cast<std::int16_t>(line_num - 1)
                                                  : last_line_loaded;
            if (last_leaving >= first_line_loaded)
                K_release_lines(first_line_loaded, last_leaving);
        }
        if (window_end <= last_line_loaded) {
            const std::int16_t first_leaving = window_end > first_line_loaded
                                                   ? static_cast<std::int16_t>(window_end)
                                                   : first_line_loaded;
            K_release_lines(first_leaving, last_line_loaded);
        }
    }

    // Only records inside the table are ever read, whatever the start line.
    std::int32_t load_end = window_end;
    if (load_end > lines_in_file)
        load_end = lines_in_file;
    if (load_end > line_table_size)
        load_end = line_table_size;
    for (std::int32_t record_num = line_num; record_num < load_end; ++record_num)
        K_load_line(record_num);

    first_line_loaded = line_num;
    last_line_loaded = static_cast<std::int16_t>(
        window_end - 1 < lines_in_file - 1 ? window_end - 1 : lines_in_file - 1);
}

void K_release_lines(std::int16_t from_line, std::int16_t to_line) {
    if (from_line < 0)
        from_line = 0;
    if (to_line < 0)
        to_line = static_cast<std::int16_t>(lines_in_file - 1);
    if (to_line < 0)
        to_line = from_line;
    if (to_line < from_line)
        to_line = from_line;

    // Clamped to the table, and counted in 32 bits so a range ending at 32767 still ends.
    std::int32_t last = to_line;
    if (last > line_table_size - 1)
        last = line_table_size - 1;
    for (std::int32_t i = from_line; i <= last; ++i) {
        if (line_details[i].line_text != nullptr) {
            k_free(line_details[i].line_text);
            line_details[i].line_text = nullptr;
        }
    }
}
