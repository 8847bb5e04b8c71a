// The process's limit of open descriptors, and how many server clients it leaves room for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelvan {

// Descriptors kept for everything but served clients: the acquisition cycle's connection,
// the files, the window.
constexpr size_t kDescriptorReserve = 64;
// Clients served however low the limit is.
constexpr size_t kMinServedClients = 16;
// Clients served at once where the system sets no limit of open descriptors on sockets
// (Windows): a bound of our own, for the memory and the event loop's time each one costs.
constexpr size_t kMaxServedClientsWithoutLimit = 1024;

// Raises the soft limit of open descriptors to the hard limit, where the system allows it;
// returns the soft limit in force afterwards (0 when it cannot be read). On Windows it changes
// nothing and returns descriptorLimit().
uint64_t raiseDescriptorLimit();
// The soft limit of open descriptors in force now (0 when it cannot be read). On Windows, which
// has none for sockets, kMaxServedClientsWithoutLimit + kDescriptorReserve.
uint64_t descriptorLimit();
// The clients a server may hold at once under `descriptorLimit`: the limit less
// kDescriptorReserve, and at least kMinServedClients.
size_t servedClientLimit(uint64_t descriptorLimit);

}  // namespace pelvan
