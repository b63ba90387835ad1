#include "job/fetch.h"

#include <cstdio>
#include <thread>

#include "job/block_writer.h"
#include "job/file_words.h"
#include "job/naming.h"
#include "media/video_sniff.h"
#include "platform/files.h"

namespace tarnovid {
namespace {

constexpr const char* kNoVideo = "NVR-ul nu a trimis o inregistrare video";

// Waits `d`, asking `stop` now and then; false when it said stop.
bool pause(std::chrono::milliseconds d, const std::function<bool()>& stop) {
  const auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end) {
    if (stop && stop()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return !(stop && stop());
}

std::string megabytes(std::int64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return buf;
}

}  // namespace

Fetched fetch(const Clip& clip, Nvr& conn, const std::string& path, const std::string& name,
              const FetchShow& show, const Reporter& rep, JobBoard& board,
              const std::string& saveFolder) {
  Fetched out;
  const std::string folder = saveFolder.empty() ? platform::dirName(path) : saveFolder;
  auto fail = [&](const std::string& label, const Err& e) {
    out.error = fileWords(e, folder);
    out.endsJob = endsTheJob(e, folder);
    rep.logLine("Eroare " + label + ": " + out.error);
  };
  const std::string tmp = fetchTempPath(path);
  // A new file, never one that is there already: a link planted under the name is
  // removed, not written through.
  Result<platform::File> f = platform::createFresh(tmp);
  if (!f) {
    fail(platform::baseName(path), f.err());
    return out;
  }

  // Receiving and writing overlap: the writer thread writes one block while the next
  // arrives. It writes only between rewinds, which wait for it.
  BlockWriter writer([&](const char* data, std::size_t n) { return f->write(data, n); });
  std::string head;  // the answer's first bytes, until they are judged
  bool judged = false;
  std::int64_t held = 0;
  auto write = [&](const char* data, std::size_t n) -> Status {
    if (!judged) {
      head.append(data, std::min(n, kSniffBytes - head.size()));
      if (head.size() >= kSniffBytes) {
        judged = true;
        if (!looksLikeVideo(head)) return Err(kNoVideo);
      }
    }
    Status w = writer.push(data, n);
    if (w) held += static_cast<std::int64_t>(n);
    return w;
  };
  // A recorder that sends the whole recording again: the file starts over.
  auto rewind = [&]() -> Status {
    if (Status w = writer.drain(); !w) return w;
    (void)f->close();
    (void)platform::removeFile(tmp);
    f = platform::createFresh(tmp);
    if (!f) return f;
    head.clear();
    judged = false;
    held = 0;
    return {};
  };

  Status r;
  Nvr::DownloadAttempt attempt;
  {
    TransferScope transfer(board, show);
    auto progress = [&](std::int64_t bytes) { transfer.update(bytes); };
    for (int n = 1;; ++n) {
      attempt.from = held;
      attempt.rewind = rewind;
      r = conn.download(clip.uri, write, progress, rep.stopRequested, &attempt);
      if (r && !judged) {
        judged = true;  // the whole answer is shorter than the sniff wants
        if (!looksLikeVideo(head)) r = Err(kNoVideo);
      }
      if (r || !attempt.broke || n == kFetchAttempts) break;
      if (!pause(kFetchRetryPause * n, rep.stopRequested)) {
        r = Err::stopped();
        break;
      }
      rep.logLine(show.label + ": reluat (" + std::to_string(n + 1) + "/" +
                  std::to_string(kFetchAttempts) + ")");
    }
  }
  Status written = writer.finish();
  if (r && !written) r = written;
  Status closed = f ? f->close() : Status();
  if (r && !closed) r = closed;

  if (r) {
    out.bytes = held;
    const std::int64_t announced = playbackSize(clip.uri);
    // The recorder's own figure is rough (and another container than the one it sends
    // may have been measured): only less than half of it is worth a word.
    if (announced > 0 && held < announced / 2)
      out.warning =
          "Atentie: NVR-ul a anuntat " + megabytes(announced) + ", au sosit " + megabytes(held);
    Result<std::string> moved = moveToFreeName(tmp, path, name);
    if (moved) {
      out.path = *moved;
      if (!out.warning.empty()) rep.logLine(out.warning + " (" + platform::baseName(*moved) + ")");
      return out;
    }
    // No final name holds the recording, so this is no success. The complete recording
    // stays under its ".part" name, where the user can still rescue it.
    fail(show.label, moved.err());
    return out;
  }
  (void)platform::removeFile(tmp);
  if (!r.isStopped()) fail(show.label, r.err());
  return out;
}

}  // namespace tarnovid
