#include "crypto/fatal.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>

namespace ostrova {

void fatal(std::string_view message) noexcept {
    // One writev, so that the line is not interleaved with another thread's output; nothing here
    // allocates, in case memory is what ran out.
    char newline = '\n';
    iovec parts[2] = {{const_cast<char*>(message.data()), message.size()}, {&newline, 1}};
    (void)::writev(STDERR_FILENO, parts, 2);
    std::_Exit(EXIT_FAILURE);
}

}  // namespace ostrova
