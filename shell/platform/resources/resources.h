// resources.h: the program's resources and module definition, and finding them by name.
//
// The build compiles resources/kelx.rc, kelx.def and kelx.ico into a C++ source of tables that
// registers itself here when the program starts, so this library never depends on the program.
// USER looks icons, menus and dialog templates up by the names the program passes
// (LoadIcon(hInstance, "KELX"), the class's menu, DialogBox's template) and reads the module
// definition (the local heap's size, the description, the exported procedures).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "display/driver.h"
#include "win16.h"

namespace kelx::platform {

// Load and memory options of a resource, in the platform's bits. A resource without
// RF_PRELOAD is loaded on first use (LOADONCALL); without RF_MOVEABLE it is FIXED.
inline constexpr WORD RF_MOVEABLE = 0x0010;
inline constexpr WORD RF_PURE = 0x0020;
inline constexpr WORD RF_PRELOAD = 0x0040;
inline constexpr WORD RF_DISCARDABLE = 0x1000;

// A resource's name: a string, kept upper case as the resource compiler writes it, or a
// number (text empty).
struct ResourceName {
    std::string text;
    WORD id = 0;

    // Whether `name` (a string, "#123", or MAKEINTRESOURCE(123)) names this resource. Strings
    // compare without regard to case; a null name matches nothing.
    bool matches(LPCSTR name) const;
    friend bool operator==(const ResourceName&, const ResourceName&) = default;
};

struct IconResource {
    ResourceName name;
    WORD flags = 0;
    int colors = 0;        // colours of the image as stored (16 for a 4-bit icon)
    display::Image image;  // each pixel mapped to the nearest of the sixteen display colours
};

// One entry of a menu: a command item (id, flags), a separator (MF_SEPARATOR) or a popup
// (MF_POPUP, with its own items). Texts keep their '&' mnemonic markers.
struct MenuItem {
    std::string text;
    UINT id = 0;
    UINT flags = MF_STRING;
    std::vector<MenuItem> items;
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct MenuResource {
    ResourceName name;
    WORD flags = 0;
    std::vector<MenuItem> items;  // the menu bar's entries
};

enum class ControlClass : std::uint8_t { Static, Button };

// A control of a dialog template; position and size in dialog units.
struct DialogControl {
    ControlClass control_class = ControlClass::Static;
    std::int16_t id = 0;
    std::string text;
    LONG style = 0;  // the full window style: WS_CHILD | WS_VISIBLE | the class's own bits
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t cx = 0;
    std::int16_t cy = 0;
    friend bool operator==(const DialogControl&, const DialogControl&) = default;
};

struct DialogResource {
    ResourceName name;
    WORD flags = 0;
    LONG style = 0;
    std::int16_t x = 0;  // dialog units, relative to the owner's client area
    std::int16_t y = 0;
    std::int16_t cx = 0;
    std::int16_t cy = 0;
    std::string caption;     // empty: no caption
    std::string menu;        // empty: no menu
    std::string class_name;  // empty: the standard dialog class
    std::vector<DialogControl> controls;
};

struct ModuleExport {
    std::string name;
    WORD ordinal = 0;  // 0 when the definition gives none
    FARPROC proc = nullptr;
};

// Segment attributes of the CODE and DATA statements.
inline constexpr WORD SEG_PRELOAD = 0x0001;
inline constexpr WORD SEG_MOVEABLE = 0x0002;
inline constexpr WORD SEG_DISCARDABLE = 0x0004;
inline constexpr WORD SEG_MULTIPLE = 0x0008;  // data: one segment per running copy
inline constexpr WORD SEG_SINGLE = 0x0010;    // data: one segment shared by every copy

struct ModuleDefinition {
    std::string name;
    std::string description;
    std::string exe_type;  // "WINDOWS"
    int version_major = 0;
    int version_minor = 0;
    bool protected_mode_only = false;  // PROTMODE
    bool real_mode_only = false;       // REALMODE
    WORD heap_size = 0;                // initial local heap, bytes
    WORD stack_size = 0;
    WORD code_flags = 0;
    WORD data_flags = 0;
    std::vector<ModuleExport> exports;
};

struct ModuleResources {
    std::vector<IconResource> icons;
    std::vector<MenuResource> menus;
    std::vector<DialogResource> dialogs;
    ModuleDefinition module;
};

// Called once by the generated tables as the program starts.
void register_resources(ModuleResources resources);
// Whether any tables registered (a program built without them has no resources).
bool has_resources();

// Null when nothing of that kind has that name.
const IconResource* find_icon(LPCSTR name);
const MenuResource* find_menu(LPCSTR name);
const DialogResource* find_dialog(LPCSTR name);
// Null when no tables registered.
const ModuleDefinition* module_definition();
// The export whose procedure is `proc`, or null: only exported procedures may become window
// or dialog procedures.
const ModuleExport* find_export(FARPROC proc);
const ModuleExport* find_export(std::string_view name);

// The picture of a 16-colour-or-fewer icon as the display draws it: each palette entry
// (0xRRGGBB) mapped to the nearest display colour, transparent where the mask says so.
// `indices` and `mask` hold width * height entries, top row first.
display::Image icon_image(int width, int height, const std::vector<std::uint32_t>& palette,
                          const std::vector<std::uint8_t>& indices, const std::vector<bool>& mask);

}  // namespace kelx::platform
