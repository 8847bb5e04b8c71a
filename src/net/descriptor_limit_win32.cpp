/*
 * Answers 1088 from both functions, which servedClientLimit turns back into 1024.
 */
#include "net/descriptor_limit.h"

namespace pelvan {

uint64_t raiseDescriptorLimit() { return descriptorLimit(); }

uint64_t descriptorLimit() { return kMaxServedClientsWithoutLimit + kDescriptorReserve; }

}  // namespace pelvan
