// document_reset.h: puts the document back to its start, as before the program's first
// instruction, for tests and fuzz targets that scan one file after another.
#pragma once

#include <cstring>

#include "crt/file_calls.h"
#include "crt/local_heap.h"
#include "document/document.h"
#include "kernel/global_memory.h"

namespace kelx::test {

// Frees every loaded text and the table, closes the viewed file, and gives every global of
// the document its start value, as before the program's first instruction. The program
// itself never needs this: it scans one file once.
inline void reset_document() {
    if (line_details != nullptr) {
        for (std::int32_t i = 0; i < line_table_size; ++i)
            k_free(line_details[i].line_text);
        GlobalUnlock(line_table_handle);
        GlobalFree(line_table_handle);
    }
    line_details = nullptr;
    line_table_handle = 0;
    line_table_size = 0;
    if (file_handle != -1)
        k_close(file_handle);
    std::strcpy(file_name, "TRK.$$$");
    top_line_in_screen = 0;
    lines_in_file = 60;
    nMaxWidth = 0;
    first_line_loaded = -1;
    last_line_loaded = -1;
    file_handle = -1;
    loaded_window_size = LOADED_WINDOW_DEFAULT;
    platform::set_local_heap_budget(platform::kDefaultLocalHeapBudget);
    platform::set_global_memory_budget(platform::kDefaultGlobalMemoryBudget);
    platform::reset_file_call_counts();
}

}  // namespace kelx::test
