// Failures raised by the platform layer.
//
// Every failure that the program expects at run time is an exception of one of
// these kinds, so that the front ends can word it by kind. what() is a short,
// lower-case message such as "connection refused"; the front ends put it inside
// their own sentences.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Base of every run-time failure the platform raises.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The host cannot be reached, the connection cannot be made, or it broke.
class SocketError : public Failure {
 public:
  using Failure::Failure;
};

// The TLS handshake failed, the peer's certificate among other causes.
class TlsError : public SocketError {
 public:
  using SocketError::SocketError;
};

// A broken or malformed HTTP exchange: a bad reply head, a header given twice
// where one is expected, too many redirections.
class HttpProtocolError : public Failure {
 public:
  using Failure::Failure;
};

// A time limit ran out.
class TimeoutError : public Failure {
 public:
  using Failure::Failure;
};

// A file could not be read (no such file, no permission, a directory).
class FileSystemError : public Failure {
 public:
  using Failure::Failure;
};

// Throws the FileSystemError of a failed file call. `error` is errno on
// Linux and GetLastError()'s code on Windows; the text is the short,
// lower-case cause ("no such file or directory"), in the same words on
// Windows for the common causes (files_posix.cc, files_windows.cc).
[[noreturn]] void throwFileError(unsigned long error);

// Malformed data: JSON that does not parse, bytes that are not UTF-8.
class FormatError : public Failure {
 public:
  using Failure::Failure;
};

}  // namespace platform
