// Starting a program without a shell.
#pragma once

#include <string>
#include <vector>

#include "platform/task.h"

namespace platform {

// Starts `program`, found through PATH, with exactly `args` (no shell), the
// program's environment and working directory. Standard input is closed at
// once; standard output and error are read to their end and dropped. Gives
// the exit status (128 + signal number when killed by a signal) once the
// child has exited and both streams have ended. Fails with FileSystemError
// when the program cannot be started.
Task<int> runProcess(const std::string& program, const std::vector<std::string>& args);

// The same, but once the child itself has exited its streams are read for at
// most `outputGrace` more and then closed: a program that the child left
// running in the background (a browser started by a URL opener) may hold
// them open for as long as it lives.
Task<int> runProcess(const std::string& program, const std::vector<std::string>& args,
                     Duration outputGrace);

}  // namespace platform
