// resources.cpp: the registered resource tables and the lookups by name over them.
#include "resources/resources.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace kelx::platform {
namespace {

// Constructed on first use, so the generated tables may register from a static initializer
// in any order relative to this file.
std::optional<ModuleResources>& registry() {
    // The optional stays empty until register_resources() fills it, and the lookups below test it
    // before they search. The pointers they return lead into this one object.
    static std::optional<ModuleResources> resources;
    return resources;
}

// MAKEINTRESOURCE puts a 16-bit number where a string pointer would be; such a "pointer" must
// never be read.
bool is_int_resource(LPCSTR name) {
    // A value below 0x10000 counts as a number: 0x007B shifted right by 16 leaves 0. Null passes
    // this test too, so matches() has to rule it out first.
    return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // The equal lengths checked above keep b[i] in range. The casts are needed because
    // std::toupper is undefined for a negative char other than EOF.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// "#123" names resource number 123; anything else after '#' is an ordinary string.
std::optional<WORD> numbered_string(std::string_view text) {
    // At most five digits may follow the '#', so the value cannot pass 99999 and the sum below
    // cannot overflow. "#65536" gets through the loop and is refused by the WORD check, after
    // which matches() compares it as an ordinary string.
    if (text.size() < 2 || text.size() > 6 || text[0] != '#')
        return std::nullopt;
    unsigned value = 0;
    for (char c : text.substr(1)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > std::numeric_limits<WORD>::max())
        return std::nullopt;
    return static_cast<WORD>(value);
}

// The first match in table order wins, so a later resource of the same name is never found. The
// result points into the list and lasts only as long as its elements stay in place.
template <typename Resource>
const Resource* find_named(const std::vector<Resource>& list, LPCSTR name) {
    for (const Resource& resource : list) {
        if (resource.name.matches(name))
            return &resource;
    }
    return nullptr;
}

// Sums the squared differences of the three 8-bit channels, ignoring the top byte. The largest sum
// is 3 * 255 * 255 = 195075, well inside an int.
int distance(std::uint32_t a, std::uint32_t b) {
    int total = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        total += d * d;
    }
    return total;
}

display::Color nearest_color(std::uint32_t rgb) {
    auto best = display::Color::Black;
    int best_distance = std::numeric_limits<int>::max();
    for (int i = 0; i < display::kColorCount; ++i) {
        auto color = static_cast<display::Color>(i);
        int d = distance(rgb, display::rgb(color));
        // The strict comparison settles ties in favour of the colour with the lower number.
        if (d < best_distance) {
            best = color;
            best_distance = d;
        }
    }
    return best;
}

}  // namespace

bool ResourceName::matches(LPCSTR name) const {
    if (name == nullptr)
        return false;
    // Must come before the string_view is built, which would read through the pointer. Requiring
    // an empty text keeps a resource named by a string, whose id is 0 by default, from answering
    // to a number.
    if (is_int_resource(name))
        return text.empty() && id == static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
    std::string_view wanted(name);
    if (auto number = numbered_string(wanted))
        return text.empty() && id == *number;
    // Without the test for an empty text, a numbered resource would match the name "".
    return !text.empty() && equal_ignoring_case(text, wanted);
}

void register_resources(ModuleResources resources) {
    // Replaces the whole set rather than adding to it, so icons, menus, dialogs and exports found
    // earlier must not be used after a second call.
    registry() = std::move(resources);
}

bool has_resources() {
    return registry().has_value();
}

const IconResource* find_icon(LPCSTR name) {
    return registry() ? find_named(registry()->icons, name) : nullptr;
}

const MenuResource* find_menu(LPCSTR name) {
    return registry() ? find_named(registry()->menus, name) : nullptr;
}

const DialogResource* find_dialog(LPCSTR name) {
    return registry() ? find_named(registry()->dialogs, name) : nullptr;
}

const ModuleDefinition* module_definition() {
    return registry() ? &registry()->module : nullptr;
}

const ModuleExport* find_export(FARPROC proc) {
    // A null procedure is turned away here because an export entry's proc is null by default and
    // would otherwise match.
    if (!registry() || proc == nullptr)
        return nullptr;
    for (const ModuleExport& entry : registry()->module.exports) {
        if (entry.proc == proc)
            return &entry;
    }
    return nullptr;
}

const ModuleExport* find_export(std::string_view name) {
    if (!registry())
        return nullptr;
    for (const ModuleExport& entry : registry()->module.exports) {
        // Unlike resource names, export names are compared exactly, case included.
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

display::Image icon_image(int width, int height, const std::vector<std::uint32_t>& palette,
                          const std::vector<std::uint8_t>& indices, const std::vector<bool>& mask) {
    display::Image image;
    image.width = width;
    image.height = height;
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Every pixel starts as a hole, so pixels for which `indices` is too short stay transparent. A
    // mask that is too short has the opposite effect: pixels past its end are drawn opaque.
    image.pixels.assign(count, display::Color::Black);
    image.transparent.assign(count, true);
    std::vector<display::Color> colors;
    colors.reserve(palette.size());
    // The palette is matched once here, so the pixel loop only looks colours up. The order is
    // kept, so a pixel's index serves for both lists.
    for (std::uint32_t entry : palette)
        colors.push_back(nearest_color(entry));
    for (std::size_t i = 0; i < count && i < indices.size(); ++i) {
        // An index past the palette is a damaged file; show it as a hole, not as stray memory.
        if (indices[i] < colors.size()) {
            image.pixels[i] = colors[indices[i]];
            image.transparent[i] = i < mask.size() && mask[i];
        }
    }
    return image;
}

}  // namespace kelx::platform
