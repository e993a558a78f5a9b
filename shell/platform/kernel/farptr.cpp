// farptr.cpp: far pointers in 32-bit message parameters, as a small table of selectors.
//
// An LPARAM cannot hold a host pointer, so a pointer handed to a window procedure is given a
// selector (high word) with offset 0 (low word); PtrFromLParam maps it back, adding the
// offset. Selectors are reused for the same pointer and freed once the message is handled.
#include "kernel/farptr.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace kelx::kernel {

namespace {

std::vector<const void*>& selectors() {
    static std::vector<const void*> table;
    return table;
}

// Selector values look like those of a local descriptor table (index * 8, table bit,
// privilege 3), so that no selector is 0 and a null far pointer stays null.
WORD selector_of(std::size_t slot) {
    return static_cast<WORD>(((slot + 1) << 3) | 7);
}

std::optional<std::size_t> slot_of(WORD selector) {
    if ((selector & 7) != 7 || selector < 8)
        return std::nullopt;
    const std::size_t slot = (selector >> 3) - 1u;
    if (slot >= selectors().size() || !selectors()[slot])
        return std::nullopt;
    return slot;
}

}  // namespace

void release_far_pointer(LPARAM lParam) {
    if (const auto slot = slot_of(HIWORD(static_cast<DWORD>(lParam))))
        selectors()[*slot] = nullptr;
}

void reset_far_pointers() {
    selectors().clear();
}

}  // namespace kelx::kernel

LPARAM LParamFromPtr(const void* pointer) {
    using kelx::kernel::selectors;
    if (!pointer)
        return 0;
    auto& table = selectors();
    std::size_t free_slot = table.size();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i] == pointer)
            return MAKELONG(0, kelx::kernel::selector_of(i));
        if (!table[i] && free_slot == table.size())
            free_slot = i;
    }
    if (free_slot == table.size()) {
        if (table.size() >= 8190)  // a descriptor table holds 8191 entries
            return 0;
        table.push_back(pointer);
    } else {
        table[free_slot] = pointer;
    }
    return MAKELONG(0, kelx::kernel::selector_of(free_slot));
}

LPVOID PtrFromLParam(LPARAM lParam) {
    const auto slot = kelx::kernel::slot_of(HIWORD(static_cast<DWORD>(lParam)));
    if (!slot)
        return nullptr;
    const auto* base = static_cast<const char*>(kelx::kernel::selectors()[*slot]);
    return const_cast<char*>(base) + LOWORD(static_cast<DWORD>(lParam));
}
