// report.cpp: printing the figures of both programs side by side, with kelx/less.
#include "report.h"

#include <cstdio>

namespace bench {
namespace {

std::string format(const std::optional<double>& v, int decimals) {
    if (!v)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, *v);
    return text;
}

void row(std::ostream& out, const char* label, const std::optional<double>& kelx,
         const std::optional<double>& less, int decimals) {
    std::optional<double> ratio;
    if (kelx && less && *less != 0)
        ratio = *kelx / *less;
    char line[160];
    std::snprintf(line, sizeof line, "  %-30s %12s %12s %10s\n", label,
                  format(kelx, decimals).c_str(), format(less, decimals).c_str(),
                  format(ratio, 2).c_str());
    out << line;
}

}  // namespace

void print_table(std::ostream& out, const std::string& title, const Figures& k, const Figures& l) {
    out << title << "\n";
    char head[160];
    std::snprintf(head, sizeof head, "  %-30s %12s %12s %10s\n", "", "kelx", "less", "kelx/less");
    out << head;
    row(out, "first screen time (ms)", k.first_ms, l.first_ms, 2);
    row(out, "first screen bytes", k.first_bytes, l.first_bytes, 0);
    row(out, "first screen CPU (ms)", k.first_cpu_ms, l.first_cpu_ms, 2);
    row(out, "Down: bytes per key", k.down_bytes, l.down_bytes, 1);
    row(out, "Down: CPU per key (us)", k.down_cpu_us, l.down_cpu_us, 1);
    row(out, "Down: reply per key (ms)", k.down_reply_ms, l.down_reply_ms, 3);
    row(out, "PageDown: bytes per key", k.page_bytes, l.page_bytes, 1);
    row(out, "PageDown: CPU per key (us)", k.page_cpu_us, l.page_cpu_us, 1);
    row(out, "PageDown: reply per key (ms)", k.page_reply_ms, l.page_reply_ms, 3);
    row(out, "peak resident memory (MiB)", k.peak_mib, l.peak_mib, 2);
    out << "\n";
}

}  // namespace bench
