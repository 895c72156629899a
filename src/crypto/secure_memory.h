#pragma once
// Keeping secrets inside the process: no core file, no reader of its memory among the user's other processes,
// and locked (unswappable) pages for key material where the system grants them.
#include <cstddef>
#include <new>

namespace ostrova::crypto {

// First thing in a program that will hold keys, before any secret exists: core files off and the process
// non-dumpable (which also keeps other processes of the same user from ptrace and /proc/PID/mem). Either call
// failing ends the process through fatal(). Then OpenSSL's locked heap is set up, where private keys and our
// own secret buffers go; a system that refuses to lock (a small RLIMIT_MEMLOCK) gets it unlocked, silently.
void keep_secrets_in_process();

// Memory for secrets: on the locked heap while it has room, ordinary memory otherwise. free_locked wipes the
// bytes either way.
void* allocate_locked(std::size_t size);
void free_locked(void* data, std::size_t size) noexcept;
// Whether the bytes at `data` are on the locked heap.
bool is_locked(const void* data);
// Bytes of the locked heap in use; 0 without one.
std::size_t locked_bytes_in_use();

template <class T>
struct LockedAllocator {
    using value_type = T;
    LockedAllocator() = default;
    template <class U>
    LockedAllocator(const LockedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocate_locked(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { free_locked(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const LockedAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace ostrova::crypto
