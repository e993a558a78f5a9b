// rc_script_fuzz.cpp: the resource compiler's script reader from any text. A mistake must be
// a ParseError; nothing is read from disk but the two files the real script names, whatever
// path the input asks for. A script that is read is written out again here, in this file's
// own plain spelling of the syntax (every flag and style as its own word or number, every
// control as CONTROL), and that script must read back to the very same tables.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "rc_parser.h"

namespace {

using namespace kelx::platform;

void check(bool ok) {
    if (!ok)
        std::abort();
}

bool ends_with(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The header and the icon of the program's own script, read once; any other name is missing.
std::optional<std::string> fixed_reader(const std::string& path) {
    static const std::string header =
        kelx::rc::disk_reader()(KELX_RESOURCES_DIR "/resource_ids.h").value_or("");
    static const std::string icon =
        kelx::rc::disk_reader()(KELX_RESOURCES_DIR "/kelx.ico").value_or("");
    if (ends_with(path, "/resource_ids.h"))
        return header;
    if (ends_with(path, ".ico"))
        return icon;
    return std::nullopt;
}

// "..." with a quote doubled and a backslash written as two.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += "\"\"";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out + "\"";
}

std::string name_of(const ResourceName& name) {
    return name.text.empty() ? std::to_string(name.id) : name.text;
}

// Every load and memory option set and cleared again first, so that each word is read both
// ways, then the ones the flags hold.
std::string options(WORD flags) {
    check((flags & ~(RF_MOVEABLE | RF_PURE | RF_PRELOAD | RF_DISCARDABLE)) == 0);
    std::string out = " PRELOAD MOVEABLE DISCARDABLE PURE FIXED IMPURE LOADONCALL";
    if (flags & RF_MOVEABLE)
        out += " MOVEABLE";
    if (flags & RF_DISCARDABLE)
        out += " DISCARDABLE";
    if (flags & RF_PRELOAD)
        out += " PRELOAD";
    if (flags & RF_PURE)
        out += " PURE";
    return out;
}

std::string menu_options(UINT flags, UINT kind) {
    check((flags & ~(kind | MF_GRAYED | MF_DISABLED)) == 0);
    std::string out;
    if (flags & MF_GRAYED)
        out += " GRAYED";
    if (flags & MF_DISABLED)
        out += " INACTIVE";
    return out;
}

void write_items(std::string& out, const std::vector<MenuItem>& items) {
    out += "BEGIN\n";
    for (const MenuItem& item : items) {
        if (item.flags == MF_SEPARATOR) {
            check(item.text.empty() && item.id == 0 && item.items.empty());
            out += "MENUITEM SEPARATOR\n";
        } else if (item.flags & MF_POPUP) {
            check(item.id == 0);
            out += "POPUP " + quoted(item.text) + menu_options(item.flags, MF_POPUP) + "\n";
            write_items(out, item.items);
        } else {
            check(item.items.empty());
            out += "MENUITEM " + quoted(item.text) + ", " + std::to_string(item.id) +
                   menu_options(item.flags, MF_STRING) + "\n";
        }
    }
    out += "END\n";
}

std::string style(LONG value) {
    return std::to_string(static_cast<std::uint32_t>(value));
}

std::string write_script(const ModuleResources& r) {
    std::string out;
    for (const IconResource& icon : r.icons)
        out += name_of(icon.name) + " ICON" + options(icon.flags) + " \"again.ico\"\n";
    for (const MenuResource& menu : r.menus) {
        out += name_of(menu.name) + " MENU" + options(menu.flags) + "\n";
        write_items(out, menu.items);
    }
    for (const DialogResource& d : r.dialogs) {
        out += name_of(d.name) + " DIALOG" + options(d.flags) + " " + std::to_string(d.x) + ", " +
               std::to_string(d.y) + ", " + std::to_string(d.cx) + ", " + std::to_string(d.cy) +
               "\nSTYLE " + style(d.style) + "\n";
        if (!d.caption.empty())
            out += "CAPTION " + quoted(d.caption) + "\n";
        if (!d.menu.empty())
            out += "MENU " + quoted(d.menu) + "\n";
        if (!d.class_name.empty())
            out += "CLASS " + quoted(d.class_name) + "\n";
        out += "BEGIN\n";
        for (const DialogControl& c : d.controls)
            out += "CONTROL " + quoted(c.text) + ", " + std::to_string(c.id) + ", " +
                   (c.control_class == ControlClass::Button ? "\"button\"" : "\"static\"") + ", " +
                   style(c.style) + ", " + std::to_string(c.x) + ", " + std::to_string(c.y) + ", " +
                   std::to_string(c.cx) + ", " + std::to_string(c.cy) + "\n";
        out += "END\n";
    }
    return out;
}

bool same_image(const kelx::display::Image& a, const kelx::display::Image& b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels &&
           a.transparent == b.transparent;
}

bool same_dialog(const DialogResource& a, const DialogResource& b) {
    return a.name == b.name && a.flags == b.flags && a.style == b.style && a.x == b.x &&
           a.y == b.y && a.cx == b.cx && a.cy == b.cy && a.caption == b.caption &&
           a.menu == b.menu && a.class_name == b.class_name && a.controls == b.controls;
}

bool same(const ModuleResources& a, const ModuleResources& b) {
    if (a.icons.size() != b.icons.size() || a.menus.size() != b.menus.size() ||
        a.dialogs.size() != b.dialogs.size())
        return false;
    for (std::size_t i = 0; i < a.icons.size(); ++i)
        if (!(a.icons[i].name == b.icons[i].name) || a.icons[i].flags != b.icons[i].flags ||
            a.icons[i].colors != b.icons[i].colors ||
            !same_image(a.icons[i].image, b.icons[i].image))
            return false;
    for (std::size_t i = 0; i < a.menus.size(); ++i)
        if (!(a.menus[i].name == b.menus[i].name) || a.menus[i].flags != b.menus[i].flags ||
            a.menus[i].items != b.menus[i].items)
            return false;
    for (std::size_t i = 0; i < a.dialogs.size(); ++i)
        if (!same_dialog(a.dialogs[i], b.dialogs[i]))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kelx::rc::ScriptOptions options;
    options.read = fixed_reader;
    options.include_dirs = {"include"};
    ModuleResources first;
    try {
        first = kelx::rc::parse_script(text, "fuzz.rc", options);
    } catch (const kelx::rc::ParseError&) {
        return 0;
    }
    // Written out and read again: the same tables, or the reader and its input disagree.
    const std::string again = write_script(first);
    try {
        check(same(first, kelx::rc::parse_script(again, "again.rc", options)));
    } catch (const kelx::rc::ParseError& error) {
        std::fprintf(stderr, "%s\n--- written out ---\n%s\n", error.what(), again.c_str());
        std::abort();
    }
    return 0;
}
