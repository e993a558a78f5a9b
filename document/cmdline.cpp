// cmdline.cpp: the command line: the file name and the line for the top row.
#include <cstddef>

#include "document/document.h"

char file_name[FILE_NAME_SIZE] = "TRK.$$$";
std::int16_t top_line_in_screen = 0;

void K_analyze_cmdline(LPSTR lpszCmdLine) {
    std::int16_t length = lstrlen(lpszCmdLine);
    if (length <= 0)
        return;

    // The first word, up to a NUL or a space, is the name. A word that does not fit the
    // buffer leaves the name empty: cutting it short could name another file.
    // The index is wider than 16 bits: the tail may be longer than lstrlen can count.
    constexpr std::size_t room = FILE_NAME_SIZE;
    std::size_t i = 0;
    while (lpszCmdLine[i] != '\0' && lpszCmdLine[i] != ' ') {
        if (i < room - 1)
            file_name[i] = lpszCmdLine[i];
        ++i;
    }
    file_name[i < room ? i : 0] = '\0';

    if (lpszCmdLine[i] != ' ')
        return;
    ++i;

    // The digits right after the one space are the top line, built in 16-bit arithmetic on
    // its current value; the first other character ends it.
    while (lpszCmdLine[i] != '\0' && lpszCmdLine[i] != ' ' &&
           static_cast<signed char>(lpszCmdLine[i]) >= '0' &&
           static_cast<signed char>(lpszCmdLine[i]) <= '9') {
        top_line_in_screen =
            static_cast<std::int16_t>(top_line_in_screen * 10 + (lpszCmdLine[i] - '0'));
        ++i;
    }
}
