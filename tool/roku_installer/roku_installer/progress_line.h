// The progress line of terminal mode: one line, redrawn in place while the
// package downloads and while it is sent to the player.
//
// It is drawn only when standard output is a terminal, at most ten times a
// second, as carriage return, the text and "erase to the end of the line".
// clear() erases it again before anything else is written, so the lines
// around it read as if it had never been there; on a pipe or in a file
// nothing of it is ever written.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "roku/transfer_progress.h"

namespace cli {

// "WHAT  1.3 of 5.0 MB  26%", or "WHAT  1.3 MB" without a total. Megabytes
// of 1048576 bytes, cut (not rounded) to one decimal, so that "5.0 of 5.0"
// only shows once everything is there; the percentage is cut as well.
std::string progressText(std::string_view what, std::uint64_t done,
                         std::optional<std::uint64_t> total);

class ProgressLine {
 public:
  // `enabled`: whether standard output is a terminal.
  explicit ProgressLine(bool enabled);

  // A callback that draws "WHAT ..." as the transfer goes on.
  roku::TransferProgress follow(std::string what);

  // Draws `text` as the line at once, whenever the last drawing was: what
  // happens once the bytes have all gone. Nothing when not enabled.
  void show(std::string_view text);

  // Erases the line when one is drawn; writes nothing otherwise.
  void clear();

 private:
  void draw(std::string_view what, std::uint64_t done, std::optional<std::uint64_t> total);

  bool enabled_;
  bool drawn_ = false;
  std::optional<std::chrono::steady_clock::time_point> lastDraw_;
};

}  // namespace cli
