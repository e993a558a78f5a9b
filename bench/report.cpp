// report.cpp: printing the figures of kelx and less side by side, with kelx/less and the
// target ratios.
#include "report.h"

#include <cstdio>

namespace bench {
namespace {

// An empty figure becomes "-", so something not measured never shows up as a zero. A number is
// rounded to the given decimals here rather than by the stream, so the caller's stream precision
// has no effect on the tables.
std::string format(const std::optional<double>& v, int decimals) {
    if (!v)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, *v);
    return text;
}

// Empty when either side was not measured or when less's figure is zero, which would otherwise
// divide by zero. The empty result carries on through format and verdict, so both columns then
// show "-".
std::optional<double> ratio(const std::optional<double>& kelx, const std::optional<double>& less) {
    if (kelx && less && *less != 0)
        return *kelx / *less;
    return std::nullopt;
}

// "met", "NOT met" or "-" for a ratio against its target (none where the figure has none).
std::string verdict(const std::optional<double>& r, const std::optional<double>& target) {
    if (!r || !target)
        return "-";
    // Equality counts as met, and the comparison uses the full ratio, not the two decimals printed
    // beside it: 1.004 against 1.0 prints as 1.00 yet is "NOT met".
    return *r <= *target ? "met" : "NOT met";
}

// One line of the main table. The member pointer picks the same figure out of each Figures object,
// so a single function can print every row.
struct Row {
    const char* label;
    std::optional<double> Figures::*figure;
    int decimals;
    std::optional<double> target, margins_target;  // kelx/less at most
};

// Both kelx runs are divided by the same less figure but judged against their own targets. For
// "Down: bytes per key", 11.5 and 8 against less's 10 give 1.15, met under 1.2, and 0.80, not met
// over 0.75.
void row(std::ostream& out, const Row& r, const Figures& plain, const Figures& margins,
         const Figures& less) {
    const std::optional<double>& k = plain.*r.figure;
    const std::optional<double>& m = margins.*r.figure;
    const std::optional<double>& l = less.*r.figure;
    const auto rk = ratio(k, l);
    const auto rm = ratio(m, l);
    std::string target = "-";
    if (r.target) {
        target = "<=" + format(r.target, 2);
        // The second limit is written only where it differs: 1.2 and 0.75 give "<=1.20, +lrm
        // <=0.75", while 1.0 and 1.0 give just "<=1.00".
        if (r.margins_target != r.target)
            target += ", +lrm <=" + format(r.margins_target, 2);
    }
    char line[256];
    // The strings returned by format and verdict are temporaries that live until this call ends,
    // so their c_str pointers are valid only within it.
    std::snprintf(line, sizeof line, "  %-34s %10s %10s %10s %7s %-7s %7s %-7s %s\n", r.label,
                  format(k, r.decimals).c_str(), format(m, r.decimals).c_str(),
                  format(l, r.decimals).c_str(), format(rk, 2).c_str(),
                  verdict(rk, r.target).c_str(), format(rm, 2).c_str(),
                  verdict(rm, r.margins_target).c_str(), target.c_str());
    out << line;
}

}  // namespace

void print_table(std::ostream& out, const std::string& title, const Figures& plain,
                 const Figures& margins, const Figures& less) {
    // Targets are upper limits, as lower is better in each row; 0.3 asks for at most 30% of less's
    // figure. Empty braces mean the figure is shown without being judged. The longest label fills
    // the 34-character column exactly, so a longer one would push its row out of line.
    const Row rows[] = {
        {"first screen time (ms)", &Figures::first_ms, 2, 1.0, 1.0},
        {"first screen bytes", &Figures::first_bytes, 0, {}, {}},
        {"first screen CPU (ms)", &Figures::first_cpu_ms, 2, {}, {}},
        {"first screen instructions (k)", &Figures::first_instr, 1, 1.6, 1.6},
        {"Down: bytes per key", &Figures::down_bytes, 1, 1.2, 0.75},
        {"Down: CPU per key (us)", &Figures::down_cpu_us, 1, 1.0, 1.0},
        {"Down: instructions per key (k)", &Figures::down_instr, 2, 0.3, 0.3},
        {"Down: reply per key (ms)", &Figures::down_reply_ms, 3, {}, {}},
        {"PageDown: bytes per key", &Figures::page_bytes, 1, 0.92, 0.92},
        {"PageDown: CPU per key (us)", &Figures::page_cpu_us, 1, 1.0, 1.0},
        {"PageDown: instructions per key (k)", &Figures::page_instr, 2, 0.2, 0.2},
        {"PageDown: reply per key (ms)", &Figures::page_reply_ms, 3, {}, {}},
        {"peak resident memory (MiB)", &Figures::peak_mib, 2, 1.15, 1.15},
    };
    out << title << "\n";
    char head[256];
    // The heading takes two lines, with "kelx/" above "less". Its field widths repeat those in
    // row, and the two must change together to stay aligned.
    std::snprintf(head, sizeof head, "  %-34s %10s %10s %10s %7s %-7s %7s %-7s %s\n", "", "kelx",
                  "kelx+lrm", "less", "kelx/", "", "+lrm/", "", "target (kelx/less)");
    out << head;
    std::snprintf(head, sizeof head, "  %-34s %10s %10s %10s %7s %-7s %7s %-7s\n", "", "", "", "",
                  "less", "", "less", "");
    out << head;
    for (const Row& r : rows)
        row(out, r, plain, margins, less);
    out << "  kelx: the terminal does not answer the margin query (no left/right margins); "
           "kelx+lrm: it answers as xterm does (left/right margins)\n\n";
}

void print_pipe_table(std::ostream& out, const std::string& title, const Figures& kelx_pipe,
                      const Figures& kelx_file, const Figures& less_pipe) {
    // Unlike Row, the two targets here bound ratios with different denominators: the pipe against
    // the file for kelx, and kelx against less on the pipe.
    struct PipeRow {
        const char* label;
        std::optional<double> Figures::*figure;
        int decimals;
        std::optional<double> pipe_target, less_target;  // pipe/file, kelx|/less| at most
    };
    const PipeRow rows[] = {
        {"first screen time (ms)", &Figures::first_ms, 2, {}, 1.2},
        {"first screen CPU (ms)", &Figures::first_cpu_ms, 2, {}, {}},
        {"first screen instructions (k)", &Figures::first_instr, 1, 1.5, {}},
        {"peak resident memory (MiB)", &Figures::peak_mib, 2, {}, {}},
    };
    out << title << ", from a pipe (cat FILE | ...)\n";
    char line[256];
    std::snprintf(line, sizeof line, "  %-34s %10s %10s %10s %7s %-7s %7s %-7s\n", "", "kelx|",
                  "kelx FILE", "less|", "kelx|/", "", "kelx|/", "");
    out << line;
    std::snprintf(line, sizeof line, "  %-34s %10s %10s %10s %7s %-7s %7s %-7s\n", "", "", "", "",
                  "FILE", "", "less|", "");
    out << line;
    for (const PipeRow& r : rows) {
        // The piped kelx figure is the numerator of both ratios.
        const auto& k = kelx_pipe.*r.figure;
        const auto to_file = ratio(k, kelx_file.*r.figure);
        const auto to_less = ratio(k, less_pipe.*r.figure);
        // No row sets both targets, so at most one piece is added, its prefix naming the ratio it
        // limits. With neither, the column stays blank.
        std::string target;
        if (r.pipe_target)
            target += "pipe/file <=" + format(r.pipe_target, 2);
        if (r.less_target)
            target += "kelx|/less| <=" + format(r.less_target, 2);
        std::snprintf(line, sizeof line, "  %-34s %10s %10s %10s %7s %-7s %7s %-7s %s\n", r.label,
                      format(k, r.decimals).c_str(),
                      format(kelx_file.*r.figure, r.decimals).c_str(),
                      format(less_pipe.*r.figure, r.decimals).c_str(), format(to_file, 2).c_str(),
                      verdict(to_file, r.pipe_target).c_str(), format(to_less, 2).c_str(),
                      verdict(to_less, r.less_target).c_str(), target.c_str());
        out << line;
    }
    out << "\n";
}

}  // namespace bench
