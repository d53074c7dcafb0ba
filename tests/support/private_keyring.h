// A keyring of the test's own: a session bus started for it
// (dbus-run-session with a configuration that listens inside the test's
// folder) and, on it, gnome-keyring's Secret Service with a "login"
// collection made and unlocked with a test password. HOME, XDG_RUNTIME_DIR
// and XDG_DATA_HOME point into the test's folder, so the user's own keyring
// and bus are never touched.
//
//   PrivateKeyring keyring;
//   ASSERT_TRUE(keyring.ready()) << keyring.log();
//   spec.env = keyring.env();
//   EXPECT_EQ(keyring.lookup("X00400VELVET"), "1234");
//
// Kinds: a bus without any Secret Service on it (a desktop without a
// keyring); a service whose collection is locked (a keyring not unlocked at
// login). Everything started is ended (the whole process group) when the
// object goes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace testing_support {

class PrivateKeyring {
 public:
  enum class Kind { unlocked, locked, noService };

  explicit PrivateKeyring(Kind kind = Kind::unlocked);
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  // Whether the bus (and the service, when asked for) came up.
  bool ready() const { return ready_; }
  // What the session printed, for a failure's message.
  std::string log() const;

  // The variables a program needs to use this keyring and no other.
  std::vector<std::pair<std::string, std::string>> env() const;
  // Sets them in this process (for a test of the platform code itself).
  void enter() const;

  // The password kept for a serial number, read with secret-tool (the
  // Secret Service's own client, not the program's code).
  std::optional<std::string> lookup(const std::string& serialNumber) const;
  // Keeps a password for a serial number, as the program would, with
  // secret-tool.
  bool store(const std::string& serialNumber, const std::string& password) const;

 private:
  int run(const std::string& script, const std::string& input, std::string* out) const;

  TempDir dir_;
  std::unique_ptr<BackgroundProgram> session_;
  std::string address_;
  int group_ = -1;
  bool ready_ = false;
};

}  // namespace testing_support
