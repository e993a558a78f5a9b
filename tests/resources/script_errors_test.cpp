// The resource compiler's readers: what the script and definition syntax give, and every
// mistake reported as file:line with what was wrong.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>

#include "rc_parser.h"

namespace kelx::rc {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A file's bytes, or nothing when it cannot be read.
std::string read_file(const std::string& path) {
    // If the real icon cannot be read, the in-memory pic.ico is empty and the script that uses it
    // fails to compile.
    return disk_reader()(path).value_or("");
}

// Scripts read their #include files and icons from memory here.
ScriptOptions memory_files(std::map<std::string, std::string> files) {
    // The map is taken by value so that the real icon can be added to it. A pic.ico supplied by
    // the caller is kept, because emplace does not replace an existing key.
    files.emplace("pic.ico", read_file(std::string(KELX_RESOURCES_DIR) + "/kelx.ico"));
    ScriptOptions options;
    // The map moves into the reader, so the returned options do not depend on this function's
    // locals.
    options.read = [files =
                        std::move(files)](const std::string& path) -> std::optional<std::string> {
        // Paths must match a key exactly. The empty optional stands for a file that cannot be
        // read, which the parser turns into its "cannot open" and "cannot read" messages.
        auto found = files.find(path);
        if (found == files.end())
            return std::nullopt;
        return found->second;
    };
    return options;
}

// Gives the parser's message, or a fixed text that matches no expected position when nothing is
// thrown. Exceptions of other types pass through and fail the test.
std::string error_of(const std::function<void()>& compile) {
    try {
        compile();
    } catch (const ParseError& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(ScriptSyntax, BracesDefinesOptionsAndEveryControlStatement) {
    // The raw string ends at the first closing parenthesis followed by a quote, so the script must
    // not contain that pair. Its \t reaches the parser as two characters.
    const char* script = R"(// a comment
#define IDM_OPEN 0x10
#define OPEN_ID (IDM_OPEN + 1)
1 ICON PRELOAD FIXED pic.ico
menu MENU IMPURE {
    POPUP "&File" {
        MENUITEM "&Open\tCtrl+O", OPEN_ID, GRAYED
        MENUITEM SEPARATOR
        MENUITEM "Say ""hi""", 3 INACTIVE
    }
}
Box DIALOG 1, 2, 3, 4
STYLE WS_POPUP | WS_CAPTION
CAPTION "Title"
{
    LTEXT "l", 10, 0, 0, 5, 5
    RTEXT "r", 11, 0, 0, 5, 5, WS_GROUP
    PUSHBUTTON "p", 12, 0, 0, 5, 5
    ICON "pic", 13, 1, 1
    CONTROL "c", 14, "Button", BS_DEFPUSHBUTTON | WS_TABSTOP, 1, 2, 3, 4
}
)";
    platform::ModuleResources r = parse_script(script, "ok.rc", memory_files({}));
    ASSERT_EQ(r.icons.size(), 1u);
    // A numeric name is kept as a number with empty text.
    EXPECT_EQ(r.icons[0].name, (platform::ResourceName{"", 1}));
    EXPECT_EQ(r.icons[0].flags, platform::RF_PRELOAD);  // FIXED: neither moveable nor discardable

    ASSERT_EQ(r.menus.size(), 1u);
    // The script names this menu with a word that is also a resource type; the position decides
    // which is meant.
    EXPECT_EQ(r.menus[0].name.text, "MENU");  // names are kept upper case
    const auto& file = r.menus[0].items.at(0);
    EXPECT_EQ(file.flags, MF_POPUP);
    ASSERT_EQ(file.items.size(), 3u);
    // OPEN_ID expands through IDM_OPEN to 0x10 + 1 = 0x11, and the parser has turned the written
    // \t into a real tab.
    EXPECT_EQ(file.items[0], (platform::MenuItem{"&Open\tCtrl+O", 0x11, MF_GRAYED, {}}));
    EXPECT_EQ(file.items[1].flags, MF_SEPARATOR);
    // Doubled quotes inside a string give one quote each, and INACTIVE is accepted without a comma
    // before it.
    EXPECT_EQ(file.items[2], (platform::MenuItem{"Say \"hi\"", 3, MF_DISABLED, {}}));

    ASSERT_EQ(r.dialogs.size(), 1u);
    const auto& box = r.dialogs[0];
    EXPECT_EQ(box.style, WS_POPUP | WS_CAPTION);
    EXPECT_EQ(box.caption, "Title");
    constexpr LONG kChild = WS_CHILD | WS_VISIBLE;
    using platform::ControlClass;
    // Each statement brings its own style: PUSHBUTTON gets a tab stop that the script does not
    // write, and RTEXT adds the written WS_GROUP to its alignment. ICON may leave out its size,
    // which then reads as 0 by 0. CONTROL takes its class from the string and its button style
    // from the script.
    const std::vector<platform::DialogControl> expected = {
        {ControlClass::Static, 10, "l", kChild | SS_LEFT, 0, 0, 5, 5},
        {ControlClass::Static, 11, "r", kChild | SS_RIGHT | WS_GROUP, 0, 0, 5, 5},
        {ControlClass::Button, 12, "p", kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 0, 5, 5},
        {ControlClass::Static, 13, "pic", kChild | SS_ICON, 1, 1, 0, 0},
        {ControlClass::Button, 14, "c", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 1, 2, 3, 4},
    };
    EXPECT_EQ(box.controls, expected);
}

// One broken input with the report it must give; the pointers refer to string literals, which
// outlive the test.
struct BadInput {
    const char* what;
    const char* text;
    const char* where;    // the start of the message: file:line:
    const char* message;  // part of what follows
};

// Each case fails with a message that starts with its file:line and holds its words.
void expect_mistakes(std::span<const BadInput> cases,
                     const std::function<void(const char* text)>& compile) {
    // The trace names the case in a failure, since all cases share the same two expectations.
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error = error_of([&] { compile(c.text); });
        EXPECT_THAT(error, StartsWith(c.where));
        EXPECT_THAT(error, HasSubstr(c.message));
    }
}

// The second line of ids.h is wrong even though no script uses IDM_B, so a define is checked where
// it stands. The header loop.h includes itself and can end only by a limit on nesting.
const std::map<std::string, std::string> kIncludes = {
    {"ids.h", "#define IDM_A 200\n#define IDM_B 12z\n"},
    {"loop.h", "#include \"loop.h\"\n"},
    {"notanicon.ico", "GIF89a"},
};

TEST(ScriptSyntax, MistakesFailWithFileAndLine) {
    const BadInput cases[] = {
        {"menu without its END",
         "M MENU\nBEGIN\n  POPUP \"&Help\"\n  BEGIN\n"
         "    MENUITEM \"&About\", 200\n  END\n",
         "bad.rc:6: ", "expected END to close the 'BEGIN' of line 2"},
        {"dialog without its brace", "D DIALOG 0, 0, 10, 10\n{\n  CTEXT \"x\", 1, 0, 0, 9, 9\n",
         "bad.rc:3: ", "expected '}'"},
        {"items without BEGIN", "M MENU\n  MENUITEM \"x\", 1\n",
         "bad.rc:2: ", "expected BEGIN or '{'"},
        {"unknown style", "D DIALOG 0, 0, 10, 10\nSTYLE WS_POPUP | WS_POPUPP\nBEGIN\nEND\n",
         "bad.rc:2: ", "unknown style 'WS_POPUPP'"},
        {"unknown style on a control",
         "D DIALOG 0, 0, 10, 10\nBEGIN\n  CTEXT \"x\", 1, 0, 0, 9, 9, SS_MIDDLE\nEND\n",
         "bad.rc:3: ", "unknown style 'SS_MIDDLE'"},
        {"unknown id name", "D DIALOG 0, 0, 10, 10\nBEGIN\n  CTEXT \"x\", IDNO, 0, 0, 9, 9\nEND\n",
         "bad.rc:3: ", "unknown name 'IDNO'"},
        {"bad number", "D DIALOG 15, 6x, 119, 49\nBEGIN\nEND\n", "bad.rc:1: ", "bad number '6x'"},
        {"bad hex number", "M MENU\nBEGIN\n  MENUITEM \"x\", 0xG1\nEND\n",
         "bad.rc:3: ", "bad number '0xG1'"},
        {"coordinate out of range", "D DIALOG 0, 0, 40000, 10\nBEGIN\nEND\n",
         "bad.rc:1: ", "out of range"},
        {"missing number", "D DIALOG 0, 0, , 10\nBEGIN\nEND\n",
         "bad.rc:1: ", "expected the dialog's width"},
        {"missing comma", "D DIALOG 0, 0, 9, 9\nBEGIN\n  CTEXT \"x\" 1, 0, 0, 9, 9\nEND\n",
         "bad.rc:3: ", "expected ','"},
        {"unterminated string", "M MENU\nBEGIN\n  POPUP \"&Help\n  BEGIN\n  END\nEND\n",
         "bad.rc:3: ", "unterminated string"},
        {"unterminated comment", "/* one\ntwo\n", "bad.rc:1: ", "unterminated comment"},
        {"unknown resource type", "\nS STRINGTABLE\n",
         "bad.rc:2: ", "expected a resource type (ICON, MENU or DIALOG)"},
        {"unknown control", "D DIALOG 0, 0, 9, 9\nBEGIN\n  EDITTEXT 1, 0, 0, 9, 9\nEND\n",
         "bad.rc:3: ", "expected a control"},
        {"unknown control class",
         "D DIALOG 0, 0, 9, 9\nBEGIN\n  CONTROL \"\", 1, \"edit\", 0, 0, 0, 9, 9\nEND\n",
         "bad.rc:3: ", "unknown control class"},
        {"duplicate name", "A MENU\nBEGIN\nEND\na MENU\nBEGIN\nEND\n",
         "bad.rc:4: ", "duplicate menu"},
        {"stray character", "M MENU\nBEGIN\n  MENUITEM \"x\"; 1\nEND\n",
         "bad.rc:3: ", "unexpected character ';'"},
        {"missing include", "\n#include \"nope.h\"\n",
         "bad.rc:2: ", "cannot open include file 'nope.h'"},
        {"mistake inside an include", "#include \"ids.h\"\nM MENU\nBEGIN\nEND\n",
         "ids.h:2: ", "bad number '12z'"},
        {"include of itself", "#include \"loop.h\"\n", "loop.h:1: ", "nested too deeply"},
        {"define of itself", "#define X X\nM MENU\nBEGIN\n  MENUITEM \"x\", X\nEND\n",
         "bad.rc:4: ", "expands into itself"},
        {"unsupported directive", "#ifdef X\n", "bad.rc:1: ", "unsupported directive '#ifdef'"},
        {"missing icon file", "I ICON gone.ico\n",
         "bad.rc:1: ", "cannot read icon file 'gone.ico'"},
        {"icon file that is no icon", "\nI ICON notanicon.ico\n",
         "bad.rc:2: ", "notanicon.ico: not an icon file"},
    };
    // Each case gets a new in-memory file set, so no case can affect another.
    expect_mistakes(
        cases, [](const char* text) { parse_script(text, "bad.rc", memory_files(kIncludes)); });
}

TEST(DefinitionSyntax, InternalNamesModesAndAttributes) {
    // The reader returns two lists: the exports as other modules see them, and the procedures that
    // implement them. They differ when a line has the form "WndProc = MainProc".
    ParsedDefinition d = parse_module_definition(
        "; comment\nNAME APP WINDOWAPI\nEXETYPE WINDOWS\nPROTMODE\nDATA PRELOAD FIXED SINGLE\n"
        "EXPORTS\n  WndProc = MainProc @3 RESIDENTNAME NODATA\n  Other\n",
        "ok.def");
    EXPECT_EQ(d.module.name, "APP");
    // EXETYPE without a number leaves the version at 0.
    EXPECT_EQ(d.module.version_major, 0);
    EXPECT_TRUE(d.module.protected_mode_only);
    // FIXED adds no flag; it is the absence of SEG_MOVEABLE.
    EXPECT_EQ(d.module.data_flags, platform::SEG_PRELOAD | platform::SEG_SINGLE);
    ASSERT_EQ(d.module.exports.size(), 2u);
    EXPECT_EQ(d.module.exports[0].name, "WndProc");
    EXPECT_EQ(d.module.exports[0].ordinal, 3);
    // An export without @ gets ordinal 0. That value cannot clash with a written one, because @0
    // is refused.
    EXPECT_EQ(d.module.exports[1].ordinal, 0);
    // Entry i belongs to exports[i]; an export without an internal name uses its own.
    EXPECT_EQ(d.procedures, (std::vector<std::string>{"MainProc", "Other"}));
}

TEST(DefinitionSyntax, MistakesFailWithFileAndLine) {
    const BadInput cases[] = {
        {"no NAME", "DESCRIPTION 'x'\nHEAPSIZE 10\n", "bad.def:2: ", "expected a NAME"},
        {"unterminated string", "NAME A\nDESCRIPTION 'Kelvane\n",
         "bad.def:2: ", "unterminated string"},
        {"bad number", "NAME A\nHEAPSIZE 10x24\n", "bad.def:2: ", "bad number '10x24'"},
        {"number out of range", "NAME A\n\nSTACKSIZE 70000\n", "bad.def:3: ", "out of range"},
        {"missing number", "NAME A\nHEAPSIZE\nSTACKSIZE 10\n",
         "bad.def:3: ", "expected the heap size"},
        {"unknown attribute", "NAME A\nCODE PRELOAD MOVABLE\n",
         "bad.def:2: ", "unknown CODE attribute 'MOVABLE'"},
        {"data attribute on code", "NAME A\nCODE MULTIPLE\n",
         "bad.def:2: ", "unknown CODE attribute 'MULTIPLE'"},
        {"unknown statement", "NAME A\nHEAP 10\n", "bad.def:2: ", "expected a module statement"},
        {"other executable type", "NAME A\nEXETYPE OS2\n", "bad.def:2: ", "expected WINDOWS"},
        {"bad version", "NAME A\nEXETYPE WINDOWS 3.x\n", "bad.def:2: ", "bad version '3.x'"},
        {"both modes", "NAME A\nPROTMODE\nREALMODE\n", "bad.def:3: ", "exclude each other"},
        {"library", "LIBRARY A\n", "bad.def:1: ", "only an application"},
        {"missing ordinal", "NAME A\nEXPORTS\n  P @\n", "bad.def:3: ", "expected an ordinal"},
        {"ordinal zero", "NAME A\nEXPORTS\n  P @0\n", "bad.def:3: ", "out of range"},
        {"duplicate ordinal", "NAME A\nEXPORTS\n  P @1\n  Q @1\n",
         "bad.def:4: ", "ordinal @1 is used twice"},
        {"duplicate export", "NAME A\nEXPORTS\n  P @1\n  P @2\n", "bad.def:4: ", "exported twice"},
        {"export that is no C++ name", "NAME A\nEXPORTS\n  P.Q @1\n",
         "bad.def:3: ", "cannot name a procedure"},
        {"stray character", "NAME A\nHEAPSIZE 10, 20\n", "bad.def:2: ", "unexpected character ','"},
    };
    expect_mistakes(cases, [](const char* text) { parse_module_definition(text, "bad.def"); });
}

// Runs `command`, returning its exit status and what it printed on stderr.
std::pair<int, std::string> run(const std::string& command, const std::filesystem::path& dir) {
    std::filesystem::path log = dir / "stderr.txt";
    // On POSIX systems this is a wait status and not the plain exit code: exit code 1 arrives as
    // 256. Callers should therefore test it only for zero. Each run overwrites the log of the one
    // before.
    int status = std::system((command + " 2>" + log.string()).c_str());
    return {status, read_file(log.string())};
}

// The build step itself: a broken script stops it with the message and no output file; the
// real sources give a source that registers the tables.
TEST(ResourceCompilerCommand, FailsTheBuildOnAMistakeAndWritesTablesOtherwise) {
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                ("kelx_rc_test_" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, so that the check for a
    // missing output file means something.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // compiler starts. The number ends in the letter O, not a zero.
    std::ofstream(dir / "broken.rc") << "M MENU\nBEGIN\n  MENUITEM \"x\", 20O\nEND\n";
    std::string rc = KELX_RC;
    std::string resources = KELX_RESOURCES_DIR;
    std::filesystem::path out = dir / "tables.cpp";

    // The definition file is the real one, so the failure can come only from the broken script.
    auto [failed, message] =
        run(rc + " --script " + (dir / "broken.rc").string() + " --definition " + resources +
                "/kelx.def --output " + out.string(),
            dir);
    EXPECT_NE(failed, 0);
    // An exact match: the compiler prints this one line and nothing else.
    EXPECT_EQ(message, (dir / "broken.rc").string() + ":3: bad number '20O'\n");
    // This has to be checked before the second run, which writes to the same path.
    EXPECT_FALSE(std::filesystem::exists(out));

    auto [status, quiet] = run(rc + " --script " + resources + "/kelx.rc --definition " +
                                   resources + "/kelx.def --output " + out.string(),
                               dir);
    EXPECT_EQ(status, 0) << quiet;
    std::string tables = read_file(out.string());
    EXPECT_THAT(tables, HasSubstr("register_resources(tables())"));
    // The leading :: makes the generated source refer to the procedure at global scope, where the
    // viewer's procedures must be defined.
    EXPECT_THAT(tables, HasSubstr("&::ABOUTDLGPROC"));
    // The checks above are expectations and do not return early, so the directory is removed even
    // after a failed one.
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kelx::rc
