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

#include <string_view>

#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/win32.h"
#include "util/ascii.h"

namespace tarnovid::platform {
namespace {

constexpr char kExists[] = "file exists";

HANDLE handleOf(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

bool isSep(char c) { return c == '\\' || c == '/'; }

// The system's reason in the form of the program's error texts: lower case first, no
// final period. A name that is taken always reads "file exists", whatever the language
// of the system, since alreadyExists() goes by it.
std::string reason(DWORD code) {
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return kExists;
  std::string r = win::errorText(code);
  while (!r.empty() && (r.back() == '.' || r.back() == ' ')) r.pop_back();
  if (!r.empty()) r[0] = ascii::lower(r[0]);
  return r;
}

Err fileErr(const std::string& op, const std::string& path, DWORD code) {
  return Err::io(op + " " + path + ": " + reason(code));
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

// The folder part of path ("." when it has none).
std::string dirName(const std::string& path) {
  std::size_t root = rootLength(path);
  std::size_t sep = path.find_last_of("\\/");
  if (sep == std::string::npos || sep < root) return root ? path.substr(0, root) : ".";
  return path.substr(0, sep);
}

// Antivirus and search indexers open fresh files for a moment, and Windows then refuses
// to replace or remove them; such a refusal is retried for a short while.
template <class F>
bool retrying(F f) {
  for (int i = 0;; ++i) {
    if (f()) return true;
    DWORD code = GetLastError();
    if (i == 20 || (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION)) {
      SetLastError(code);
      return false;
    }
    Sleep(50);
  }
}

}  // namespace

std::string joinPath(const std::string& dir, const std::string& name) {
  std::string out = dir;
  for (char& c : out)
    if (c == '/') c = '\\';
  std::string n = name;
  for (char& c : n)
    if (c == '/') c = '\\';
  if (out.empty()) return n;
  while (!n.empty() && n.front() == '\\') n.erase(n.begin());
  if (out.back() != '\\' && !(out.size() == 2 && out[1] == ':')) out += '\\';
  return out + n;
}

std::string baseName(const std::string& path) {
  std::size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos && path.size() >= 2 && path[1] == ':') cut = 1;
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string absolutePath(const std::string& path) {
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
  return infoOf(d, false);
}

std::optional<FileInfo> linkStatus(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!GetFileAttributesExW(win::widen(path).c_str(), GetFileExInfoStandard, &d))
    return std::nullopt;
  return infoOf(d, true);
}

bool exists(const std::string& path) { return status(path).has_value(); }

Status makeDirs(const std::string& dir, DirMode) {
  if (dir.empty()) return {};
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
  return {};
}

Status removeFile(const std::string& path) {
  const std::wstring w = win::widen(path);
  DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
    return fileErr("remove", path, code);
  }
  // A link to a folder is removed as a folder, which removes the link, not the target.
  bool ok = retrying([&] {
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(w.c_str()) : DeleteFileW(w.c_str());
  });
  if (!ok) return fileErr("remove", path, GetLastError());
  return {};
}

Status renameReplace(const std::string& from, const std::string& to) {
  const std::wstring f = win::widen(from), t = win::widen(to);
  if (!retrying([&] { return MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING); }))
    return fileErr("rename", from, GetLastError());
  return {};
}

Status renameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the system refuses a taken name in the same step
  // as the move, so a file that appeared meanwhile is never replaced.
  if (!MoveFileExW(win::widen(from).c_str(), win::widen(to).c_str(), 0))
    return fileErr("rename", from, GetLastError());
  return {};
}

bool alreadyExists(const Status& s) {
  if (s || !s.isIo()) return false;
  const std::string_view t = s.error(), tail = ": file exists";
  return t.size() >= tail.size() && t.substr(t.size() - tail.size()) == tail;
}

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
  DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  DWORD got = 0;
  if (!ReadFile(handleOf(h_), buf, want, &got, nullptr)) {
    DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return std::size_t(0);
    return fileErr("read", path_, code);
  }
  return std::size_t(got);
}

Status File::sync() {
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
  HANDLE h = createHandle(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
  if (h == INVALID_HANDLE_VALUE) return fileErr("open", path, GetLastError());
  File f;
  f.h_ = reinterpret_cast<std::intptr_t>(h);
  f.path_ = path;
  return f;
}

Result<File> openRead(const std::string& path) {
  HANDLE h = createHandle(path, GENERIC_READ, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return fileErr("open", path, GetLastError());
  File f;
  f.h_ = reinterpret_cast<std::intptr_t>(h);
  f.path_ = path;
  return f;
}

Result<File> createTemp(const std::string& dir, const std::string& prefix,
                        const std::string& suffix, Perm perm) {
  for (int attempt = 0;; ++attempt) {
    unsigned char raw[6];
    if (!randomBytes(raw, sizeof raw)) return Err::io("open " + dir + ": no random source");
    std::string path = joinPath(dir, prefix + ascii::hex(raw, sizeof raw) + suffix);
    Result<File> f = createExclusive(path, perm);
    if (f || attempt == 100 || f.error().find(kExists) == std::string::npos) return f;
  }
}

Result<std::string> readWholeFile(const std::string& path, std::size_t maxBytes) {
  Result<File> f = openRead(path);
  if (!f) return Err(f.err());
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    Result<std::size_t> n = f->read(buf, sizeof buf);
    if (!n) return Err(n.err());
    if (*n == 0) break;
    if (out.size() + *n > maxBytes) return Err::io("read " + path + ": file too large");
    out.append(buf, *n);
  }
  return out;
}

Status replaceFileAtomically(const std::string& path, std::string_view data, Perm perm) {
  Result<File> tmp = createTemp(dirName(path), baseName(path) + ".", ".tmp", perm);
  if (!tmp) return Err(tmp.err());
  const std::string tmpPath = tmp->path();
  Status s = tmp->write(data.data(), data.size());
  if (s) s = tmp->sync();
  Status c = tmp->close();
  if (s) s = c;
  if (s) s = renameReplace(tmpPath, path);
  // NTFS keeps the rename in its journal; a folder cannot be flushed like a POSIX one.
  if (!s) (void)removeFile(tmpPath);
  return s;
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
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
