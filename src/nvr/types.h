// The records that travel between the NVR client, the search endpoint, the page and
// the download job.
#pragma once

#include <cstdint>
#include <string>

#include "util/json_read.h"
#include "util/json_writer.h"

namespace tarnovid {

// The number of recorder slots (NVR 1 to 4 on the page, 0 to 3 inside).
inline constexpr int kSlots = 4;

// One camera of an NVR: its channel number and name.
struct Cam {
  int ID = 0;
  std::string Name;
};

// One recording. Start and End are the NVR's own isapiTime texts (moved by the slot's
// hour offset once they reach the page); URI is the NVR's playback URI, unchanged;
// Nvr is the slot 0 to 3.
struct Clip {
  std::string Cam;
  std::string Start;
  std::string End;
  std::string URI;
  std::int64_t Nvr = 0;
};

inline void writeJson(JsonWriter& w, const Cam& c) {
  w.beginObject().key("id").integer(c.ID).key("name").str(c.Name).endObject();
}

// The Clip members, without the braces, so that a row can append its "file".
inline void writeClipMembers(JsonWriter& w, const Clip& c) {
  w.key("cam").str(c.Cam).key("start").str(c.Start).key("end").str(c.End);
  w.key("uri").str(c.URI).key("nvr").integer(c.Nvr);
}

inline void decodeInto(Clip& c, const Json& v) {
  json::decodeFields(c, v,
                     {TV_JSON_KEY(Clip, Cam, "cam"), TV_JSON_KEY(Clip, Start, "start"),
                      TV_JSON_KEY(Clip, End, "end"), TV_JSON_KEY(Clip, URI, "uri"),
                      TV_JSON_KEY(Clip, Nvr, "nvr")});
}

}  // namespace tarnovid
