// The records that travel between the NVR client, the search endpoint, the page and
// the download job. Their JSON form is app/records_json.h.
#pragma once

#include <cstdint>
#include <string>

namespace tarnovid {

// The number of recorder slots (NVR 1 to 4 on the page, 0 to 3 inside).
inline constexpr int kSlots = 4;

// One camera of an NVR: its channel number and name.
struct Cam {
  int id = 0;
  std::string name;
};

// What the recorder says of itself (/ISAPI/System/deviceInfo); empty texts when it
// does not say.
struct DeviceInfo {
  std::string model;
  std::string serialNumber;
};

// One recording. `start` and `end` are the NVR's own isapiTime texts (moved by the slot's
// hour offset once they reach the page); `uri` is the NVR's playback URI, unchanged;
// `nvr` is the slot 0 to 3.
struct Clip {
  std::string cam;
  std::string start;
  std::string end;
  std::string uri;
  std::int64_t nvr = 0;
};

}  // namespace tarnovid
