// One channel package for several installs: the package is obtained once
// (one download, one check) and every install that asks for it gets the same
// ChannelPackage.
//
// source() gives a PackageSource, any number of times, all sharing one state:
//   - the first call runs the underlying source;
//   - calls made while that fetch is under way (installs overlapping on the
//     one event loop) wait for it and get its package, or its failure;
//   - once a fetch has succeeded, every later call gets its package at once,
//     without a step of its own moving any bytes;
//   - a failure (whatever the underlying source raises, unchanged) goes to
//     the caller that started the fetch and to every caller waiting at that
//     time; nothing is kept of it, and the next call tries again.
// Progress: the bytes the fetch moves are told to every caller under way at
// that time, the one that started it and those waiting for it, each through
// its own `progress` (a caller that comes while the fetch runs is told the
// bytes told last, at once), so that each install can show the download it
// is waiting on. A caller that gave up (its task destroyed) is told no more.
// Should the caller that started the fetch give up, the fetch ends with it,
// and the first of those still waiting starts a fetch of its own.
//
// Everything runs on the program's one event loop; a SharedPackage and the
// sources it gave may be used from its tasks only. The sources keep the
// shared state alive, so they may outlive the SharedPackage.
#pragma once

#include <memory>

#include "roku/install_flow.h"

namespace roku {

class SharedPackage {
 public:
  explicit SharedPackage(PackageSource source);

  PackageSource source();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace roku
