#pragma once
// A test-only free() and realloc() (tests/support/free_scanner.cpp, linked into one test executable): while
// armed, every heap block given back is searched for the watched byte strings before it goes. A block that
// still holds one is a copy of a secret that nobody wiped. Each hit is put down to its freer, the first frame
// above the allocator layers (C and C++ runtimes, Qt's and ICU's array release): our own code when that frame is
// in this executable (the core is linked into it), else the library it is in.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ostrova::testing::freed_heap {

// Copied into static storage, never onto the heap: the watcher must not be its own hit. At most 8, each at most
// 1024 bytes.
void watch(std::span<const std::uint8_t> needle);
void forget_needles();

void start();

struct Report {
    int ours = 0;
    int theirs = 0;
    int blocks_scanned = 0;
    std::vector<std::string> hits;  // "ours|theirs <module>+<offset>" of the first few
};
Report stop();

// Makes RAND_bytes give `byte` repeated while set, so that a created phrase is known before it exists.
void fix_random(int byte);
void unfix_random();

}  // namespace ostrova::testing::freed_heap
