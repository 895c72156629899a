/*
 * Gathers processor counts from the standard library, hwloc and the system, adds what CPUID tells,
 * and turns the result into a worker count and the start-up report. A source that fails gives
 * zero, or a fixed fallback for the standard library, so the maximum over the counts stays usable.
 * Only the reading touches the machine; sizing and reporting work purely on the CpuFacts they are
 * given.
 */
#include "miner/cpu_facts.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

#include <hwloc.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define OSTROVA_HAVE_CPUID 1
#endif

namespace ostrova {
namespace {

constexpr std::size_t std_threads_fallback = 4;
constexpr std::string_view epyc_9654 = "9654";
constexpr std::size_t epyc_9654_min_threads = 96;

struct TopologyCounts {
    std::size_t logical = 0;
    std::size_t physical = 0;
};

struct TopologyDeleter {
    void operator()(hwloc_topology* topology) const { hwloc_topology_destroy(topology); }
};
using Topology = std::unique_ptr<hwloc_topology, TopologyDeleter>;

std::size_t count_objects(hwloc_topology_t topology, hwloc_obj_type_t type) {
    const int count = hwloc_get_nbobjs_by_type(topology, type);
    return count > 0 ? static_cast<std::size_t>(count) : 0;  // -1: the type sits at several depths
}

// Zero counts when the topology cannot be loaded; the other counts then size the pool.
TopologyCounts read_topology() {
    hwloc_topology_t raw = nullptr;
    if (hwloc_topology_init(&raw) != 0) return {};
    // Takes ownership only once init has succeeded, so every return from here on destroys the
    // topology, a failed load included.
    const Topology topology(raw);
    if (hwloc_topology_load(topology.get()) != 0) return {};
    return {count_objects(topology.get(), HWLOC_OBJ_PU), count_objects(topology.get(), HWLOC_OBJ_CORE)};
}

// Linux has no processor groups: the processors online now are the whole machine's active set.
std::size_t online_processors() {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; as zero it simply drops out of the maximum.
    return online > 0 ? static_cast<std::size_t>(online) : 0;
}

std::string trim(std::string_view text) {
    constexpr std::string_view space = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(space);
    // Text of nothing but white space ends here, before the length below is computed from
    // positions that do not exist.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

void read_cpuid(CpuFacts& facts) {
#ifdef OSTROVA_HAVE_CPUID
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // The brand text needs extended leaves 0x80000002 to 0x80000004, so the highest supported leaf
    // is asked for first.
    if (__get_cpuid_max(0x80000000u, nullptr) >= 0x80000004u) {
        std::array<char, 48> brand{};
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
            __cpuid(0x80000002u + leaf, eax, ebx, ecx, edx);
            const std::array<unsigned, 4> registers = {eax, ebx, ecx, edx};
            // Each leaf yields 16 bytes in the order EAX, EBX, ECX, EDX; three leaves fill the 48
            // bytes exactly.
            std::memcpy(brand.data() + leaf * 16, registers.data(), 16);
        }
        const std::string_view text(brand.data(), brand.size());
        // Text that fills all 48 bytes has no terminator; find then returns npos and substr keeps
        // the whole of it.
        facts.brand = trim(text.substr(0, text.find('\0')));
    }
    if (__get_cpuid_max(0, nullptr) >= 7) {
        // Leaf 7, subleaf 0 reports AVX2 in EBX bit 5 and AVX-512 Foundation in bit 16.
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        facts.avx2 = (ebx >> 5) & 1u;
        facts.avx512 = (ebx >> 16) & 1u;
    }
#else
    (void)facts;  // no CPUID: empty brand, no vector extensions reported
#endif
}

const char* flag_text(bool flag) {
    return flag ? "true" : "false";
}

}  // namespace

CpuFacts read_cpu_facts() {
    CpuFacts facts;
    const unsigned hardware = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown.
    facts.std_threads = hardware != 0 ? hardware : std_threads_fallback;
    const TopologyCounts topology = read_topology();
    facts.logical = topology.logical;
    facts.physical = topology.physical;
    facts.win_api = online_processors();
    read_cpuid(facts);
    return facts;
}

std::size_t max_processors(const CpuFacts& facts) {
    return std::max({facts.std_threads, facts.logical, facts.win_api});
}

std::size_t mining_thread_count(std::size_t max_processors) {
    // 16 processors give 14 workers and 5 give 3, while 4 or fewer are all used; a count of 0
    // still gives one worker.
    if (max_processors >= 5) return max_processors - 2;
    return std::max<std::size_t>(max_processors, 1);
}

std::vector<std::string> miner_report_lines(const CpuFacts& facts, std::size_t threads) {
    std::vector<std::string> lines;
    lines.push_back("[MINER] CPU: " + facts.brand + " | AVX2=" + flag_text(facts.avx2) +
                    " AVX512=" + flag_text(facts.avx512));
    lines.push_back("[MINER] Thread detection: std=" + std::to_string(facts.std_threads) +
                    ", cpus=" + std::to_string(facts.logical) + "/" + std::to_string(facts.physical) +
                    " (logical/physical), win_api=" + std::to_string(facts.win_api) + " \u2192 using " +
                    std::to_string(threads) + " mining threads");
    // The 96-core part shows far fewer threads when the OS hands the process a single processor group.
    const std::size_t max = max_processors(facts);
    // Judged by the processors seen, not by `threads`, so a pool deliberately set small does not
    // raise the warning on its own.
    if (facts.brand.find(epyc_9654) != std::string::npos && max < epyc_9654_min_threads) {
        lines.push_back("[MINER] WARNING: AMD EPYC 9654 detected but only " + std::to_string(max) +
                        " threads visible! Expected 96-192.");
        lines.push_back("[MINER] Check: Windows processor group affinity, BIOS NUMA settings");
    }
    return lines;
}

std::vector<std::string> miner_report_lines(const CpuFacts& facts) {
    return miner_report_lines(facts, mining_thread_count(max_processors(facts)));
}

}  // namespace ostrova
