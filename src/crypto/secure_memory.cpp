#include "crypto/secure_memory.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <openssl/crypto.h>

#include "crypto/bytes.h"
#include "crypto/fatal.h"

namespace ostrova::crypto {
namespace {

// Enough for every key and phrase buffer a session holds at once, many times over; small enough to fit the
// oldest default RLIMIT_MEMLOCK (64 KiB). A power of two, as OpenSSL requires.
constexpr std::size_t locked_heap_size = 64 * 1024;
constexpr std::size_t locked_heap_min_block = 16;

}  // namespace

void keep_secrets_in_process() {
    const rlimit no_core{0, 0};
    if (::setrlimit(RLIMIT_CORE, &no_core) != 0) fatal("could not turn core dumps off");
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) fatal("could not make the process non-dumpable");
    // 0: no heap at all (OpenSSL then falls back to ordinary memory); 2: a heap whose pages could not be
    // locked. Both leave the wallet working as before, so neither is reported.
    (void)CRYPTO_secure_malloc_init(locked_heap_size, locked_heap_min_block);
}

void* allocate_locked(std::size_t size) {
    // No file and line: a full locked heap is not an error worth a place on OpenSSL's error queue.
    if (CRYPTO_secure_malloc_initialized() != 0) {
        if (void* data = CRYPTO_secure_malloc(size, nullptr, 0)) return data;
    }
    return ::operator new(size);
}

void free_locked(void* data, std::size_t size) noexcept {
    if (data == nullptr) return;
    if (CRYPTO_secure_allocated(data) != 0) {
        CRYPTO_secure_clear_free(data, size, nullptr, 0);
        return;
    }
    secure_wipe(data, size);
    ::operator delete(data);
}

bool is_locked(const void* data) {
    return data != nullptr && CRYPTO_secure_allocated(data) != 0;
}

std::size_t locked_bytes_in_use() {
    return CRYPTO_secure_used();
}

}  // namespace ostrova::crypto
