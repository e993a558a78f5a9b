// line_scan_fuzz.cpp: the line scan and the loaded-line window over any file. The table must
// hold, with either width of vector the scan may use, exactly the display lines of a plain
// scan of the bytes (each record inside the file, 0 to 256 long), and after a load from any
// start line the loaded texts must be the file's bytes, with no text kept outside the window.
//
// Input: byte 0, when its top bit is set, repeats the body 2^(0..15) times (up to 96 KB), so
// a few bytes reach the table's bound; bytes 1-4 are two start lines (16-bit); byte 5 sets
// the window's size (1 to 128 lines, or with its top bit 80 to 1,985: every line loaded costs
// a seek and a read, so the large windows are the rarer); the rest is the file. The file lives in
// memory (memfd) and is opened by its /proc path.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"
#include "document/document_reset.h"
#include "document/reference_scan.h"
#include "document/scan_block.h"

namespace {

constexpr std::size_t kMaxFileSize = std::size_t{96} << 10;
constexpr int kHeaderSize = 6;

void check(bool ok) {
    if (!ok)
        std::abort();
}

std::string make_file(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data) + kHeaderSize,
                                size - kHeaderSize);
    std::string file;
    const std::size_t copies = data[0] & 0x80 ? std::size_t{1} << (data[0] & 15) : 1;
    for (std::size_t i = 0; i < copies && file.size() + body.size() <= kMaxFileSize; ++i)
        file += body;
    return file;
}

// An unnamed file in memory holding `bytes`, opened through the C runtime; -1 on failure.
std::int16_t open_in_memory(const std::string& bytes) {
    const int fd = ::memfd_create("kelx_fuzz_scan", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const std::int16_t handle = done == bytes.size() ? k_open(path.c_str(), 0, 0) : -1;
    ::close(fd);
    return handle;
}

void check_table(const std::string& file, const std::vector<kelx::test::DisplayLine>& want) {
    check(lines_in_file == static_cast<std::int16_t>(want.size()));
    int widest = 0;
    for (std::int32_t i = 0; i < line_table_size; ++i) {
        const struct line_details& r = line_details[i];
        if (i >= lines_in_file) {
            check(r.line_position == -1 && r.line_length == -1 && r.line_text == nullptr);
            continue;
        }
        const auto& w = want[static_cast<std::size_t>(i)];
        check(r.line_position == w.position && r.line_length == w.length);
        check(r.line_length >= 0 && r.line_length <= kelx::test::kCut);
        check(r.line_position >= 0 &&
              static_cast<std::size_t>(r.line_position) + r.line_length <= file.size());
        widest = std::max(widest, static_cast<int>(r.line_length));
    }
    check(nMaxWidth == widest);
}

void check_window(const std::string& file, std::int16_t start) {
    K_load_from_line(start);
    check(first_line_loaded == std::max<std::int16_t>(start, 0));
    for (std::int32_t i = 0; i < line_table_size; ++i) {
        const struct line_details& r = line_details[i];
        const bool inside = i >= first_line_loaded && i <= last_line_loaded && i < lines_in_file;
        if (!inside) {
            check(r.line_text == nullptr);
            continue;
        }
        check(r.line_text != nullptr);
        check(std::memcmp(r.line_text, file.data() + r.line_position,
                          static_cast<std::size_t>(r.line_length)) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeaderSize)
        return 0;
    const std::string file = make_file(data, size);
    const auto start_a = static_cast<std::int16_t>(data[1] | data[2] << 8);
    const auto start_b = static_cast<std::int16_t>(data[3] | data[4] << 8);

    const std::vector<kelx::test::DisplayLine> want = kelx::test::display_lines(file);

    // Each way the scan takes its bytes here (128-bit vectors, and 256-bit ones where the
    // processor has them) must build the same table; the last is the one the windows load.
    static const BOOL processor_has_avx2 = scan_with_avx2;
    for (const BOOL avx2 : {FALSE, TRUE}) {
        if (avx2 && !processor_has_avx2)
            continue;
        scan_with_avx2 = avx2;
        kelx::test::reset_document();
        loaded_window_size =
            static_cast<std::int16_t>(data[5] & 0x80 ? 80 + (data[5] & 0x7F) * 15 : 1 + data[5]);
        file_handle = open_in_memory(file);
        check(file_handle >= 0);
        K_init_line_details();
        K_analyze_file(file_handle);
        check_table(file, want);
    }
    scan_with_avx2 = processor_has_avx2;

    check_window(file, start_a);
    check_window(file, start_b);
    kelx::test::reset_document();
    return 0;
}
