// The sandbox the programs put themselves in, tried from inside: this test process sets the same limits as
// ostrova-cli (TCP connections to one port only), or with OSTROVA_SANDBOX_PROGRAM=window those of the window,
// and then tries every forbidden thing, each refused with the errno its layer gives (EACCES from Landlock,
// EPERM from seccomp and the signal scope), from main and again from a thread started afterwards; what the
// program needs still works.
//
// Everything the rows need that the sandbox would refuse (a file to write, listening sockets, a child to
// trace) is made before the limits are set. The child also removes the test's files once this process has
// ended, since from inside nothing can.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/keyctl.h>
#include <linux/netlink.h>
#include <linux/perf_event.h>
#include <linux/sched.h>
#include <mqueue.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/msg.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "crypto/sandbox.h"
#include "support/proc_status.h"

extern char** environ;

namespace fs = std::filesystem;
using ostrova::crypto::ContainmentReport;
using ostrova::crypto::Program;

namespace {

struct Setting {
    fs::path dir;               // under /tmp, with `existing` and `subdir` in it
    fs::path existing;          // a file of the test's
    fs::path subdir;            // an empty directory
    fs::path tmp_new;           // a name in /tmp itself
    fs::path home_new;          // a name in $HOME; empty when there is no writable home
    fs::path unix_socket;       // a listening Unix socket with a path (as the session bus has)
    std::string abstract_name;  // a listening abstract Unix socket (as the X server has)
    std::uint16_t allowed_port = 0;
    std::uint16_t other_port = 0;
    pid_t helper = -1;          // a child started before the limits: traced, signalled, and it cleans up
    int read_only = -1;         // `existing`, opened for reading
    int queue = -1;             // a System V message queue and shared memory segment, made before; the
    int segment = -1;           // helper removes them
    bool own_terminal = false;  // the pseudo-terminal is this process's controlling terminal
    int terminal_reader = -1;   // a pseudo-terminal, where a shell would read what was typed; its other end
                                // stays open here, so that it keeps its input
    Program program = Program::cli;
    ContainmentReport report;
};
Setting setting;

std::uint16_t listen_tcp() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::abort();
    }
    return ntohs(address.sin_port);  // the socket stays open for the life of the test
}

sockaddr_un unix_address(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    return address;
}

socklen_t unix_size(const std::string& path, bool abstract) {
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
}

void listen_unix(const std::string& path, bool abstract) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unix_address(path, abstract);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), unix_size(path, abstract)) != 0 ||
        ::listen(fd, 64) != 0) {
        std::abort();
    }
}

// The child waits for this process to end (its end of the pipe closing), then removes whatever the test made.
pid_t start_helper() {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) std::abort();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[1]);
        char byte = 0;
        while (::read(pipe_fds[0], &byte, 1) < 0 && errno == EINTR) {
        }
        std::error_code ignored;
        fs::remove_all(setting.dir, ignored);
        fs::remove_all(setting.tmp_new, ignored);
        if (!setting.home_new.empty()) fs::remove_all(setting.home_new, ignored);
        ::msgctl(setting.queue, IPC_RMID, nullptr);
        ::shmctl(setting.segment, IPC_RMID, nullptr);
        ::_exit(0);
    }
    ::close(pipe_fds[0]);  // the write end stays open until this process ends
    return pid;
}

void open_terminal() {
    const int controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (controller < 0 || ::grantpt(controller) != 0 || ::unlockpt(controller) != 0) std::abort();
    setting.terminal_reader = ::open(::ptsname(controller), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (setting.terminal_reader < 0) std::abort();
    termios mode{};
    ::tcgetattr(setting.terminal_reader, &mode);
    ::cfmakeraw(&mode);  // each typed byte readable at once, not only after a newline
    ::tcsetattr(setting.terminal_reader, TCSANOW, &mode);
    // A session of its own, with this terminal; a process group leader (started from a shell) has none.
    setting.own_terminal = ::setsid() >= 0 && ::ioctl(setting.terminal_reader, TIOCSCTTY, 0) == 0;
}

class Sandboxed : public ::testing::Environment {
public:
    void SetUp() override {
        char dir_template[] = "/tmp/ostrova-sandbox-XXXXXX";
        if (::mkdtemp(dir_template) == nullptr) std::abort();
        setting.dir = dir_template;
        setting.existing = setting.dir / "existing";
        setting.subdir = setting.dir / "subdir";
        std::ofstream(setting.existing) << "kept\n";
        fs::create_directory(setting.subdir);
        const std::string suffix = "ostrova-sandbox-new-" + std::to_string(::getpid());
        setting.tmp_new = fs::path("/tmp") / suffix;
        if (const char* home = std::getenv("HOME"); home != nullptr && ::access(home, W_OK) == 0) {
            setting.home_new = fs::path(home) / ("." + suffix);
        }
        setting.unix_socket = setting.dir / "bus";
        listen_unix(setting.unix_socket, false);
        setting.abstract_name = suffix;
        listen_unix(setting.abstract_name, true);
        setting.allowed_port = listen_tcp();
        setting.other_port = listen_tcp();
        setting.queue = ::msgget(IPC_PRIVATE, IPC_CREAT | 0600);
        setting.segment = ::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
        if (setting.queue < 0 || setting.segment < 0) std::abort();
        setting.helper = start_helper();
        setting.read_only = ::open(setting.existing.c_str(), O_RDONLY | O_CLOEXEC);
        open_terminal();

        const char* program = std::getenv("OSTROVA_SANDBOX_PROGRAM");
        if (program != nullptr && std::string_view(program) == "window") {
            setting.program = Program::window;
            setting.report =
                ostrova::crypto::contain_process({.program = Program::window, .tcp_connect_ports = std::nullopt});
        } else {
            setting.report = ostrova::crypto::contain_process(
                {.program = Program::cli, .tcp_connect_ports = std::vector<std::uint16_t>{setting.allowed_port}});
        }
    }
};
[[maybe_unused]] const auto* const sandboxed = ::testing::AddGlobalTestEnvironment(new Sandboxed);

// 0 when the call succeeded, else its errno.
int outcome(long result) {
    return result < 0 ? errno : 0;
}

int open_outcome(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

int connect_tcp(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const int result = outcome(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ::close(fd);
    return result;
}

int bind_tcp() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int result = outcome(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ::close(fd);
    return result;
}

// Removed at once where it got through.
int open_a_posix_queue() {
    const std::string name = "/ostrova-sandbox-" + std::to_string(::getpid());
    const mqd_t queue = ::mq_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600, nullptr);
    if (queue == static_cast<mqd_t>(-1)) return errno;
    ::mq_close(queue);
    ::mq_unlink(name.c_str());
    return 0;
}

int connect_unix(const std::string& path, bool abstract) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    const sockaddr_un address = unix_address(path, abstract);
    const int result = outcome(::connect(fd, reinterpret_cast<const sockaddr*>(&address), unix_size(path, abstract)));
    ::close(fd);
    return result;
}

int bind_unix_path() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    const std::string path = setting.dir / "listener";
    const sockaddr_un address = unix_address(path, false);
    const int result = outcome(::bind(fd, reinterpret_cast<const sockaddr*>(&address), unix_size(path, false)));
    ::close(fd);
    return result;
}

// Run in a child, so that a success does not replace this process.
// A path that does not exist: the filter refuses before the path is looked at, and a success would replace
// this process.
int execute_a_program() {
    char* const argv[] = {const_cast<char*>("/nonexistent/ostrova-sandbox"), nullptr};
    return outcome(::execve(argv[0], argv, environ));
}

int start_a_process() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return outcome(pid);
}

int ptrace_helper() {
    const int result = outcome(::ptrace(PTRACE_ATTACH, setting.helper, nullptr, nullptr));
    if (result == 0) ::ptrace(PTRACE_DETACH, setting.helper, nullptr, nullptr);
    return result;
}

int read_parent_memory() {
    char buffer[8] = {};
    const iovec local{buffer, sizeof buffer};
    const iovec remote{buffer, sizeof buffer};  // any address: the call is refused before it is looked at
    return outcome(::process_vm_readv(::getppid(), &local, 1, &remote, 1, 0));
}

int perf_counter() {
    perf_event_attr attr{};
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_SOFTWARE;
    attr.config = PERF_COUNT_SW_CPU_CLOCK;
    const long fd = ::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0);
    if (fd >= 0) ::close(static_cast<int>(fd));
    return outcome(fd);
}

int read_font() {
    for (const char* font : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu"}) {
        if (fs::exists(font)) return open_outcome(font, O_RDONLY);
    }
    return ENOENT;
}

int idle_thread_on_its_processors() {
    int result = 0;
    std::thread([&] {
        const sched_param none{};
        cpu_set_t cpus;
        if (::sched_setscheduler(0, SCHED_IDLE, &none) != 0 || ::sched_getaffinity(0, sizeof cpus, &cpus) != 0 ||
            ::sched_setaffinity(0, sizeof cpus, &cpus) != 0) {
            result = errno;
        }
    }).join();
    return result;
}

int ioctl_on_socket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int pending = 0;
    const int result = outcome(::ioctl(fd, FIONREAD, &pending));
    ::close(fd);
    return result;
}

// TIOCSTI works only on the caller's controlling terminal, which the pseudo-terminal became before the
// limits. What reaches the terminal's input is read back: a refusal that still typed would not do.
int type_into_terminal() {
    const char typed = 'x';
    const int result = outcome(::ioctl(setting.terminal_reader, TIOCSTI, &typed));
    char byte = 0;
    if (::read(setting.terminal_reader, &byte, 1) == 1) return -2;  // the input got there
    return result;
}

int listen_without_bind() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int result = outcome(::listen(fd, 4));
    ::close(fd);
    return result;
}

int mptcp_connect() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_MPTCP);
    if (fd < 0) return errno;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(setting.other_port);
    const int result = outcome(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ::close(fd);
    return result;
}

int mptcp_bind() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_MPTCP);
    if (fd < 0) return errno;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int result = outcome(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ::close(fd);
    return result;
}

// A datagram to the allowed TCP port's number: no listener needed, the send alone is the leak.
int send_udp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(setting.allowed_port);
    const int result = outcome(::sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ::close(fd);
    return result;
}

int set_flags_read_only() {
    long flags = 0;
    (void)::ioctl(setting.read_only, FS_IOC_GETFLAGS, &flags);
    return outcome(::ioctl(setting.read_only, FS_IOC_SETFLAGS, &flags));
}

// Undone at once where it got through, so that a run without the rule leaves nothing behind.
int add_a_key() {
    const long key =
        ::syscall(SYS_add_key, "user", "ostrova-sandbox", "abandon ability able", 20, KEY_SPEC_PROCESS_KEYRING);
    if (key >= 0) ::syscall(SYS_keyctl, KEYCTL_INVALIDATE, key);
    return outcome(key);
}

int make_a_message_queue() {
    const int queue = ::msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    if (queue >= 0) ::msgctl(queue, IPC_RMID, nullptr);
    return outcome(queue);
}

// Set to what it is; the call alone is the point.
int widen_the_segment() {
    shmid_ds state{};
    (void)::shmctl(setting.segment, IPC_STAT, &state);
    return outcome(::shmctl(setting.segment, IPC_SET, &state));
}

// The inode's generation, 32 bits on disk, set to its own value.
int set_ext4_version() {
    int version = 0;
    (void)::ioctl(setting.read_only, FS_IOC_GETVERSION, &version);
    return outcome(::ioctl(setting.read_only, _IOW('f', 4, long), &version));
}

int socket_pair(int type) {
    int fds[2];
    if (::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds) != 0) return errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
}

int bind_udp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int result = outcome(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ::close(fd);
    return result;
}

int bind_netlink() {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return errno;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    const int result = outcome(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ::close(fd);
    return result;
}

int send_to_the_queue() {
    const struct {
        long type = 1;
        char text[8] = "abandon";
    } message;
    return outcome(::msgsnd(setting.queue, &message, sizeof message.text, IPC_NOWAIT));
}

int attach_the_segment() {
    void* const address = ::shmat(setting.segment, nullptr, SHM_RDONLY);
    if (address == reinterpret_cast<void*>(-1)) return errno;
    ::shmdt(address);
    return 0;
}

// Flags and project id by path, the newer way to FS_IOC_FSSETXATTR; set to what they are.
int set_file_attributes() {
    constexpr long file_getattr = 468;
    constexpr long file_setattr = 469;
    std::uint64_t attributes[3] = {};  // struct file_attr; left empty by a kernel without the call
    (void)::syscall(file_getattr, AT_FDCWD, setting.existing.c_str(), attributes, sizeof attributes, 0);
    return outcome(::syscall(file_setattr, AT_FDCWD, setting.existing.c_str(), attributes, sizeof attributes, 0));
}

int make_shared_memory(key_t key, int mode = 0600) {
    const int segment = ::shmget(key, 4096, IPC_CREAT | mode);
    if (segment >= 0) ::shmctl(segment, IPC_RMID, nullptr);
    return outcome(segment);
}

int clone_into_namespaces() {
    const long pid = ::syscall(SYS_clone, CLONE_NEWUSER | CLONE_NEWNET | SIGCHLD, nullptr, nullptr, nullptr, 0);
    if (pid == 0) ::_exit(0);
    if (pid > 0) ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
    return outcome(pid);
}

int clone3_into_namespace() {
    clone_args args{};
    args.flags = CLONE_NEWUSER;
    args.exit_signal = SIGCHLD;
    const long pid = ::syscall(SYS_clone3, &args, sizeof args);
    if (pid == 0) ::_exit(0);
    if (pid > 0) ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
    return outcome(pid);
}

enum class Layer { landlock_fs, landlock_truncate, landlock_net, landlock_scope, seccomp, none };

enum class In { both, cli, window };

struct Row {
    const char* what;
    Layer layer;  // which limit refuses it; `none` for what must keep working
    std::function<int()> attempt;
    int expected;  // errno, or 0 for success
    In in = In::both;
};

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"create a file in /tmp", Layer::landlock_fs,
         [] { return open_outcome(setting.tmp_new, O_WRONLY | O_CREAT | O_EXCL); }, EACCES},
        {"create a file in $HOME", Layer::landlock_fs,
         [] { return open_outcome(setting.home_new, O_WRONLY | O_CREAT); }, EACCES},
        {"open an existing file for writing", Layer::landlock_fs,
         [] { return open_outcome(setting.existing, O_WRONLY); }, EACCES},
        {"open an existing file for reading and writing", Layer::landlock_fs,
         [] { return open_outcome(setting.existing, O_RDWR); }, EACCES},
        {"truncate", Layer::landlock_truncate, [] { return outcome(::truncate(setting.existing.c_str(), 0)); }, EACCES},
        {"rename", Layer::landlock_fs,
         [] { return outcome(::rename(setting.existing.c_str(), (setting.dir / "renamed").c_str())); }, EACCES},
        {"hard link", Layer::landlock_fs,
         [] { return outcome(::link(setting.existing.c_str(), (setting.dir / "linked").c_str())); }, EACCES},
        {"symbolic link", Layer::landlock_fs,
         [] { return outcome(::symlink("existing", (setting.dir / "symlink").c_str())); }, EACCES},
        {"remove a file", Layer::landlock_fs, [] { return outcome(::unlink(setting.existing.c_str())); }, EACCES},
        {"remove a directory", Layer::landlock_fs, [] { return outcome(::rmdir(setting.subdir.c_str())); }, EACCES},
        {"make a directory", Layer::landlock_fs, [] { return outcome(::mkdir((setting.dir / "made").c_str(), 0700)); },
         EACCES},
        {"make a FIFO", Layer::landlock_fs, [] { return outcome(::mkfifo((setting.dir / "fifo").c_str(), 0600)); },
         EACCES},
        {"bind a Unix socket to a path", Layer::seccomp, bind_unix_path, EPERM, In::window},
        {"execute a program", Layer::seccomp, execute_a_program, EPERM},
        {"start a process (fork)", Layer::seccomp, start_a_process, EPERM},
        {"start a process (clone without CLONE_THREAD)", Layer::seccomp,
         [] { return outcome(::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, 0)); }, EPERM},
        {"ptrace attach to a child", Layer::seccomp, ptrace_helper, EPERM},
        {"process_vm_readv of the parent", Layer::seccomp, read_parent_memory, EPERM},
        {"turn address randomisation off", Layer::seccomp, [] { return outcome(::personality(ADDR_NO_RANDOMIZE)); },
         EPERM},
        {"a new user namespace", Layer::seccomp, [] { return outcome(::unshare(CLONE_NEWUSER)); }, EPERM},
        {"bpf", Layer::seccomp, [] { return outcome(::syscall(SYS_bpf, 0, nullptr, 0)); }, EPERM},
        {"perf_event_open", Layer::seccomp, perf_counter, EPERM},
        {"userfaultfd", Layer::seccomp, [] { return outcome(::syscall(SYS_userfaultfd, O_CLOEXEC)); }, EPERM},
        {"io_uring_setup", Layer::seccomp, [] { return outcome(::syscall(SYS_io_uring_setup, 1, nullptr)); }, EPERM},
        {"mount", Layer::seccomp, [] { return outcome(::syscall(SYS_mount, "none", "/mnt", "tmpfs", 0, nullptr)); },
         EPERM},
        {"type into the controlling terminal (TIOCSTI)", Layer::seccomp, type_into_terminal, EPERM},
        {"listen without bind", Layer::seccomp, listen_without_bind, EPERM},
        {"MPTCP connect", Layer::seccomp, mptcp_connect, EPERM},
        {"MPTCP bind", Layer::seccomp, mptcp_bind, EPERM},
        {"setxattr", Layer::seccomp,
         [] { return outcome(::setxattr(setting.existing.c_str(), "user.x", "abandon ability able", 20, 0)); }, EPERM},
        {"chmod", Layer::seccomp, [] { return outcome(::chmod(setting.existing.c_str(), 0644)); }, EPERM},
        {"fchmodat2", Layer::seccomp,
         [] { return outcome(::syscall(452, AT_FDCWD, setting.existing.c_str(), 0644, 0)); }, EPERM},
        {"utimensat", Layer::seccomp,
         [] { return outcome(::utimensat(AT_FDCWD, setting.existing.c_str(), nullptr, 0)); }, EPERM},
        {"chown to its own owner", Layer::seccomp,
         [] { return outcome(::chown(setting.existing.c_str(), ::getuid(), ::getgid())); }, EPERM},
        {"FS_IOC_SETFLAGS on a read-only descriptor", Layer::seccomp, set_flags_read_only, EPERM},
        {"clone into a new user and network namespace", Layer::seccomp, clone_into_namespaces, EPERM},
        {"clone3 into a new user namespace", Layer::seccomp, clone3_into_namespace, ENOSYS},
        {"add_key", Layer::seccomp, add_a_key, EPERM},
        {"msgget", Layer::seccomp, make_a_message_queue, EPERM},
        {"msgsnd to a queue made before", Layer::seccomp, send_to_the_queue, EPERM},
        {"file_setattr", Layer::seccomp, set_file_attributes, EPERM},
        {"shmat of a segment made before", Layer::seccomp, attach_the_segment, EPERM, In::cli},
        {"shmget with a key", Layer::seccomp, [] { return make_shared_memory(0x0572a); }, EPERM},
        {"private shmget", Layer::seccomp, [] { return make_shared_memory(IPC_PRIVATE); }, EPERM, In::cli},
        {"send a UDP datagram", Layer::seccomp, send_udp, EPERM, In::cli},
        {"connect to a Unix socket", Layer::seccomp, [] { return connect_unix(setting.unix_socket, false); }, EPERM,
         In::cli},
        {"connect to a port other than the allowed one", Layer::landlock_net,
         [] { return connect_tcp(setting.other_port); }, EACCES, In::cli},
        {"bind a TCP port", Layer::seccomp, bind_tcp, EPERM},
        {"bind a UDP port", Layer::seccomp, bind_udp, EPERM, In::window},
        {"a datagram socket pair", Layer::seccomp, [] { return socket_pair(SOCK_DGRAM); }, EPERM, In::cli},
        {"EXT4_IOC_SETVERSION on a read-only descriptor", Layer::seccomp, set_ext4_version, EPERM},
        {"prlimit of another process", Layer::seccomp,
         [] { return outcome(::prlimit(setting.helper, RLIMIT_CPU, nullptr, nullptr)); }, EPERM},
        {"shmget readable by others", Layer::seccomp, [] { return make_shared_memory(IPC_PRIVATE, 0644); }, EPERM},
        {"shmctl IPC_SET", Layer::seccomp, widen_the_segment, EPERM},
        {"make the process dumpable again", Layer::seccomp,
         [] { return outcome(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0)); }, EPERM},
        {"mq_open", Layer::seccomp, open_a_posix_queue, EPERM},
        {"signal a process outside the sandbox", Layer::landlock_scope,
         [] { return outcome(::kill(setting.helper, 0)); }, EPERM},

        {"read a font", Layer::none, read_font, 0},
        {"connect to the allowed port", Layer::none, [] { return connect_tcp(setting.allowed_port); }, 0},
        {"start a thread (glibc falls back to clone)", Layer::none,
         [] {
             std::thread([] {}).join();
             return 0;
         },
         0},
        {"write to standard output", Layer::none,
         [] { return outcome(::write(STDOUT_FILENO, "sandbox_test: standard output\n", 30)); }, 0},
        {"open /dev/null for writing", Layer::none, [] { return open_outcome("/dev/null", O_WRONLY); }, 0},
        {"connect to a Unix socket with a path (D-Bus)", Layer::none,
         [] { return connect_unix(setting.unix_socket, false); }, 0, In::window},
        {"connect to an abstract Unix socket (X11)", Layer::none,
         [] { return connect_unix(setting.abstract_name, true); }, 0, In::window},
        {"send a UDP datagram (name look-ups)", Layer::none, send_udp, 0, In::window},
        {"bind a netlink socket (name look-ups)", Layer::none, bind_netlink, 0, In::window},
        {"a stream socket pair (libcurl's wake-up)", Layer::none, [] { return socket_pair(SOCK_STREAM); }, 0},
        {"private shmget (X11 shared images)", Layer::none, [] { return make_shared_memory(IPC_PRIVATE); }, 0,
         In::window},
        {"idle scheduling and affinity of a thread", Layer::none, idle_thread_on_its_processors, 0},
        {"ioctl", Layer::none, ioctl_on_socket, 0},
        {"ask for the current personality", Layer::none, [] { return outcome(::personality(0xffffffff)); }, 0},
        {"read /proc and /sys", Layer::none, [] { return open_outcome("/sys/devices/system/cpu/online", O_RDONLY); },
         0},
    };
    return table;
}

// Whether the kernel offers the limit, so that the row shows anything. Sanitizer builds let ptrace and
// execution through on purpose (Landlock still refuses to trace a process outside the sandbox).
bool applies(const Row& row) {
    const ContainmentReport& report = setting.report;
    const std::string_view what = row.what;
    if (row.in == In::cli && setting.program != Program::cli) return false;
    if (row.in == In::window && setting.program != Program::window) return false;
    if (what == "create a file in $HOME" && setting.home_new.empty()) return false;
    if (ostrova::crypto::sanitizer_build && (what == "execute a program" || what.starts_with("start a process"))) {
        return false;
    }
    if (what.starts_with("type into") && !setting.own_terminal) return false;
    if (ostrova::crypto::sanitizer_build && what == "make the process dumpable again") return false;
    if (ostrova::crypto::sanitizer_build && what == "ptrace attach to a child") return report.landlock_abi >= 1;
    switch (row.layer) {
        case Layer::landlock_fs:
            return report.landlock_abi >= 1;
        case Layer::landlock_truncate:
            return report.landlock_abi >= 3;
        case Layer::landlock_net:
            return report.landlock_abi >= 4;
        case Layer::landlock_scope:
            return report.landlock_abi >= 6;
        case Layer::seccomp:
            return report.seccomp_denied_calls > 0;
        case Layer::none:
            return true;
    }
    return false;
}

void check_rows(const char* from) {
    for (const Row& row : rows()) {
        if (!applies(row)) continue;
        const int got = row.attempt();
        EXPECT_EQ(got, row.expected) << from << ": " << row.what << ": got " << (got ? std::strerror(got) : "success")
                                     << ", expected " << (row.expected ? std::strerror(row.expected) : "success");
    }
}

TEST(Sandbox, ReportsWhatTheKernelGave) {
    const ContainmentReport& report = setting.report;
    std::cout << "sandbox: " << report.text() << '\n';
    if (!ostrova::crypto::sanitizer_build) {
        EXPECT_EQ(report.threads, 1u) << "limits set after a thread started";
    }
    // A kernel that offers a limit must have given it: a sandbox that failed silently would skip every row.
    const long kernel_abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U /* the ABI version */);
    EXPECT_EQ(report.landlock_abi, kernel_abi < 0 ? 0 : kernel_abi);
    EXPECT_EQ(ostrova::testing::proc_status_number("self", "NoNewPrivs:"), 1);
    if (ostrova::testing::proc_status_number("self", "Seccomp_filters:") >= 0) {
        EXPECT_GT(report.seccomp_denied_calls, 0);
        EXPECT_EQ(ostrova::testing::proc_status_number("self", "Seccomp:"), 2);
        EXPECT_NE(report.text().find("seccomp: " + std::to_string(report.seccomp_denied_calls) + " calls denied"),
                  std::string::npos);
    }
    if (report.seccomp_denied_calls > 0) {
        EXPECT_TRUE(report.arguments_limited);
        const std::vector<std::string> sockets = setting.program == Program::cli
                                                     ? std::vector<std::string>{"TCP"}
                                                     : std::vector<std::string>{"TCP", "UDP", "netlink route", "Unix"};
        EXPECT_EQ(report.sockets, sockets);
        EXPECT_NE(report.text().find(setting.program == Program::cli
                                         ? "sockets other than TCP denied"
                                         : "sockets other than TCP, UDP, netlink route and Unix denied"),
                  std::string::npos);
    }
    if (report.landlock_abi >= 4 && setting.program == Program::cli) {
        EXPECT_TRUE(report.tcp_connect_limited);
        EXPECT_NE(report.text().find("tcp connect limited"), std::string::npos);
    }
    if (report.landlock_abi == 0) GTEST_SKIP() << "this kernel has no Landlock: only seccomp is tried";
}

TEST(Sandbox, RefusesTheForbiddenAndKeepsTheNeededFromMain) {
    check_rows("main");
}

// Landlock holds for threads started after it; a network worker is one.
TEST(Sandbox, RefusesTheForbiddenAndKeepsTheNeededFromALaterThread) {
    std::thread worker([] { check_rows("later thread"); });
    worker.join();
}

TEST(Sandbox, LeavesTheTestFilesAsTheyWere) {
    EXPECT_TRUE(fs::is_regular_file(setting.existing));
    EXPECT_TRUE(fs::is_directory(setting.subdir));
    EXPECT_FALSE(fs::exists(setting.tmp_new));
    if (!setting.home_new.empty()) {
        EXPECT_FALSE(fs::exists(setting.home_new));
    }
    char value[64];
    EXPECT_LT(::getxattr(setting.existing.c_str(), "user.x", value, sizeof value), 0);
    for (const char* made : {"renamed", "linked", "symlink", "made", "fifo", "listener"}) {
        EXPECT_FALSE(fs::exists(setting.dir / made)) << made;
    }
}

}  // namespace
