#include "platform/bytes.h"

namespace platform {

// Windows commits a reservation's pages as they are first written; there is
// no hint that would populate them in one go, so this is a plain reserve.
void reserveBytes(Bytes& bytes, std::size_t capacity) {
  if (capacity > bytes.capacity()) bytes.reserve(capacity);
}

}  // namespace platform
