#include "ui/installer_ui.h"

#include <algorithm>

#include "platform/http_server.h"
#include "roku/finding/find_hosts.h"
#include "roku/package/shared_package.h"
#include "ui/access_token.h"

namespace ui {

using namespace std::chrono_literals;

InstallerUi::InstallerUi(PackageSource packageSource, bool launchAfterInstall)
    : discover([](platform::Duration wait) {
        roku::FindSettings settings;
        settings.wait = wait;
        return roku::findHosts({}, settings);
      }),
      newClient([](const std::string& host) { return std::make_shared<roku::RokuClient>(host); }),
      fetchPackage(packageSource ? std::move(packageSource) : roku::releasePackage()),
      launch(launchAfterInstall) {}

InstallerUi::~InstallerUi() = default;

const std::string& InstallerUi::token() {
  if (!token_) token_ = internal::newToken();
  return *token_;
}

platform::Task<std::string> InstallerUi::start() {
  // The token exists before the first request can arrive, and nothing below
  // waits, so every request is checked against this one value.
  const std::string& accessToken = token();
  session_ = internal::newToken();
  // The seams are set by now: a file picked on the page replaces these until
  // the page goes back to them.
  sharedPackage_ = std::make_shared<roku::SharedPackage>(fetchPackage);
  starting_ = StartingPackage{fetchPackage, packageIsFile, packageFacts, sharedPackage_};
  server_ = std::make_unique<platform::HttpServer>(
      "127.0.0.1", 0, [this](platform::HttpExchange& exchange) { return handle(exchange); });
  server_->setCommonHeaders({{"cache-control", "no-store"},
                             {"X-Frame-Options", "DENY"},
                             {"X-Content-Type-Options", "nosniff"},
                             {"Referrer-Policy", "no-referrer"}});
  server_->start();
  started_ = std::chrono::steady_clock::now();
  // A third of the shortest limit, so that each is kept to within a third.
  const auto shortest = std::min({idleLimit, hiddenIdleLimit, firstRequestLimit});
  const auto period = std::clamp<platform::Duration>(shortest / 3, 1ms, 5s);
  watchdog_ = std::make_unique<platform::PeriodicTimer>(period, [this] { watchdogTick(); });
  co_return "http://127.0.0.1:" + std::to_string(server_->port()) + "/?t=" + accessToken;
}

void InstallerUi::watchdogTick() {
  // Never stops by itself in the middle of an install, whose end the page may
  // still come back to read.
  if (state_ == JobState::running) return;
  const auto now = std::chrono::steady_clock::now();
  // A page that was never loaded and never pinged was never opened: no
  // browser took the address, and the program would otherwise run on unseen.
  // Other interface calls do not count: a second launch asks whether this
  // installer still answers, which is no page.
  if (!pageRequested_ && !lastPing_) {
    if (now - started_ > firstRequestLimit) platform::spawn(stop());
    return;
  }
  // Once the page is there, never stops by itself before it has pinged once.
  if (!lastPing_) return;
  const auto limit = pageHidden_ ? hiddenIdleLimit : idleLimit;
  if (now - *lastPing_ > limit) platform::spawn(stop());
}

platform::Task<void> InstallerUi::stop() {
  if (closed_) co_return;
  closed_ = true;
  if (watchdog_) watchdog_->cancel();
  if (server_) co_await server_->close();
  finished.complete();
}

}  // namespace ui
