#include "platform/ending_signals.h"

#include <csignal>
#include <cstdlib>

#include <boost/asio/signal_set.hpp>

#include "platform/event_loop.h"
#include "platform/private_temp.h"

namespace platform {

struct EndingSignals::Impl {
  explicit Impl(std::function<void(int)> callback)
      : set(loop()), onSignal(std::move(callback)) {}
  boost::asio::signal_set set;
  std::function<void(int)> onSignal;

  static void listen(const std::shared_ptr<Impl>& self) {
    std::weak_ptr<Impl> weak = self;
    self->set.async_wait([weak](const boost::system::error_code& ec, int signal) {
      const auto impl = weak.lock();
      if (ec || !impl) return;
      impl->onSignal(signal);
      listen(impl);
    });
  }
};

EndingSignals::EndingSignals(std::function<void(int)> onSignal)
    : impl_(std::make_shared<Impl>(std::move(onSignal))) {
  impl_->set.add(SIGINT);
  impl_->set.add(SIGTERM);
#ifdef SIGHUP
  impl_->set.add(SIGHUP);
#endif
  Impl::listen(impl_);
}

EndingSignals::~EndingSignals() {
  boost::system::error_code ignored;
  // Gives the signals back to their default, which ends the process.
  impl_->set.clear(ignored);
  impl_->set.cancel(ignored);
}

void endBySignal(int signal) {
  // Raising the signal skips the handlers of std::atexit.
  removePrivateTempFiles();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  // A signal that did not end the process (it was blocked): the shell's
  // convention for a program ended by one.
  std::_Exit(128 + signal);
}

}  // namespace platform
