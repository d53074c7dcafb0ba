// The channel file that the page sends (ui/picked_package.h says what is
// sent and answered).
#include <utility>

#include <boost/json/object.hpp>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/http_server.h"
#include "platform/private_temp.h"
#include "roku/package/local_package.h"
#include "roku/package/shared_package.h"
#include "roku/roku_exception.h"
#include "ui/format_failure.h"
#include "ui/installer_ui.h"
#include "ui/request_body.h"
#include "ui/picked_package.h"

namespace ui {
namespace {

// One name in the private folder: each file the page sends replaces the
// last one, which is no longer used once a new one starts to arrive.
constexpr std::string_view kPickedName = "picked-channel.zip";

// How much of the file is gathered before it is written.
constexpr std::size_t kWriteBatch = std::size_t{1} << 20;

boost::json::object errorReply(std::string sentence) {
  boost::json::object out;
  out["error"] = std::move(sentence);
  return out;
}

}  // namespace

void InstallerUi::useStartingPackage() {
  if (!starting_) return;
  fetchPackage = starting_->fetch;
  packageIsFile = starting_->isFile;
  packageFacts = starting_->facts;
  sharedPackage_ = starting_->shared;
}

platform::Task<void> InstallerUi::receivePackage(platform::HttpExchange& exchange) {
  if (exchange.method() != "POST") {
    const auto reply = errorReply("method not allowed");
    co_await send(exchange, 405, reply);
    co_return;
  }
  // The job reads its package when it starts; a file is not replaced under
  // it, nor under another file still arriving.
  if (state_ == JobState::running || receiving_) {
    const auto reply = errorReply("Already installing.");
    co_await send(exchange, 409, reply);
    co_return;
  }
  const auto sentName = exchange.query("name");
  const std::string name = internal::pickedFileName(sentName);
  // Whatever comes of this file, the one picked before is gone with it.
  useStartingPackage();
  if (const auto length = exchange.announcedLength(); length && *length > internal::kPickedLimit) {
    // Refused before a byte is read; the server drops what is still sent.
    const auto reply = errorReply(internal::tooLargeToPickSentence(name));
    co_await send(exchange, 413, reply);
    co_return;
  }

  receiving_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{receiving_};

  std::optional<platform::PrivateTempWriter> writer;
  std::uint64_t received = 0;
  std::optional<std::string> refusal;
  int refusalStatus = 400;
  // The file is written off the loop, a batch at a time: a write can wait
  // for the disk (the system holds back a process that has written much
  // and not yet flushed), and the page's status must not wait with it.
  platform::Bytes batch;
  const auto flush = [&writer, &batch] {
    // Awaited by name: see platform/task.h.
    return platform::runOffLoop(std::function<void()>([&writer, &batch] {
      writer->write(batch);
      batch.clear();
    }));
  };
  try {
    writer.emplace(kPickedName);
    for (;;) {
      std::optional<platform::Bytes> chunk = co_await internal::nextBodyChunk(exchange);
      if (!chunk) break;
      received += chunk->size();
      if (received > internal::kPickedLimit) {
        refusal = internal::tooLargeToPickSentence(name);
        refusalStatus = 413;
        break;
      }
      batch += *chunk;
      if (batch.size() >= kWriteBatch) {
        auto writing = flush();
        co_await std::move(writing);
      }
    }
    if (!refusal && !batch.empty()) {
      auto writing = flush();
      co_await std::move(writing);
    }
  } catch (const platform::FileSystemError& e) {
    refusal = roku::temporaryFileSentence(e.what());
    refusalStatus = 500;
  }
  if (refusal) {
    const auto reply = errorReply(std::move(*refusal));
    co_await send(exchange, refusalStatus, reply);
    co_return;
  }

  boost::json::object reply;
  if (!sentName && received == 0) {
    // Back to the package the installer was started with.
    reply["package"] = nullptr;
    co_await send(exchange, 200, reply);
    co_return;
  }
  std::string path;
  std::optional<roku::ChannelPackage> package;
  try {
    path = writer->finish();
    // Read and checked off the loop: the page goes on being answered.
    auto reading = roku::pickedPackage(path, name)({});
    package = co_await std::move(reading);
  } catch (const roku::RokuException& e) {
    refusal = e.message();
  } catch (const platform::FileSystemError& e) {
    refusal = roku::temporaryFileSentence(e.what());
  }
  if (refusal) {
    const auto refused = errorReply(std::move(*refusal));
    co_await send(exchange, 400, refused);
    co_return;
  }

  const roku::ManifestFacts facts = package->manifest;
  fetchPackage = roku::pickedPackage(path, name);
  sharedPackage_ = std::make_shared<roku::SharedPackage>(fetchPackage);
  packageIsFile = true;
  packageFacts = [facts]() -> std::optional<roku::ManifestFacts> { return facts; };

  boost::json::object picked;
  picked["name"] = name;
  if (facts.version) {
    picked["version"] = facts.version->text();
  } else {
    picked["version"] = nullptr;
  }
  if (package->note) {
    picked["note"] = *package->note;
  } else {
    picked["note"] = nullptr;
  }
  reply["package"] = std::move(picked);
  co_await send(exchange, 200, reply);
}

}  // namespace ui
