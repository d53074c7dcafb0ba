// Large byte buffers.
//
// A package is held whole in memory, and copied once more into the upload's
// form body. Touching tens of megabytes of fresh memory one page fault at a
// time costs more than sending them over loopback; reserveBytes asks the
// kernel to back a large buffer with huge pages and to populate it in one go.
#pragma once

#include <cstddef>

#include "platform/task.h"

namespace platform {

// Like bytes.reserve(capacity); for a large capacity the new memory is also
// populated up front (a hint: failures are ignored). Only for sizes the
// program chose (its own package), never for a length that a peer announced:
// that memory is committed at once.
void reserveBytes(Bytes& bytes, std::size_t capacity);

}  // namespace platform
