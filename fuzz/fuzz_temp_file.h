// Helpers of the fuzz targets: a scratch directory for the file parsers, and the check that
// turns a broken property into a crash libFuzzer keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// A path named `name` in a directory of this process, removed when the process exits.
std::string scratchPath(const std::string& name);

// Replaces the file at `path` with exactly these bytes.
void writeBytes(const std::string& path, const uint8_t* data, size_t size);

// Aborts with `what` on stderr when `condition` is false.
void require(bool condition, const char* what);

}  // namespace fuzz
