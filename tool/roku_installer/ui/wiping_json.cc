#include "ui/wiping_json.h"

#include <new>

#include <boost/json/memory_resource.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/storage_ptr.hpp>

#include "platform/secret.h"

namespace ui::internal {
namespace {

class WipingResource final : public boost::json::memory_resource {
  void* do_allocate(std::size_t size, std::size_t align) override {
    return ::operator new(size, std::align_val_t(align));
  }
  void do_deallocate(void* block, std::size_t size, std::size_t align) override {
    platform::wipe(block, size);
    ::operator delete(block, size, std::align_val_t(align));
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
