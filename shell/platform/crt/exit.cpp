// exit.cpp: k_exit, the C runtime's way to end the process.
#include <cstdlib>

#include "win16.h"

// The host's exit, not _Exit: handlers the platform registered (the terminal driver puts the
// terminal back as it found it) still run.
void k_exit(std::int16_t status) {
    std::exit(status);
}
