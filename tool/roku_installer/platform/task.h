// The coroutine type of the program: every asynchronous operation is a Task
// that completes on the one event loop (see event_loop.h).
#pragma once

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace platform {

template <class T = void>
using Task = boost::asio::awaitable<T>;

// Awaited by name. GCC 12 (the compiler of Debian 12) can run the destructor
// of an object made for a co_await expression more than once, or while the
// awaited coroutine still uses it: a temporary, or an argument passed by
// value, whose type has a destructor that does something (a string, a
// std::function, a lambda that captures one by value, a container). GCC bug
// 100611. So where the operand of a co_await makes such an object, the task
// is made in a statement of its own and then awaited by name:
//
//   auto action = check(host(request));
//   reply = co_await std::move(action);
//
// Awaiting a call whose arguments are all references, views, numbers,
// durations or lambdas that capture only by reference makes no such object
// and is written directly.

using Duration = std::chrono::microseconds;

// A buffer of raw bytes (a package, a reply body). std::string is used as the
// byte container so that HTTP bodies move in and out without copies.
using Bytes = std::string;

}  // namespace platform
