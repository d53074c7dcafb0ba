// The upload: POST /plugin_install on the installer port.
//
// Read, decide, record, deliver: the body is read (at the configured rate;
// nothing more when the client goes away or the installer closes), the form
// parsed and the Digest answer checked; answerUpload (upload_answer.h)
// decides, without input or output, what a verified upload gets; then the
// player records what came (UploadRecord, the file's bytes when asked to),
// takes the package when the answer installs it, prints the answer's console
// lines and delivers the reply, broken as the upload route's fault says. A
// "reset" fault on the upload cuts the connection in the middle of the body
// instead, before anything is decided.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/event_loop.h"
#include "roku_sim/fault_delivery.h"
#include "roku_sim/multipart.h"
#include "roku_sim/simulated_player_internal.h"
#include "roku_sim/upload_answer.h"

namespace sim {
namespace {

// Reads the request body, at most `bytesPerSecond` a second when that is not
// 0; none when the connection broke or the installer closed meanwhile.
Task<std::optional<Bytes>> readBody(ImplPtr self, HttpExchange& ex, std::uint64_t bytesPerSecond) {
  Bytes body;
  if (auto length = ex.header("content-length")) {
    try {
      body.reserve(std::min<std::size_t>(std::stoull(*length), std::size_t{1} << 30));
    } catch (const std::exception&) {
    }
  }
  const auto start = std::chrono::steady_clock::now();
  try {
    for (;;) {
      auto chunk = co_await ex.readChunk();
      if (!chunk) break;
      body += *chunk;
      if (bytesPerSecond == 0) continue;
      // Hold the next read until the bytes so far are due at this rate.
      const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(static_cast<double>(body.size()) /
                                                                 static_cast<double>(bytesPerSecond)));
      const auto now = std::chrono::steady_clock::now();
      if (due > now) {
        // Awaited by name: the player's pointer is copied into the task (see
        // platform/task.h).
        auto pausing =
            pause(self, Service::installer, std::chrono::duration_cast<Duration>(due - now));
        if (!co_await std::move(pausing)) co_return std::nullopt;
      }
    }
  } catch (const platform::Failure&) {
    co_return std::nullopt;
  }
  co_return body;
}

// Reads part of the upload, then cuts the connection.
Task<void> resetMidUpload(HttpExchange& ex, std::size_t after) {
  if (after == 0) {
    after = 64 * 1024;
    if (auto length = ex.header("content-length")) {
      try {
        after = std::max<std::size_t>(1, std::stoull(*length) / 2);
      } catch (const std::exception&) {
      }
    }
  }
  std::size_t got = 0;
  try {
    while (got < after) {
      auto chunk = co_await ex.readChunk();
      if (!chunk) break;
      got += chunk->size();
    }
  } catch (const platform::Failure&) {
  }
  ex.reset();
}

Task<void> printLater(ImplPtr self, Duration delay, std::vector<std::string> lines) {
  // Awaited by name: the player's pointer is copied into the task (see
  // platform/task.h).
  auto pausing = pause(self, Service::installer, delay);
  const bool ran = co_await std::move(pausing);
  if (ran) self->printConsole(lines);
}

// An upload's body as the installer reads it: the form that answerUpload
// decides on (its file a view into the body), what the record keeps of it,
// and where the file's bytes start in the body.
struct ParsedUpload {
  UploadRecord record;
  UploadForm form;
  std::size_t fileOffset = 0;
};

// Parses the multipart body. The first part with a file name is the file;
// a body that does not parse, or has no file, is named in
// record.formProblem. No input or output.
ParsedUpload parseUpload(const Bytes& body, std::string contentType, std::string authorization) {
  ParsedUpload out;
  UploadRecord& u = out.record;
  UploadForm& form = out.form;
  u.contentType = std::move(contentType);
  u.authorization = std::move(authorization);
  u.bodySize = body.size();
  u.bodyMd5 = md5Hex(body);
  try {
    const auto parts = parseMultipart(body, multipartBoundary(u.contentType));
    u.formParsed = form.parsed = true;
    for (const auto& part : parts) {
      if (part.filename) {
        if (form.hasFile) continue;
        form.hasFile = true;
        u.fileField = part.name;
        u.fileName = part.filename;
        u.fileContentType = form.fileContentType = part.contentType;
        out.fileOffset = static_cast<std::size_t>(part.data.data() - body.data());
        form.file = part.data;
        u.fileSize = part.data.size();
        u.fileMd5 = form.fileMd5 = md5Hex(part.data);
      } else {
        if (part.name == "mysubmit" && form.mysubmit.empty()) form.mysubmit = std::string(part.data);
        if (part.name == "passwd") form.passwd = true;
        u.fields.push_back(FormField{part.name, std::string(part.data)});
      }
    }
    if (!form.hasFile) u.formProblem = "no file part";
  } catch (const MultipartError& e) {
    u.formProblem = e.what();
  }
  return out;
}

}  // namespace

Task<void> serveUpload(ImplPtr self, HttpExchange& ex, std::uint64_t id) {
  auto& p = *self;
  if (auto it = p.config.faults.find(Route::upload); it != p.config.faults.end() && it->second.reset) {
    const auto fault = p.takeFault(Route::upload);
    if (fault) {
      setStatus(p, id, 0, describe(*fault));
      co_await resetMidUpload(ex, fault->resetAfterBytes);
      co_return;
    }
  }

  // Read.
  // Awaited by name: the player's pointer is copied into the task (see
  // platform/task.h).
  auto reading = readBody(self, ex, p.config.uploadBytesPerSecond);
  auto body = co_await std::move(reading);
  if (!body) {
    setStatus(*self, id, 0, "client went away");
    co_return;
  }
  ParsedUpload upload = parseUpload(*body, ex.header("content-type").value_or(""),
                                    ex.header("authorization").value_or(""));
  UploadRecord& u = upload.record;
  DigestVerdict verdict;
  if (u.authorization.empty()) {
    verdict.problem = "no credentials";
  } else {
    verdict = p.digest.verify(u.authorization, "POST", ex.target(), p.config.realm, kUser,
                              p.config.password);
  }
  u.digestVerified = verdict.verified;
  u.digestProblem = verdict.problem;

  // Decide.
  std::optional<UploadAnswer> answer;
  if (verdict.verified) answer = answerUpload(p.config, upload.form, p.installedMd5);
  const bool installing = answer && answer->installs;
  if (installing) p.installedApp = appOfPackage(upload.form.file);
  upload.form.file = {};

  // Record.
  if (installing) {
    p.installedMd5 = u.fileMd5;
    p.installedPackage.reset();
  }
  // The file's bytes are kept by cutting the body down to them (no second
  // copy of a large package).
  if (upload.form.hasFile && p.config.recordFileBytes) {
    body->resize(upload.fileOffset + u.fileSize);
    body->erase(0, upload.fileOffset);
    u.fileBytes = std::move(*body);
    if (installing) p.installedPackage = u.fileBytes;
  }
  body.reset();
  if (Record* r = p.find(id)) r->upload = std::move(u);

  // Deliver.
  if (!answer) {
    // Awaited by name: see platform/task.h.
    auto challenge =
        deliver(self, ex, Service::installer, Route::upload, p.unauthorized(verdict.stale), id);
    co_await std::move(challenge);
    co_return;
  }
  if (!answer->consoleLines.empty()) {
    if (p.config.consoleDelay.count() > 0) {
      platform::spawn(printLater(self, p.config.consoleDelay, std::move(answer->consoleLines)));
    } else {
      p.printConsole(answer->consoleLines);
    }
  }
  Reply reply;
  reply.status = answer->status;
  reply.header("Content-Type", std::string(kHtml));
  reply.body = std::move(answer->body);
  // Awaited by name: see platform/task.h.
  auto answering = deliver(self, ex, Service::installer, Route::upload, std::move(reply), id);
  co_await std::move(answering);
}

}  // namespace sim
