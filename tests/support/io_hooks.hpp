// The hooks of the tests, benchmarks and fuzz targets into the record I/O library's runtime:
// a fresh runtime between cases, and the end-of-run closing on demand. Header-only, over the
// library's inside: the target links io_internal (the fuzz targets io_fuzz).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "runtime.hpp"

namespace io_hooks {

// The runtime in use starts over: every connection forgotten (descriptors closed without
// writing anything, scratch files deleted), the console, the statement in progress, the
// compiled formats and the error context cleared; `words` are the new command-line words.
inline void reset(std::vector<std::string> words = {}) { io::detail::rt().reset(std::move(words)); }

// Closes every unit as the end of the run does; raises the first error met.
inline void close_all() { io::detail::close_all_units(); }

}  // namespace io_hooks
