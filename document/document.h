// document.h: the document's globals and routines: the command line, the line table and the
// loaded-line window, as the view and the shell use them.
#pragma once

#include <cstdint>

#include "win16.h"

// --- Command line -----------------------------------------------------------------------------

// Room for the longest path the host allows, and its NUL.
inline constexpr std::int16_t FILE_NAME_SIZE = 4096;

// The file to view, NUL-terminated; "TRK.$$$" until the command line names another.
extern char file_name[FILE_NAME_SIZE];
// Index, into the line table, of the line drawn in the top row.
extern std::int16_t top_line_in_screen;

// Takes the file name and the optional top line from the command-line tail.
void K_analyze_cmdline(LPSTR lpszCmdLine);

// --- Line table -------------------------------------------------------------------------------

// One display line: where it starts in the file, how many characters it shows, and its text
// while it is loaded (exactly line_length bytes, no terminator) or null. An unused record
// holds -1, -1, null.
struct line_details {
    std::int32_t line_position;
    std::int16_t line_length;
    FARSTR line_text;
};
// The text's far pointer takes 16 bits, so a record takes 8 bytes, as in the 16-bit program,
// and the full table 224 KiB.
static_assert(sizeof(struct line_details) == 8);

// The table starts with room for this many records and grows up to the most; a file with
// more display lines shows the first LINE_TABLE_MAX of them.
inline constexpr std::int16_t LINE_TABLE_INITIAL = 3072;
inline constexpr std::int16_t LINE_TABLE_MAX = 28672;

// The line table: line_table_size records in global memory (handle line_table_handle, kept
// locked at this address between growths). Null, with size 0, until K_init_line_details.
extern struct line_details* line_details;
extern HANDLE line_table_handle;
extern std::int16_t line_table_size;
// Records in use; 60 until the first scan, which the view's first layout relies on.
extern std::int16_t lines_in_file;
// The greatest line_length among the records in use.
extern std::int16_t nMaxWidth;

// Empties the table (every record unused, no lines, no width); frees no text.
void K_init_line_details();
// Scans the open file from its start into the table, one record per display line.
void K_analyze_file(std::int16_t fhandle);

// --- Loaded-line window -----------------------------------------------------------------------

// The standard number of lines whose text stays in memory; the view may raise
// loaded_window_size for a client area taller than half of it.
inline constexpr std::int16_t LOADED_WINDOW_DEFAULT = 80;
extern std::int16_t loaded_window_size;
// The first and last line of the loaded window; -1, -1 before the first load.
extern std::int16_t first_line_loaded;
extern std::int16_t last_line_loaded;
// The viewed file, opened by the first paint; -1 until then and when the open failed.
extern std::int16_t file_handle;

// Makes the loaded window start at line_num: frees the lines that leave it, reads those that
// enter it.
void K_load_from_line(std::int16_t line_num);
// Frees the texts of the records from from_line to to_line inclusive (a negative to_line
// means through the last line).
void K_release_lines(std::int16_t from_line, std::int16_t to_line);
