// bench_jobs: what the download job gains by working on recorders side by side, what a
// small API answer costs on a kept-alive connection, what a progress poll costs with a
// long log, and how much memory a job on four recorders needs.
//
//   bench_jobs [--reps N]     (default: 3)
//
// 1. Jobs against a serial script. Simulated recorders on 127.0.0.1 (Digest, each
//    transfer throttled to 3 MB/s) serve a 20-second 1280x720 H.264 recording with MP2
//    audio (6.2 MB, made once with FFmpeg). In alternating runs, bench_job (Tarnovid's
//    job in a process of its own) and a shell script that runs curl and then FFmpeg for
//    one recording after another, with the same download request and the same FFmpeg
//    arguments as the job's conversion, fetch and convert 2 recordings from each of 2
//    recorders, and then 2 recordings from 1 recorder. Ratio: Tarnovid's time / the
//    script's (medians of the runs).
// 2. Small answers: /api/progress of the in-process server, on one kept-alive
//    connection against a new connection per request.
// 3. The poll with since=N (the caller has all lines but the newest) at 20 and at
//    10,000 log lines: bytes and time per poll, and the plain poll for comparison.
// 4. A job of 2 recordings on each of 4 unthrottled recorders: bench_job's own peak
//    resident memory (VmHWM, without its FFmpeg children).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/server.h"
#include "app/state.h"
#include "child.h"
#include "nvr/isapi.h"
#include "platform/paths.h"
#include "sim.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnovid;
using bench::Run;
using bench::spawnAndMeasure;

constexpr std::int64_t kThrottle = 3000000;  // bytes a second per transfer
constexpr const char* kToken = "X-Tarnovid-Token";

fs::path binDir() { return fs::path(platform::ownExecutable()).parent_path(); }

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_jobs: %s\n", what.c_str());
  std::exit(1);
}

// The recording every recorder serves, made once and kept beside the benchmark.
std::string media() {
  fs::path dir = binDir() / "bench-media";
  fs::create_directories(dir);
  fs::path clip = dir / "clip720.mpg";
  if (fs::exists(clip)) return clip.string();
  std::string tmp = (dir / "clip720.tmp.mpg").string();
  Run r = spawnAndMeasure({"ffmpeg",
                           "-v",
                           "error",
                           "-nostdin",
                           "-y",
                           "-f",
                           "lavfi",
                           "-i",
                           "testsrc2=size=1280x720:rate=25",
                           "-f",
                           "lavfi",
                           "-i",
                           "sine=frequency=440:sample_rate=8000",
                           "-t",
                           "20",
                           "-c:v",
                           "libx264",
                           "-preset",
                           "veryfast",
                           "-b:v",
                           "2400k",
                           "-maxrate",
                           "2400k",
                           "-bufsize",
                           "4800k",
                           "-g",
                           "50",
                           "-pix_fmt",
                           "yuv420p",
                           "-c:a",
                           "mp2",
                           "-b:a",
                           "64k",
                           "-f",
                           "mpeg",
                           tmp});
  if (!r.ok) fail("ffmpeg could not make the test recording");
  fs::rename(tmp, clip);
  return clip.string();
}

std::string requestBody(const std::string& uri) {
  return R"(<?xml version="1.0" encoding="utf-8"?><downloadRequest version="1.0" xmlns=")" +
         std::string(isapi::kNamespace) + R"("><playbackURI>)" + uri +
         "</playbackURI></downloadRequest>";
}

// One recording of the benchmark: the slot of its recorder and its name there.
struct Rec {
  int slot;
  const char* name;
};

// The serial way: for each recording, curl, then FFmpeg, then the next one.
std::string writeScript(const fs::path& at, const std::vector<const sim::Device*>& devs,
                        const std::vector<Rec>& clips) {
  std::string s = "#!/bin/sh\nset -e\ncd \"$1\"\n";
  int n = 0;
  for (const Rec& c : clips) {
    std::string raw = "raw" + std::to_string(n) + ".mpg", out = "out" + std::to_string(n) + ".mp4";
    s += "curl -s -S --fail --digest -u admin:Parola.123 -H 'Content-Type: application/xml' "
         "--data-binary '" +
         requestBody(std::string("rtsp://127.0.0.1/?name=") + c.name) + "' -o " + raw + " " +
         devs[c.slot]->baseUrl() + "/ISAPI/ContentMgmt/download\n";
    s += "ffmpeg -v error -nostdin -y -i " + raw +
         " -c:v copy -c:a aac -b:a 64k -avoid_negative_ts make_zero " + out + "\n";
    s += "rm " + raw + "\n";
    ++n;
  }
  std::ofstream(at) << s;
  fs::permissions(at, fs::perms::owner_all);
  return at.string();
}

// Every output of a run is an MP4 file; the folder is emptied afterwards.
bool outputsOk(const fs::path& dir, std::size_t want) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    char head[8] = {};
    in.read(head, 8);
    if (e.path().extension() == ".mp4" && std::memcmp(head + 4, "ftyp", 4) == 0) ++n;
  }
  fs::remove_all(dir);
  return n == want;
}

struct Case {
  const char* name;
  std::vector<Rec> clips;
  std::vector<double> tarnovid, script;
};

std::string portsOf(const std::vector<const sim::Device*>& devs) {
  std::string p;
  for (const sim::Device* d : devs) p += (p.empty() ? "" : ",") + d->portText();
  return p;
}

Run runJob(const std::vector<const sim::Device*>& devs, const std::vector<Rec>& clips,
           const fs::path& work, long* peakKiB = nullptr) {
  fs::path dir = work / "job";
  fs::create_directories(dir);
  std::vector<std::string> args = {(binDir() / "bench_job").string(), dir.string(), portsOf(devs)};
  for (const Rec& c : clips) args.push_back(std::to_string(c.slot) + ":" + c.name);
  std::string out = (work / "job.out").string();
  Run r = spawnAndMeasure(args, out);
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);)
    if (peakKiB && line.rfind("peak_kib ", 0) == 0) *peakKiB = std::atol(line.c_str() + 9);
  r.ok = r.ok && outputsOk(dir, clips.size());
  return r;
}

Run runScript(const std::vector<const sim::Device*>& devs, const std::vector<Rec>& clips,
              const fs::path& work) {
  fs::path dir = work / "script";
  fs::create_directories(dir);
  std::string script = writeScript(work / "serial.sh", devs, clips);
  Run r = spawnAndMeasure({"sh", script, dir.string()});
  r.ok = r.ok && outputsOk(dir, clips.size());
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// ---- the API ----

struct Timed {
  double ms = 0;          // per request
  std::size_t bytes = 0;  // of the last answer's body
};

Timed timeGets(httplib::Client& c, const std::string& path, int n, const std::string& secret) {
  httplib::Headers h = {{kToken, secret}};
  Timed t;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    auto res = c.Get(path.c_str(), h);
    if (!res || res->status != 200) fail("no answer from " + path);
    t.bytes = res->body.size();
  }
  t.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / n;
  return t;
}

struct ApiFigures {
  double keptMs = 0, freshMs = 0;
  Timed since20, since10k, plain10k;
};

ApiFigures measureApi(const fs::path& work) {
  fs::create_directories(work / "config");
  setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
  auto* server = new app::Server();  // serves until the benchmark ends
  if (!server->open()) fail("the server could not listen");
  std::thread([server] { server->serve(); }).detach();
  const int port = server->port();
  const std::string secret = server->secret();
  ApiFigures f;

  // Kept-alive against new connections, in alternating blocks.
  httplib::Client kept("127.0.0.1", port);
  kept.set_keep_alive(true);
  constexpr int kBlocks = 10, kPerBlock = 50;
  for (int b = 0; b < kBlocks; ++b) {
    f.keptMs += timeGets(kept, "/api/progress", kPerBlock, secret).ms / kBlocks;
    double fresh = 0;
    for (int i = 0; i < kPerBlock; ++i) {
      httplib::Client c("127.0.0.1", port);
      c.set_keep_alive(false);
      fresh += timeGets(c, "/api/progress", 1, secret).ms;
    }
    f.freshMs += fresh / kPerBlock / kBlocks;
  }

  // The poll at 20 and at 10,000 lines; the caller lacks only the newest line.
  if (!app::beginJob([] { return Status(); })) fail("no job start");
  auto fill = [](int upTo) {
    for (int i = static_cast<int>(app::boardSnapshot().log.size()); i < upTo; ++i) {
      char line[96];
      std::snprintf(line, sizeof line, "OK: Poarta_%d_2024-03-05_%02d-%02d-00.mp4", i % 4 + 1,
                    i / 60 % 24, i % 60);
      app::logLine(line);
    }
  };
  constexpr int kPolls = 500;
  fill(20);
  f.since20 = timeGets(kept, "/api/progress?since=19", kPolls, secret);
  fill(10000);
  f.since10k = timeGets(kept, "/api/progress?since=9999", kPolls, secret);
  f.plain10k = timeGets(kept, "/api/progress", kPolls / 5, secret);
  app::TEST_resetState(std::chrono::steady_clock::now());
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 3;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc)
      reps = std::max(1, std::atoi(argv[++i]));

  const std::string clip = media();
  std::vector<std::unique_ptr<sim::Device>> devices;
  std::vector<const sim::Device*> devs;
  for (int d = 0; d < 4; ++d) {
    sim::DeviceConfig cfg;
    cfg.recordings = {{1, "", "", "r1", 0, clip}, {1, "", "", "r2", 0, clip}};
    cfg.download.bytesPerSecond = kThrottle;
    devices.push_back(std::make_unique<sim::Device>(cfg));
    if (std::string err = devices.back()->start(); !err.empty()) fail("simulator: " + err);
    devs.push_back(devices.back().get());
  }
  fs::path work = binDir() / "bench-out-jobs";
  fs::remove_all(work);
  fs::create_directories(work);

  std::printf("Jobs benchmark: %d runs each, recordings of %.1f MB at %.0f MB/s per transfer\n",
              reps, static_cast<double>(fs::file_size(clip)) / 1e6, kThrottle / 1e6);
  std::vector<Case> cases = {
      {"2 recorders x 2 recordings", {{0, "r1"}, {1, "r1"}, {0, "r2"}, {1, "r2"}}, {}, {}},
      {"1 recorder x 2 recordings", {{0, "r1"}, {0, "r2"}}, {}, {}},
  };
  for (int rep = 0; rep < reps; ++rep) {
    for (Case& c : cases) {
      // Alternate which side goes first, so neither always finds a warm cache.
      for (int side = 0; side < 2; ++side) {
        bool tarnovidNow = (side == 0) == (rep % 2 == 0);
        Run r = tarnovidNow ? runJob(devs, c.clips, work) : runScript(devs, c.clips, work);
        if (!r.ok)
          fail(std::string(tarnovidNow ? "bench_job" : "the script") + " failed on " + c.name);
        (tarnovidNow ? c.tarnovid : c.script).push_back(r.seconds);
        std::printf("  %-28s run %d: %-8s %6.2f s\n", c.name, rep + 1,
                    tarnovidNow ? "tarnovid" : "script", r.seconds);
        std::fflush(stdout);
      }
    }
  }

  ApiFigures api = measureApi(work);

  for (auto& d : devices) d->configure([](sim::DeviceConfig& c) { c.download.bytesPerSecond = 0; });
  long peak = 0;
  std::vector<Rec> four;
  for (int d = 0; d < 4; ++d) four.insert(four.end(), {{d, "r1"}, {d, "r2"}});
  Run big = runJob(devs, four, work, &peak);
  if (!big.ok) fail("bench_job failed on 4 recorders");

  std::printf("\n  job                          tarnovid   script   ratio   goal\n");
  const char* goals[] = {"<= 0.65", "<= 1.0"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    double t = median(cases[i].tarnovid), s = median(cases[i].script);
    std::printf("  %-28s %7.2f s %7.2f s  %5.2f   %s\n", cases[i].name, t, s, t / s, goals[i]);
  }
  std::printf("\n  small answer, kept-alive     %7.3f ms\n", api.keptMs);
  std::printf("  small answer, new connection %7.3f ms   ratio %.2f   goal <= 1.5\n", api.freshMs,
              api.keptMs / api.freshMs);
  std::printf("\n  poll since=N at 20 lines     %7.3f ms %7zu bytes\n", api.since20.ms,
              api.since20.bytes);
  std::printf(
      "  poll since=N at 10,000 lines %7.3f ms %7zu bytes   ratio %.2f time, %.2f bytes"
      "   goal <= 2\n",
      api.since10k.ms, api.since10k.bytes, api.since10k.ms / api.since20.ms,
      static_cast<double>(api.since10k.bytes) / static_cast<double>(api.since20.bytes));
  std::printf("  plain poll at 10,000 lines   %7.3f ms %7zu bytes\n", api.plain10k.ms,
              api.plain10k.bytes);
  std::printf("\n  4 recorders x 2 recordings: %.2f s, peak memory %.1f MB   goal < 40 MB\n",
              big.seconds, peak / 1024.0);
  fs::remove_all(work);
  return 0;
}
