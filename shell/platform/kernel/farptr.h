// farptr.h: the far-pointer table's upkeep, for USER: a pointer handed to a window procedure
// in an LPARAM keeps its selector until the message is handled. LParamFromPtr and
// PtrFromLParam themselves are declared in win16.h.
#pragma once

#include "win16.h"

namespace kelx::kernel {

// Frees the selector `lParam` carries (nothing for an LPARAM that holds none).
void release_far_pointer(LPARAM lParam);
// Forgets every selector (the platform's reset).
void reset_far_pointers();

}  // namespace kelx::kernel
