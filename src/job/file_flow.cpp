/*
 * Takes a recording from a job's work folder to a final name in the save folder, and rescues what
 * an ended job left behind. A note beside the recording holds its size and wanted name.
 * finishRecording converts, places the result and only then deletes the raw file; when either step
 * fails, keepRecording places the raw file instead. What could not be placed stays with its note
 * through removeWorkFolder, and a later recoverLeftovers reads that note to try again.
 */
#include "job/file_flow.h"

#include <charconv>
#include <ctime>
#include <set>

#include "job/file_words.h"
#include "media/attempts.h"
#include "media/mp4_probe.h"
#include "platform/files.h"
#include "util/mutex.h"

namespace tarnovid {
namespace {

using platform::baseName;
using platform::joinPath;

constexpr int kWorkFolderTries = 10;

// The work folders of this process's jobs that are running: any other one of this run
// is over, whatever its age.
Mutex liveMu;
// The set is allocated once and never destroyed, so a thread still running while the program exits
// cannot touch a dead object.
std::set<std::string>& liveWork() TV_REQUIRES(liveMu) {
  static std::set<std::string>* const live = new std::set<std::string>();
  return *live;
}
void markLive(const std::string& work, bool live) TV_EXCLUDES(liveMu) {
  MutexLock l(liveMu);
  if (live)
    liveWork().insert(work);
  else
    liveWork().erase(work);
}
// The match is on the path's text: recoverLeftovers must get the folder spelled as makeWorkFolder
// got it, or a running job's folder would look over.
bool isLive(const std::string& work) TV_EXCLUDES(liveMu) {
  MutexLock l(liveMu);
  return liveWork().count(work) > 0;
}

void removeQuietly(const std::string& path) { (void)platform::removeFile(path); }

bool isRegular(const std::string& path) {
  std::optional<platform::FileInfo> fi = platform::linkStatus(path);
  return fi && fi->isRegular && !fi->isSymlink;
}

// A final name a note may carry: a plain file name of this program's making.
bool plainName(const std::string& name) {
  // The name is later joined to the save folder, so separators, a colon and a leading dot (which
  // covers "..") are refused to keep the result inside it.
  return !name.empty() && name[0] != '.' && name.find_first_of("/\\:\n\r") == std::string::npos;
}

struct Note {
  std::int64_t size = 0;
  std::string wanted;
};

// Parses what writeNote wrote: "5000\ncam.mp4\n" gives size 5000 and wanted "cam.mp4". A note that
// fails any check yields nothing, and recoverWorkFolder then passes over its recording.
std::optional<Note> readNote(const std::string& info) {
  Result<std::string> text = platform::readWholeFile(info, 4096);
  if (!text) return std::nullopt;
  const std::size_t nl = text->find('\n');
  if (nl == std::string::npos) return std::nullopt;
  Note n;
  auto r = std::from_chars(text->data(), text->data() + nl, n.size);
  // The number must fill the whole first line: "50x" stops before the newline and is refused, as
  // is a value too large for 64 bits.
  if (r.ec != std::errc() || r.ptr != text->data() + nl) return std::nullopt;
  std::string rest = text->substr(nl + 1);
  if (!rest.empty() && rest.back() == '\n') rest.pop_back();
  if (!plainName(rest)) return std::nullopt;
  n.wanted = rest;
  return n;
}

bool readsBackAsMp4(const std::string& path) {
  Result<Mp4Info> info = probeMp4(path);
  return info && info->has("vide");
}

// Something in `path` (the folder itself, or a file in it) changed in the last
// kLiveWorkSeconds.
bool recentlyWritten(const std::string& path) {
  // A modification time in the future gives a negative age, which also counts as recent.
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  auto recent = [&](const std::string& p) {
    std::optional<platform::FileInfo> fi = platform::linkStatus(p);
    return fi && now - fi->mtime < kLiveWorkSeconds;
  };
  // A folder's own time changes when entries come or go, not when a file in it grows, so its files
  // are asked too.
  if (recent(path)) return true;
  for (const std::string& n : platform::listDir(path))
    if (recent(joinPath(path, n))) return true;
  return false;
}

void recovered(const Reporter& rep, const Result<std::string>& moved, const std::string& from) {
  if (moved)
    rep.logLine("Recuperat: " + baseName(*moved));
  else
    rep.logLine("Eroare la recuperarea " + from + ": " + moved.error());
}

// A leftover recording as the recorder sent it, under `wanted` with its kind's extension.
void recoverRaw(const std::string& folder, const std::string& path, const std::string& wanted,
                const Reporter& rep) {
  const std::string name = withExtension(wanted, keptExtension(recordingKind(path)));
  recovered(rep, moveToFreeName(path, joinPath(folder, name), name), baseName(path));
}

void recoverMp4(const std::string& folder, const std::string& path, const std::string& wanted,
                const Reporter& rep) {
  recovered(rep, moveToFreeName(path, joinPath(folder, wanted), wanted), baseName(path));
}

// Works from the notes: for each readable one it takes a single file, first the conversion if it
// reads back, then the raw recording, then a finished transfer. A conversion may have been
// interrupted halfway, hence the read back before it is preferred.
void recoverWorkFolder(const std::string& folder, const std::string& work, const Reporter& rep) {
  const std::vector<std::string> names = platform::listDir(work);
  for (const std::string& n : names) {
    if (!n.ends_with(kInfoSuffix)) continue;
    const std::string stem = joinPath(work, n.substr(0, n.size() - kInfoSuffix.size()));
    std::optional<Note> note = readNote(joinPath(work, n));
    if (!note) continue;
    const std::string conv = stem + std::string(kConvSuffix), raw = stem + std::string(kRawSuffix);
    if (isRegular(conv) && readsBackAsMp4(conv)) {
      recoverMp4(folder, conv, note->wanted, rep);
    } else if (isRegular(raw)) {
      recoverRaw(folder, raw, note->wanted, rep);
    } else if (note->size > 0) {
      // A transfer that arrived whole but was never renamed.
      const std::string partHead = baseName(raw) + ".";
      for (const std::string& m : names) {
        const std::string part = joinPath(work, m);
        std::optional<platform::FileInfo> fi = platform::linkStatus(part);
        // Only a length equal to the noted size shows that the transfer was whole; with 5000
        // noted, a part of 4999 bytes is passed over.
        if (m.starts_with(partHead) && m.ends_with(".part") && fi && fi->isRegular &&
            fi->size == note->size) {
          recoverRaw(folder, part, note->wanted, rep);
          break;
        }
      }
    }
  }
  // Listed afresh, because recovered files have left the folder since the first listing. The
  // folder must be emptied before it can be removed itself.
  for (const std::string& n : platform::listDir(work)) removeQuietly(joinPath(work, n));
  removeQuietly(work);
}

// "x.mp4" of "x.mp4.<tag>.trim.mp4", "x.mp4.trim.mp4", "x.mp4.<tag>.join.mp4"; empty when
// the name holds no ".mp4.".
std::string finalOf(const std::string& name) {
  // The first ".mp4." decides: in "cam.mp4.7.join.mp4" it is at 3, so the first 7 characters,
  // "cam.mp4", are returned.
  const std::size_t at = name.find(".mp4.");
  return at == std::string::npos ? std::string() : name.substr(0, at + 4);
}

}  // namespace

// A failure has no path to show, so it uses the label; a success names the file actually written,
// which may differ from the name asked for.
std::string outcomeLine(const FileOutcome& o, const std::string& label) {
  if (!o.ok()) return "Eroare " + label + ": " + o.error;
  if (o.warning.empty()) return "OK: " + baseName(o.path);
  return o.warning + ": " + baseName(o.path);
}

// On success the folder stays marked live until removeWorkFolder. Any creation error, not just a
// taken name, uses up one of the tries, and the last error is returned.
Result<std::string> makeWorkFolder(const std::string& folder) {
  Status last;
  for (int i = 0; i < kWorkFolderTries; ++i) {
    const std::string work = joinPath(folder, workFolderName());
    // Live before it exists: a job that looks for leftovers in the same folder meanwhile
    // must never take the new folder for one that is over.
    markLive(work, true);
    last = platform::createPrivateDir(work);
    if (last) return work;
    markLive(work, false);
  }
  return last.err();
}

// The live mark goes first, so a later recoverLeftovers in this run may take a kept folder without
// waiting for it to age.
void removeWorkFolder(const std::string& work) {
  markLive(work, false);
  bool keep = false;
  for (const std::string& n : platform::listDir(work)) {
    // A fetched recording that took no final name, and its note, wait for the next job.
    if (n.ends_with(kRawSuffix) || n.ends_with(kInfoSuffix)) {
      // Only a raw recording keeps the folder; notes alone describe nothing that could be
      // recovered, and the second pass deletes them.
      keep = keep || n.ends_with(kRawSuffix);
      continue;
    }
    removeQuietly(joinPath(work, n));
  }
  if (keep) return;
  for (const std::string& n : platform::listDir(work)) removeQuietly(joinPath(work, n));
  removeQuietly(work);
}

Status writeNote(const std::string& info, const std::string& wanted, std::int64_t size) {
  return writeWorkFile(info, std::to_string(size) + "\n" + wanted + "\n");
}

// A caller that could not read the file's status passes -1, which no file's size equals, so a
// missing file ends in the error.
Result<std::string> placeFinal(const std::string& tmp, std::int64_t size, const std::string& target,
                               const std::string& wanted) {
  std::optional<platform::FileInfo> fi = platform::linkStatus(tmp);
  if (!fi || !fi->isRegular || fi->isSymlink || fi->size != size)
    return Err("fisierul de lucru a fost inlocuit: " + baseName(tmp));
  return moveToFreeName(tmp, target, wanted);
}

// The name is rebuilt from `wanted` with the extension of the raw file's kind; `target` gives only
// the folder. If the move fails, the note is left in place, since recovery needs it to know the
// name.
FileOutcome keepRecording(const RecordingFiles& files, const std::string& target,
                          const std::string& wanted, const std::string& why) {
  const RecordingKind kind = recordingKind(files.raw);
  const std::string name = withExtension(wanted, keptExtension(kind));
  std::optional<platform::FileInfo> fi = platform::linkStatus(files.raw);
  Result<std::string> moved =
      placeFinal(files.raw, fi ? fi->size : -1, joinPath(platform::dirName(target), name), name);
  if (!moved) return FileOutcome{{}, {}, why + "; " + moved.error(), false};
  removeQuietly(files.info);
  return FileOutcome{
      *moved,
      "Atentie: pastrat in formatul NVR-ului (" + std::string(kindWords(kind)) + ", " + why + ")",
      {},
      true};
}

FileOutcome finishRecording(const FFmpegCtx& ff, const RecordingFiles& files,
                            const std::string& target, const std::string& wanted,
                            const TrimAsk& ask) {
  // A stop during conversion is handled like a failure: the fetched recording is still placed,
  // with the reason in its warning.
  Result<Converted> c = convertRecording(ff, files.raw, files.conv, ask);
  if (!c) {
    const std::string why =
        c.isStopped() ? "programul s-a inchis in timpul conversiei"
                      : "conversia a esuat: " + fileWords(c.err(), platform::dirName(target));
    return keepRecording(files, target, wanted, why);
  }
  std::optional<platform::FileInfo> fi = platform::linkStatus(files.conv);
  Result<std::string> placed = placeFinal(files.conv, fi ? fi->size : -1, target, wanted);
  if (!placed) {
    removeQuietly(files.conv);
    return keepRecording(files, target, wanted, placed.error());
  }
  // Deleted only now that the conversion has its final name. If the program ends just before this,
  // the raw file and note remain, and recovery makes a second file rather than losing the
  // recording.
  removeQuietly(files.raw);
  removeQuietly(files.info);
  return FileOutcome{*placed, warningText(c->warnings), {}, false};
}

void recoverLeftovers(const std::string& folder, const Reporter& rep) {
  for (const std::string& n : platform::listDir(folder)) {
    const std::string path = joinPath(folder, n);
    std::optional<platform::FileInfo> fi = platform::linkStatus(path);
    // A work folder of this run is over: one job runs at a time.
    const bool ours = n.starts_with(std::string(kWorkFolderPrefix) + runId());
    // Two tests for being in use: names of this run are looked up in the live set, while others,
    // perhaps another process's, must have been untouched for kLiveWorkSeconds.
    if (!fi || fi->isSymlink || (ours && isLive(path)) || (!ours && recentlyWritten(path)))
      continue;
    if (fi->isDir) {
      if (n.starts_with(kWorkFolderPrefix)) recoverWorkFolder(folder, path, rep);
      continue;
    }
    if (!fi->isRegular) continue;
    if (n.ends_with(".part")) {
      // Older versions wrote transfers beside their file, with nothing to tell a whole one.
      removeQuietly(path);
      rep.logLine("Am sters un fisier ramas incomplet: " + n);
    } else if (n.ends_with(".trim.mp4") || n.ends_with(".join.mp4")) {
      const std::string wanted = finalOf(n);
      if (!wanted.empty() && readsBackAsMp4(path)) {
        recoverMp4(folder, path, wanted, rep);
      } else {
        removeQuietly(path);
        rep.logLine("Am sters un fisier ramas incomplet: " + n);
      }
    } else if (n.ends_with(".list.txt") || n.find(".cut.") != std::string::npos) {
      // The ".mp4." test spares files that merely end alike: "shopping.list.txt" stays,
      // "cam.mp4.7.list.txt" goes.
      if (!finalOf(n).empty()) removeQuietly(path);
    } else if (n.starts_with("~tmp_") && n.ends_with(".mp4")) {
      // A merge-mode part of an older version: complete, its camera's join never made.
      const std::string wanted = "recuperat_" + n.substr(5);
      // "~tmp_cam.mp4" becomes "recuperat_cam.mp4". A file that is neither a readable MP4 nor a
      // known recording kind is left where it is.
      if (readsBackAsMp4(path))
        recoverMp4(folder, path, wanted, rep);
      else if (recordingKind(path) != RecordingKind::unknown)
        recoverRaw(folder, path, wanted, rep);
    }
  }
}

}  // namespace tarnovid
