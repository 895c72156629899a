#include "crypto/sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/fs.h>
#include <linux/fscrypt.h>
#include <linux/fsverity.h>
#include <linux/landlock.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ostrova::crypto {
namespace {

// The system headers we build with may predate the kernel we run on; these values are the kernel's ABI and
// never change.
constexpr std::uint64_t fs_execute = 1ULL << 0;
constexpr std::uint64_t fs_write_file = 1ULL << 1;
constexpr std::uint64_t fs_remove_dir = 1ULL << 4;
constexpr std::uint64_t fs_remove_file = 1ULL << 5;
constexpr std::uint64_t fs_make_char = 1ULL << 6;
constexpr std::uint64_t fs_make_dir = 1ULL << 7;
constexpr std::uint64_t fs_make_reg = 1ULL << 8;
constexpr std::uint64_t fs_make_sock = 1ULL << 9;
constexpr std::uint64_t fs_make_fifo = 1ULL << 10;
constexpr std::uint64_t fs_make_block = 1ULL << 11;
constexpr std::uint64_t fs_make_sym = 1ULL << 12;
constexpr std::uint64_t fs_refer = 1ULL << 13;        // ABI 2
constexpr std::uint64_t fs_truncate = 1ULL << 14;     // ABI 3
constexpr std::uint64_t net_bind_tcp = 1ULL << 0;     // ABI 4
constexpr std::uint64_t net_connect_tcp = 1ULL << 1;  // ABI 4
constexpr std::uint64_t scope_signal = 1ULL << 1;     // ABI 6
constexpr int rule_path_beneath = 1;
constexpr int rule_net_port = 2;

struct RulesetAttr {
    std::uint64_t handled_access_fs;
    std::uint64_t handled_access_net;
    std::uint64_t scoped;
};
struct __attribute__((packed)) PathBeneathAttr {
    std::uint64_t allowed_access;
    std::int32_t parent_fd;
};
struct NetPortAttr {
    std::uint64_t allowed_access;
    std::uint64_t port;
};

// Reading files and directories, ioctl on devices and connecting to Unix sockets (X11, D-Bus, the
// accessibility bus) stay as they are: only what no part of the wallet does is handled. Abstract Unix
// sockets are not scoped, since the X server is reached through one.
constexpr std::uint64_t denied_fs_abi1 = fs_execute | fs_write_file | fs_remove_dir | fs_remove_file | fs_make_char |
                                         fs_make_dir | fs_make_reg | fs_make_sock | fs_make_fifo | fs_make_block |
                                         fs_make_sym;

// The only files the programs open for writing, each found by tracing the window and the CLI.
struct Writable {
    const char* path;
    bool beneath;  // a directory whose files are all writable
    const char* reason;
};
constexpr std::array writable = {
    Writable{"/dev/null", false, "libraries open it to throw output away"},
    Writable{"/dev/dri", true, "the GL driver opens its render and card nodes read-write"},
    Writable{"/dev/tty", false, "a prompt on the controlling terminal (echo off while a phrase is typed)"},
};
// Device files directly in /dev that start with this are opened read-write by the NVIDIA GL driver.
constexpr std::string_view nvidia_device_prefix = "nvidia";

// The programs that share this table: a call denied to one of them only names it.
enum Programs : unsigned { in_window = 1, in_cli = 2, every = in_window | in_cli };

// Calls the wallet never makes after start-up and an attacker wants. Each fails with EPERM, or with `error`
// where a library falls back on that answer alone; `number` names a call newer than the libseccomp we build
// with (its x86-64 number).
struct Denied {
    const char* name;
    const char* reason;
    Programs programs = every;
    int error = EPERM;
    int number = -1;
};
constexpr std::array denied_calls = {
    Denied{"ptrace", "reading and writing another process's memory and registers"},
    Denied{"process_vm_readv", "reading another process's memory without stopping it"},
    Denied{"process_vm_writev", "writing another process's memory without stopping it"},
    Denied{"pidfd_getfd", "taking an open file out of another process"},
    Denied{"execve", "running a program: nothing does after start-up"},
    Denied{"execveat", "running a program from an open file"},
    Denied{"bpf", "loading programs into the kernel"},
    Denied{"perf_event_open", "timing other code through performance counters; a large kernel surface"},
    Denied{"userfaultfd", "pausing the kernel mid-copy, the usual lever of kernel exploits"},
    Denied{"io_uring_setup", "a second path for system calls that seccomp cannot look into"},
    Denied{"io_uring_enter", "the same"},
    Denied{"io_uring_register", "the same"},
    Denied{"kexec_load", "starting another kernel"},
    Denied{"kexec_file_load", "starting another kernel"},
    Denied{"init_module", "loading kernel code"},
    Denied{"finit_module", "loading kernel code from a file"},
    Denied{"delete_module", "removing kernel code"},
    Denied{"mount", "changing what the file system shows"},
    Denied{"umount2", "the same"},
    Denied{"move_mount", "the same"},
    Denied{"open_tree", "the same"},
    Denied{"fsopen", "the same"},
    Denied{"fsmount", "the same"},
    Denied{"fsconfig", "the same"},
    Denied{"fspick", "the same"},
    Denied{"mount_setattr", "the same"},
    Denied{"open_tree_attr", "the same", every, EPERM, 467},
    Denied{"pivot_root", "the same"},
    Denied{"chroot", "the same"},
    Denied{"fork", "a process that outlives the program (it could take the terminal back and read what is typed)"},
    Denied{"vfork", "the same; nothing could run in it anyway"},
    Denied{"unshare", "new namespaces: user namespaces open kernel code meant for root to anyone"},
    Denied{"setns", "entering another process's namespaces"},
    Denied{"clone3", "flags out of a filter's sight; glibc then starts its threads with clone", every, ENOSYS},
    Denied{"open_by_handle_at", "opening files by handle, around every path check"},
    Denied{"iopl", "direct hardware port access"},
    Denied{"ioperm", "direct hardware port access"},
    Denied{"modify_ldt", "x86 segment tables, a favourite of kernel exploits"},
    Denied{"swapon", "the machine's swap, where secrets could be read back"},
    Denied{"swapoff", "the same"},
    Denied{"acct", "writing process accounting to a file"},
    Denied{"reboot", "the machine's own state"},
    Denied{"listen", "a port or socket others connect to: both programs are only clients"},
    Denied{"bind", "an address others reach it at; the window's name look-ups bind a netlink socket", in_cli},
    Denied{"chmod", "file metadata is written to disk too, and outlives the process"},
    Denied{"fchmod", "the same"},
    Denied{"fchmodat", "the same"},
    Denied{"fchmodat2", "the same", every, EPERM, 452},
    Denied{"chown", "the same"},
    Denied{"fchown", "the same"},
    Denied{"lchown", "the same"},
    Denied{"fchownat", "the same"},
    Denied{"utime", "the same"},
    Denied{"utimes", "the same"},
    Denied{"futimesat", "the same"},
    Denied{"utimensat", "the same"},
    Denied{"setxattr", "the same: extended attributes hold any bytes"},
    Denied{"lsetxattr", "the same"},
    Denied{"fsetxattr", "the same"},
    Denied{"setxattrat", "the same", every, EPERM, 463},
    Denied{"removexattr", "the same"},
    Denied{"lremovexattr", "the same"},
    Denied{"fremovexattr", "the same"},
    Denied{"removexattrat", "the same", every, EPERM, 466},
    Denied{"file_setattr", "the same: file flags and project by path", every, EPERM, 469},
    Denied{"add_key", "the kernel's key rings keep data after the process has ended"},
    Denied{"request_key", "the same"},
    Denied{"keyctl", "the same"},
    Denied{"msgget", "System V message queues keep data after the process has ended"},
    Denied{"msgsnd", "the same, into a queue made before"},
    Denied{"msgrcv", "another program's messages"},
    Denied{"msgctl", "the same"},
    Denied{"semget", "System V semaphores, the same"},
    Denied{"semop", "the same"},
    Denied{"semtimedop", "the same"},
    Denied{"semctl", "the same"},
    Denied{"mq_open", "POSIX message queues, the same"},
    Denied{"shmget", "System V shared memory, the same; the window's is narrowed below", in_cli},
    Denied{"shmat", "another program's shared memory (X11 clients' images); the window attaches its own", in_cli},
    Denied{"shmctl", "the same", in_cli},
    Denied{"shmdt", "the same", in_cli},
};

// Calls denied only with some arguments: the request of an ioctl (its low 32 bits, all the kernel reads),
// the flags of clone. Each fails with EPERM.
struct Narrowed {
    const char* name;
    scmp_arg_cmp argument;
    const char* reason;
    Programs programs = every;
};
constexpr std::uint64_t low_32_bits = 0xffffffffU;
constexpr std::uint64_t ext4_set_version = _IOW('f', 4, long);
constexpr std::uint64_t ipc_command = 0xff;  // without IPC_64, which only picks the layout
constexpr std::array narrowed_calls = {
    Narrowed{"ioctl", {1, SCMP_CMP_MASKED_EQ, low_32_bits, TIOCSTI}, "typing into the terminal, which its shell runs"},
    Narrowed{"ioctl", {1, SCMP_CMP_MASKED_EQ, low_32_bits, TIOCLINUX}, "the same on a Linux console"},
    Narrowed{"ioctl", {1, SCMP_CMP_MASKED_EQ, low_32_bits, FS_IOC_SETFLAGS}, "file flags, written to disk"},
    Narrowed{"ioctl", {1, SCMP_CMP_MASKED_EQ, low_32_bits, FS_IOC32_SETFLAGS}, "the same"},
    Narrowed{"ioctl", {1, SCMP_CMP_MASKED_EQ, low_32_bits, FS_IOC_FSSETXATTR}, "the same"},
    Narrowed{"ioctl", {1, SCMP_CMP_MASKED_EQ, low_32_bits, FS_IOC_SETVERSION}, "the same"},
    Narrowed{"ioctl", {1, SCMP_CMP_MASKED_EQ, low_32_bits, ext4_set_version}, "the same, ext4's own number"},
    Narrowed{"ioctl", {1, SCMP_CMP_MASKED_EQ, low_32_bits, FS_IOC_ENABLE_VERITY}, "the same: a salt and a signature"},
    Narrowed{"ioctl", {1, SCMP_CMP_MASKED_EQ, low_32_bits, BTRFS_IOC_SUBVOL_SETFLAGS}, "the same"},
    Narrowed{"ioctl", {1, SCMP_CMP_MASKED_EQ, low_32_bits, FS_IOC_SET_ENCRYPTION_POLICY}, "the same"},
    Narrowed{"ioctl", {1, SCMP_CMP_MASKED_EQ, low_32_bits, FS_IOC_ADD_ENCRYPTION_KEY}, "a key the kernel keeps"},
    Narrowed{"clone", {0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0}, "a process, not a thread: what fork is denied for"},
    Narrowed{"clone", {0, SCMP_CMP_MASKED_EQ, CLONE_NEWUSER, CLONE_NEWUSER}, "what unshare is denied for"},
    Narrowed{"clone", {0, SCMP_CMP_MASKED_EQ, CLONE_NEWNET, CLONE_NEWNET}, "the same"},
    Narrowed{"clone", {0, SCMP_CMP_MASKED_EQ, CLONE_NEWNS, CLONE_NEWNS}, "the same"},
    Narrowed{"clone", {0, SCMP_CMP_MASKED_EQ, CLONE_NEWPID, CLONE_NEWPID}, "the same"},
    Narrowed{"clone", {0, SCMP_CMP_MASKED_EQ, CLONE_NEWIPC, CLONE_NEWIPC}, "the same"},
    Narrowed{"clone", {0, SCMP_CMP_MASKED_EQ, CLONE_NEWUTS, CLONE_NEWUTS}, "the same"},
    Narrowed{"clone", {0, SCMP_CMP_MASKED_EQ, CLONE_NEWCGROUP, CLONE_NEWCGROUP}, "the same"},
    Narrowed{"prctl", {0, SCMP_CMP_MASKED_EQ, low_32_bits, PR_SET_DUMPABLE}, "letting cores and tracers back in"},
    Narrowed{"shmget", {0, SCMP_CMP_NE, IPC_PRIVATE, 0}, "found by its key; X11's images use private ones", in_window},
    Narrowed{"shmget", {2, SCMP_CMP_MASKED_EQ, 0001, 0001}, "readable or writable by others", in_window},
    Narrowed{"shmget", {2, SCMP_CMP_MASKED_EQ, 0002, 0002}, "the same", in_window},
    Narrowed{"shmget", {2, SCMP_CMP_MASKED_EQ, 0004, 0004}, "the same", in_window},
    Narrowed{"shmget", {2, SCMP_CMP_MASKED_EQ, 0010, 0010}, "the same", in_window},
    Narrowed{"shmget", {2, SCMP_CMP_MASKED_EQ, 0020, 0020}, "the same", in_window},
    Narrowed{"shmget", {2, SCMP_CMP_MASKED_EQ, 0040, 0040}, "the same", in_window},
    Narrowed{"shmctl", {1, SCMP_CMP_MASKED_EQ, ipc_command, IPC_SET}, "the same, afterwards", in_window},
    Narrowed{"bind", {2, SCMP_CMP_NE, sizeof(sockaddr_nl), 0}, "all but glibc's netlink socket", in_window},
    Narrowed{"prlimit64", {0, SCMP_CMP_NE, 0, 0}, "another process's limits: a CPU limit kills it"},
};

// The sockets the programs open; socket() for any other family, type or protocol fails with EPERM. MPTCP and
// SCTP would go around Landlock's TCP rules, raw and packet sockets around everything.
struct SocketUse {
    int family;
    int type;      // without SOCK_CLOEXEC and SOCK_NONBLOCK; -1: any
    int protocol;  // besides 0, the family's default; -1: any
    const char* label;
    Programs programs;
    const char* reason;
};
constexpr std::array socket_uses = {
    SocketUse{AF_INET, SOCK_STREAM, IPPROTO_TCP, "TCP", every, "the node, over IPv4"},
    SocketUse{AF_INET6, SOCK_STREAM, IPPROTO_TCP, "TCP", every, "the node, over IPv6"},
    SocketUse{AF_INET, SOCK_DGRAM, IPPROTO_UDP, "UDP", in_window, "name look-ups (ostrova-cli makes its own before)"},
    SocketUse{AF_INET6, SOCK_DGRAM, IPPROTO_UDP, "UDP", in_window, "the same"},
    SocketUse{AF_NETLINK, -1, 0, "netlink route", in_window, "the machine's addresses, asked for in a name look-up"},
    SocketUse{AF_UNIX, -1, -1, "Unix", in_window, "X11, the session bus and the accessibility bus"},
};
constexpr int socket_type_mask = 0xf;

long landlock_create_ruleset(const RulesetAttr* attr, std::size_t size, std::uint32_t flags) {
    return ::syscall(SYS_landlock_create_ruleset, attr, size, flags);
}

// The directory itself for a rule beneath it, else the file.
void allow_path(int ruleset, const char* path, std::uint64_t access) {
    const int fd = ::open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) return;
    const PathBeneathAttr rule{access, fd};
    (void)::syscall(SYS_landlock_add_rule, ruleset, rule_path_beneath, &rule, 0);
    ::close(fd);
}

void allow_nvidia_devices(int ruleset, std::uint64_t access) {
    DIR* dev = ::opendir("/dev");
    if (dev == nullptr) return;
    while (const dirent* entry = ::readdir(dev)) {
        const std::string_view name = entry->d_name;
        if (name.starts_with(nvidia_device_prefix) && entry->d_type == DT_CHR) {
            allow_path(ruleset, ("/dev/" + std::string(name)).c_str(), access);
        }
    }
    ::closedir(dev);
}

void apply_landlock(const ContainmentRequest& request, ContainmentReport& report) {
    const long abi = landlock_create_ruleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) return;  // no Landlock in this kernel, or switched off

    RulesetAttr attr{denied_fs_abi1, 0, 0};
    if (abi >= 2) attr.handled_access_fs |= fs_refer;
    if (abi >= 3) attr.handled_access_fs |= fs_truncate;
    const bool limit_connect = abi >= 4 && request.tcp_connect_ports.has_value();
    if (abi >= 4) attr.handled_access_net = net_bind_tcp | (limit_connect ? net_connect_tcp : 0);
    // Only processes this one starts could still be signalled, and it starts none.
    if (abi >= 6) attr.scoped = scope_signal;
    // Sanitizer run-times run their symbolizer.
    if (sanitizer_build) attr.handled_access_fs &= ~fs_execute;

    const long ruleset = landlock_create_ruleset(&attr, sizeof attr, 0);
    if (ruleset < 0) return;
    const int ruleset_fd = static_cast<int>(ruleset);
    const std::uint64_t write = fs_write_file | (abi >= 3 ? fs_truncate : 0);
    for (const Writable& entry : writable) allow_path(ruleset_fd, entry.path, write);
    allow_nvidia_devices(ruleset_fd, write);
    if (limit_connect) {
        for (const std::uint16_t port : *request.tcp_connect_ports) {
            const NetPortAttr rule{net_connect_tcp, port};
            (void)::syscall(SYS_landlock_add_rule, ruleset_fd, rule_net_port, &rule, 0);
        }
    }
    const long restricted = ::syscall(SYS_landlock_restrict_self, ruleset_fd, 0);
    ::close(ruleset_fd);
    if (restricted != 0) return;

    report.landlock_abi = static_cast<int>(abi);
    report.filesystem_limited = true;
    report.tcp_bind_denied = abi >= 4;
    report.tcp_connect_limited = limit_connect;
    report.signals_limited = attr.scoped != 0;
}

Programs program_of(const ContainmentRequest& request) {
    return request.program == Program::cli ? in_cli : in_window;
}

bool is_process_clone(const Narrowed& call) {
    return std::string_view(call.name) == "clone" && call.argument.datum_a == CLONE_THREAD;
}

bool add_denial(scmp_filter_ctx filter, int number, int error, std::initializer_list<scmp_arg_cmp> arguments) {
    return ::seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(error), number, static_cast<unsigned>(arguments.size()),
                                    arguments.begin()) == 0;
}

// The kernel reads these arguments as int: only their low 32 bits are compared.
scmp_arg_cmp int_equals(unsigned argument, int value) {
    return {argument, SCMP_CMP_MASKED_EQ, low_32_bits, static_cast<std::uint32_t>(value)};
}

// Everything socket() could make that the program's uses do not name. Upper bits set in the family or the
// protocol also fail; no library sets them.
bool deny_other_sockets(scmp_filter_ctx filter, Programs program) {
    constexpr int families = AF_MAX;
    constexpr int types = socket_type_mask + 1;
    const int call = SCMP_SYS(socket);
    bool all = add_denial(filter, call, EPERM, {{0, SCMP_CMP_GE, families, 0}});
    for (int family = 0; family < families; ++family) {
        bool used = false;
        std::array<bool, types> type_used{};
        bool any_type = false;
        for (const SocketUse& use : socket_uses) {
            if (use.family != family || (use.programs & program) == 0) continue;
            used = true;
            if (use.type < 0) {
                any_type = true;
            } else {
                type_used[static_cast<std::size_t>(use.type)] = true;
            }
            if (use.protocol < 0) continue;
            // A protocol other than 0 and the named one, with this type (or any).
            const auto beyond = scmp_arg_cmp{2, SCMP_CMP_GT, static_cast<std::uint64_t>(use.protocol), 0};
            if (use.type < 0) {
                all &= add_denial(filter, call, EPERM, {int_equals(0, family), beyond});
            } else {
                const scmp_arg_cmp type{1, SCMP_CMP_MASKED_EQ, socket_type_mask, static_cast<std::uint64_t>(use.type)};
                all &= add_denial(filter, call, EPERM, {int_equals(0, family), type, beyond});
                for (int protocol = 1; protocol < use.protocol; ++protocol) {
                    all &= add_denial(filter, call, EPERM, {int_equals(0, family), type, int_equals(2, protocol)});
                }
            }
        }
        if (!used) {
            all &= add_denial(filter, call, EPERM, {int_equals(0, family)});
            continue;
        }
        if (any_type) continue;
        for (int type = 0; type < types; ++type) {
            if (type_used[static_cast<std::size_t>(type)]) continue;
            all &= add_denial(
                filter, call, EPERM,
                {int_equals(0, family), {1, SCMP_CMP_MASKED_EQ, socket_type_mask, static_cast<std::uint64_t>(type)}});
        }
    }
    return all;
}

void apply_seccomp(const ContainmentRequest& request, ContainmentReport& report) {
    scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr) return;
    // Every thread, should a library have started one already; calls of another architecture's ABI (the
    // 32-bit entry point) fail as the denied ones do instead of ending the process. A tree of comparisons
    // keeps the cost of a call that is allowed from growing with the table.
    (void)::seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1);
    (void)::seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(EPERM));
    (void)::seccomp_attr_set(filter, SCMP_FLTATR_CTL_OPTIMIZE, 2);
    const Programs program = program_of(request);
    int count = 0;
    for (const Denied& call : denied_calls) {
        const std::string_view name = call.name;
        if ((call.programs & program) == 0) continue;
        if (sanitizer_build && (name == "ptrace" || name == "execve" || name == "fork" || name == "vfork")) continue;
        int number = ::seccomp_syscall_resolve_name(call.name);
        if (number == __NR_SCMP_ERROR) number = call.number;
        if (number < 0) continue;
        if (add_denial(filter, number, call.error, {})) ++count;
    }
    // Asking for the current personality stays allowed; changing it (turning address randomisation off for
    // a program started later) does not.
    if (add_denial(filter, SCMP_SYS(personality), EPERM, {SCMP_A0_32(SCMP_CMP_NE, 0xffffffffU)})) ++count;
    bool narrowed = true;
    for (const Narrowed& call : narrowed_calls) {
        if ((call.programs & program) == 0) continue;
        if (sanitizer_build && (std::string_view(call.name) == "prctl" || is_process_clone(call))) continue;
        narrowed &= add_denial(filter, ::seccomp_syscall_resolve_name(call.name), EPERM, {call.argument});
    }
    bool sockets = deny_other_sockets(filter, program);
    // A stream pair cannot be pointed anywhere else; a datagram pair can send to any local socket and bind a
    // name others send to. libcurl's wake-up pair is a stream pair.
    if (program == in_cli) {
        for (std::uint64_t type = 0; type <= socket_type_mask; ++type) {
            if (type == SOCK_STREAM) continue;
            sockets &=
                add_denial(filter, SCMP_SYS(socketpair), EPERM, {{1, SCMP_CMP_MASKED_EQ, socket_type_mask, type}});
        }
    }
    if (::seccomp_load(filter) == 0) {
        report.seccomp_denied_calls = count;
        report.arguments_limited = narrowed;
        if (sockets) {
            for (const SocketUse& use : socket_uses) {
                if ((use.programs & program) == 0) continue;
                if (std::find(report.sockets.begin(), report.sockets.end(), use.label) == report.sockets.end()) {
                    report.sockets.emplace_back(use.label);
                }
            }
        }
    }
    ::seccomp_release(filter);
}

std::size_t thread_count() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return 1;
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(tasks);
    return count;
}

}  // namespace

std::string ContainmentReport::text() const {
    std::string line;
    if (landlock_abi == 0) {
        line = "landlock: not offered by this kernel";
    } else {
        line = "landlock ABI " + std::to_string(landlock_abi) +
               (sanitizer_build ? ": filesystem writes denied" : ": filesystem writes and execution denied");
        if (tcp_connect_limited) line += "; tcp connect limited";
        if (tcp_bind_denied) line += "; tcp bind denied";
        if (signals_limited) line += "; signals to other processes denied";
        if (threads > 1) line += "; " + std::to_string(threads - 1) + " earlier threads not covered";
    }
    if (seccomp_denied_calls == 0) return line + "; seccomp: not offered by this kernel";
    line += "; seccomp: " + std::to_string(seccomp_denied_calls) + " calls denied";
    if (arguments_limited) line += ", and clone into new namespaces, typing into the terminal and file flags";
    if (!sockets.empty()) {
        line += "; sockets other than";
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            line += (i == 0 ? " " : i + 1 == sockets.size() ? " and " : ", ") + sockets[i];
        }
        line += " denied";
    }
    return line;
}

ContainmentReport contain_process(const ContainmentRequest& request) {
    ContainmentReport report;
    report.threads = thread_count();
    // Both need it from an unprivileged process; it also keeps any program started later from gaining
    // privileges through set-user-ID bits.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return report;
    apply_landlock(request, report);
    apply_seccomp(request, report);
    return report;
}

}  // namespace ostrova::crypto
