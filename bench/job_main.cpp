// bench_job: Tarnovid's side of the jobs benchmark, as a process of its own so that its
// time and memory can be measured. Runs one real download job (downloadAll: fetch,
// conversion with the FFmpeg on PATH, one file per recording) against recorders on
// 127.0.0.1.
//
//   bench_job FOLDER PORTS CLIP...
//
// PORTS is a comma-separated list; the n-th port is the recorder in slot n. Each CLIP is
// SLOT:NAME, a recording of that name on that slot's recorder. Prints the summary and
// the job's own peak memory (VmHWM, without its FFmpeg children); exit status 0 when
// every recording was fetched and converted.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "job/job.h"
#include "locked_board.h"
#include "nvr/nvr.h"

namespace {

long peakKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, sep);) out.push_back(part);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarnovid;
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_job FOLDER PORTS SLOT:NAME...\n");
    return 2;
  }
  std::vector<std::shared_ptr<Nvr>> slots;
  for (const std::string& port : split(argv[2], ','))
    slots.push_back(newNvr("127.0.0.1", port, "admin", "Parola.123", false));
  JobInput in;
  in.folder = argv[1];
  for (int i = 3; i < argc; ++i) {
    std::vector<std::string> f = split(argv[i], ':');
    if (f.size() != 2) return 2;
    char start[32];
    std::snprintf(start, sizeof start, "2024-03-05T07:%02d:00Z", (i - 3) % 60);
    in.clips.push_back(
        Clip{"Cam " + f[0], start, "", "rtsp://127.0.0.1/?name=" + f[1], std::atoll(f[0].c_str())});
  }
  bench::LockedBoard locked;
  Progress& board = locked.board;
  Reporter rep = locked.reporter();
  JobEnv env{rep,
             [&](std::int64_t i) {
               return i >= 0 && i < static_cast<std::int64_t>(slots.size()) ? slots[i] : nullptr;
             },
             {}};
  downloadAll(in, env);

  std::lock_guard<std::mutex> lk(locked.mu);
  bool clean = true;
  for (const std::string& line : board.log)
    if (line.rfind("OK: ", 0) != 0) clean = false;
  std::printf("%s\npeak_kib %ld\n", board.msg.c_str(), peakKiB());
  if (!clean)
    for (const std::string& line : board.log) std::fprintf(stderr, "%s\n", line.c_str());
  std::string want = "Terminat: " + std::to_string(in.clips.size()) + "/";
  return clean && board.msg.rfind(want, 0) == 0 ? 0 : 1;
}
