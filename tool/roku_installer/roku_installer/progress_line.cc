/*
 * Formats transfer progress and redraws it on one terminal line. The callback from follow() goes
 * through draw(), which drops updates that come too soon, while show() draws regardless. Both
 * record the time and that a line is on screen, which is how clear() knows whether there is
 * anything to erase.
 */
#include "roku_installer/progress_line.h"

#include <algorithm>

#include "platform/terminal.h"

namespace cli {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kMegabyte = 1024 * 1024;
constexpr auto kRedrawEvery = 100ms;
// Carriage return, then erase from the cursor to the end of the line.
constexpr std::string_view kErase = "\r\x1b[K";

std::string megabytes(std::uint64_t bytes) {
  // Integer division cuts: 1363149 bytes give 13 tenths, shown as "1.3".
  const std::uint64_t tenths = bytes * 10 / kMegabyte;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

std::string progressText(std::string_view what, std::uint64_t done,
                         std::optional<std::uint64_t> total) {
  std::string text(what);
  text += "  " + megabytes(done);
  if (!total) return text + " MB";
  // A total of zero counts as complete, which avoids dividing by zero. Capping `done` at the total
  // keeps the result at 100 or below.
  const std::uint64_t percent = *total == 0 ? 100 : std::min<std::uint64_t>(done, *total) * 100 / *total;
  return text + " of " + megabytes(*total) + " MB  " + std::to_string(percent) + "%";
}

ProgressLine::ProgressLine(bool enabled) : enabled_(enabled) {}

roku::TransferProgress ProgressLine::follow(std::string what) {
  if (!enabled_) return {};
  // The callback holds `this`, so the ProgressLine must outlive the transfer.
  return [this, what = std::move(what)](std::uint64_t done, std::optional<std::uint64_t> total) {
    draw(what, done, total);
  };
}

void ProgressLine::draw(std::string_view what, std::uint64_t done,
                        std::optional<std::uint64_t> total) {
  const auto now = std::chrono::steady_clock::now();
  if (lastDraw_ && now - *lastDraw_ < kRedrawEvery) return;
  lastDraw_ = now;
  drawn_ = true;
  platform::terminal::out("\r" + progressText(what, done, total) + "\x1b[K");
}

void ProgressLine::show(std::string_view text) {
  if (!enabled_) return;
  // Restarts the interval, so a transfer update right afterwards does not overwrite this text at
  // once.
  lastDraw_ = std::chrono::steady_clock::now();
  drawn_ = true;
  platform::terminal::out("\r" + std::string(text) + "\x1b[K");
}

void ProgressLine::clear() {
  if (!drawn_) return;
  drawn_ = false;
  platform::terminal::out(kErase);
}

}  // namespace cli
