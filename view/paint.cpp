// paint.cpp: the first paint opens and indexes the file; every paint keeps the loaded window
// over the view and draws the rows the update rectangle touches.
#include "document/document.h"
#include "view/view.h"

std::int16_t first_paint = 1;

namespace {

// The record drawn in a row, or null where the row shows nothing: past the table, before its
// start, or a line whose text is not in memory (a failed load). Its text is never read then.
const struct line_details* K_row_record(std::int16_t line) {
    if (line < 0 || line >= line_table_size)
        return nullptr;
    const struct line_details* record = &line_details[line];
    if (record->line_text == nullptr)
        return nullptr;
    return record;
}

}  // namespace

void K_paint_win(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);

    std::int16_t nPaintBeg = ps.rcPaint.top / AvgCharHeight - 1;
    if (nPaintBeg < 0)
        nPaintBeg = 0;

    SelectObject(hdc, GetStockObject(OEM_FIXED_FONT));

    if (first_paint) {
        K_init_line_details();
        file_handle = k_open(file_name, k_O_RDONLY | k_O_BINARY, k_S_IREAD);
        K_analyze_file(file_handle);
        first_paint = 0;
        K_load_from_line(top_line_in_screen);
        nVscrollPos = top_line_in_screen;
        K_set_scroll_bars(hwnd);
    }

    // The last row is bounded by the line count; taken after the first paint's indexing, so
    // that a window taller than the count that stands before the file is read still shows
    // every line on its first paint.
    std::int16_t nPaintEnd = ps.rcPaint.bottom / AvgCharHeight;
    if (nPaintEnd > lines_in_file)
        nPaintEnd = lines_in_file;

    if (top_line_in_screen < first_line_loaded)
        K_load_from_line(top_line_in_screen - WinHeight);
    if (top_line_in_screen + WinHeight >= last_line_loaded)
        K_load_from_line(top_line_in_screen);

    for (std::int16_t i = nPaintBeg; i <= nPaintEnd; i++) {
        const struct line_details* r = K_row_record(top_line_in_screen + i);
        if (r == nullptr || r->line_length - nHscrollPos <= 0)
            continue;
        TextOut(hdc, 0, i * AvgCharHeight, r->line_text + nHscrollPos,
                r->line_length - nHscrollPos);
    }

    EndPaint(hwnd, &ps);
}
