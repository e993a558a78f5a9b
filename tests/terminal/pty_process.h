// pty_process.h: a program on the slave side of a pseudo-terminal of its own, for tests that
// play the terminal: its output read with a deadline, its input written as typed.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kelx::test {

// Who the program runs as, and whether the pty is its controlling terminal.
struct PtyIdentity {
    // Another user and group than the pty's owner (root, who made it), when not -1: the
    // program then cannot open the pty's own name again. Needs root.
    int uid = -1;
    // Without one the program cannot open /dev/tty either; the pty is still its standard
    // input, output and error.
    bool controlling_terminal = true;
};

class PtyProcess {
  public:
    // Runs `argv` (argv[0] the program's path) in a pty of `columns` x `rows`, with
    // TERM=xterm-256color, LANG=C.UTF-8, and no LINES or COLUMNS to override the pty's size.
    PtyProcess(std::vector<std::string> argv, int columns, int rows, PtyIdentity who = {}) {
        struct winsize ws {};
        ws.ws_col = static_cast<unsigned short>(columns);
        ws.ws_row = static_cast<unsigned short>(rows);
        std::vector<char*> args;
        for (std::string& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        if (who.controlling_terminal) {
            pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        } else {
            int slave = -1;
            if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0)
                return;
            pid_ = fork();
            if (pid_ == 0) {
                setsid();  // a session of its own, and no terminal made its controlling one
                for (int fd = 0; fd < 3; ++fd)
                    dup2(slave, fd);
                close(master_);
            }
            slave_ = slave;  // kept: it shares the program's file status flags
        }
        if (pid_ == 0) {
            if (who.uid >= 0) {
                const auto id = static_cast<uid_t>(who.uid);
                if (setgroups(0, nullptr) != 0 || setresgid(id, id, id) != 0 ||
                    setresuid(id, id, id) != 0)
                    _exit(126);
            }
            setenv("TERM", "xterm-256color", 1);
            setenv("LANG", "C.UTF-8", 1);
            unsetenv("LINES");
            unsetenv("COLUMNS");
            execv(args[0], args.data());
            _exit(127);
        }
    }
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;
    ~PtyProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            close(master_);
        if (slave_ >= 0)
            close(slave_);
    }

    int master() const { return master_; }
    // Without a controlling terminal: the pty's side the program has as standard input,
    // output and error, one open file with them (its flags are theirs); -1 otherwise.
    int slave() const { return slave_; }
    pid_t pid() const { return pid_; }

    // Reads what the program writes, appending it to `seen`, until `want` appears in `seen`
    // or `wait` has passed; true when it appeared. With `tail_only`, `seen` keeps no more
    // than could hold the start of `want` (for output too long to keep).
    bool read_until(std::string& seen, std::string_view want, std::chrono::milliseconds wait,
                    bool tail_only = false) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (seen.find(want) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd{master_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            seen.append(buffer, static_cast<std::size_t>(n));
            if (tail_only && seen.find(want) == std::string::npos && seen.size() > want.size())
                seen.erase(0, seen.size() - want.size());
        }
        return true;
    }

    // Writes bytes as typed, without blocking: false when the terminal's input is full.
    bool try_send(std::string_view bytes) {
        const int flags = fcntl(master_, F_GETFL);
        fcntl(master_, F_SETFL, flags | O_NONBLOCK);
        const ssize_t n = write(master_, bytes.data(), bytes.size());
        fcntl(master_, F_SETFL, flags);
        return n == static_cast<ssize_t>(bytes.size());
    }

    // Waits for the program to end, for at most `wait`; its wait status, or -1 when it did
    // not end.
    int wait_end(std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
};

}  // namespace kelx::test
