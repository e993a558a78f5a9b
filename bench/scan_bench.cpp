// scan_bench.cpp: the first paint's scan (K_analyze_file) on files in the page cache: ordinary
// text, CR LF text, lines past 256 characters, text with a carriage return in every other
// byte, and a long run of carriage returns (which the scan reads to its end, as carriage
// returns are never counted). Prints, per file, the bytes the scan read, the best and the
// median time of the runs, the rate, and the reads the viewer made against those the C
// runtime made of the host, with its read-ahead (with 128-bit vectors, and 256-bit ones
// where the processor has them) and without.
//
//     scan_bench [--cr-mib N] [--runs N] [--data DIR]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "crt/file_calls.h"
#include "document/document.h"
#include "document/scan_block.h"

namespace {

namespace fs = std::filesystem;

struct Options {
    std::size_t cr_mib = 1024;
    int runs = 5;
    fs::path data = KELX_BENCH_DATA_DIR;
};

struct Sample {
    std::string name;
    std::string bytes_per_line;  // a description for the report
    std::string unit;            // the repeated unit the file is made of
    std::size_t size;            // the file's size in bytes
};

// Writes `unit` repeated up to `size` bytes at `path`, unless a file of that size is there.
void make_file(const fs::path& path, const std::string& unit, std::size_t size) {
    std::error_code ec;
    if (fs::file_size(path, ec) == size && !ec)
        return;
    std::string block;
    while (block.size() < (std::size_t{1} << 20))
        block += unit;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t left = size; left > 0;) {
        const std::size_t n = std::min(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

// Reads the whole file once, so that the runs find it in the page cache.
void warm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(std::size_t{1} << 20);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    }
}

struct Run {
    double seconds;
    kelx::platform::FileCallCounts counts;
    std::int16_t lines;
};

Run scan_once(const fs::path& path) {
    K_init_line_details();
    kelx::platform::reset_file_call_counts();
    const auto start = std::chrono::steady_clock::now();
    const std::int16_t handle = k_open(path.c_str(), k_O_RDONLY | k_O_BINARY, k_S_IREAD);
    K_analyze_file(handle);
    k_close(handle);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return {took.count(), kelx::platform::file_call_counts(), lines_in_file};
}

void report(const Sample& sample, const fs::path& path, int runs, std::size_t read_ahead,
            BOOL avx2) {
    kelx::platform::set_read_ahead_size(read_ahead);
    const BOOL processor_has_avx2 = scan_with_avx2;
    scan_with_avx2 = avx2;
    std::vector<Run> all;
    for (int i = 0; i < runs; ++i)
        all.push_back(scan_once(path));
    scan_with_avx2 = processor_has_avx2;
    std::sort(all.begin(), all.end(),
              [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    const Run& best = all.front();
    const Run& median = all[all.size() / 2];
    const double mb = static_cast<double>(best.counts.bytes_read) / 1e6;
    std::printf(
        "%-10s %-10s %-7s %10.1f MB %6d lines  best %9.2f ms  median %9.2f ms  %7.0f MB/s"
        "  reads %8llu  host reads %8llu\n",
        sample.name.c_str(), read_ahead ? "read-ahead" : "direct", avx2 ? "256-bit" : "128-bit", mb,
        best.lines, best.seconds * 1e3, median.seconds * 1e3, mb / best.seconds,
        static_cast<unsigned long long>(best.counts.reads),
        static_cast<unsigned long long>(best.counts.host_reads));
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

int usage() {
    std::cerr << "usage: scan_bench [--cr-mib N] [--runs N] [--data DIR]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string command = argv[0];
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        command += " " + arg;
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        command += " " + value;
        if (arg == "--cr-mib")
            o.cr_mib = std::strtoul(value.c_str(), nullptr, 10);
        else if (arg == "--runs")
            o.runs = std::max(1, std::atoi(value.c_str()));
        else if (arg == "--data")
            o.data = value;
        else
            return usage();
    }

    const std::string line(69, 'x');
    const std::vector<Sample> samples{
        {"text", "70", line + "\n", std::size_t{8} << 20},
        {"crlf", "71", line + "\r\n", std::size_t{8} << 20},
        {"long", "300", std::string(299, 'y') + "\n", std::size_t{16} << 20},
        {"cr_mixed", "139",
         [] {
             std::string s;
             for (int i = 0; i < 69; ++i)
                 s += "a\r";
             return s + "\n";
         }(),
         std::size_t{8} << 20},
        {"crs", "-", "\r", o.cr_mib << 20},
    };

    fs::create_directories(o.data);
    std::cout << "scan of files in the page cache, K_analyze_file from open to close\n"
              << "command: " << command << "\n"
              << "load average before: " << load_average() << "\n"
              << "cores: " << ::sysconf(_SC_NPROCESSORS_ONLN) << ", runs per figure: " << o.runs
              << "\n";
    for (const Sample& s : samples) {
        const fs::path path = o.data / ("scan_" + s.name + ".txt");
        make_file(path, s.unit, s.size);
        warm(path);
        std::printf("%s: %zu bytes, lines of %s bytes\n", path.c_str(), s.size,
                    s.bytes_per_line.c_str());
        // The read-ahead with each width of vector the processor has, then the direct reads
        // with the width the program takes.
        report(s, path, o.runs, kelx::platform::kDefaultReadAheadSize, FALSE);
        if (scan_with_avx2)
            report(s, path, o.runs, kelx::platform::kDefaultReadAheadSize, TRUE);
        report(s, path, o.runs, 0, scan_with_avx2);
    }
    std::cout << "load average after: " << load_average() << "\n";
    return 0;
}
