#include "ui/wiping_json.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include <boost/json/memory_resource.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/storage_ptr.hpp>

#include "platform/secret.h"

namespace ui::internal {
namespace {

class WipingResource final : public boost::json::memory_resource {
  // Each block keeps its size in front of it, so that the whole of it is
  // wiped whatever size the deallocation is given.
  static std::size_t headOf(std::size_t align) {
    return std::max<std::size_t>(alignof(std::max_align_t), align);
  }
  void* do_allocate(std::size_t size, std::size_t align) override {
    const std::size_t head = headOf(align);
    char* block = static_cast<char*>(::operator new(size + head, std::align_val_t(head)));
    std::memcpy(block + head - sizeof size, &size, sizeof size);
    return block + head;
  }
  void do_deallocate(void* data, std::size_t, std::size_t align) override {
    const std::size_t head = headOf(align);
    char* block = static_cast<char*>(data) - head;
    std::size_t size = 0;
    std::memcpy(&size, block + head - sizeof size, sizeof size);
    platform::wipe(data, size);
    ::operator delete(block, std::align_val_t(head));
  }
  bool do_is_equal(const boost::json::memory_resource& other) const noexcept override {
    return this == &other;
  }
};

}  // namespace

boost::json::value parseWiping(std::string_view text, boost::system::error_code& ec) {
  const boost::json::storage_ptr wiping = boost::json::make_shared_resource<WipingResource>();
  // The first storage is the parser's scratch space, where strings are put
  // together before they become values.
  boost::json::parser parser(wiping);
  parser.reset(wiping);
  parser.write(text, ec);
  if (ec) return nullptr;
  return parser.release();
}

}  // namespace ui::internal
