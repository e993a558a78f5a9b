// C-runtime file calls: handles, exact bytes, lengths, errors, and files that are not files.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crt/file_calls.h"
#include "win16.h"

namespace {

namespace fs = std::filesystem;
using kelx::platform::file_call_counts;
using kelx::platform::open_file_count;
using kelx::platform::reset_file_call_counts;

// Runs the k_ file calls on real files in a temporary directory and compares their results with
// bytes the test wrote itself. The fixture gives each test its own directory and zeroed call
// counters, and afterwards requires that no handle is still open, so a test must close whatever it
// opens. Handle slots, counters and the read interrupt outlive a single call, and the tests that
// expect exact handles or totals depend on that clean start. A typical test writes a file through
// the fixture, opens it read-only in binary mode, then mixes reads, seeks and closes.
constexpr std::int16_t kReadBinary = k_O_RDONLY | k_O_BINARY;

class CrtFileTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name together keep directories apart, both between tests
        // in one process and between test processes running side by side.
        dir_ = fs::temp_directory_path() /
               ("kelx_crt_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        // The counters belong to no handle or fixture, so calls made by an earlier test would
        // otherwise be added to this test's exact totals.
        reset_file_call_counts();
    }
    void TearDown() override {
        // An EXPECT, not an ASSERT, which would return at once and leave the directory behind when
        // a handle is still open.
        EXPECT_EQ(open_file_count(), 0u) << "a test left a handle open";
        fs::remove_all(dir_);
    }
    std::string write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir_ / name;
        // The stream is a temporary, so it is flushed and closed by the end of this statement,
        // before a test opens the path. Binary mode and the string's own length keep CR, LF and
        // NUL bytes as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    fs::path dir_;
};

TEST_F(CrtFileTest, ReadsGiveTheBytesAsStoredThenZeroAtTheEnd) {
    // The length is passed because the literal holds a NUL that would otherwise cut it short. CR,
    // LF, 0x1A and NUL are the bytes a text-mode or string-based read might translate or stop at.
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
    // Offset 2 is the LF that follows the CR, so positions count stored bytes with no folding of
    // CR LF into one. The seek also shows that reaching the end does not spoil the handle.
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
    // Zero is a valid handle, so a failed open must be recognised by a negative value, not by
    // zero.
    EXPECT_EQ(first, 0) << "the first file opened gets handle 0";
    EXPECT_EQ(second, 1);
    EXPECT_EQ(k_close(first), 0);
    // Slot 0 is free while slot 1 is still in use, so this open must take 0 and not move on to 2.
    EXPECT_EQ(k_open(path.c_str(), kReadBinary, k_S_IREAD), first);
    EXPECT_EQ(k_close(first), 0);
    EXPECT_EQ(k_close(second), 0);
}

TEST_F(CrtFileTest, BadHandlesFailWithoutEffect) {
    char buffer[4];
    // Nothing is open yet, so 0 and 7 are as invalid as -1; 32767 is the largest number a 16-bit
    // handle can hold.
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
    // A refusal must come before any effect on the disk: the missing path still does not exist,
    // and the real file keeps its 4 bytes instead of being emptied.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(fs::file_size(existing), 4u);
}

// A directory, a FIFO with no writer and a character device open at once and read as empty:
// the length is 0 and no read ever waits.
TEST_F(CrtFileTest, NonRegularFilesOpenAtOnceAndHaveNoLength) {
    const std::string fifo = (dir_ / "fifo").string();
    // A plain POSIX open of a FIFO for reading waits for a writer, and none ever comes here, so a
    // blocking open would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {dir_.string(), fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        const auto start = std::chrono::steady_clock::now();
        const std::int16_t h = k_open(path.c_str(), kReadBinary, k_S_IREAD);
        ASSERT_GE(h, 0);
        EXPECT_EQ(k_filelength(h), 0);
        char buffer[16];
        // Only an upper bound is checked because the result depends on the kind of file; the
        // directory's -1 is checked exactly below.
        EXPECT_LE(k_read(h, buffer, sizeof buffer), 16);
        EXPECT_EQ(k_close(h), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    // A directory gets a real handle and fails only when read, so the handle must still be closed.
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
    // A read is counted whatever its outcome: the full one, the short one of 476, the one after
    // the seek and the one refused for its bad handle. Only delivered bytes are added up, 1024 +
    // 476 + 5 = 1505.
    EXPECT_EQ(c.reads, 4u);
    EXPECT_EQ(c.bytes_read, 1505u);
    reset_file_call_counts();
    EXPECT_EQ(file_call_counts().reads, 0u);
}

// Reads and seeks of every kind against the file's own bytes: with the read-ahead, the bytes,
// counts and positions are those of the file, across block boundaries and its end, and a run
// of small sequential reads costs the host few large ones.
TEST_F(CrtFileTest, ReadAheadGivesTheFilesBytesCountsAndPositions) {
    std::string bytes;
    // A fixed generator gives the same 300,000 bytes on every run. The top byte of x is used
    // because the low bits of such a generator repeat in short cycles, which could hide a read
    // from the wrong offset.
    for (std::uint32_t x = 1; bytes.size() < 300000; x = x * 1103515245u + 12345u)
        bytes += static_cast<char>(x >> 24);
    const std::string path = write("f", bytes);
    const std::int16_t h = k_open(path.c_str(), kReadBinary, k_S_IREAD);
    ASSERT_GE(h, 0);

    // For a seek, origin 0 counts from the start, 1 from the current position and 2 from the end;
    // a read ignores it. Steps depend on their order, since each starts where the last one left
    // off.
    struct Step {
        char op;  // 'r' read `n` bytes, 's' seek by `n` from `origin`
        LONG n;
        std::int16_t origin;
    } steps[] = {
        {'r', 1, 0},     {'r', 1024, 0},  {'r', 5000, 0},   {'r', 32767, 0}, {'r', 40000, 0},
        {'r', 32767, 0}, {'r', 32767, 0}, {'s', 0, 1},      {'r', 100, 0},   {'s', -10, 1},
        {'r', 20, 0},    {'s', -100, 2},  {'r', 1024, 0},   {'r', 1024, 0},  {'s', 131000, 0},
        {'r', 1024, 0},  {'r', 1024, 0},  {'s', 400000, 0}, {'r', 10, 0},    {'s', -1, 0},
        {'r', 10, 0},    {'s', 0, 0},     {'r', 0, 0},      {'r', 1024, 0},
    };
    // The test's own model of the file position, advanced by what each call should do and never
    // read back from the handle.
    std::size_t position = 0;
    std::vector<char> buffer(40000);
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(1, step.op) + " " + std::to_string(step.n) + " at " +
                     std::to_string(position));
        if (step.op == 's') {
            const LONG base = step.origin == 0   ? 0
                              : step.origin == 1 ? static_cast<LONG>(position)
                                                 : static_cast<LONG>(bytes.size());
            // A target before the start is refused and leaves the position alone, while one past
            // the end is accepted: the seek to 400000 returns 400000, and the later seek to -1
            // leaves it there.
            const LONG want = base + step.n < 0 ? -1 : base + step.n;
            EXPECT_EQ(k_lseek(h, step.n, step.origin), want);
            if (want >= 0)
                position = static_cast<std::size_t>(want);
            continue;
        }
        // One read delivers at most 32767 bytes, the largest signed 16-bit count. Asked for 40000
        // at position 38792, it returns 32767 and the position becomes 71559.
        const std::size_t asked = std::min<std::size_t>(static_cast<std::size_t>(step.n), 32767);
        // Past the end the unsigned subtraction would wrap to a huge number, so at position 400000
        // what is left is set to 0.
        const std::size_t left = position < bytes.size() ? bytes.size() - position : 0;
        const std::size_t want = std::min(asked, left);
        ASSERT_EQ(k_read(h, buffer.data(), static_cast<UINT>(step.n)), static_cast<int>(want));
        // substr throws if its start lies beyond the string, so a position past the end is clamped
        // to the size and yields an empty string.
        EXPECT_EQ(std::string(buffer.data(), want),
                  bytes.substr(std::min(position, bytes.size()), want));
        position += want;
    }
    EXPECT_EQ(k_close(h), 0);

    // A scan's pattern: 1 KB at a time from the start.
    reset_file_call_counts();
    const std::int16_t scan = k_open(path.c_str(), kReadBinary, k_S_IREAD);
    // The first short read ends the loop: 300,000 bytes are 292 full reads and one of 992, which
    // makes the 293 reads expected below.
    while (k_read(scan, buffer.data(), 1024) == 1024) {
    }
    k_close(scan);
    const auto c = file_call_counts();
    EXPECT_EQ(c.bytes_read, bytes.size());
    EXPECT_EQ(c.reads, bytes.size() / 1024 + 1);
    EXPECT_LE(c.host_reads, bytes.size() / kelx::platform::kDefaultReadAheadSize + 2);
}

// What was read ahead is never shown for bytes the file no longer holds: a read after a seek
// goes to the file, and a file that grew is read to its new end.
TEST_F(CrtFileTest, ReadsSeeTheFileAsItIsNow) {
    const std::string path = write("f", std::string(10000, 'a'));
    const std::int16_t h = k_open(path.c_str(), kReadBinary, k_S_IREAD);
    char buffer[1024];
    // This read may fetch more than the 1024 bytes asked for, perhaps offset 5000 too, which the
    // write below then makes stale.
    ASSERT_EQ(k_read(h, buffer, 1024), 1024);
    {
        // Opening for both input and output keeps the existing content, where output alone would
        // truncate it. Leaving the block closes the stream, so the change is in the file before
        // the next read.
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(5000);
        f << "changed";
    }
    EXPECT_EQ(k_lseek(h, 5000, k_SEEK_SET), 5000);
    ASSERT_EQ(k_read(h, buffer, 7), 7);
    EXPECT_EQ(std::string(buffer, 7), "changed");

    EXPECT_EQ(k_lseek(h, 0, 2), 10000);
    EXPECT_EQ(k_read(h, buffer, 1024), 0);
    std::ofstream(path, std::ios::binary | std::ios::app) << "more";
    // No seek comes between the read that gave 0 and this one, so an end of file once met must not
    // be remembered by the handle.
    ASSERT_EQ(k_read(h, buffer, 1024), 4);
    EXPECT_EQ(std::string(buffer, 4), "more");
    EXPECT_EQ(k_close(h), 0);
}

// While a close request is pending every read fails; the request is asked for at most every
// poll interval, and a request that comes up is seen within one.
TEST_F(CrtFileTest, PendingCloseRequestFailsReadsWithinThePollInterval) {
    using clock = std::chrono::steady_clock;
    const std::string path = write("f", std::string(4096, 'x'));
    const std::int16_t h = k_open(path.c_str(), kReadBinary, k_S_IREAD);
    const clock::time_point start = clock::now();
    const clock::time_point raised = start + std::chrono::milliseconds(30);
    int asked = 0;
    kelx::platform::set_read_interrupt([&] {
        ++asked;
        return clock::now() >= raised;
    });
    char buffer[1024];
    int reads = 0;
    // Spins without sleeping until a read fails. Seeking back to the start keeps data in front of
    // each read; a 0 at the end of the file would not stop the loop.
    for (; k_read(h, buffer, sizeof buffer) >= 0; ++reads)
        k_lseek(h, 0, k_SEEK_SET);
    const clock::time_point failed = clock::now();
    EXPECT_GE(failed, raised);
    EXPECT_LT(failed - raised, kelx::platform::kReadInterruptPoll + std::chrono::milliseconds(40));
    // The division rounds down, so n whole intervals between start and failure allow n + 1
    // questions, the extra one being the first.
    const auto polls_allowed = (failed - start) / kelx::platform::kReadInterruptPoll + 1;
    EXPECT_LE(asked, polls_allowed);
    EXPECT_GT(reads, asked) << "the request is not asked for on every read";
    EXPECT_EQ(k_read(h, buffer, sizeof buffer), -1) << "still pending";

    // The callback holds references to this test's locals, so it must be removed before they go
    // out of scope. The read after it shows that the refusals left the handle usable.
    kelx::platform::set_read_interrupt(nullptr);
    EXPECT_EQ(k_read(h, buffer, sizeof buffer), 1024);
    EXPECT_EQ(k_close(h), 0);
}

}  // namespace
