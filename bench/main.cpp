// main.cpp: the benchmark of kelx against less: options, the runs on each file, the report.
//
// Each run starts the program on a file in a fresh 80 x 25 pseudo-terminal, waits for the
// first screen to settle, sends one kind of key a given number of times (each once the
// previous key's output has settled), reads the peak resident memory and quits the program.
#include <sched.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pty_child.h"
#include "report.h"
#include "terminfo_keys.h"
#include "text_files.h"

using namespace std::chrono_literals;

namespace bench {
namespace {

// Parses the options, runs each selected program on each test file and prints one report at the
// end. run() builds the Program records and the file list, and measure() turns the runs of one
// program on one file into a Figures. Beneath it, run_once() drives a single child through
// PtyChild and returns a Run, while count_instructions() repeats such runs under callgrind and
// works from differences. Problems in single runs don't stop the benchmark: they go to a shared
// log stream that is printed after the tables. Progress goes to standard error, so standard output
// holds only the report.
const char* const kUsage =
    "usage: kelx_bench [--only kelx|less] [--kelx PATH] [--less PATH] [--data DIR]\n"
    "                  [--down N] [--pages N] [--starts N] [--quiet-ms N] [--small-only]\n"
    "                  [--valgrind PATH] [--counted-down N] [--counted-pages N] [--pipe]\n"
    "Runs kelx and less in an 80 x 25 pseudo-terminal on a 30,000-line file and a 200 MB\n"
    "file and prints their figures side by side. The instruction counts come from runs\n"
    "under valgrind's callgrind (--counted-down 0 --counted-pages 0 and no starts: none).\n"
    "--pipe adds starts of both programs reading the file from a pipe (cat FILE | ...),\n"
    "set beside kelx on the file itself.\n";

// The defaults for a call with no arguments; parse() overwrites them one by one. An empty valgrind
// path or zero starts turns the callgrind runs off, and a zero key count skips the runs for that
// key.
struct Options {
    bool kelx = true, less = true;
    std::string kelx_path = KELX_BENCH_PROGRAM;
    std::string less_path = "less";
    std::string data_dir = KELX_BENCH_DATA_DIR;
    int down = 2000, pages = 200, starts = 3, quiet_ms = 50;
    bool small_only = false;
    bool pipe = false;  // also the starts with the file on a pipe
    // The runs under callgrind: one start alone, then these many keys of each kind after the
    // start; a key's count is the difference over the start alone, divided by the keys.
    std::string valgrind = "valgrind";
    int counted_down = 100, counted_pages = 20;
};

Options parse(int argc, char** argv) {
    Options o;
    // Takes i by reference and moves it onto the value, so that the loop's own ++i then steps past
    // both. With "--down 500" at i = 1 it returns "500" and leaves i at 2.
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc)
            throw std::invalid_argument(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    // Accepts only a whole non-negative int. For "12x" stoi stops after 2 of 3 characters, so the
    // length test rejects it; text without leading digits or out of int's range makes stoi itself
    // throw, which main() also catches.
    auto number = [&](int& i) {
        std::string text = value(i);
        std::size_t used = 0;
        int n = std::stoi(text, &used);
        if (used != text.size() || n < 0)
            throw std::invalid_argument("bad number: " + text);
        return n;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--only") {
            std::string which = value(i);
            if (which != "kelx" && which != "less")
                throw std::invalid_argument("--only kelx|less");
            // Both flags are set from the one name, so a repeated --only replaces the earlier
            // choice instead of leaving both programs off.
            o.kelx = which == "kelx";
            o.less = which == "less";
        } else if (a == "--kelx") {
            o.kelx_path = value(i);
        } else if (a == "--less") {
            o.less_path = value(i);
        } else if (a == "--data") {
            o.data_dir = value(i);
        } else if (a == "--down") {
            o.down = number(i);
        } else if (a == "--pages") {
            o.pages = number(i);
        } else if (a == "--starts") {
            o.starts = number(i);
        } else if (a == "--quiet-ms") {
            // Zero must not reach PtyChild::settle(): its quiet period would then be over on every
            // pass, before any output is read, and the wait for a first screen would run into its
            // timeout.
            o.quiet_ms = std::max(1, number(i));
        } else if (a == "--valgrind") {
            o.valgrind = value(i);
        } else if (a == "--counted-down") {
            o.counted_down = number(i);
        } else if (a == "--counted-pages") {
            o.counted_pages = number(i);
        } else if (a == "--small-only") {
            o.small_only = true;
        } else if (a == "--pipe") {
            o.pipe = true;
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else {
            throw std::invalid_argument("unknown option " + a);
        }
    }
    if (o.down == 0 && o.pages == 0 && o.starts == 0) {
        throw std::invalid_argument("nothing to run");
    }
    return o;
}

// One way of starting a program, which gets its own figures. The same binary appears in several of
// these, differing only in margins and pipe. run() fills them by position, so the order of the
// fields matters.
struct Program {
    std::string name;
    std::string path;
    std::string quit;      // the keys that end it: "q" for less, Ctrl+C for kelx
    bool margins = false;  // the terminal answers the left/right margin query as xterm does
    bool pipe = false;     // the file comes on standard input (cat FILE | program)
};

// none goes with a count of 0, for runs that only start the program and quit it.
enum class Key { none, down, page_down };

// The raw result of one run. first_bytes stays 0 unless a first screen settled, and measure() uses
// that to tell whether the start figures are usable. ok can be false while those figures are still
// good, for example when a later key got no settled output.
struct Run {
    bool ok = true;
    std::string problem;
    double first_ms = 0, first_cpu_ms = 0;
    std::uint64_t first_bytes = 0;
    // Counts only the keys whose output settled, so it can be lower than the number asked for; it
    // is the divisor for the averages per key.
    int keys = 0;
    std::uint64_t key_bytes = 0, key_max_bytes = 0;
    double key_cpu_ns = 0, reply_ms_sum = 0;
    // Keys that drew at least one byte. A key without output has no reply time, so reply_ms_sum is
    // divided by this and not by keys.
    int replies = 0;
    std::string down_form;  // which Down string was sent
    long peak_kib = 0;
    Ending ending;
};

// Writes the escape byte as terminfo sources do, so that a key string can be shown without acting
// on the reader's terminal: ESC [ B becomes \E[B. Other bytes pass unchanged.
std::string printable(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\033') {
            out += "\\E";
        } else {
            out += c;
        }
    }
    return out;
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// `wrapper`, when given, runs the program (valgrind and its options); such a run is slower,
// so its quit is given longer.
Run run_once(const Program& p, const TextFile& file, Key key, int count, const TerminalKeys& tk,
             const Options& o, const std::vector<std::string>& wrapper = {}) {
    Run r;
    PtySetup setup;
    // The wrapper has to come first: the command becomes valgrind, its options, the program and
    // then the file, unless the file arrives on standard input.
    setup.argv = wrapper;
    setup.argv.push_back(p.path);
    if (p.pipe)
        setup.stdin_from = file.path;
    else
        setup.argv.push_back(file.path);
    // finish() may use this time twice, once after the quit key and once after SIGTERM, before it
    // turns to SIGKILL.
    const auto grace = wrapper.empty() ? 3s : 60s;
    setup.smkx = tk.smkx;
    setup.rmkx = tk.rmkx;
    setup.answer_margin_query = p.margins;
    // The constructor starts the program at once, so setup must be complete by here. If something
    // below throws, the destructor kills and reaps the child.
    PtyChild child(setup);
    const auto quiet = std::chrono::milliseconds(o.quiet_ms);

    // The last argument demands some output: a program that is silent while it loads has not
    // settled, however long the silence, until the time limit ends the wait.
    Settled first = child.settle(quiet, 300s, true);
    if (first.exited || first.timed_out) {
        r.ok = false;
        r.problem = first.exited ? "ended before its first screen settled"
                                 : "no settled first screen within 300 s";
        // The child is still ended and reaped here, so that its exit status can be reported even
        // though the run has no figures.
        r.ending = child.finish(p.quit, grace);
        return r;
    }
    // Measured to the last byte and not to the return of settle(), which comes at least one quiet
    // period later. If the last byte arrives 40 ms after the start and the quiet period is 50 ms,
    // this is 40 and not 90.
    r.first_ms = ms(first.last_output - child.started());
    r.first_bytes = first.bytes;
    auto cpu_before = child.cpu_ns().value_or(0);
    r.first_cpu_ms = static_cast<double>(cpu_before) / 1e6;

    for (int i = 0; i < count; ++i) {
        std::string sent;
        if (key == Key::down) {
            // Asked again for each key, because the program can switch the keypad mode at any time
            // and the two modes use different Down strings. Only the first form sent is kept for
            // the log.
            sent = child.keypad_on() ? tk.down_keypad : tk.down_normal;
            if (r.down_form.empty())
                r.down_form = printable(sent);
        } else {
            sent = tk.page_down;
        }
        auto at = Clock::now();
        child.send(sent);
        // Output is not required here, since a key may change nothing on the screen; such a key
        // counts with 0 bytes.
        Settled s = child.settle(quiet, 30s, false);
        if (s.exited || s.timed_out) {
            r.ok = false;
            r.problem = "key " + std::to_string(i + 1) +
                        (s.exited ? ": the program ended" : ": no settled output within 30 s");
            // Leaves the loop but not the function: the keys already settled still give figures,
            // and the child still has to be ended.
            break;
        }
        ++r.keys;
        r.key_bytes += s.bytes;
        r.key_max_bytes = std::max(r.key_max_bytes, s.bytes);
        if (s.bytes > 0) {
            r.reply_ms_sum += ms(s.last_output - at);
            ++r.replies;
        }
    }
    // Read before the quit key is sent, so that the work of quitting is left out, and before
    // finish() reaps the child, after which its /proc entry is gone. If the time can't be read,
    // the fallback makes the difference 0.
    r.key_cpu_ns = static_cast<double>(child.cpu_ns().value_or(cpu_before) - cpu_before);
    r.peak_kib = child.peak_rss_kib().value_or(0);
    r.ending = child.finish(p.quit, grace);
    if (r.ending.forced) {
        r.ok = false;
        // Keeps an earlier problem and adds to it, as in "key 7: no settled output within 30 s;
        // did not end on its quit key".
        r.problem += (r.problem.empty() ? "" : "; ") + std::string("did not end on its quit key");
    }
    return r;
}

// Turns a wait status into text such as "exit 0". measure() counts equal texts, so runs that ended
// alike must give the same string.
std::string describe(const Ending& e) {
    if (WIFEXITED(e.status))
        return "exit " + std::to_string(WEXITSTATUS(e.status));
    if (WIFSIGNALED(e.status))
        return std::string("killed by ") + strsignal(WTERMSIG(e.status));
    return "status " + std::to_string(e.status);
}

// A file that can't be opened gives an empty string and no error. The callers rely on this:
// instructions() then finds no count, and cpu_model() falls back to its default text.
std::string read_text(const char* path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Takes a copy because it sorts. The vector must not be empty, which measure() checks before
// calling. For 3, 1, 2 the result is 2; for 1, 2, 3, 10 it is the mean of the middle two, 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The instructions a run under callgrind executed in all (the out file's "summary:" line), in
// thousands; nullopt if the run failed or left no count.
std::optional<double> instructions(const Program& p, const TextFile& file, Key key, int count,
                                   const TerminalKeys& tk, const Options& o, std::ostream& log) {
    // A writable array, because mkdtemp() puts the name it chose in place of the X's.
    char dir_template[] = "/tmp/kelx_bench_cg.XXXXXX";
    if (mkdtemp(dir_template) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    const std::string dir = dir_template;
    const std::string out = dir + "/callgrind.out";
    const std::vector<std::string> wrapper{o.valgrind, "--tool=callgrind", "-q",
                                           "--callgrind-out-file=" + out};
    Options slow = o;
    slow.quiet_ms = std::max(o.quiet_ms, 300);  // valgrind runs the program ~50 times slower
    Run r = run_once(p, file, key, count, tk, slow, wrapper);
    std::optional<double> total;
    // Only valid after run_once() has returned, since callgrind writes its totals when the program
    // ends. The text is held in memory, so the directory can be removed before the checks below
    // return.
    std::istringstream text(read_text(out.c_str()));
    for (std::string line; std::getline(text, line);) {
        // A "summary:" line wins wherever it stands; "totals:" is used only while no count has
        // been found. "summary: 5000000" gives 5,000,000 here and 5,000 as the returned thousands.
        if (line.rfind("summary:", 0) == 0 || (!total && line.rfind("totals:", 0) == 0))
            total = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    }
    std::filesystem::remove_all(dir);
    // A run that stopped early must not be used: its count would cover fewer keys than the caller
    // divides by.
    if (!r.ok || r.keys != count) {
        log << "  " << p.name << ", under callgrind: " << r.problem << "\n";
        return std::nullopt;
    }
    if (!total) {
        log << "  " << p.name << ", under callgrind: no count in " << out << "\n";
        return std::nullopt;
    }
    return *total / 1e3;
}

// The instruction counts: the whole of a run that quits at its first screen, and what each
// Down and each Page Down adds to that.
void count_instructions(const Program& p, const TextFile& file, const TerminalKeys& tk,
                        const Options& o, Figures& f, std::ostream& log) {
    std::cerr << "  " << p.name << ": under callgrind\n";
    f.first_instr = instructions(p, file, Key::none, 0, tk, o, log);
    // A pipe's runs measure the start alone: the keys then cost what they cost on a file.
    if (!f.first_instr || p.pipe)
        return;
    // Subtracting the start-only run removes start-up, first paint and quitting. If the start
    // takes 90,000 thousand instructions and a run with 100 Downs takes 95,000 thousand, one Down
    // costs 50 thousand. A zero count returns first, which avoids the division by zero and leaves
    // the figure unset.
    auto per_key = [&](Key key, int count, std::optional<double>& figure) {
        if (count == 0)
            return;
        if (auto all = instructions(p, file, key, count, tk, o, log))
            figure = (*all - *f.first_instr) / count;
    };
    per_key(Key::down, o.counted_down, f.down_instr);
    per_key(Key::page_down, o.counted_pages, f.page_instr);
}

// All the runs of one program on one file, summed up; problems go to `log`.
Figures measure(const Program& p, const TextFile& file, const TerminalKeys& tk, const Options& o,
                std::ostream& log) {
    Figures f;
    std::vector<double> first_ms, first_bytes, first_cpu;
    long peak = 0;
    std::vector<std::string> endings;
    // Every run outside callgrind passes through here, keyed or not, so the keyed runs also add a
    // sample to the start-up medians. The ending is recorded even for a run without a first
    // screen, which then adds nothing else.
    auto account = [&](const Run& r, const char* what) {
        endings.push_back(describe(r.ending) + (r.ending.forced ? " after SIGTERM" : ""));
        if (!r.ok)
            log << "  " << p.name << ", " << what << ": " << r.problem << "\n";
        if (r.first_bytes == 0)
            return;
        first_ms.push_back(r.first_ms);
        first_bytes.push_back(static_cast<double>(r.first_bytes));
        first_cpu.push_back(r.first_cpu_ms);
        peak = std::max(peak, r.peak_kib);
    };
    // Does one run with many keys and stores the averages per key. The three figures stay unset if
    // no key was asked for or none settled, and the reply time also stays unset if no key drew
    // output.
    auto keyed = [&](Key key, int count, const char* what, std::optional<double>& bytes,
                     std::optional<double>& cpu_us, std::optional<double>& reply_ms) {
        if (count == 0)
            return;
        std::cerr << "  " << p.name << ": " << count << " x " << what << "\n";
        Run r = run_once(p, file, key, count, tk, o);
        account(r, what);
        if (r.keys == 0)
            return;
        bytes = static_cast<double>(r.key_bytes) / r.keys;
        cpu_us = r.key_cpu_ns / r.keys / 1e3;
        if (r.replies)
            reply_ms = r.reply_ms_sum / r.replies;
        log << "  " << p.name << ", " << what << ": " << r.keys << " keys"
            << (r.down_form.empty() ? "" : " sent as " + r.down_form) << ", " << r.key_bytes
            << " bytes (at most " << r.key_max_bytes << " for one key), "
            << static_cast<long long>(r.key_cpu_ns / 1e3) << " us CPU in all\n";
    };
    if (!p.pipe) {
        keyed(Key::down, o.down, "Down", f.down_bytes, f.down_cpu_us, f.down_reply_ms);
        keyed(Key::page_down, o.pages, "PageDown", f.page_bytes, f.page_cpu_us, f.page_reply_ms);
    }
    if (o.starts)
        std::cerr << "  " << p.name << ": " << o.starts << " more starts\n";
    for (int i = 0; i < o.starts; ++i)
        account(run_once(p, file, Key::none, 0, tk, o), "start");
    // These runs come last and don't go through account(), so valgrind's slower times and larger
    // memory never mix with the figures above.
    if (o.starts && !o.valgrind.empty())
        count_instructions(p, file, tk, o, f, log);
    if (!first_ms.empty()) {
        f.first_ms = median(first_ms);
        f.first_bytes = median(first_bytes);
        f.first_cpu_ms = median(first_cpu);
        f.peak_mib = static_cast<double>(peak) / 1024;
    }
    std::map<std::string, int> counted;
    for (auto& e : endings)
        ++counted[e];
    // The number of starts is that of the runs that reached a first screen, keyed runs included:
    // with the default options and no failures it is 3 + 2 = 5 for a program reading the file
    // itself.
    log << "  " << p.name << ": " << first_ms.size() << " starts; quit by "
        << (p.quit == "\003" ? "Ctrl+C" : p.quit) << ", ended with";
    for (auto& [how, times] : counted)
        log << " " << how << " (" << times << " runs)";
    log << "\n";
    return f;
}

std::string load_average() {
    std::istringstream in(read_text("/proc/loadavg"));
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

std::string cpu_model() {
    std::istringstream in(read_text("/proc/cpuinfo"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    }
    return "unknown CPU";
}

// The first line a command prints (its version), run directly without a shell.
std::string first_line_of(const std::string& program, const char* arg) {
    int fds[2];
    if (pipe(fds) != 0)
        return "?";
    // If fork fails, pid is -1 and the parent's path still works: with no writer left the read
    // ends at once, the wait is skipped and the result is "?".
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execlp(program.c_str(), program.c_str(), arg, static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must give up its own write end, or the read loop below would never see the end of
    // the output.
    close(fds[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    // Reads to the end although only the first line is kept, so the command can finish writing
    // before it is waited for.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, n);
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return text.empty() ? "?" : text.substr(0, text.find('\n'));
}

int run(int argc, char** argv) {
    Options o = parse(argc, argv);
    // Checked before the large test files are prepared, so a wrong path fails early. less gets no
    // such check because its default is a bare name, which is looked up through PATH when it is
    // started.
    if (o.kelx && access(o.kelx_path.c_str(), X_OK) != 0) {
        std::cerr << "kelx_bench: no program at " << o.kelx_path
                  << " (build it with the release preset, name it with --kelx, or measure "
                     "less alone with --only less)\n";
        return 2;
    }
    TerminalKeys tk = read_terminal_keys("xterm-256color");

    std::cerr << "preparing files in " << o.data_dir << "\n";
    std::vector<TextFile> files{lines_file(o.data_dir, 30000)};
    if (!o.small_only)
        files.push_back(bytes_file(o.data_dir, 200'000'000));

    std::string command;
    for (int i = 0; i < argc; ++i)
        command += (i ? " " : "") + std::string(argv[i]);
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // Counts the CPUs this process may run on, which can be fewer than the machine has; -1 marks a
    // failed query.
    int nproc = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : -1;
    utsname host{};
    uname(&host);
    std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S %Z", std::localtime(&now));

    std::ostringstream conditions;
    conditions << "command: " << command << "\n"
               << "date: " << date << "\n"
               << "machine: " << nproc << " CPUs (nproc), " << cpu_model() << ", " << host.sysname
               << " " << host.release << "\n"
               << "load average before: " << load_average() << "\n";
    Program kelx{"kelx", o.kelx_path, "\003"};
    Program kelx_margins{"kelx+lrm", o.kelx_path, "\003", true};
    Program less{"less", o.less_path, "q"};
    Program kelx_pipe{"kelx|", o.kelx_path, "\003", false, true};
    Program less_pipe{"less|", o.less_path, "q", false, true};
    if (o.kelx)
        conditions << "kelx: " << o.kelx_path
                   << " FILE, quit by Ctrl+C; run twice: kelx with "
                      "the margin query unanswered, kelx+lrm with \\E[?69$p answered "
                   << printable("\033[?69;2$y") << " and \\E[c answered "
                   << printable("\033[?64;1;2;6;9;15;18;21;22c") << "\n";
    if (o.less) {
        conditions << "less: " << o.less_path << " FILE ("
                   << first_line_of(o.less_path, "--version") << "), quit by q\n";
    }
    conditions << "terminal: pseudo-terminal of 80 x 25, TERM=xterm-256color, LANG=C.UTF-8; "
                  "LESS*, LC_*, LINES, COLUMNS unset\n"
               << "keys: Down " << printable(tk.down_normal) << ", or " << printable(tk.down_keypad)
               << " once the program sends smkx " << printable(tk.smkx) << "; PageDown "
               << printable(tk.page_down) << "\n"
               << "settled: " << o.quiet_ms
               << " ms with no output and under a tenth of it on the CPU; a key is sent once "
                  "the last has settled\n"
               << "CPU: the program's user+system time from /proc/PID/task/*/schedstat "
                  "around the keys (waiting is not counted)\n"
               << "first screen: median of the starts, start to the last byte before "
                  "settling\n"
               << "memory: peak resident (VmHWM) just before quitting, highest of the runs\n";
    if (o.pipe)
        conditions << "pipe: kelx| and less| are started with no FILE and standard input a "
                      "pipe filled by cat FILE (starts and instructions only)\n";
    if (o.starts && !o.valgrind.empty()) {
        conditions << "instructions: " << o.valgrind
                   << " --tool=callgrind; first screen: a whole run quit at its first screen "
                      "(start-up, first paint and the quit); per key: a run with "
                   << o.counted_down << " Downs (" << o.counted_pages
                   << " Page Downs) less that, divided by the keys\n";
    }

    std::ostringstream log;
    // The figures for one file. Members for programs that were not selected keep their default
    // values and are still handed to the table printers.
    struct Result {
        Figures plain, margins, less, kelx_pipe, less_pipe;
    };
    std::vector<Result> results;
    for (const TextFile& file : files) {
        std::cerr << file.path << "\n";
        log << " " << std::filesystem::path(file.path).filename().string() << ":\n";
        Result r;
        if (o.less)
            r.less = measure(less, file, tk, o, log);
        if (o.kelx) {
            r.plain = measure(kelx, file, tk, o, log);
            r.margins = measure(kelx_margins, file, tk, o, log);
        }
        if (o.pipe && o.kelx)
            r.kelx_pipe = measure(kelx_pipe, file, tk, o, log);
        if (o.pipe && o.less)
            r.less_pipe = measure(less_pipe, file, tk, o, log);
        // Added once for each file in the order of files, because the printing loop pairs the two
        // vectors by index.
        results.push_back(r);
    }
    // Has to follow the last run and come before the conditions are printed, so that the report
    // shows the load on both sides of the measurements.
    conditions << "load average after: " << load_average() << "\n";

    std::cout << "kelx against less\n" << conditions.str() << "\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::ostringstream title;
        title << files[i].path << ": " << files[i].lines << " lines, " << files[i].bytes
              << " bytes";
        print_table(std::cout, title.str(), results[i].plain, results[i].margins, results[i].less);
        if (o.pipe)
            print_pipe_table(std::cout, title.str(), results[i].kelx_pipe, results[i].plain,
                             results[i].less_pipe);
    }
    std::cout << "runs:\n" << log.str();
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    try {
        // Exceptions from anywhere below end here with status 2 and the usage text. A single run
        // that fails is only logged, so the status is still 0.
        return bench::run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "kelx_bench: " << e.what() << "\n" << bench::kUsage;
        return 2;
    }
}
