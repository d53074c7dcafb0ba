// A release feed for end-to-end tests and benchmarks: nginx serving one
// release over HTTPS on 127.0.0.21, with a certificate for the feed's host
// from a CA made for the occasion, and counting what it is asked for.
//
//   ReleaseServer feed;
//   std::string error = feed.start(host, "velvetcast-1.0.1-roku.zip", "v1.0.1", zipBytes);
//   useHostsFile("127.0.0.1 localhost\n" + feed.hostsLine());
//   ... run the installer ...
//   EXPECT_EQ(feed.requests("/files/velvetcast-1.0.1-roku.zip"), 1);
//
// start() trusts that CA, and nothing else, in this process and the programs
// it starts (SSL_CERT_FILE, SSL_CERT_DIR). The host's name must still be
// given 127.0.0.21 in /etc/hosts (hostsLine()), inside a private network.
#pragma once

#include <string>

#include "support/nginx.h"
#include "support/temp_dir.h"

namespace testing_support {

class ReleaseServer {
 public:
  // Serves https://HOST/releases.json, one release tagged `tag` whose one
  // asset is `assetName`, and its bytes at https://HOST/files/ASSETNAME.
  // Gives the empty text when it serves, else what went wrong.
  std::string start(const std::string& host, const std::string& assetName, const std::string& tag,
                    const std::string& bytes);

  // "127.0.0.21 HOST\n".
  std::string hostsLine() const;

  // How many requests for `path` ("/releases.json", "/files/NAME") were
  // answered so far.
  int requests(const std::string& path) const;

 private:
  TempDir dir_;
  std::string host_;
  NginxProcess nginx_;
};

}  // namespace testing_support
