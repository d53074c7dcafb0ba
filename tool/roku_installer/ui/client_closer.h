// Closes a RokuClient when the action that made it ends, whichever way.
#pragma once

#include <memory>

#include "roku/player/roku_client.h"

namespace ui::internal {

class ClientCloser {
 public:
  explicit ClientCloser(std::shared_ptr<roku::RokuClient> client) : client_(std::move(client)) {}
  ~ClientCloser() {
    if (client_) client_->close();
  }
  ClientCloser(const ClientCloser&) = delete;
  ClientCloser& operator=(const ClientCloser&) = delete;

  roku::RokuClient& operator*() const { return *client_; }
  roku::RokuClient* operator->() const { return client_.get(); }

 private:
  std::shared_ptr<roku::RokuClient> client_;
};

}  // namespace ui::internal
