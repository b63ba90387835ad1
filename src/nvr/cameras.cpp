// Nvr::Cameras: the recorder's channel list. Recorders list their IP cameras under
// InputProxy and their own video inputs under Video/inputs. A hybrid recorder has both
// kinds, and a device may have only one of the paths or list the same channels under
// both, so both paths are asked and their lists joined by channel id. A recorder that
// has no cameras yet answers an empty list at one path (and often 403 at the other): it
// connects with no cameras. A path that fails otherwise (no answer, an answer that does
// not read) is not taken for "no cameras": then, and when no path gives a list, the last
// failure is the answer.
#include <algorithm>
#include <set>

#include "nvr/nvr.h"

namespace tarnovid {
namespace {

constexpr const char* kPaths[] = {"/ISAPI/ContentMgmt/InputProxy/channels",
                                  "/ISAPI/System/Video/inputs/channels"};
// IP-camera channels first, then the device's own inputs, whatever path answered.
constexpr const char* kKinds[] = {"InputProxyChannel", "VideoInputChannel"};

Result<std::vector<Cam>> channelsOf(const XmlDoc& doc) {
  std::vector<Cam> cams;
  for (const char* kind : kKinds) {
    for (const pugi::xml_node& ch : xmlAll(doc.root(), kind)) {
      auto id = xmlInt(ch, "id");
      if (!id) return id;
      cams.push_back(Cam{static_cast<int>(*id), xmlText(ch, "name")});
    }
  }
  return cams;
}

}  // namespace

Result<std::vector<Cam>> Nvr::cameras(const http::Cancel& cancel) {
  std::vector<Cam> cams;
  std::set<int> ids;
  std::optional<Err> lastError;
  bool listedAny = false, brokenPath = false;
  for (const char* path : kPaths) {
    int status = 0;
    auto doc = getXML(path, cancel, &status);
    Result<std::vector<Cam>> listed = doc ? channelsOf(*doc) : Result<std::vector<Cam>>(doc);
    if (!listed) {
      // Wrong credentials fail alike on every path: no use asking the second one.
      if (listed.isAuth() && !listedAny) return listed;
      // A connect given up (its deadline, or the page gone) is not asked further.
      if (listed.isStopped()) return listed;
      lastError = listed.err();
      // A status other than 200 is the device saying it has no such list.
      if (status == 200 || status == 0) brokenPath = true;
      continue;
    }
    listedAny = true;
    // A channel listed twice keeps its first entry: the IP channel list's, and within
    // one list the first element.
    for (Cam& c : *listed)
      if (ids.insert(c.id).second) cams.push_back(std::move(c));
  }
  if (!listedAny || (cams.empty() && brokenPath))
    return lastError ? *lastError : Err("nu am gasit camere");
  std::sort(cams.begin(), cams.end(), [](const Cam& a, const Cam& b) { return a.id < b.id; });
  return cams;
}

}  // namespace tarnovid
