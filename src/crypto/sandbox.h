#pragma once
// What the process never needs, the kernel takes away from it: creating, writing, renaming and removing files
// and running programs (Landlock), tracing or reading other processes, writing file metadata, new namespaces,
// typing into the terminal, listening, sockets of a kind the program never opens and a set of calls only an
// attacker wants (seccomp, failing with EPERM so a library that merely probes keeps working), and where the
// kernel can say so, TCP connections to anything but the node. A flaw in any library the wallet loads then
// cannot write the phrase to a file, start a program or read another process's memory.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrova::crypto {

// Which program is contained: each is denied what it never needs.
enum class Program {
    window,  // reaches X11, the session bus and the accessibility bus, and looks names up, after start-up
    cli,     // speaks only TCP to its node, whose name it has looked up before
};

struct ContainmentRequest {
    Program program = Program::window;
    // The TCP ports connections may go to; none leaves connecting open. Listening on a TCP port is denied
    // either way.
    std::optional<std::vector<std::uint16_t>> tcp_connect_ports;
};

// What the running kernel gave.
struct ContainmentReport {
    int landlock_abi = 0;  // 0: no Landlock (an older kernel, or switched off)
    bool filesystem_limited = false;
    bool tcp_bind_denied = false;
    bool tcp_connect_limited = false;
    bool signals_limited = false;
    int seccomp_denied_calls = 0;      // 0: no seccomp filter was loaded
    bool arguments_limited = false;    // clone with new namespaces, TIOCSTI and the file flag ioctls
    std::vector<std::string> sockets;  // the kinds of socket left, e.g. "TCP"; empty: sockets not limited
    // Threads that existed when the limits were set; Landlock holds only for the calling thread and the
    // threads it starts afterwards, so anything above 1 names threads it does not cover.
    std::size_t threads = 1;

    // One line, e.g. "landlock ABI 7: filesystem writes and execution denied; tcp connect limited; tcp bind
    // denied; seccomp: 62 calls denied, and clone into new namespaces, typing into the terminal and file
    // flags; sockets other than TCP denied".
    std::string text() const;
};

// Sets the limits for the rest of the process's life; call it before any thread exists, right after
// keep_secrets_in_process(). A kernel that offers less gives less, silently: the report says what held.
ContainmentReport contain_process(const ContainmentRequest& request);

// Sanitizer builds let through what their run-time needs: ptrace, making the process dumpable again and
// starting a process (LeakSanitizer stops the threads with them) and running programs (the symbolizer that
// names a finding's file and line). Release builds keep all four denied.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitizer_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(leak_sanitizer)
inline constexpr bool sanitizer_build = true;
#else
inline constexpr bool sanitizer_build = false;
#endif
#else
inline constexpr bool sanitizer_build = false;
#endif

}  // namespace ostrova::crypto
