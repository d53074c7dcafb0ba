// How far a transfer of bytes has come, for a front end to show.
//
// The download of the package and its upload to the player report through
// one of these: `done` bytes so far and, when known, the `total`. It is
// called on the event loop after each piece, which can be many times a
// second: it should only record or draw (a front end throttles its drawing).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace roku {

using TransferProgress =
    std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)>;

}  // namespace roku
