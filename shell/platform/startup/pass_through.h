// pass_through.h: what a pager does when there is nothing to show a window on: with no display
// and standard output not a terminal (`kelx FILE | cmd`), the input is copied to standard output
// unchanged, as less and more do.
#pragma once

#include <string>
#include <vector>

namespace kelx::startup {

// Copies the file the words name (FILE [LINE]: the line is not used), or standard input for
// "-" or for no words when it is data (is_input_data), to standard output. Throws UsageError
// for no words and no such input, a file that cannot be opened or read, or an output that
// takes no more.
void pass_through(const std::vector<std::string>& words);

}  // namespace kelx::startup
