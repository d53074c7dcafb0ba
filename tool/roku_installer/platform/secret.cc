#include "platform/secret.h"

#include <utility>

namespace platform {

void wipe(std::string& text) noexcept {
  // The spare capacity too: a string that shrank or grew in place still has
  // earlier bytes there.
  text.resize(text.capacity());
  wipe(text.data(), text.size());
  text.clear();
}

Secret::Secret(std::string&& text) : text_(std::move(text)) {
  wipe(text);
  hold();
}

Secret::Secret(Secret&& other) noexcept : text_(std::move(other.text_)), held_(other.held_) {
  // A short string's bytes were copied out of the other's inline buffer,
  // not handed over: they are still there.
  wipe(other.text_);
  other.held_ = false;
}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this == &other) return *this;
  wipe(text_);
  release();
  text_ = std::move(other.text_);
  wipe(other.text_);
  held_ = std::exchange(other.held_, false);
  return *this;
}

Secret::~Secret() {
  wipe(text_);
  release();
}

void Secret::hold() {
  if (held_ || text_.empty()) return;
  internal::takeDumpHold();
  held_ = true;
}

void Secret::release() noexcept {
  if (!held_) return;
  internal::dropDumpHold();
  held_ = false;
}

}  // namespace platform
