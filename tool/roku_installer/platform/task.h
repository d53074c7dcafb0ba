// The coroutine type of the program: every asynchronous operation is a Task
// that completes on the one event loop (see event_loop.h).
#pragma once

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace platform {

template <class T = void>
using Task = boost::asio::awaitable<T>;

using Duration = std::chrono::microseconds;

// A buffer of raw bytes (a package, a reply body). std::string is used as the
// byte container so that HTTP bodies move in and out without copies.
using Bytes = std::string;

}  // namespace platform
