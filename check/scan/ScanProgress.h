#pragma once

#include <cstdint>
#include <functional>

// Told now and then how far a walk over the file has come, in bytes of the
// file; answers false to stop it.
using ScanProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;
