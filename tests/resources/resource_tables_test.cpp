// The program's compiled resources and module definition, found by name with their values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "exports.h"
#include "rc_parser.h"
#include "resource_ids.h"
#include "resources/resources.h"

// Stand-ins for the viewer's exported procedures, which the tables refer to.
LRESULT WNDPROC(HWND, UINT, WPARAM, LPARAM) {
    // The result does not matter: the tests compare this procedure's address and do not call it.
    return 0;
}
// Both procedures sit at global scope because the generated tables name them with a leading ::, as
// in &::ABOUTDLGPROC.
BOOL ABOUTDLGPROC(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

namespace kelx::platform {
namespace {

using display::Color;

// Gives the export lookup a valid procedure address that is in no table.
void not_exported() {}

TEST(ResourceTables, MenuHasTheHelpPopupWithTheAboutCommand) {
    const MenuResource* menu = find_menu("KELX_MENU");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->flags, RF_MOVEABLE | RF_DISCARDABLE);  // and not RF_PRELOAD
    // The counts are asserted, not just expected, because the lines after them index into the
    // vectors.
    ASSERT_EQ(menu->items.size(), 1u);
    const MenuItem& help = menu->items[0];
    EXPECT_EQ(help.text, "&Help");
    EXPECT_EQ(help.flags, MF_POPUP);
    ASSERT_EQ(help.items.size(), 1u);
    // Compares the whole item, so the empty list also shows that the command has no submenu.
    EXPECT_EQ(help.items[0], (MenuItem{"&About Kelvane Viewer...", 200, MF_STRING, {}}));
    // Ties the header's constant to the literal 200 above; changing one without the other fails
    // here.
    EXPECT_EQ(IDM_ABOUT, 200);
}

TEST(ResourceTables, AboutDialogMatchesItsTemplate) {
    const DialogResource* dialog = find_dialog("ABOUT_KELX");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->flags, RF_MOVEABLE | RF_DISCARDABLE);
    EXPECT_EQ(dialog->style, WS_POPUP | WS_DLGFRAME | WS_SYSMENU | DS_MODALFRAME);
    // Grouping the four numbers makes a failure print the whole rectangle.
    EXPECT_EQ((std::vector<int>{dialog->x, dialog->y, dialog->cx, dialog->cy}),
              (std::vector<int>{15, 6, 119, 49}));
    EXPECT_EQ(dialog->caption, "");
    EXPECT_EQ(dialog->menu, "");
    EXPECT_EQ(dialog->class_name, "");

    // The script writes neither style for its controls; the compiler adds both to each one, so
    // they belong in each expected value.
    constexpr LONG kChild = WS_CHILD | WS_VISIBLE;
    // The order counts, since the vectors are compared element by element. The icon control's text
    // is the name of the icon resource that find_icon looks up below.
    const std::vector<DialogControl> expected = {
        {ControlClass::Static, -1, "KELX", kChild | SS_ICON, 2, 4, 17, 17},
        {ControlClass::Button, IDOK, "OK", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 50, 34, 24, 12},
        {ControlClass::Static, -1, "Kelvane Viewer", kChild | SS_CENTER, 33, 7, 53, 12},
        {ControlClass::Static, 2, "A small, faithful viewer", kChild | SS_CENTER, 19, 19, 80, 12},
    };
    EXPECT_EQ(dialog->controls, expected);
}

TEST(ResourceTables, IconIsAThirtyTwoSquarePageInSixteenColours) {
    const IconResource* icon = find_icon("KELX");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->flags, RF_MOVEABLE | RF_DISCARDABLE);
    EXPECT_EQ(icon->colors, 16);
    const display::Image& image = icon->image;
    ASSERT_EQ(image.width, 32);
    ASSERT_EQ(image.height, 32);
    // Both arrays must hold 32 * 32 entries before the fixed positions below are read.
    ASSERT_EQ(image.pixels.size(), 1024u);
    ASSERT_EQ(image.transparent.size(), 1024u);
    // Row-major position, top row first: (10, 11) is 11 * 32 + 10 = 362.
    auto at = [&](int x, int y) { return static_cast<std::size_t>(y * 32 + x); };
    // Background outside the page and the corner the fold cuts away show through.
    EXPECT_TRUE(image.transparent[at(0, 0)]);
    EXPECT_TRUE(image.transparent[at(31, 31)]);
    EXPECT_TRUE(image.transparent[at(26, 1)]);
    // A navy edge, a white page, black lines of text, the grey flap: top row first.
    EXPECT_EQ(image.pixels[at(5, 16)], Color::Navy);
    EXPECT_EQ(image.pixels[at(5, 30)], Color::Navy);
    EXPECT_EQ(image.pixels[at(10, 9)], Color::White);
    EXPECT_EQ(image.pixels[at(10, 11)], Color::Black);
    EXPECT_EQ(image.pixels[at(23, 6)], Color::Silver);
    // Black alone would not prove that the text shows, since a masked pixel has a stored colour
    // too.
    EXPECT_FALSE(image.transparent[at(10, 11)]);
}

TEST(ResourceTables, ModuleDefinitionNamesTheModuleAndItsExports) {
    const ModuleDefinition* module = module_definition();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->name, "KELX");
    EXPECT_EQ(module->description, "Kelvane Windows File Viewer");
    EXPECT_EQ(module->exe_type, "WINDOWS");
    EXPECT_EQ(module->version_major, 3);
    EXPECT_EQ(module->version_minor, 0);
    EXPECT_FALSE(module->protected_mode_only);
    EXPECT_FALSE(module->real_mode_only);
    EXPECT_EQ(module->heap_size, 1024);
    EXPECT_EQ(module->stack_size, 5120);
    // Equality, not a bit test, so an extra attribute fails as well.
    EXPECT_EQ(module->code_flags, SEG_PRELOAD | SEG_MOVEABLE);
    EXPECT_EQ(module->data_flags, SEG_PRELOAD | SEG_MOVEABLE | SEG_MULTIPLE);

    // Procedures of different types are cast to the common type that the export table stores, so
    // that their addresses can be compared.
    auto wndproc = reinterpret_cast<FARPROC>(&WNDPROC);
    auto dlgproc = reinterpret_cast<FARPROC>(&ABOUTDLGPROC);
    ASSERT_EQ(module->exports.size(), 2u);
    EXPECT_EQ(module->exports[0].name, "WNDPROC");
    EXPECT_EQ(module->exports[0].ordinal, 1);
    EXPECT_EQ(module->exports[0].proc, wndproc);
    EXPECT_EQ(module->exports[1].name, "ABOUTDLGPROC");
    EXPECT_EQ(module->exports[1].ordinal, 2);
    EXPECT_EQ(module->exports[1].proc, dlgproc);

    // Guards the dereference on the next line.
    ASSERT_NE(find_export(dlgproc), nullptr);
    EXPECT_EQ(find_export(dlgproc)->ordinal, 2);
    // Comparing addresses shows that the lookup returns the table's own entry and not a copy.
    EXPECT_EQ(find_export("WNDPROC"), &module->exports[0]);
    EXPECT_EQ(find_export(reinterpret_cast<FARPROC>(&not_exported)), nullptr);
    // The typed null selects the lookup by procedure; the lookup by name shares the same function
    // name.
    EXPECT_EQ(find_export(FARPROC{nullptr}), nullptr);
}

TEST(ResourceLookup, NamesMatchWithoutCaseAndOnlyTheirOwnKind) {
    // Equal pointers mean the same entry was found. Two nulls would be equal too, but the tests
    // above assert that the upper-case names exist.
    EXPECT_EQ(find_menu("kelx_menu"), find_menu("KELX_MENU"));
    EXPECT_EQ(find_icon("Kelx"), find_icon("KELX"));
    EXPECT_EQ(find_dialog("KELX"), nullptr);  // an icon's name, not a dialog's
    EXPECT_EQ(find_icon("KELX_MENU"), nullptr);
    // One letter too many: a match on the leading part is not enough.
    EXPECT_EQ(find_icon("KELXX"), nullptr);
    EXPECT_EQ(find_icon(nullptr), nullptr);
    // A numbered name is never read as a string (it is no pointer), and these names are
    // strings, so no number finds them.
    EXPECT_EQ(find_menu(MAKEINTRESOURCE(IDM_ABOUT)), nullptr);
    // The "#200" spelling stands for the number 200, so it finds no menu either, although that is
    // a command's id.
    EXPECT_EQ(find_menu("#200"), nullptr);
}

TEST(ResourceLookup, NumberedNamesMatchTheirNumber) {
    // A numbered name has empty text and a number; both the MAKEINTRESOURCE form and the "#7"
    // spelling must reach it.
    ResourceName numbered{"", 7};
    EXPECT_TRUE(numbered.matches(MAKEINTRESOURCE(7)));
    EXPECT_TRUE(numbered.matches("#7"));
    EXPECT_FALSE(numbered.matches(MAKEINTRESOURCE(8)));
    // Without the '#', the digit is an ordinary string name.
    EXPECT_FALSE(numbered.matches("7"));
    EXPECT_FALSE(numbered.matches("#7x"));
    // 65543 is 65536 + 7, so cutting it to 16 bits would give a false match.
    EXPECT_FALSE(numbered.matches("#65543"));  // 65543 would wrap to 7
}

// A file's bytes, or nothing when it cannot be read.
std::string read_file(const std::string& path) {
    // An unreadable script becomes empty text, which then fails the resource counts asserted
    // below.
    return rc::disk_reader()(path).value_or("");
}

// The tables the build wrote and linked hold exactly what the compiler reads from the sources.
TEST(ResourceTables, LinkedTablesEqualAFreshCompileOfTheSources) {
    const std::string dir = KELX_RESOURCES_DIR;
    // The path is passed as the script's name as well as being read here, so a parse error would
    // name the real file.
    ModuleResources fresh = rc::parse_script(read_file(dir + "/kelx.rc"), dir + "/kelx.rc");
    // One resource of each kind, so that index 0 below is the one looked up by name.
    ASSERT_EQ(fresh.icons.size(), 1u);
    ASSERT_EQ(fresh.menus.size(), 1u);
    ASSERT_EQ(fresh.dialogs.size(), 1u);
    const IconResource* icon = find_icon("KELX");
    ASSERT_NE(icon, nullptr);
    // Pixels and mask are compared separately: a picture can have the right colours and the wrong
    // holes.
    EXPECT_EQ(icon->image.pixels, fresh.icons[0].image.pixels);
    EXPECT_EQ(icon->image.transparent, fresh.icons[0].image.transparent);
    EXPECT_EQ(find_menu("KELX_MENU")->items, fresh.menus[0].items);
    EXPECT_EQ(find_dialog("ABOUT_KELX")->controls, fresh.dialogs[0].controls);
}

}  // namespace
}  // namespace kelx::platform
