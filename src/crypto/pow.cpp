// Proof-of-work reference hash, target check, kernel selection and dispatch.
#include "crypto/pow.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "crypto/blake3.h"
#include "crypto/pow_checks.h"
#include "crypto/pow_kernels.h"

#if OSTROVA_POW_X86
#include <cpuid.h>
#endif

namespace ostrova::crypto {

namespace {

struct KernelSupport {
    bool avx2 = false;
    bool avx512 = false;
};

#if OSTROVA_POW_X86
// Which register states the operating system saves on a context switch (XCR0); the instructions are usable
// only when it saves the registers they write.
std::uint64_t enabled_register_states() {
    // With ECX = 0, XGETBV returns XCR0 split over EDX:EAX, so the two halves are joined below. It
    // faults unless the operating system has set OSXSAVE, which the caller must check first.
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return static_cast<std::uint64_t>(hi) << 32 | lo;
}
#endif

// Whether the comma- or space-separated list in OSTROVA_POW_HIDE names `feature`.
bool hidden(std::string_view feature) {
    const char* value = std::getenv(pow_hide_variable);
    std::string_view rest = value ? value : "";
    while (!rest.empty()) {
        // For the last name find_first_of gives npos, which min turns into the remaining length.
        // With "avx512,avx2" the first pass compares 6 characters and drops 7, comma included; the
        // second compares "avx2" and empties the list. Names must match whole, and a doubled
        // separator yields an empty piece that matches neither feature.
        const std::size_t end = std::min(rest.find_first_of(", "), rest.size());
        if (rest.substr(0, end) == feature) return true;
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
}

KernelSupport detect_kernel_support() {
    KernelSupport support;
#if OSTROVA_POW_X86
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return support;
    // Without OSXSAVE, XGETBV itself is not available and no vector state beyond SSE can be in use.
    if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return support;
    // Leaf 7 overwrites the registers filled from leaf 1, so the OSXSAVE and AVX tests have to
    // come before it.
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return support;
    const std::uint64_t xcr0 = enabled_register_states();
    constexpr std::uint64_t ymm_states = 0x6;   // SSE and AVX upper halves
    constexpr std::uint64_t zmm_states = 0xe6;  // plus the mask registers and both halves of the ZMM file
    // Every bit of a mask must be set: an XCR0 of 0x7 passes the 0x6 test, but 0x7 & 0xe6 is 0x6,
    // so AVX-512 stays off even if CPUID reports it.
    support.avx2 = (ebx & (1u << 5)) != 0 && (xcr0 & ymm_states) == ymm_states;
    // The kernel is built with the 128/256-bit forms enabled too (VL, bit 31), which the compiler may use.
    support.avx512 = (ebx & (1u << 16)) != 0 && (ebx & (1u << 31)) != 0 && (xcr0 & zmm_states) == zmm_states;
    // Hiding can only clear a flag. The two are independent, so hiding avx2 alone still leaves the
    // AVX-512 kernels available.
    support.avx2 = support.avx2 && !hidden("avx2");
    support.avx512 = support.avx512 && !hidden("avx512");
#endif
    return support;
}

const KernelSupport& kernel_support() {
    // A function-local static is initialised once even when threads race here; later changes to
    // the environment variable have no effect.
    static const KernelSupport support = detect_kernel_support();
    return support;
}

// The job carries a plain function pointer and an untyped context, so this casts back to the
// std::function that pow_search stored. hash must point to at least 32 bytes.
void forward_solution(const void* context, std::uint64_t nonce, const std::uint8_t* hash) {
    std::array<std::uint8_t, 32> bytes;
    std::copy_n(hash, bytes.size(), bytes.begin());
    (*static_cast<const PowSolutionSink*>(context))(nonce, bytes);
}

// Installed only for a non-empty check, since calling an empty std::function throws.
bool forward_stop(const void* context) {
    return (*static_cast<const PowStopCheck*>(context))();
}

}  // namespace

// The variants that share a flag with avx512 or avx2 are not considered here; telling them apart
// takes timing.
PowKernel best_pow_kernel() {
    if (pow_kernel_supported(PowKernel::avx512)) return PowKernel::avx512;
    if (pow_kernel_supported(PowKernel::avx2)) return PowKernel::avx2;
    return PowKernel::portable;
}

bool pow_kernel_supported(PowKernel kernel) {
    switch (kernel) {
        case PowKernel::portable:
            return true;
        case PowKernel::avx2:
        case PowKernel::avx2_cmem:
        case PowKernel::avx2_short:
            return kernel_support().avx2;
        case PowKernel::avx512:
        case PowKernel::avx512_256:
        case PowKernel::avx512_3:
            return kernel_support().avx512;
    }
    return false;
}

std::string_view pow_kernel_name(PowKernel kernel) {
    switch (kernel) {
        case PowKernel::portable:
            return "portable";
        case PowKernel::avx2:
            return "avx2";
        case PowKernel::avx2_cmem:
            return "avx2_cmem";
        case PowKernel::avx2_short:
            return "avx2_short";
        case PowKernel::avx512:
            return "avx512";
        case PowKernel::avx512_256:
            return "avx512_256";
        case PowKernel::avx512_3:
            return "avx512_3";
    }
    return "unknown";
}

std::array<std::uint8_t, 32> pow_hash(const PowWork& work, std::uint64_t nonce) {
    std::array<std::uint8_t, pow_detail::pow_preimage_len> preimage{};
    std::ranges::copy(work.challenge, preimage.begin());
    // Lowest byte first: nonce 0x0102 is written as 02, 01 and then zeros.
    for (std::size_t b = 0; b < pow_detail::pow_nonce_len; ++b) {
        preimage[pow_detail::pow_challenge_len + b] = static_cast<std::uint8_t>(nonce >> (8 * b));
    }
    Blake3Digest hash = blake3(preimage);
    // Each step needs the previous digest, so one nonce's chain cannot be split up. With
    // vdf_iterations = 0 the first hash is the result; with 3 there are four BLAKE3 calls.
    for (std::uint32_t i = 0; i < work.vdf_iterations; ++i) hash = blake3(hash);
    return hash;
}

bool pow_meets_target(const std::array<std::uint8_t, 32>& hash, const std::array<std::uint8_t, 32>& target) {
    return pow_detail::meets_target(hash.data(), target.data());
}

std::uint64_t pow_search(PowKernel kernel, const PowWork& work, std::uint64_t first_nonce, std::uint64_t count,
                         const PowSolutionSink& on_solution, const PowStopCheck& should_stop) {
    pow_detail::PowKernelJob job{};
    std::ranges::copy(work.challenge, job.challenge);
    std::ranges::copy(work.target, job.target);
    job.vdf_iterations = work.vdf_iterations;
    job.on_solution = &forward_solution;
    // The job points at the caller's function objects without copying them, so it is valid only
    // while this call runs.
    job.context = &on_solution;
    job.should_stop = should_stop ? &forward_stop : nullptr;
    job.stop_context = &should_stop;

    // Running a kernel the processor lacks would hit illegal instructions, so such a request is
    // searched by the portable one instead. Builds without the x86 cases always end up there.
    if (!pow_kernel_supported(kernel)) kernel = PowKernel::portable;
    switch (kernel) {
#if OSTROVA_POW_X86
        case PowKernel::avx512:
            return pow_detail::pow_search_avx512(job, first_nonce, count);
        case PowKernel::avx512_256:
            return pow_detail::pow_search_avx512_256(job, first_nonce, count);
        case PowKernel::avx512_3:
            return pow_detail::pow_search_avx512_3(job, first_nonce, count);
        case PowKernel::avx2:
            return pow_detail::pow_search_avx2(job, first_nonce, count);
        case PowKernel::avx2_cmem:
            return pow_detail::pow_search_avx2_cmem(job, first_nonce, count);
        case PowKernel::avx2_short:
            return pow_detail::pow_search_avx2_short(job, first_nonce, count);
#endif
        default:
            return pow_detail::pow_search_portable(job, first_nonce, count);
    }
}

}  // namespace ostrova::crypto
