// The programs that hold keys, crashed on purpose with core files allowed: no core is written anywhere, and
// while they run the kernel treats them as non-dumpable.
//
// Two outside observations, both from the kernel:
// - the dumpable flag: the files under /proc/PID of a non-dumpable process belong to root whatever user runs it. When
// the test
//   runs as root it starts the programs as nobody, so that root ownership still tells the flag apart (where
//   nobody cannot reach the build tree they run as root, and only the core is checked from here).
// - the core: a signal that dumps core sets the core bit of the wait status, whether the core went to a file
//   or to a pipe handler (core_pattern "|..."), and a plain pattern would put the file in the working
//   directory, a fresh one per run. A dumpable control process (sleep) started the same way shows whether this
//   machine writes cores at all; where it writes none, the dumpable flag alone carries the check.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/devnode_process.h"
#include "support/proc_status.h"
#include "support/run_process.h"

extern char** environ;

using ostrova::testing::Devnode;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody = 65534;

// Root starts the programs as nobody, where nobody can reach them (a build tree under a private home cannot).
bool start_as_nobody(const std::string& program) {
    if (geteuid() != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(1);
        _exit(access(program.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
const std::string alice_phrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about\n";

// A program started with core files allowed, in a directory of its own, as a user other than root.
class Crashable {
public:
    struct Options {
        std::vector<std::string> args;
        std::vector<std::string> extra_env;
        std::string input;
        std::optional<rlim_t> memlock;
    };

    explicit Crashable(Options options) : dir_(make_dir()) {
        std::vector<std::string> env;
        // A sanitizer build would catch the SIGSEGV itself and exit; the signal must end the program as it would.
        bool asan_options = false;
        for (char** e = environ; *e != nullptr; ++e) {
            env.emplace_back(*e);
            if (env.back().starts_with("ASAN_OPTIONS=")) {
                env.back() += ":handle_segv=0";
                asan_options = true;
            }
        }
        if (!asan_options) env.emplace_back("ASAN_OPTIONS=handle_segv=0");
        for (auto& e : options.extra_env) env.push_back(e);
        std::vector<char*> argv, envp;
        for (auto& a : options.args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string cwd = dir_.string();

        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
        rlimit core{};
        getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = core.rlim_max;  // as far as this machine lets anyone: unlimited here
        const bool as_nobody = start_as_nobody(options.args[0]);

        pid_ = fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls from here to execve.
            if (chdir(cwd.c_str()) != 0 || setrlimit(RLIMIT_CORE, &core) != 0) _exit(126);
            if (options.memlock) {
                const rlimit lock{*options.memlock, *options.memlock};
                if (setrlimit(RLIMIT_MEMLOCK, &lock) != 0) _exit(126);
            }
            if (as_nobody && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(126);
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            for (int fd : {in[0], in[1], out[0], out[1], null}) close(fd);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        out_ = out[0];
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (!options.input.empty()) (void)!write(in[1], options.input.data(), options.input.size());
        close(in[1]);
    }

    ~Crashable() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    Crashable(const Crashable&) = delete;
    Crashable& operator=(const Crashable&) = delete;

    pid_t pid() const { return pid_; }

    // The next line of standard output, or what there is of it when the time is up.
    std::string read_line(std::chrono::milliseconds timeout = 20s) {
        return ostrova::testing::read_line(out_, timeout);
    }

    // Whether the kernel treats the process as non-dumpable (see the top of the file); nullopt once it is gone.
    std::optional<bool> non_dumpable() const {
        struct stat proc {};
        if (stat(("/proc/" + std::to_string(pid_) + "/mem").c_str(), &proc) != 0) return std::nullopt;
        const uid_t runs_as = real_uid();
        if (runs_as == 0) return std::nullopt;  // root owns it either way: nothing to tell
        return proc.st_uid == 0;
    }

    // Waits up to `limit` for the flag (the program sets it as its first step, but the exec takes a moment).
    // Nullopt when it cannot be seen from outside: a program running as root (or one that never got going).
    std::optional<bool> becomes_non_dumpable(std::chrono::milliseconds limit = 10s) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::optional<bool> flag;
        while (std::chrono::steady_clock::now() < deadline) {
            flag = non_dumpable();
            if (flag == true) return flag;
            std::this_thread::sleep_for(10ms);
        }
        return flag;
    }

    long vm_locked_kib() const { return ostrova::testing::proc_status_number(std::to_string(pid_), "VmLck:"); }

    struct Crash {
        bool killed_by_segv = false;
        bool core_dumped = false;  // the wait status's core bit: a file or a pipe handler got one
        bool core_file = false;    // anything left in the working directory
    };
    Crash segv() {
        kill(pid_, SIGSEGV);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        Crash crash;
        crash.killed_by_segv = WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
        crash.core_dumped = WIFSIGNALED(status) && WCOREDUMP(status);
        crash.core_file = fs::directory_iterator(dir_) != fs::directory_iterator();
        return crash;
    }

private:
    static fs::path make_dir() {
        std::string templ = (fs::temp_directory_path() / "ostrova-core-test-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        // Writable for nobody too, so that a core would have somewhere to go.
        fs::permissions(templ, fs::perms::all);
        return templ;
    }

    uid_t real_uid() const {
        const long uid = ostrova::testing::proc_status_number(std::to_string(pid_), "Uid:");
        return uid < 0 ? 0 : static_cast<uid_t>(uid);
    }

    fs::path dir_;
    pid_t pid_ = 0;
    int out_ = -1;
};

std::string core_pattern() {
    std::ifstream in("/proc/sys/kernel/core_pattern");
    std::string pattern;
    std::getline(in, pattern);
    return pattern;
}

// The control: a dumpable program under the same conditions. It also checks the observation itself.
bool machine_writes_cores() {
    Crashable control({.args = {"/bin/sleep", "60"}, .extra_env = {}, .input = {}, .memlock = {}});
    std::this_thread::sleep_for(200ms);  // past its exec
    EXPECT_NE(control.non_dumpable(), true) << "a plain program must look dumpable, or the check says nothing";
    const auto crash = control.segv();
    const bool writes = crash.core_dumped || crash.core_file;
    std::cout << "core_pattern \"" << core_pattern() << "\": a dumpable process "
              << (writes ? "leaves a core" : "leaves no core here; the dumpable flag carries the check") << '\n';
    return writes;
}

// False where the flag cannot be seen: then only a core the machine would write can show a fault.
bool expect_non_dumpable(const Crashable& program) {
    const auto flag = program.becomes_non_dumpable();
    if (!flag) {
        std::cout << "runs as root, where the dumpable flag cannot be seen from outside; unit.secure_memory_test "
                     "checks it from inside\n";
        return false;
    }
    EXPECT_TRUE(*flag);
    return true;
}

// Neither the flag nor a core: a crash proves nothing, and the test says so rather than pass.
constexpr const char* nothing_checked = "this machine writes no core and hides the dumpable flag: nothing to check";

void expect_no_core(Crashable& program) {
    const auto crash = program.segv();
    EXPECT_TRUE(crash.killed_by_segv);
    EXPECT_FALSE(crash.core_dumped);
    EXPECT_FALSE(crash.core_file);
}

TEST(CoreDumps, CliMiningWithALoadedWalletLeavesNoCore) {
    const bool cores = machine_writes_cores();
    bool checked = cores;
    Devnode node({"--demo"});
    // With the system's locking limit, and with none at all: locking is refused then, and the wallet works as before.
    for (const std::optional<rlim_t> memlock : {std::optional<rlim_t>{}, std::optional<rlim_t>{0}}) {
        SCOPED_TRACE(memlock ? "RLIMIT_MEMLOCK 0" : "RLIMIT_MEMLOCK as set");
        Crashable cli({.args = {OSTROVA_CLI_PATH, "mine", "--node", node.url(), "--threads", "1"},
                       .extra_env = {},
                       .input = alice_phrase,
                       .memlock = memlock});
        // Printed once the wallet exists.
        EXPECT_TRUE(cli.read_line().starts_with("Mining for osvb3c368c78240a71c81fa8a2a107b903ad"));
        checked = expect_non_dumpable(cli) || checked;
        const long locked = cli.vm_locked_kib();
        std::cout << "ostrova-cli mine, " << (memlock ? "RLIMIT_MEMLOCK 0" : "RLIMIT_MEMLOCK as set") << ": VmLck "
                  << locked << " kB\n";
        if (memlock) {
            EXPECT_EQ(locked, 0);
        }
        expect_no_core(cli);
    }
    if (!checked) GTEST_SKIP() << nothing_checked;
}

#ifdef OSTROVA_WALLET_PATH
// The window before any wallet exists: the flag is the process's, set before the window opens. The window with a
// wallet loaded is crashed at the end of the screen reader check, the one test that drives it that far.
TEST(CoreDumps, WindowLeavesNoCore) {
    const bool cores = machine_writes_cores();
    Crashable wallet({.args = {OSTROVA_WALLET_PATH, "http://127.0.0.1:9"},
                      .extra_env = {"QT_QPA_PLATFORM=offscreen"},
                      .input = {},
                      .memlock = {}});
    const bool flag_seen = expect_non_dumpable(wallet);
    // Let it get as far as its window, with Qt and the graphics stack loaded.
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(fs::exists("/proc/" + std::to_string(wallet.pid()) + "/status")) << "the window ended early";
    expect_no_core(wallet);
    if (!cores && !flag_seen) GTEST_SKIP() << nothing_checked;
}
#endif

}  // namespace
