// The file system, as the rest of the program may use it. Every path is UTF-8 text (wide
// calls on Windows); every file is opened in binary mode and never inherited by a child.
// Files the program creates are created exclusively and never through a symbolic link,
// and a final name is taken either by a rename that replaces (the program's own file, such
// as a conversion over its input) or by one that never replaces a file that appeared
// meanwhile (a finished recording next to files of other programs).
//
// Errors read "op PATH: reason", the reason in lower case ("open /x/y.part: permission
// denied"), with the kind of the cause where callers decide on it (ErrKind::exists,
// noSpace, noAccess, readOnly, nameTooLong, notFound, busy), else ErrKind::io; every one
// of them isIo(). Callers tell causes apart by the kind, never by the text, which is the
// system's and differs by system and language. A path holding a NUL character names no file: every
// call fails on it ("invalid argument"), and the status queries report nothing there.
//
// Where each function lives: the ones under "portable" at the end, and the waiting of
// the removals and renames, are written once, in files.cpp, on top of the others;
// everything else is per platform (files_posix.cpp, files_windows.cpp).
//
// Thread-safety: every function may run on any thread; a File is used by one thread at a
// time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tarnovid::platform {

// ---- paths ----

// dir joined with name by the platform's rules and cleaned ("." elements and doubled
// separators dropped, ".." folded where the path says where it leads; on Windows with
// backslashes).
std::string joinPath(const std::string& dir, const std::string& name);
// The last element of path ("x.mp4" of "/a/b/x.mp4"; of "C:\a\x.mp4" on Windows).
std::string baseName(const std::string& path);
// Everything before the last element, without the separator: "/a/b" of "/a/b/x.mp4", "/"
// of "/x", "." of "x.mp4".
std::string dirName(const std::string& path);
// The path made absolute against the current folder; the path unchanged when that fails.
std::string absolutePath(const std::string& path);
// The file name of the program called `base` ("ffmpeg"; "ffmpeg.exe" on Windows).
std::string programFileName(const std::string& base);
// The path with the platform's separators written as "/" (Windows' backslashes). On POSIX
// the path is unchanged: there a backslash is an ordinary character of a file name.
std::string withSlashes(const std::string& path);

// ---- status ----

struct FileInfo {
  bool isDir = false;
  bool isRegular = false;
  bool isSymlink = false;  // only from linkStatus
  std::int64_t size = 0;
  std::int64_t mtime = 0;  // last modification, whole seconds since 1970-01-01 UTC
};
// A status query that follows links; nullopt when it fails for any reason.
std::optional<FileInfo> status(const std::string& path);
// The same without following a final link.
std::optional<FileInfo> linkStatus(const std::string& path);
// True when a status query on path (following links) succeeds.
bool exists(const std::string& path);
// The bytes this user may still write on the file system that holds `dir` (a folder);
// nullopt when that cannot be asked.
std::optional<std::uint64_t> freeSpace(const std::string& dir);

// ---- folders ----

// Creates dir and every missing parent (0755 before the umask; `privateDir` gives 0700);
// an existing folder is fine. Error "mkdir PATH: reason" naming the part that failed.
enum class DirMode { normal, privateDir };
Status makeDirs(const std::string& dir, DirMode mode = DirMode::normal);

// Creates exactly the folder dir (its parent must exist), 0700 on POSIX; fails ("mkdir
// PATH: reason") when anything is there already, so that a folder or link planted under
// the name is never taken for one of ours.
Status createPrivateDir(const std::string& dir);

// The names in dir (not "." and ".."), in no particular order; empty when unreadable.
std::vector<std::string> listDir(const std::string& dir);

// ---- removal and renames ----
//
// A file that another program holds open (Windows lets an antivirus, the search indexer,
// a synced folder or a player keep a file from being renamed or removed) is waited for:
// the operation is tried again for up to busyWait() and then fails with ErrKind::busy
// and the text "fisierul e tinut deschis de alt program: NAME". A refusal of access is
// tried again for a second, since a file being removed by another program refuses every
// access until it is gone.

// How long removals and renames wait for a held file; 30 s unless set otherwise. Tests
// set it shorter.
std::chrono::milliseconds busyWait();
void setBusyWait(std::chrono::milliseconds limit);

// Removes a file or an empty folder, or a symbolic link itself (never its target). A path
// that does not exist is no error.
Status removeFile(const std::string& path);
// Renames from over to, replacing a file of that name.
Status renameReplace(const std::string& from, const std::string& to);
// Renames from to to only when nothing exists at to: true when renamed, false when to was
// taken (both files are then as before), an error for any other failure. Where the file
// system offers no atomic way (neither a no-replace rename nor hard links), a check right
// before a plain rename is the best there is.
Result<bool> renameNoReplace(const std::string& from, const std::string& to);
// Makes the renames and creations inside dir durable where the platform needs it (fsync
// of the folder on POSIX); best effort, nothing is reported.
void syncDir(const std::string& dir);

// ---- open files ----

// 0666 / 0600 / 0755 before the umask; Windows has no such bits and ignores them.
enum class Perm { normal, privateFile, executable };

class File {
 public:
  File() = default;
  ~File();
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool isOpen() const;
  const std::string& path() const { return path_; }
  // Writes all n bytes, going on after short writes; "write PATH: reason".
  Status write(const void* data, std::size_t n);
  // Reads up to n bytes: the count, 0 at the end; "read PATH: reason".
  Result<std::size_t> read(void* buf, std::size_t n);
  // Reads up to n bytes from `offset` on, wherever the file's position is: the count, less
  // than n only at the end; "read PATH: reason". Where read() goes on afterwards differs
  // by system (Windows moves the position, POSIX does not): use one or the other.
  Result<std::size_t> readAt(std::uint64_t offset, void* buf, std::size_t n);
  // The file's size in bytes; "stat PATH: reason".
  Result<std::uint64_t> size();
  // Flushes the data to the disk (fsync / FlushFileBuffers); "sync PATH: reason".
  Status sync();
  // Closes now; a failure to close is reported here ("close PATH: reason") and the file
  // counts as closed. Closing a closed File does nothing.
  Status close();

 private:
  friend Result<File> createExclusive(const std::string&, Perm);
  friend Result<File> openRead(const std::string&);
  std::intptr_t h_ = -1;  // the descriptor, or the Windows HANDLE
  std::string path_;
};

// Creates path for reading and writing; fails ("open PATH: file exists") when anything (a
// file, a folder, a link, dangling or not) is there already. Never opens an existing file.
Result<File> createExclusive(const std::string& path, Perm perm = Perm::normal);
// Opens an existing file for reading ("open PATH: reason").
Result<File> openRead(const std::string& path);

// ---- portable (files.cpp) ----

// Creates a new file in dir named prefix + 12 random hex digits + suffix, chosen so that
// it clashes with no other file (another run of the program included); the path is in
// the File.
Result<File> createTemp(const std::string& dir, const std::string& prefix,
                        const std::string& suffix, Perm perm = Perm::normal);

// createExclusive for a name that only this program uses: an entry already at path (a
// left-over of an earlier attempt, or a link planted in its place) is removed first,
// never opened or followed, and the file is created anew.
Result<File> createFresh(const std::string& path, Perm perm = Perm::normal);

// The whole file, at most maxBytes ("read PATH: file too large" beyond).
Result<std::string> readWholeFile(const std::string& path, std::size_t maxBytes);

// Writes data to a fresh temporary file beside path (named path's name + "." + a random
// part + ".tmp"), flushes it to the disk, renames it over path and flushes the folder. On
// any failure the temporary is removed and path keeps its old content.
Status replaceFileAtomically(const std::string& path, std::string_view data, Perm perm);

}  // namespace tarnovid::platform
