/*
 * Switches on an error's kind twice: once to choose the wording for the job log, once to decide
 * whether the job can go on. Both tell a missing file from a missing save folder by the same check
 * of the folder.
 */
#include "job/file_words.h"

#include <cstdio>

#include "platform/files.h"

namespace tarnovid {
namespace {

constexpr const char* kHeld = "fisierul e tinut deschis de alt program";

std::string megabytes(std::uint64_t bytes) {
  char buf[32];
  // One decimal in units of 1024 * 1024 bytes: 13107200 bytes give "12.5 MB".
  std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return buf;
}

// A path whose status cannot be had counts as gone, and so does one that is now something other
// than a folder.
bool folderGone(const std::string& folder) {
  std::optional<platform::FileInfo> st = platform::status(folder);
  return !st || !st->isDir;
}

}  // namespace

std::string fileWords(const Err& e, const std::string& folder) {
  std::string words;
  switch (e.kind) {
    case ErrKind::noSpace: {
      std::optional<std::uint64_t> free = platform::freeSpace(folder);
      words = "disc plin (liber: " + (free ? megabytes(*free) : std::string("necunoscut")) + ")";
      break;
    }
    case ErrKind::noAccess:
      words = "nu am drept de scriere in dosar";
      break;
    case ErrKind::readOnly:
      words = "discul e doar pentru citire";
      break;
    case ErrKind::nameTooLong:
      words = "numele fisierului e prea lung";
      break;
    case ErrKind::notFound:
      words = folderGone(folder) ? "dosarul nu mai exista: " + folder : "fisierul nu mai exista";
      break;
    case ErrKind::busy:
      // The file layer names the held file in these words already.
      if (e.text.starts_with(kHeld)) return e.text;
      words = kHeld;
      break;
    case ErrKind::exists:
      words = "exista deja un fisier cu acest nume";
      break;
    case ErrKind::io:
      words = "eroare de scriere pe disc";
      break;
    default:
      return e.text;
  }
  // Reached only when `words` replaces the error's text; the early returns above hand that text
  // over whole, so nothing is lost there.
  std::fprintf(stderr, "tarnovid: %s\n", e.text.c_str());
  return words;
}

bool endsTheJob(const Err& e, const std::string& folder) {
  switch (e.kind) {
    case ErrKind::noSpace:
    case ErrKind::readOnly:
    case ErrKind::noAccess:
      return true;
    case ErrKind::notFound:
      return folderGone(folder);
    default:
      return false;
  }
}

}  // namespace tarnovid
