// C-runtime file calls: handles, exact bytes, lengths, errors, and files that are not files.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "crt/crt_stats.h"
#include "win16.h"

namespace {

namespace fs = std::filesystem;
using kelx::platform::file_call_counts;
using kelx::platform::open_file_count;
using kelx::platform::reset_file_call_counts;

constexpr std::int16_t kReadBinary = k_O_RDONLY | k_O_BINARY;

class CrtFileTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kelx_crt_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        reset_file_call_counts();
    }
    void TearDown() override {
        EXPECT_EQ(open_file_count(), 0u) << "a test left a handle open";
        fs::remove_all(dir_);
    }
    std::string write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    fs::path dir_;
};

TEST_F(CrtFileTest, ReadsGiveTheBytesAsStoredThenZeroAtTheEnd) {
    const std::string bytes("a\r\nb\x1a\0\xff\r", 8);
    const std::string path = write("f", bytes);
    const std::int16_t h = k_open(path.c_str(), kReadBinary, k_S_IREAD);
    ASSERT_GE(h, 0);
    char buffer[16] = {};
    EXPECT_EQ(k_read(h, buffer, 5), 5);
    EXPECT_EQ(k_filelength(h), 8) << "the length";
    EXPECT_EQ(k_read(h, buffer + 5, 16), 3) << "filelength must leave the position where it was";
    EXPECT_EQ(std::string(buffer, 8), bytes);
    EXPECT_EQ(k_read(h, buffer, 16), 0);
    EXPECT_EQ(k_lseek(h, 2, k_SEEK_SET), 2);
    EXPECT_EQ(k_read(h, buffer, 1), 1);
    EXPECT_EQ(buffer[0], '\n');
    EXPECT_EQ(k_lseek(h, -1, k_SEEK_SET), -1);
    EXPECT_EQ(k_close(h), 0);
}

TEST_F(CrtFileTest, HandlesAreSixteenBitSlotsReusedLowestFirst) {
    const std::string path = write("f", "x");
    const std::int16_t first = k_open(path.c_str(), kReadBinary, k_S_IREAD);
    const std::int16_t second = k_open(path.c_str(), kReadBinary, k_S_IREAD);
    EXPECT_EQ(first, 0) << "the first file opened gets handle 0";
    EXPECT_EQ(second, 1);
    EXPECT_EQ(k_close(first), 0);
    EXPECT_EQ(k_open(path.c_str(), kReadBinary, k_S_IREAD), first);
    EXPECT_EQ(k_close(first), 0);
    EXPECT_EQ(k_close(second), 0);
}

TEST_F(CrtFileTest, BadHandlesFailWithoutEffect) {
    char buffer[4];
    for (std::int16_t h :
         {std::int16_t{-1}, std::int16_t{0}, std::int16_t{7}, std::int16_t{32767}}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(k_filelength(h), -1);
        EXPECT_EQ(k_lseek(h, 0, k_SEEK_SET), -1);
        EXPECT_EQ(k_read(h, buffer, 4), -1);
        EXPECT_EQ(k_close(h), -1);
    }
    const std::string path = write("f", "x");
    const std::int16_t h = k_open(path.c_str(), kReadBinary, k_S_IREAD);
    ASSERT_EQ(k_close(h), 0);
    EXPECT_EQ(k_close(h), -1) << "a second close";
    EXPECT_EQ(k_read(h, buffer, 4), -1) << "a read after close";
}

TEST_F(CrtFileTest, OpenNeverCreatesNorWrites) {
    const std::string missing = (dir_ / "missing").string();
    EXPECT_EQ(k_open(missing.c_str(), kReadBinary, k_S_IREAD), -1);
    EXPECT_EQ(k_open("", kReadBinary, k_S_IREAD), -1);
    EXPECT_EQ(k_open(nullptr, kReadBinary, k_S_IREAD), -1);
    // Write access, append, create, truncate: each is refused, on a missing and on a real file.
    const std::string existing = write("f", "keep");
    for (std::int16_t flag : {0x0001, 0x0002, 0x0008, 0x0100, 0x0200, 0x0100 | 0x0400}) {
        SCOPED_TRACE(flag);
        EXPECT_EQ(k_open(missing.c_str(), static_cast<std::int16_t>(flag), k_S_IREAD), -1);
        EXPECT_EQ(k_open(existing.c_str(), static_cast<std::int16_t>(flag), k_S_IREAD), -1);
    }
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(fs::file_size(existing), 4u);
}

// A directory, a FIFO with no writer and a character device open at once and read as empty:
// the length is 0 and no read ever waits.
TEST_F(CrtFileTest, NonRegularFilesOpenAtOnceAndHaveNoLength) {
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {dir_.string(), fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        const auto start = std::chrono::steady_clock::now();
        const std::int16_t h = k_open(path.c_str(), kReadBinary, k_S_IREAD);
        ASSERT_GE(h, 0);
        EXPECT_EQ(k_filelength(h), 0);
        char buffer[16];
        EXPECT_LE(k_read(h, buffer, sizeof buffer), 16);
        EXPECT_EQ(k_close(h), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    const std::int16_t dir = k_open(dir_.string().c_str(), kReadBinary, k_S_IREAD);
    char buffer[16];
    EXPECT_EQ(k_read(dir, buffer, sizeof buffer), -1) << "a directory has no bytes to read";
    EXPECT_EQ(k_close(dir), 0);
}

TEST_F(CrtFileTest, CountersCountCallsAndBytes) {
    const std::string path = write("f", std::string(1500, 'x'));
    const std::int16_t h = k_open(path.c_str(), kReadBinary, k_S_IREAD);
    char buffer[1024];
    EXPECT_EQ(k_read(h, buffer, 1024), 1024);
    EXPECT_EQ(k_read(h, buffer, 1024), 476);
    EXPECT_EQ(k_lseek(h, 10, k_SEEK_SET), 10);
    EXPECT_EQ(k_read(h, buffer, 5), 5);
    EXPECT_EQ(k_read(-1, buffer, 5), -1);
    k_close(h);
    const auto c = file_call_counts();
    EXPECT_EQ(c.opens, 1u);
    EXPECT_EQ(c.seeks, 1u);
    EXPECT_EQ(c.reads, 4u);
    EXPECT_EQ(c.bytes_read, 1505u);
    reset_file_call_counts();
    EXPECT_EQ(file_call_counts().reads, 0u);
}

}  // namespace
