// document_fixture.h: puts the document back to its start between tests, and builds the
// small files the tests scan in a temporary directory.
#pragma once

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "crt/file_calls.h"
#include "crt/local_heap.h"
#include "document_reset.h"
#include "kernel/global_memory.h"

namespace kelx::test {

// A directory of its own for the running test's files, named by `prefix`, the process and
// the test; the test removes it when it ends.
inline std::filesystem::path make_test_dir(const std::string& prefix) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        (prefix + std::to_string(::getpid()) + "_" +
         testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    return dir;
}

// Writes `bytes` as the whole of the file at `path`, exactly as given.
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class DocumentTest : public testing::Test {
  protected:
    void SetUp() override {
        reset_document();
        dir_ = make_test_dir("kelx_doc_");
    }
    void TearDown() override {
        reset_document();
        EXPECT_EQ(platform::local_heap_blocks_in_use(), 0u) << "texts outlived the table";
        EXPECT_EQ(platform::local_heap_bad_frees(), 0u) << "a text was freed twice";
        EXPECT_EQ(platform::open_file_count(), 0u);
        EXPECT_EQ(platform::global_blocks_in_use(), 0u);
        std::filesystem::remove_all(dir_);
    }

    std::string write(const std::string& bytes, const std::string& name = "file") {
        const std::filesystem::path path = dir_ / name;
        write_file(path, bytes);
        return path.string();
    }

    // What the first paint does: an empty table, the file opened, scanned once.
    void open_and_scan(const std::string& path) {
        if (file_handle != -1)
            k_close(file_handle);
        K_init_line_details();
        file_handle = k_open(path.c_str(), k_O_RDONLY | k_O_BINARY, k_S_IREAD);
        K_analyze_file(file_handle);
    }

    // The records in use, as (line_position, line_length).
    static std::vector<std::pair<std::int32_t, std::int16_t>> records() {
        std::vector<std::pair<std::int32_t, std::int16_t>> out;
        for (std::int32_t i = 0; i < lines_in_file; ++i)
            out.emplace_back(line_details[i].line_position, line_details[i].line_length);
        return out;
    }

    // Every record from lines_in_file to the end of the table is unused.
    static void expect_rest_unused() {
        for (std::int32_t i = lines_in_file; i < line_table_size; ++i) {
            if (line_details[i].line_position != -1 || line_details[i].line_length != -1 ||
                line_details[i].line_text != nullptr) {
                ADD_FAILURE() << "record " << i << " past the last line is in use";
                return;
            }
        }
    }

    std::filesystem::path dir_;
};

}  // namespace kelx::test
