/*
 * Replaces free(), realloc() and RAND_bytes() for the whole executable and keeps the bookkeeping
 * behind them. A test registers needles with watch(), arms the scan with start(), and gets the
 * counts from stop(), which disarms it first. While armed, a block given back passes through
 * holds_a_needle(), and a match goes on to record_hit(), which walks the stack to see who let go
 * of it. The shared state is static and fixed in size, so bookkeeping inside free() takes no heap
 * memory. Fixing the random bytes works apart from this and needs no arming.
 */
#include "support/free_scanner.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

// glibc's own entry points. The replacements below end in these, since calling free() or realloc()
// by name would come straight back to them.
extern "C" void __libc_free(void*);
extern "C" void* __libc_realloc(void*, std::size_t);

namespace ostrova::testing::freed_heap {
namespace {

constexpr std::size_t max_needles = 8;
constexpr std::size_t max_needle_size = 1024;
constexpr std::size_t max_hits_kept = 16;

struct Needle {
    std::array<std::uint8_t, max_needle_size> bytes{};
    std::size_t size = 0;
};

std::array<Needle, max_needles> needles;
std::atomic<std::size_t> needle_count{0};
std::atomic<bool> armed{false};
std::atomic<int> ours{0}, theirs{0}, scanned{0};
std::atomic<int> fixed_random{-1};

// Hit descriptions, written without allocating: the heap is what is being watched.
std::mutex hits_mutex;
std::array<std::array<char, 256>, max_hits_kept> hit_text{};
std::size_t hits_kept = 0;

// Set while this thread scans or records. Whatever backtrace() or dladdr() frees in that time goes
// straight to glibc instead of recursing into the scan.
thread_local bool inside = false;

bool holds_a_needle(const void* block) {
    // The usable size can exceed what was asked for, so bytes left in the slack at the end are
    // searched too.
    const std::size_t size = malloc_usable_size(const_cast<void*>(block));
    scanned.fetch_add(1, std::memory_order_relaxed);
    const std::size_t count = needle_count.load();
    for (std::size_t i = 0; i < count; ++i) {
        if (needles[i].size <= size && memmem(block, size, needles[i].bytes.data(), needles[i].size) != nullptr) {
            return true;
        }
    }
    return false;
}

const char* self_path() {
    static const char* path = [] {
        Dl_info info{};
        dladdr(reinterpret_cast<void*>(&holds_a_needle), &info);
        return info.dli_fname;
    }();
    return path;
}

// Frames that only pass a block on to free(): the C and C++ runtimes, Qt's and ICU's array release. The first
// frame above them is the one that let go of the block.
bool in_allocator(const Dl_info& info) {
    if (std::strstr(info.dli_fname, "/libc.so") != nullptr || std::strstr(info.dli_fname, "/libstdc++.so") != nullptr) {
        return true;
    }
    const char* name = info.dli_sname;
    // A frame without a symbol name is not taken for an allocator. The first two tests match
    // prefixes, so a versioned ICU name such as uprv_free_72 passes as well.
    return name != nullptr &&
           (std::strncmp(name, "_ZN10QArrayData", 15) == 0 || std::strncmp(name, "uprv_free", 9) == 0 ||
            std::strstr(name, "UnicodeString12releaseArray") != nullptr);
}

void record_hit() {
    void* frames[32];
    const int depth = backtrace(frames, 32);
    // Stays "?" when no frame qualifies, and the hit then counts as theirs.
    const char* module = "?";
    std::uintptr_t offset = 0;
    // Frame 0 is this function, frame 1 our free() or realloc().
    for (int i = 2; i < depth; ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) == 0 || info.dli_fname == nullptr || in_allocator(info)) continue;
        module = info.dli_fname;
        // Relative to where the module is loaded, so it stays the same between runs: a frame at
        // 0x7f0000012345 in a module based at 0x7f0000000000 gives 0x12345.
        offset = reinterpret_cast<std::uintptr_t>(frames[i]) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        break;
    }
    const bool is_ours = std::strcmp(module, self_path()) == 0;
    (is_ours ? ours : theirs).fetch_add(1);
    std::lock_guard lock(hits_mutex);
    // Only the text is capped: a 17th hit still raises its counter above.
    if (hits_kept < max_hits_kept) {
        std::snprintf(hit_text[hits_kept].data(), hit_text[hits_kept].size(), "%s %s+0x%zx",
                      is_ours ? "ours" : "theirs", module, static_cast<std::size_t>(offset));
        ++hits_kept;
    }
}

}  // namespace

void watch(std::span<const std::uint8_t> needle) {
    const std::size_t i = needle_count.load();
    // An empty needle would match every block, so it aborts like one too many or too long.
    if (i == max_needles || needle.size() > max_needle_size || needle.empty()) std::abort();
    std::memcpy(needles[i].bytes.data(), needle.data(), needle.size());
    needles[i].size = needle.size();
    // Published last, so a scan on another thread that sees the new count finds the needle
    // complete.
    needle_count.store(i + 1);
}

void forget_needles() {
    needle_count.store(0);
    for (auto& n : needles) std::memset(n.bytes.data(), 0, n.bytes.size());
}

void start() {
    // backtrace loads its unwinder on first use, which allocates: done here, not inside free().
    void* warm[4];
    (void)backtrace(warm, 4);
    (void)self_path();
    ours = 0;
    theirs = 0;
    scanned = 0;
    hits_kept = 0;
    armed.store(true);
}

Report stop() {
    // Disarmed before the report is built: its strings and vector use the heap, and a hit from
    // here would wait for hits_mutex, which this thread holds.
    armed.store(false);
    Report report;
    report.ours = ours.load();
    report.theirs = theirs.load();
    report.blocks_scanned = scanned.load();
    std::lock_guard lock(hits_mutex);
    for (std::size_t i = 0; i < hits_kept; ++i) report.hits.emplace_back(hit_text[i].data());
    return report;
}

void fix_random(int byte) {
    fixed_random.store(byte);
}
void unfix_random() {
    fixed_random.store(-1);
}

}  // namespace ostrova::testing::freed_heap

using namespace ostrova::testing::freed_heap;

extern "C" void free(void* block) {
    if (block != nullptr && armed.load(std::memory_order_relaxed) && !inside) {
        inside = true;
        if (holds_a_needle(block)) record_hit();
        inside = false;
    }
    __libc_free(block);
}

extern "C" void* realloc(void* block, std::size_t size) {
    bool held = false;
    if (block != nullptr && armed.load(std::memory_order_relaxed) && !inside) {
        inside = true;
        // Searched before the call, because afterwards the old block may be gone; whether it moved
        // is known only then.
        held = holds_a_needle(block);
        inside = false;
    }
    void* moved = __libc_realloc(block, size);
    // A block that moved (or shrank to nothing) was given back with what it held.
    if (held && moved != block) {
        inside = true;
        record_hit();
        inside = false;
    }
    return moved;
}

// The system's RAND_bytes, unless a test fixed the bytes.
extern "C" int RAND_bytes(unsigned char* out, int size) {
    const int byte = fixed_random.load();
    if (byte >= 0) {
        std::memset(out, byte, static_cast<std::size_t>(size));
        return 1;
    }
    using Real = int (*)(unsigned char*, int);
    // RTLD_NEXT skips this definition and finds the library's; a plain lookup would return this
    // function again.
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "RAND_bytes"));
    return real(out, size);
}
