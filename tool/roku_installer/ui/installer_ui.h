// InstallerUi: the browser installer. A small HTTP server on 127.0.0.1 that
// serves the installer page and the JSON interface the page calls, with the
// device actions and the install job behind it.
//
// Every request must name the server in its Host header ("127.0.0.1:PORT" or
// "localhost:PORT") and carry the access token: the page request in its query
// ("t"), the interface calls in the "x-token" header. Each request is its own
// task on the one event loop; the install job runs beside them, on one player
// or several (one part each, a few at a time). The handlers and the job share
// the fields below without locks: every change is made between two waits.
//
// The installer stops itself when the page has not pinged for longer than
// its idle limit, or when the page asks it to quit; `finished` then
// completes. The idle limit is idleLimit (30 s) after a ping from a page in
// view, and hiddenIdleLimit (150 s) after a ping from a page in a background
// tab, whose timers the browser may slow to one wake-up a minute: such a page
// is not taken for closed, and a closed tab still ends the program within
// about three minutes. While an install job runs the installer never stops
// by itself. A page that never comes (no browser opened it, and nobody typed
// the printed address) ends the program firstRequestLimit (2 min) after
// start: until the page is loaded with the token, or pinged, nobody is using
// it. Other interface calls do not count.
//
// An InstallerUi must outlive the requests and the install job it started.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "platform/event_loop.h"
#include "platform/task.h"
#include "roku/install_flow.h"
#include "roku/player/roku_client.h"
#include "ui/player_install.h"

namespace platform {
class HttpExchange;
class HttpServer;
}  // namespace platform

namespace roku {
class SharedPackage;
}  // namespace roku

namespace ui {

// Where the install job gets the channel package (roku/install_flow.h).
using PackageSource = roku::PackageSource;

// The most players one install job takes, and how many of them it installs
// on at the same time (each upload is the player's own: the computer's
// side is light, but past a few at once they share its bandwidth).
inline constexpr std::size_t kPlayersLimit = 16;
inline constexpr std::size_t kConcurrentInstalls = 4;

class InstallerUi {
 public:
  using Discover = std::function<platform::Task<std::vector<std::string>>(platform::Duration)>;
  using NewClient = std::function<std::shared_ptr<roku::RokuClient>(const std::string& host)>;

  // Without a package source the job uses the newest release
  // (roku::releasePackage()). Nothing is opened here.
  explicit InstallerUi(PackageSource packageSource = {}, bool launch = true);
  ~InstallerUi();
  InstallerUi(const InstallerUi&) = delete;
  InstallerUi& operator=(const InstallerUi&) = delete;

  // --- Seams; tests may replace them after construction, before start().
  // How the scan finds players (findHosts: the search, the remembered
  // players, the sweep).
  Discover discover;
  // How every action gets its client (a RokuClient with default settings).
  NewClient newClient;
  // Where the install job gets the channel package.
  PackageSource fetchPackage;
  // The package is a file the user gave (--zip), not the newest release: the
  // job's first step checks it rather than downloads it, and says so.
  bool packageIsFile = false;
  // What the package says of itself before it is fetched, for the check's
  // version facts: a local file's manifest; unset (or none) while the
  // package is the release still to download.
  std::function<std::optional<roku::ManifestFacts>()> packageFacts;
  // Whether the job starts the channel after installing.
  const bool launch;
  // How long after the last ping the installer stops itself: after a ping
  // from a page in view, and after one from a page in a background tab.
  platform::Duration idleLimit = std::chrono::seconds(30);
  platform::Duration hiddenIdleLimit = std::chrono::seconds(150);
  // How long after start the installer waits for the page's first request
  // (the page loaded with the token or the session cookie, or a ping) before
  // it stops itself.
  platform::Duration firstRequestLimit = std::chrono::minutes(2);

  // Opens the server on 127.0.0.1 with a port the system picks, starts
  // serving and the watchdog, and gives the page address
  // http://127.0.0.1:PORT/?t=TOKEN. Fails with SocketError when the port
  // cannot be opened.
  platform::Task<std::string> start();

  // The access token: 32 lower-case hex digits, made on first use.
  const std::string& token();

  // Stops the watchdog and closes the server with its connections; only the
  // first call does anything. Completes `finished` once closed. A running
  // install job is not cancelled.
  platform::Task<void> stop();

  // Completes when the installer has stopped.
  platform::Signal finished;

 private:
  // --- Request handling (request_handling.cc).
  platform::Task<void> handle(platform::HttpExchange& exchange);
  platform::Task<void> route(platform::HttpExchange& exchange, const std::string& path);
  bool hostOk(const platform::HttpExchange& exchange) const;
  platform::Task<boost::json::object> readJson(platform::HttpExchange& exchange);
  platform::Task<void> send(platform::HttpExchange& exchange, int status,
                            const boost::json::object& object);
  // The interface calls' answers (status 200) to their JSON requests.
  platform::Task<boost::json::object> answerPing(const boost::json::object& request);
  platform::Task<boost::json::object> answerScan(const boost::json::object& request);
  platform::Task<boost::json::object> answerCheck(const boost::json::object& request);
  platform::Task<boost::json::object> answerDevSettings(const boost::json::object& request);
  platform::Task<boost::json::object> answerInstall(const boost::json::object& request);
  platform::Task<boost::json::object> answerStatus(const boost::json::object& request);
  platform::Task<boost::json::object> answerQuit(const boost::json::object& request);
  // Stops the installer once the quit call's reply has gone out.
  void stopSoon();
  // POST /api/package: a channel file picked on the page
  // (receive_package.cc; ui/picked_package.h).
  platform::Task<void> receivePackage(platform::HttpExchange& exchange);
  // Back to the package the installer was started with.
  void useStartingPackage();

  // --- Device actions (device_actions.cc).
  std::string host(const boost::json::object& request) const;
  platform::Task<boost::json::object> scan();
  platform::Task<boost::json::object> scanEntry(std::string host);
  platform::Task<boost::json::object> check(std::string host);
  platform::Task<boost::json::object> devSettings(std::string host);

  // --- The install job (install_job.cc).
  // One player the page asked to install on. `again`: the user chose to
  // install over the same or a newer version (the button said so); without
  // it that player's part stops there.
  struct PlayerRequest {
    std::string host;
    platform::Secret password;
    bool again = false;
    PasswordChoice choice = {};
  };
  // Starts a job on `players` (1 to kPlayersLimit, each named once, each
  // with a password or the choice of the one remembered), in their order, at most kConcurrentInstalls at a
  // time; refuses with {"started": false, "error"} while one runs.
  boost::json::object startInstall(std::vector<PlayerRequest> players);
  // Runs the players' parts one after another while any is waiting; the
  // last runner to end sets the job's end.
  platform::Task<void> installNext();
  // The package of every part: fetched once, for all (roku::SharedPackage),
  // and kept for the next job until the package changes.
  roku::PackageSource jobPackage();
  // The job as /api/status gives it. With one player (and before the
  // first job) its part's keys beside "state" (ui/player_install.h); with
  // several, "state" and "players": one entry per player, its "host" and
  // "state" before its part's keys. A failed part adds "nextStep" (what the
  // user can do, when its sentence does not say it) and, for a refusal by
  // the player, "heading" over the player's own line ("message"). A refused
  // password stands in "message" alone: the step it stopped has no note.
  // "state" is "running" while any part runs or waits, then "done" when
  // every part ended done, else "failed".
  boost::json::object status() const;

  void watchdogTick();

  std::optional<std::string> token_;
  // The value of the page's session cookie (page_access.h).
  std::string session_;
  std::unique_ptr<platform::HttpServer> server_;
  std::unique_ptr<platform::PeriodicTimer> watchdog_;
  // Measured on the monotonic clock, so that a change of the wall clock can
  // neither stop the installer while its page is open nor keep it alive.
  std::optional<std::chrono::steady_clock::time_point> lastPing_;
  // The latest ping came from a page in a background tab.
  bool pageHidden_ = false;
  // When start() began serving, and whether the page has been loaded since:
  // the first-request limit runs from the one until the other (or a ping).
  std::chrono::steady_clock::time_point started_{};
  bool pageRequested_ = false;
  bool closed_ = false;

  // The package as the installer was started with it (kept by start()), for
  // going back to after a file picked on the page; and whether such a file
  // is arriving.
  struct StartingPackage {
    PackageSource fetch;
    bool isFile = false;
    std::function<std::optional<roku::ManifestFacts>()> facts;
    // What the jobs fetched of it, kept when a picked file comes and goes.
    std::shared_ptr<roku::SharedPackage> shared;
  };
  std::optional<StartingPackage> starting_;
  bool receiving_ = false;

  // The install job's fields: its players' parts in the order the page
  // named them, the next part waiting for its turn, and how many runners
  // are still at work.
  std::vector<std::unique_ptr<internal::PlayerInstall>> players_;
  std::size_t nextPlayer_ = 0;
  std::size_t runnersLeft_ = 0;
  JobState state_ = JobState::idle;
  // The package that jobs share (jobPackage); unset until the first job.
  std::shared_ptr<roku::SharedPackage> sharedPackage_;
};

}  // namespace ui
