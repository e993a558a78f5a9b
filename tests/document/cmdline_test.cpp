// The command line: the file name and the top line, including the cases that wrap or stop.
#include <string>

#include "document_fixture.h"

namespace kelx::test {
namespace {

using CommandLineTest = DocumentTest;

TEST_F(CommandLineTest, NameAndTopLine) {
    struct Case {
        std::string command_line;
        std::string name;
        std::int16_t top_line;
    };
    const Case cases[] = {
        {"", "TRK.$$$", 0},
        {"a.txt", "a.txt", 0},
        {"a.txt 120", "a.txt", 120},
        {"a.txt 12x5", "a.txt", 12},
        {"a.txt  7", "a.txt", 0},       // the number must begin right after the one space
        {" a.txt 5", "", 0},            // a leading space ends an empty name
        {"a.txt -5", "a.txt", 0},       // a minus sign is no digit
        {"a.txt 7 9", "a.txt", 7},      // the rest is ignored
        {"a\tb.txt 3", "a\tb.txt", 3},  // only the space separates
        {"a.txt 32767", "a.txt", 32767},
        {"a.txt 32768", "a.txt", -32768},  // five digits wrap in 16 bits
        {"a.txt 99999", "a.txt", -31073},
        {"a.txt 123456", "a.txt", -7616},
        {std::string(4095, 'n') + " 4", std::string(4095, 'n'), 4},  // the longest name fits
        {std::string(4096, 'n') + " 4", "", 4},  // one more: empty, never cut short
        {std::string(40000, 'n'), "", 0},        // longer than lstrlen can count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("command line \"" + c.command_line.substr(0, 40) + "\" (" +
                     std::to_string(c.command_line.size()) + " chars)");
        reset_document();
        std::string tail = c.command_line;
        K_analyze_cmdline(tail.data());
        EXPECT_EQ(std::string(file_name), c.name);
        EXPECT_EQ(top_line_in_screen, c.top_line);
        EXPECT_EQ(tail, c.command_line) << "the command line is only read";
    }
}

}  // namespace
}  // namespace kelx::test
