// bench_fetch: Tarnovid's side of the download benchmark, as a process of its own so that
// its peak memory can be read. Fetches one recording through the real download road
// (Nvr::Download inside fetch, into a ".part" file renamed when complete).
//
//   bench_fetch PORT URI OUTPUT
//
// Exit status 0 when OUTPUT holds the whole recording; otherwise the board's log is
// printed to standard error.
#include <cstdio>
#include <mutex>
#include <string>

#include "job/fetch.h"
#include "locked_board.h"
#include "nvr/nvr.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  using namespace tarnovid;
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_fetch PORT URI OUTPUT\n");
    return 2;
  }
  bench::LockedBoard locked;
  Progress& board = locked.board;
  Reporter rep = locked.reporter();
  auto nvr = newNvr("127.0.0.1", argv[1], "admin", "Parola.123", false);
  Clip clip{"Banc", "2024-03-05T07:00:00Z", "2024-03-05T08:00:00Z", argv[2], 0};
  JobBoard jobBoard(rep, {clip});
  // A file already at OUTPUT is kept, and the recording would take the next free name.
  const std::string out = argv[3];
  Fetched got =
      fetch(clip, *nvr, out, platform::baseName(out), FetchShow{"banc", 0, 1, 0}, rep, jobBoard);
  if (got && *got == out) return 0;
  for (const std::string& line : board.log) std::fprintf(stderr, "%s\n", line.c_str());
  return 1;
}
