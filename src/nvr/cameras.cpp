// Nvr::Cameras: the recorder's channel list. Recorders list their IP cameras under
// InputProxy and their own video inputs under Video/inputs; either path may be missing
// or empty depending on the device, so both are asked in turn.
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

Result<std::vector<Cam>> Nvr::Cameras() {
  std::optional<Err> lastError;
  for (const char* path : kPaths) {
    auto doc = getXML(path);
    Result<std::vector<Cam>> cams = doc ? channelsOf(*doc) : Result<std::vector<Cam>>(doc);
    if (!cams) {
      // Wrong credentials fail alike on every path: no use asking the second one.
      if (cams.isAuth()) return cams;
      lastError = cams.err();
      continue;
    }
    if (!cams->empty()) return cams;
  }
  if (lastError) return *lastError;
  return Err("nu am gasit camere");
}

}  // namespace tarnovid
