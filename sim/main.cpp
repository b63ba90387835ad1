// nvr-sim: a simulated recorder on 127.0.0.1 for trying the program without a device.
// Prints "nvr-sim http://127.0.0.1:PORT" once it listens and serves until killed.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim.h"

namespace {

using tarnovid::sim::Auth;
using tarnovid::sim::DeviceConfig;
using tarnovid::sim::Recording;

// Turns the command line into a DeviceConfig, fills it with made-up channels and recordings, and
// runs a device on it until SIGINT or SIGTERM arrives. The order matters: options are all read
// before channels are named, and channels must exist before recordings are made for them. Parsing
// reports bad input by throwing, and main turns that into a message, the usage text and exit code
// 2; a device that does not start gives exit code 1.
const char* kUsage =
    "usage: nvr-sim [--port N] [--user U] [--pass P] [--cameras N] [--video-inputs N]\n"
    "               [--https] [--recordings N] [--recording-size BYTES] [--media FILE]\n"
    "               [--auth digest|basic|none] [--algorithm MD5|SHA-256] [--qop TEXT]\n"
    "               [--camera-name ID=NAME]... [--download-rate BYTES_PER_SECOND]\n"
    "               [--lock-after N] [--lock-seconds S] [--gap ID=HH:MM-HH:MM]...\n"
    "               [--no-size]\n"
    "With --video-inputs the device is a hybrid recorder: its analog inputs are\n"
    "channels 1 to N and its IP cameras follow them.\n";

std::string isapiTime(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// A span of the day, in seconds from midnight, in which one camera recorded nothing.
struct Gap {
  // Compared with a channel's id, so it can name an analog input as well as an IP camera.
  int camera;
  // The span is half open: a recording that starts exactly at `to` or ends exactly at `from` is
  // kept.
  std::time_t from, to;
};

// "ID=HH:MM-HH:MM" as a gap of camera ID.
Gap parseGap(const std::string& v) {
  int id = 0, h1 = 0, m1 = 0, h2 = 0, m2 = 0;
  char end = 0;
  // The final %c detects trailing text. "1=10:15-11:30" converts five fields and passes, while
  // "1=10:15-11:30x" converts six and is refused, as is anything that stops short of five.
  if (std::sscanf(v.c_str(), "%d=%d:%d-%d:%d%c", &id, &h1, &m1, &h2, &m2, &end) != 5)
    throw std::invalid_argument("--gap needs ID=HH:MM-HH:MM");
  return {id, h1 * 3600 + m1 * 60, h2 * 3600 + m2 * 60};
}

// N recordings per camera on 5 March 2024 from midnight: ten minutes each, one every
// quarter of an hour, so an interval can fall in a gap or cut a recording. A recording
// that overlaps one of its camera's gaps is left out.
void addRecordings(DeviceConfig& cfg, int perCamera, std::int64_t size, const std::string& file,
                   const std::vector<Gap>& gaps) {
  const std::time_t day = 1709596800;  // 2024-03-05T00:00:00Z
  // A combined copy, so analog inputs and IP cameras get recordings alike while the lists in `cfg`
  // stay as they are.
  std::vector<tarnovid::sim::Channel> all = cfg.videoInputs;
  all.insert(all.end(), cfg.proxyChannels.begin(), cfg.proxyChannels.end());
  for (const auto& ch : all) {
    for (int i = 0; i < perCamera; ++i) {
      // i = 5 starts at 01:15. A day holds 96 of these steps, so i = 96 falls on midnight of the
      // next day.
      std::time_t s = day + i * 900;
      bool inGap = false;
      // Two spans overlap when each starts before the other ends. With a gap of 00:20-00:30, the
      // recording 00:15-00:25 is dropped, while 00:00-00:10 and 00:30-00:40 stay.
      for (const Gap& g : gaps)
        if (g.camera == ch.id && s < day + g.to && s + 600 > day + g.from) inGap = true;
      if (inGap) continue;
      Recording r;
      r.camera = ch.id;
      r.start = isapiTime(s);
      r.end = isapiTime(s + 600);
      char name[32];
      // The number comes from the slot, not from a count of kept recordings, so a gap leaves a
      // hole in the names and the others keep theirs. Channel 3's fourth slot is ch03_00000004.
      std::snprintf(name, sizeof name, "ch%02d_%08d", ch.id, i + 1);
      r.name = name;
      r.size = size;
      r.file = file;
      cfg.recordings.push_back(r);
    }
  }
}

bool parse(int argc, char** argv, DeviceConfig& cfg, int& port) {
  int cameras = 2, inputs = 0, recordings = 0;
  std::int64_t size = 4 << 20;
  std::string media;
  std::map<int, std::string> names;  // --camera-name: a channel's name instead of "Camera N"
  std::vector<Gap> gaps;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Captures `i` by reference and moves it on, so the loop does not read the value as an option.
    // Whatever follows is taken as the value, even text that begins with dashes.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (a == "--port")
      port = std::stoi(next());
    else if (a == "--user")
      cfg.user = next();
    else if (a == "--pass")
      cfg.pass = next();
    else if (a == "--cameras")
      cameras = std::stoi(next());
    else if (a == "--video-inputs")
      inputs = std::stoi(next());
    else if (a == "--https")
      cfg.https = true;
    else if (a == "--recordings")
      recordings = std::stoi(next());
    else if (a == "--recording-size")
      size = std::stoll(next());
    else if (a == "--media")
      media = next();
    else if (a == "--algorithm")
      cfg.digest.algorithm = next();
    else if (a == "--qop")
      cfg.digest.qop = next();
    else if (a == "--download-rate")
      cfg.download.bytesPerSecond = std::stoll(next());
    else if (a == "--lock-after")
      cfg.lock.after = std::stoi(next());
    else if (a == "--lock-seconds")
      cfg.lock.seconds = std::stoi(next());
    else if (a == "--no-size")
      cfg.search.sizeInUri = false;
    else if (a == "--gap")
      gaps.push_back(parseGap(next()));
    else if (a == "--camera-name") {
      std::string v = next();
      // Splits at the first equals sign, so a name may contain more of them. Giving the same ID
      // again replaces the earlier name.
      std::size_t eq = v.find('=');
      if (eq == std::string::npos) throw std::invalid_argument("--camera-name needs ID=NAME");
      names[std::stoi(v.substr(0, eq))] = v.substr(eq + 1);
    } else if (a == "--auth") {
      std::string v = next();
      if (v == "digest")
        cfg.auth = Auth::Digest;
      else if (v == "basic")
        cfg.auth = Auth::Basic;
      else if (v == "none")
        cfg.auth = Auth::None;
      else
        throw std::invalid_argument("unknown --auth " + v);
    } else {
      throw std::invalid_argument("unknown option " + a);
    }
  }
  // Runs after the whole command line is read, so --camera-name may come before or after the
  // options that set the channel counts.
  auto name = [&](int id, const std::string& fallback) {
    auto named = names.find(id);
    return named != names.end() ? named->second : fallback + std::to_string(id);
  };
  for (int c = 1; c <= inputs; ++c) cfg.videoInputs.push_back({c, name(c, "Intrare video ")});
  // Starts from an empty list, so the IP cameras are exactly those counted by --cameras, whatever
  // the configuration held before.
  cfg.proxyChannels.clear();
  // Ids continue after the analog inputs and so stay unique: 4 inputs and 2 cameras give cameras 5
  // and 6.
  for (int c = inputs + 1; c <= inputs + cameras; ++c)
    cfg.proxyChannels.push_back({c, name(c, "Camera ")});
  addRecordings(cfg, recordings, size, media, gaps);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  DeviceConfig cfg;
  int port = 0;
  try {
    parse(argc, argv, cfg, port);
  } catch (const std::exception& e) {
    std::cerr << "nvr-sim: " << e.what() << "\n" << kUsage;
    return 2;
  }
  // Blocked before the device's threads start, so that they inherit the mask and the
  // signal reaches sigwait below.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  tarnovid::sim::Device device(cfg);
  std::string err = device.start(port);
  if (!err.empty()) {
    std::cerr << err << "\n";
    return 1;
  }
  // std::endl flushes, so a program reading this through a pipe gets the address at once instead
  // of when the buffer fills.
  std::cout << "nvr-sim " << device.baseUrl() << std::endl;
  int sig = 0;
  // Holds the main thread until one of the two signals is pending and consumes it. As the signal
  // does not end the process by its default action, device.stop() still runs.
  sigwait(&set, &sig);
  device.stop();
  return 0;
}
