/*
 * Turns a descriptor limit into a client bound.
 */
#include "net/descriptor_limit.h"

#include <limits>

namespace pelvan {

size_t servedClientLimit(uint64_t descriptorLimit) {
    // Returning here up to 80 also keeps the unsigned subtraction from wrapping; 1024 gives 960.
    if (descriptorLimit <= kDescriptorReserve + kMinServedClients) return kMinServedClients;
    const uint64_t served = descriptorLimit - kDescriptorReserve;
    return served > std::numeric_limits<size_t>::max() ? std::numeric_limits<size_t>::max()
                                                       : static_cast<size_t>(served);
}

}  // namespace pelvan
