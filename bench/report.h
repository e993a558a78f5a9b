// report.h: the side-by-side table of kelx's and less's figures with their ratios and the
// targets they are held to.
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace bench {

// One program's figures on one file; empty where not measured.
struct Figures {
    std::optional<double> first_ms, first_bytes, first_cpu_ms, first_instr;
    std::optional<double> down_bytes, down_cpu_us, down_reply_ms, down_instr;
    std::optional<double> page_bytes, page_cpu_us, page_reply_ms, page_instr;
    std::optional<double> peak_mib;
};

// kelx in a terminal that answers the margin query with none (`plain`) and with left/right
// margins (`margins`), against less; each figure with kelx/less and, where it has one, the
// target ratio and whether it is met.
void print_table(std::ostream& out, const std::string& title, const Figures& plain,
                 const Figures& margins, const Figures& less);

// The pipe's starts: kelx reading the file from a pipe (`kelx_pipe`), beside kelx on the file
// itself (`kelx_file`) and less on the same pipe (`less_pipe`), with the ratios pipe/file and
// kelx/less and their targets.
void print_pipe_table(std::ostream& out, const std::string& title, const Figures& kelx_pipe,
                      const Figures& kelx_file, const Figures& less_pipe);

}  // namespace bench
