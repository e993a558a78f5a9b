// The loaded-line window: which texts are in memory after each load, what each load reads,
// and what happens when the heap, the seek or the read fails.
#include <filesystem>
#include <string>
#include <vector>

#include "document_fixture.h"

namespace kelx::test {
namespace {

// A file of n lines whose texts all differ ("line 0", "line 1", ...), one a line of 0
// characters so that zero-byte texts are in every window that covers it.
std::string numbered_lines(int n) {
    std::string bytes;
    for (int i = 0; i < n; ++i)
        bytes += (i == 3 ? std::string() : "line " + std::to_string(i)) + "\n";
    return bytes;
}

class LoadedLinesTest : public DocumentTest {
  protected:
    void scan_lines(int n) {
        bytes_ = numbered_lines(n);
        path_ = write(bytes_);
        open_and_scan(path_);
        ASSERT_EQ(lines_in_file, n);
        platform::reset_file_call_counts();
    }

    std::uint64_t reads_since(platform::FileCallCounts& before) {
        const platform::FileCallCounts now = platform::file_call_counts();
        const std::uint64_t reads = now.reads - before.reads;
        before = now;
        return reads;
    }

    // Exactly the records first..last hold their text, byte for byte, and the heap holds
    // nothing else.
    void expect_loaded(std::int32_t first, std::int32_t last) {
        std::size_t bytes = 0;
        std::size_t blocks = 0;
        for (std::int32_t i = 0; i < line_table_size; ++i) {
            const struct line_details& r = line_details[i];
            const bool inside = i >= first && i <= last;
            if (!inside) {
                if (r.line_text != nullptr) {
                    ADD_FAILURE() << "record " << i << " holds text outside " << first << ".."
                                  << last;
                    return;
                }
                continue;
            }
            if (r.line_text == nullptr) {
                ADD_FAILURE() << "record " << i << " has no text";
                return;
            }
            const std::string expected = bytes_.substr(static_cast<std::size_t>(r.line_position),
                                                       static_cast<std::size_t>(r.line_length));
            EXPECT_EQ(std::string(r.line_text, static_cast<std::size_t>(r.line_length)), expected)
                << "record " << i;
            bytes += static_cast<std::size_t>(r.line_length);
            ++blocks;
        }
        EXPECT_EQ(platform::local_heap_bytes_in_use(), bytes);
        EXPECT_EQ(platform::local_heap_blocks_in_use(), blocks);
    }

    std::string bytes_;
    std::string path_;
};

TEST_F(LoadedLinesTest, WindowMovesReadOnlyTheLinesThatEnter) {
    struct Step {
        std::int16_t line_num;
        std::int16_t first, last;
        std::uint64_t reads;  // each entering line costs one seek and one read
    };
    struct Sequence {
        const char* what;
        int lines;
        std::vector<Step> steps;
    };
    const Sequence sequences[] = {
        {"100 lines",
         100,
         {{0, 0, 79, 80}, {30, 30, 99, 20}, {10, 10, 89, 20}, {-3, 0, 79, 10}, {0, 0, 79, 0}}},
        {"200 lines, back by 51", 200, {{170, 170, 199, 30}, {119, 119, 198, 51}}},
        {"300 lines, past the end", 300, {{0, 0, 79, 80}, {400, 400, 299, 0}, {220, 220, 299, 80}}},
        {"10 lines", 10, {{0, 0, 9, 10}, {5, 5, 9, 0}, {0, 0, 9, 5}}},
        {"an empty table", 0, {{5, 5, -1, 0}, {0, 0, -1, 0}}},
    };
    for (const Sequence& s : sequences) {
        SCOPED_TRACE(s.what);
        reset_document();
        scan_lines(s.lines);
        platform::FileCallCounts before = platform::file_call_counts();
        for (const Step& step : s.steps) {
            SCOPED_TRACE("K_load_from_line(" + std::to_string(step.line_num) + ")");
            K_load_from_line(step.line_num);
            EXPECT_EQ(first_line_loaded, step.first);
            EXPECT_EQ(last_line_loaded, step.last);
            const std::uint64_t seeks = platform::file_call_counts().seeks - before.seeks;
            EXPECT_EQ(reads_since(before), step.reads);
            EXPECT_EQ(seeks, step.reads);
            expect_loaded(step.first, step.last);
        }
    }
}

// Start lines past the table or wrapped negative, releases reaching past it, and a large
// window near the top of the 16-bit range: nothing outside the table is touched (ASan
// watches the table's block).
TEST_F(LoadedLinesTest, LoadsAndReleasesStayInsideTheTable) {
    scan_lines(LINE_TABLE_INITIAL);
    ASSERT_EQ(line_table_size, LINE_TABLE_INITIAL);
    struct Step {
        std::int16_t window_size;
        std::int16_t line_num;
        std::int16_t first, last;
    };
    const Step steps[] = {
        {80, 3050, 3050, 3071},     {80, 3071, 3071, 3071},   {80, 3072, 3072, 3071},
        {80, 32767, 32767, 3071},   {80, -32768, 0, 79},      {2048, 32000, 32000, 3071},
        {2048, 32767, 32767, 3071}, {2048, 2000, 2000, 3071}, {80, 3000, 3000, 3071},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE("window " + std::to_string(step.window_size) + ", K_load_from_line(" +
                     std::to_string(step.line_num) + ")");
        loaded_window_size = step.window_size;
        K_load_from_line(step.line_num);
        EXPECT_EQ(first_line_loaded, step.first);
        EXPECT_EQ(last_line_loaded, step.last);
        expect_loaded(step.first, step.last);
    }
    K_release_lines(3000, 32767);
    K_release_lines(-5, 32767);
    expect_loaded(1, 0);
    K_release_lines(32767, -1);
    K_release_lines(-32768, -32768);
}

TEST_F(LoadedLinesTest, ReleaseRangesFollowTheirRules) {
    scan_lines(100);
    struct Case {
        std::int16_t from, to;
        std::int32_t freed_first, freed_last;  // what leaves the loaded 0..79
    };
    const Case cases[] = {
        {0, 39, 0, 39},   {40, -1, 40, 79},  // a negative end means through the last line
        {-7, 9, 0, 9},                       // a negative start means record 0
        {50, 20, 50, 50},                    // an end before the start frees the start only
        {-1, -1, 0, 79},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        K_load_from_line(0);
        K_release_lines(c.from, c.to);
        for (std::int32_t i = 0; i < 80; ++i) {
            const bool freed = i >= c.freed_first && i <= c.freed_last;
            EXPECT_EQ(line_details[i].line_text == nullptr, freed) << "record " << i;
        }
    }
    // In an empty table a negative end stands for the start: nothing to free, no harm.
    reset_document();
    scan_lines(0);
    K_release_lines(0, -1);
    EXPECT_EQ(platform::local_heap_blocks_in_use(), 0u);
}

TEST_F(LoadedLinesTest, WindowSizeFollowsTheDocumentsValue) {
    scan_lines(300);
    loaded_window_size = 200;
    K_load_from_line(0);
    EXPECT_EQ(last_line_loaded, 199);
    expect_loaded(0, 199);
    loaded_window_size = LOADED_WINDOW_DEFAULT;
    platform::FileCallCounts before = platform::file_call_counts();
    K_load_from_line(10);
    EXPECT_EQ(reads_since(before), 0u) << "the lines were all in memory";
    EXPECT_EQ(last_line_loaded, 89);
    expect_loaded(10, 89);
}

TEST_F(LoadedLinesTest, ExhaustedHeapLeavesTextsNullUntilALaterLoad) {
    scan_lines(100);
    platform::set_local_heap_budget(0);
    K_load_from_line(0);
    // Only the zero-byte line gets a block (and its zero-byte read); every other text stays
    // null and nothing is read into no buffer.
    EXPECT_EQ(platform::file_call_counts().reads, 1u);
    EXPECT_EQ(platform::file_call_counts().bytes_read, 0u);
    for (std::int32_t i = 0; i < 80; ++i)
        EXPECT_EQ(line_details[i].line_text == nullptr, i != 3) << i;

    // Room for a few lines only: the first ones get their text, the rest stay null.
    platform::set_local_heap_budget(6 * 5);
    K_load_from_line(0);
    std::int32_t loaded = 0;
    for (std::int32_t i = 0; i < 80; ++i)
        loaded += line_details[i].line_text != nullptr ? 1 : 0;
    EXPECT_EQ(loaded, 6) << "five 6-byte lines and the empty one";
    EXPECT_LE(platform::local_heap_bytes_in_use(), 30u);

    platform::set_local_heap_budget(platform::kDefaultLocalHeapBudget);
    K_load_from_line(0);
    expect_loaded(0, 79);
}

TEST_F(LoadedLinesTest, TruncatedFileKeepsNoUnreadByteAndRecoversWhenRestored) {
    scan_lines(100);
    // Cut the file inside record 40's text ("line 40" starts at bytes_'s offset of it).
    const std::int32_t cut = line_details[40].line_position + 3;
    std::filesystem::resize_file(path_, static_cast<std::uintmax_t>(cut));
    K_load_from_line(0);
    EXPECT_EQ(first_line_loaded, 0);
    EXPECT_EQ(last_line_loaded, 79);
    expect_loaded(0, 39);  // 40 came back short, 41 on read nothing: all null, all freed

    write(bytes_);  // the file as it was indexed
    K_load_from_line(0);
    expect_loaded(0, 79);
}

TEST_F(LoadedLinesTest, FailedSeekAndReadAreRetriedOnceTheFileIsBack) {
    scan_lines(100);
    const std::int16_t handle = file_handle;
    ASSERT_EQ(k_close(handle), 0);  // every seek and read on the handle now fails
    K_load_from_line(0);
    expect_loaded(1, 0);
    EXPECT_EQ(platform::local_heap_blocks_in_use(), 0u);

    ASSERT_EQ(k_open(path_.c_str(), k_O_RDONLY | k_O_BINARY, k_S_IREAD), handle);
    K_load_from_line(0);
    expect_loaded(0, 79);
}

}  // namespace
}  // namespace kelx::test
