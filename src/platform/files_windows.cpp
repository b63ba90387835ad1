// The file layer on Windows: wide (UTF-16) calls for every path, so folders such as
// "C:\Filme ță" work whatever the ANSI code page is; handles opened in binary (there is
// no text mode below the C runtime) and never inheritable; CREATE_NEW for exclusive
// creation, which also refuses a name held by a link; MoveFileExW with or without
// MOVEFILE_REPLACE_EXISTING for the two renames.
//
// Folder and file permissions come from the folder's access control list on Windows
// (a user's AppData and profile are closed to other users), so Perm and DirMode change
// nothing here.
#include <windows.h>

#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/windows/win32.h"
#include "util/ascii.h"

namespace tarnovid::platform {
namespace {

HANDLE handleOf(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

bool isSep(char c) { return c == '\\' || c == '/'; }

// The system's reason in the form of the program's error texts: lower case first, no
// final period. A name that is taken always reads "file exists", whatever the language
// of the system, as on POSIX.
std::string reason(DWORD code) {
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return "file exists";
  std::string r = win::errorText(code);
  while (!r.empty() && (r.back() == '.' || r.back() == ' ')) r.pop_back();
  if (!r.empty()) r[0] = ascii::lower(r[0]);
  return r;
}

Err fileErr(const std::string& op, const std::string& path, DWORD code) {
  return Err(op + " " + path + ": " + reason(code), win::errorKind(code));
}

// A NUL would cut the wide path short and name another file.
bool usable(const std::string& path) { return path.find('\0') == std::string::npos; }

Err invalid(const std::string& op, const std::string& path) {
  return fileErr(op, path, ERROR_INVALID_PARAMETER);
}

std::int64_t unixSeconds(const FILETIME& ft) {
  // FILETIME counts 100 ns steps from 1601-01-01; 1970 is 11644473600 s later.
  const std::int64_t ticks = (std::int64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return ticks / 10000000 - 11644473600LL;
}

// The length of the root of path that no folder creation can make: "C:\", "\\srv\share\",
// "\" or nothing.
std::size_t rootLength(const std::string& p) {
  if (p.size() >= 2 && p[1] == ':') return p.size() >= 3 && isSep(p[2]) ? 3 : 2;
  if (p.size() >= 2 && isSep(p[0]) && isSep(p[1])) {
    std::size_t server = p.find_first_of("\\/", 2);
    if (server == std::string::npos) return p.size();
    std::size_t share = p.find_first_of("\\/", server + 1);
    return share == std::string::npos ? p.size() : share + 1;
  }
  return !p.empty() && isSep(p[0]) ? 1 : 0;
}

std::optional<FileInfo> infoOf(const WIN32_FILE_ATTRIBUTE_DATA& d, bool link) {
  FileInfo fi;
  fi.mtime = unixSeconds(d.ftLastWriteTime);
  fi.isDir = d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  fi.isSymlink = link && (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  fi.isRegular = !fi.isDir && !fi.isSymlink;
  fi.size = fi.isRegular ? (std::int64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow : 0;
  return fi;
}

HANDLE createHandle(const std::string& path, DWORD access, DWORD disposition) {
  return CreateFileW(win::widen(path).c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// True when another program holds path open without letting others remove it: an open
// that asks for nothing but the right to remove is refused as a sharing violation.
bool heldByOther(const std::string& path) {
  HANDLE h = CreateFileW(
      win::widen(path).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

// The error of a removal or rename that touched `paths`: a sharing violation, or a
// refused access where one of them turns out to be held by another program, names the
// held file; anything else is the system's reason.
Err heldOr(const std::string& op, const std::string& shown, DWORD code,
           std::initializer_list<const std::string*> paths) {
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
      code == ERROR_ACCESS_DENIED) {
    for (const std::string* p : paths)
      if (heldByOther(*p)) return once::busy(*p);
    if (code != ERROR_ACCESS_DENIED) return once::busy(**paths.begin());
  }
  return fileErr(op, shown, code);
}

}  // namespace

std::string joinPath(const std::string& dir, const std::string& name) {
  // A name with a root of its own ("C:\x", "\\srv\x") stands alone, as it would in a
  // shell; otherwise it goes below dir.
  std::string whole = rootLength(name) ? name : dir.empty() ? name : dir + "\\" + name;
  for (char& c : whole)
    if (c == '/') c = '\\';
  const std::size_t root = rootLength(whole);
  std::vector<std::string> parts;
  std::size_t kept = 0;  // elements that are not ".." at the front of a relative path
  for (std::size_t pos = root; pos <= whole.size();) {
    std::size_t end = whole.find('\\', pos);
    if (end == std::string::npos) end = whole.size();
    std::string part = whole.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." && kept > 0) {
      parts.pop_back();
      --kept;
    } else if (part == ".." && root > 0) {
      continue;  // above a root is the root
    } else {
      parts.push_back(part);
      if (part != "..") ++kept;
    }
  }
  std::string out = whole.substr(0, root);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '\\';
    out += parts[i];
  }
  return out.empty() ? std::string(".") : out;
}

std::string baseName(const std::string& path) {
  std::size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos && path.size() >= 2 && path[1] == ':') cut = 1;
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string dirName(const std::string& path) {
  std::size_t root = rootLength(path);
  std::size_t sep = path.find_last_of("\\/");
  if (sep == std::string::npos || sep < root) return root ? path.substr(0, root) : ".";
  std::size_t end = path.find_last_not_of("\\/", sep);
  if (end == std::string::npos || end < root) return path.substr(0, root ? root : 1);
  return path.substr(0, end + 1);
}

std::string programFileName(const std::string& base) { return base + ".exe"; }

std::string withSlashes(const std::string& path) {
  std::string out = path;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string absolutePath(const std::string& path) {
  if (!usable(path)) return path;
  const std::wstring w = win::widen(path);
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring out(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, out.data(), nullptr);
  if (n == 0 || n >= out.size()) return path;
  out.resize(n);
  return win::narrow(out);
}

std::optional<FileInfo> status(const std::string& path) {
  if (!usable(path)) return std::nullopt;
  // Opening the file follows links; asking only for its attributes needs no access that
  // another program's open could refuse.
  HANDLE h = CreateFileW(win::widen(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION bi{};
  BOOL ok = GetFileInformationByHandle(h, &bi);
  CloseHandle(h);
  if (!ok) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA d{};
  d.dwFileAttributes = bi.dwFileAttributes;
  d.nFileSizeHigh = bi.nFileSizeHigh;
  d.nFileSizeLow = bi.nFileSizeLow;
  d.ftLastWriteTime = bi.ftLastWriteTime;
  return infoOf(d, false);
}

std::optional<FileInfo> linkStatus(const std::string& path) {
  if (!usable(path)) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!GetFileAttributesExW(win::widen(path).c_str(), GetFileExInfoStandard, &d))
    return std::nullopt;
  return infoOf(d, true);
}

bool exists(const std::string& path) { return status(path).has_value(); }

Status createPrivateDir(const std::string& dir) {
  if (!usable(dir) || dir.empty()) return invalid("mkdir", dir);
  if (!CreateDirectoryW(win::widen(dir).c_str(), nullptr))
    return fileErr("mkdir", dir, GetLastError());
  return {};
}

Status makeDirs(const std::string& dir, DirMode) {
  if (!usable(dir) || dir.empty()) return invalid("mkdir", dir);
  std::size_t pos = rootLength(dir);
  while (pos < dir.size()) {
    std::size_t next = dir.find_first_of("\\/", pos);
    if (next == std::string::npos) next = dir.size();
    if (next > pos) {
      const std::string part = dir.substr(0, next);
      if (!CreateDirectoryW(win::widen(part).c_str(), nullptr)) {
        DWORD code = GetLastError();
        auto st = status(part);
        if (code != ERROR_ALREADY_EXISTS || !st || !st->isDir) return fileErr("mkdir", part, code);
      }
    }
    pos = next + 1;
  }
  auto st = status(dir);
  if (!st) return fileErr("mkdir", dir, GetLastError());
  if (!st->isDir) return fileErr("mkdir", dir, ERROR_ALREADY_EXISTS);
  return {};
}

Status once::removeFile(const std::string& path) {
  if (!usable(path)) return invalid("remove", path);
  const std::wstring w = win::widen(path);
  DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
    return fileErr("remove", path, code);
  }
  // A link to a folder is removed as a folder, which removes the link, not the target.
  if ((a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(w.c_str()) : DeleteFileW(w.c_str()))
    return {};
  return heldOr("remove", path, GetLastError(), {&path});
}

Status once::renameReplace(const std::string& from, const std::string& to) {
  if (!usable(from) || !usable(to)) return invalid("rename", from + " " + to);
  if (MoveFileExW(win::widen(from).c_str(), win::widen(to).c_str(), MOVEFILE_REPLACE_EXISTING))
    return {};
  return heldOr("rename", from + " " + to, GetLastError(), {&from, &to});
}

Result<bool> once::renameNoReplace(const std::string& from, const std::string& to) {
  if (!usable(from) || !usable(to)) return invalid("rename", from + " " + to);
  // Without MOVEFILE_REPLACE_EXISTING the system refuses a taken name in the same step
  // as the move, so a file that appeared meanwhile is never replaced.
  if (MoveFileExW(win::widen(from).c_str(), win::widen(to).c_str(), 0)) return true;
  DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
  return heldOr("rename", from + " " + to, code, {&from});
}

// NTFS keeps renames and creations in its journal; a folder cannot be flushed the way
// a POSIX one is.
void syncDir(const std::string&) {}

File::~File() {
  if (isOpen()) CloseHandle(handleOf(h_));
}

File::File(File&& o) noexcept : h_(o.h_), path_(std::move(o.path_)) { o.h_ = -1; }

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    if (isOpen()) CloseHandle(handleOf(h_));
    h_ = o.h_;
    path_ = std::move(o.path_);
    o.h_ = -1;
  }
  return *this;
}

bool File::isOpen() const { return h_ != -1; }

Status File::write(const void* data, std::size_t n) {
  if (!isOpen()) return fileErr("write", path_, ERROR_INVALID_HANDLE);
  auto* p = static_cast<const char*>(data);
  while (n > 0) {
    DWORD chunk = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    DWORD done = 0;
    if (!WriteFile(handleOf(h_), p, chunk, &done, nullptr))
      return fileErr("write", path_, GetLastError());
    if (done == 0) return fileErr("write", path_, ERROR_WRITE_FAULT);
    p += done;
    n -= done;
  }
  return {};
}

Result<std::size_t> File::read(void* buf, std::size_t n) {
  if (!isOpen()) return fileErr("read", path_, ERROR_INVALID_HANDLE);
  DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  DWORD got = 0;
  if (!ReadFile(handleOf(h_), buf, want, &got, nullptr)) {
    DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return std::size_t(0);
    return fileErr("read", path_, code);
  }
  return std::size_t(got);
}

Result<std::size_t> File::readAt(std::uint64_t offset, void* buf, std::size_t n) {
  if (!isOpen()) return fileErr("read", path_, ERROR_INVALID_HANDLE);
  std::size_t got = 0;
  while (got < n) {
    // On a synchronous handle an OVERLAPPED offset reads there (and moves the position).
    OVERLAPPED at{};
    const std::uint64_t pos = offset + got;
    at.Offset = static_cast<DWORD>(pos);
    at.OffsetHigh = static_cast<DWORD>(pos >> 32);
    const std::size_t left = n - got;
    DWORD want = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD r = 0;
    if (!ReadFile(handleOf(h_), static_cast<char*>(buf) + got, want, &r, &at)) {
      DWORD code = GetLastError();
      if (code == ERROR_HANDLE_EOF) break;
      return fileErr("read", path_, code);
    }
    if (r == 0) break;
    got += r;
  }
  return got;
}

Result<std::uint64_t> File::size() {
  if (!isOpen()) return fileErr("stat", path_, ERROR_INVALID_HANDLE);
  LARGE_INTEGER n{};
  if (!GetFileSizeEx(handleOf(h_), &n)) return fileErr("stat", path_, GetLastError());
  return static_cast<std::uint64_t>(n.QuadPart);
}

Status File::sync() {
  if (!isOpen()) return fileErr("sync", path_, ERROR_INVALID_HANDLE);
  if (!FlushFileBuffers(handleOf(h_))) return fileErr("sync", path_, GetLastError());
  return {};
}

Status File::close() {
  if (!isOpen()) return {};
  HANDLE h = handleOf(h_);
  h_ = -1;
  if (!CloseHandle(h)) return fileErr("close", path_, GetLastError());
  return {};
}

Result<File> createExclusive(const std::string& path, Perm) {
  if (!usable(path)) return invalid("open", path);
  HANDLE h = createHandle(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
  if (h == INVALID_HANDLE_VALUE) return fileErr("open", path, GetLastError());
  File f;
  f.h_ = reinterpret_cast<std::intptr_t>(h);
  f.path_ = path;
  return f;
}

Result<File> openRead(const std::string& path) {
  if (!usable(path)) return invalid("open", path);
  HANDLE h = createHandle(path, GENERIC_READ, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return fileErr("open", path, GetLastError());
  File f;
  f.h_ = reinterpret_cast<std::intptr_t>(h);
  f.path_ = path;
  return f;
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  if (!usable(dir)) return names;
  WIN32_FIND_DATAW fd{};
  HANDLE h = FindFirstFileW(win::widen(joinPath(dir, "*")).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring_view n = fd.cFileName;
    if (n != L"." && n != L"..") names.push_back(win::narrow(n));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return names;
}

}  // namespace tarnovid::platform
