// The line index: how a file's bytes become display lines, how the table grows and where the
// scan stops.
#include <sys/stat.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "document/scan_block.h"
#include "document_fixture.h"
#include "reference_scan.h"

namespace kelx::test {
namespace {

using Records = std::vector<std::pair<std::int32_t, std::int16_t>>;
using LineIndexTest = DocumentTest;

std::string x(std::size_t n) {
    return std::string(n, 'x');
}

// Runs `check` once for each way the scan can take its bytes on this processor, from a reset
// document: with 128-bit vectors, and with 256-bit ones where the processor has them.
template <typename Check>
void with_each_scan(Check check) {
    const BOOL processor_has_avx2 = scan_with_avx2;
    for (const BOOL avx2 : {FALSE, TRUE}) {
        if (avx2 && !processor_has_avx2)
            continue;
        SCOPED_TRACE(avx2 ? "256-bit vectors" : "128-bit vectors");
        scan_with_avx2 = avx2;
        reset_document();
        check();
    }
    scan_with_avx2 = processor_has_avx2;
}

TEST_F(LineIndexTest, ScanCutsTheFileIntoDisplayLines) {
    struct Case {
        const char* what;
        std::string bytes;
        Records records;
        std::int16_t width;
    };
    const Case cases[] = {
        {"empty file", "", {}, 0},
        {"CR LF lines", "a\r\nb\r\n", {{0, 1}, {3, 1}}, 1},
        {"no final line feed", "abc", {{0, 3}}, 3},
        {"two line feeds", "\n\n", {{0, 0}, {1, 0}}, 0},
        {"a lone CR forms the last line", "a\n\r", {{0, 1}, {2, 0}}, 1},
        {"300 characters", x(300) + "\n", {{0, 256}, {256, 44}}, 256},
        {"exactly 256 characters", x(256) + "\n", {{0, 256}, {256, 0}}, 256},
        {"255 characters", x(255) + "\n", {{0, 255}}, 255},
        {"255 characters, CR LF", x(255) + "\r\n", {{0, 255}}, 255},
        {"a CR inside a long line", x(200) + "\r" + x(100) + "\n", {{0, 256}, {257, 44}}, 256},
        {"600 characters", x(600), {{0, 256}, {256, 256}, {512, 88}}, 256},
        {"a CR inside a short line", "ab\rcd\n", {{0, 4}}, 4},
        {"1030 bytes", x(1030), {{0, 256}, {256, 256}, {512, 256}, {768, 256}, {1024, 6}}, 256},
        {"1024 bytes, the last line ends at the block's end",
         "a\n" + x(1022),
         {{0, 1}, {2, 256}, {258, 256}, {514, 256}, {770, 254}},
         256},
        {"1024 bytes ending in a line feed",
         x(1023) + "\n",
         {{0, 256}, {256, 256}, {512, 256}, {768, 255}},
         256},
        {"NUL bytes are characters", std::string("a\0b\n\0", 5), {{0, 3}, {4, 1}}, 3},
        // Carriage returns never count, however many: a run of them stays inside its line,
        // also after 255 characters and across blocks, and the file's last byte ends it.
        {"a run of CRs", std::string(3000, '\r'), {{0, 0}}, 0},
        {"CRs after 255 characters",
         x(255) + std::string(2000, '\r') + "yz\n",
         {{0, 256}, {2256, 1}},
         256},
        {"CRs between characters",
         x(250) + std::string(9, '\r') + x(4) + "\r\r" + x(3) + "\n",
         {{0, 256}, {267, 1}},
         256},
        {"CR LF lines with CRs inside", "a\r\rb\r\n\r\r\r\n", {{0, 2}, {6, 0}}, 2},
    };
    with_each_scan([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            reset_document();
            open_and_scan(write(c.bytes));
            ASSERT_GE(file_handle, 0);
            EXPECT_EQ(records(), c.records);
            EXPECT_EQ(nMaxWidth, c.width);
            for (std::int32_t i = 0; i < lines_in_file; ++i)
                EXPECT_EQ(line_details[i].line_text, nullptr);
            expect_rest_unused();
            EXPECT_EQ(line_table_size, LINE_TABLE_INITIAL);
            EXPECT_EQ(platform::file_call_counts().bytes_read, c.bytes.size()) << "one pass";
        }
    });
}

// The scan works on 64-byte masks with a cut walked byte by byte, the file's last byte apart:
// with either width of vector, on files whose line feeds, carriage returns and cuts fall
// everywhere relative to the masks and the 1 KiB blocks, it must build exactly the byte
// loop's table and width.
TEST_F(LineIndexTest, ScanBuildsTheByteLoopsTable) {
    struct Shape {
        const char* what;
        int crs, lfs;  // in 1,000 bytes
        int longest;   // bytes
    };
    const Shape shapes[] = {
        {"short lines", 0, 60, 5000},   {"CR LF lines", 30, 30, 5000},
        {"long lines", 2, 2, 5000},     {"mostly carriage returns", 700, 20, 5000},
        {"no line feeds", 50, 0, 5000}, {"around the block's end", 20, 20, 1100},
    };
    with_each_scan([&] {
        std::mt19937 rng(17);
        for (const Shape& shape : shapes) {
            for (int round = 0; round < 40; ++round) {
                const auto size = static_cast<std::size_t>(rng() % shape.longest);
                std::string bytes(size, 'x');
                for (char& c : bytes) {
                    const auto r = static_cast<int>(rng() % 1000);
                    c = r < shape.crs ? '\r' : r < shape.crs + shape.lfs ? '\n' : 'a' + rng() % 26;
                }
                SCOPED_TRACE(std::string(shape.what) + ", " + std::to_string(size) + " bytes");
                reset_document();
                open_and_scan(write(bytes));
                Records want;
                std::int16_t widest = 0;
                for (const DisplayLine& line : display_lines(bytes)) {
                    want.emplace_back(line.position, static_cast<std::int16_t>(line.length));
                    widest = std::max(widest, static_cast<std::int16_t>(line.length));
                }
                ASSERT_EQ(records(), want);
                ASSERT_EQ(nMaxWidth, widest);
                expect_rest_unused();
            }
        }
    });
}

// A file that did not open, a directory, a FIFO: an empty table, no hang.
TEST_F(LineIndexTest, NothingToReadGivesAnEmptyTable) {
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path :
         {(dir_ / "missing").string(), std::string(""), dir_.string(), fifo}) {
        SCOPED_TRACE(path);
        reset_document();
        open_and_scan(path);
        EXPECT_EQ(lines_in_file, 0);
        EXPECT_EQ(nMaxWidth, 0);
        expect_rest_unused();
    }
    reset_document();
    K_init_line_details();
    K_analyze_file(-1);
    EXPECT_EQ(lines_in_file, 0);
    EXPECT_EQ(platform::file_call_counts().reads, 0u) << "a bad handle is not read";
}

TEST_F(LineIndexTest, TableGrowsAndRecordsPastTheLastLineStayUnused) {
    with_each_scan([&] {
        std::string bytes;
        for (int i = 0; i < 5000; ++i)
            bytes += std::to_string(i) + "\n";
        open_and_scan(write(bytes));
        EXPECT_EQ(lines_in_file, 5000);
        EXPECT_EQ(line_table_size, 2 * LINE_TABLE_INITIAL);
        // The records before and after the growth both point at their lines.
        for (std::int32_t i : {0, 3071, 3072, 4999}) {
            const std::string line = std::to_string(i);
            EXPECT_EQ(line_details[i].line_length, static_cast<std::int16_t>(line.size())) << i;
            EXPECT_EQ(
                bytes.substr(static_cast<std::size_t>(line_details[i].line_position), line.size()),
                line)
                << i;
        }
        expect_rest_unused();

        // A second scan empties the grown table too.
        open_and_scan(write("one\n", "small"));
        EXPECT_EQ(records(), (Records{{0, 3}}));
        expect_rest_unused();
    });
}

TEST_F(LineIndexTest, FullTableStopsTheScan) {
    with_each_scan([&] {
        std::string bytes;
        for (int i = 0; i < 40000; ++i)
            bytes += "x\n";
        open_and_scan(write(bytes));
        EXPECT_EQ(lines_in_file, LINE_TABLE_MAX);
        EXPECT_EQ(line_table_size, LINE_TABLE_MAX);
        EXPECT_EQ(line_details[LINE_TABLE_MAX - 1].line_position, 2 * (LINE_TABLE_MAX - 1));
        EXPECT_EQ(line_details[LINE_TABLE_MAX - 1].line_length, 1);
        // The last record ends at byte 57,344, the end of a block: nothing after it is read.
        EXPECT_EQ(platform::file_call_counts().bytes_read, 2u * LINE_TABLE_MAX);
        EXPECT_LT(platform::file_call_counts().bytes_read, bytes.size());
    });
}

TEST_F(LineIndexTest, TableThatCannotGrowKeepsItsLinesAndStops) {
    platform::set_global_memory_budget(LINE_TABLE_INITIAL * sizeof(struct line_details));
    std::string bytes;
    for (int i = 0; i < 4000; ++i)
        bytes += "ab\n";
    open_and_scan(write(bytes));
    EXPECT_EQ(line_table_size, LINE_TABLE_INITIAL);
    EXPECT_EQ(lines_in_file, LINE_TABLE_INITIAL);
    EXPECT_EQ(line_details[LINE_TABLE_INITIAL - 1].line_position, 3 * (LINE_TABLE_INITIAL - 1));
    EXPECT_LT(platform::file_call_counts().bytes_read, bytes.size());

    // No global memory at all: not even the first table, and still no crash.
    reset_document();
    platform::set_global_memory_budget(0);
    open_and_scan(write("a\nb\n"));
    EXPECT_EQ(line_details, nullptr);
    EXPECT_EQ(lines_in_file, 0);
    K_load_from_line(0);
    K_release_lines(0, -1);
    EXPECT_EQ(platform::local_heap_blocks_in_use(), 0u);
}

}  // namespace
}  // namespace kelx::test
