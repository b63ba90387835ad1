// The JSON form of the NVR records that the page sees: a camera as {"id","name"}, a clip
// under its lowerCamel keys, and the reading of a clip sent back in a download request.
#pragma once

#include "nvr/types.h"
#include "util/json_read.h"
#include "util/json_writer.h"

namespace tarnovid {

inline void writeJson(JsonWriter& w, const Cam& c) {
  w.beginObject().key("id").integer(c.id).key("name").str(c.name).endObject();
}

// The Clip members, without the braces, so that a row can append its "file".
inline void writeClipMembers(JsonWriter& w, const Clip& c) {
  w.key("cam").str(c.cam).key("start").str(c.start).key("end").str(c.end);
  w.key("uri").str(c.uri).key("nvr").integer(c.nvr);
}

inline void decodeInto(Clip& c, const Json& v) {
  json::decodeFields(c, v,
                     {TV_JSON_KEY(Clip, cam, "cam"), TV_JSON_KEY(Clip, start, "start"),
                      TV_JSON_KEY(Clip, end, "end"), TV_JSON_KEY(Clip, uri, "uri"),
                      TV_JSON_KEY(Clip, nvr, "nvr")});
}

}  // namespace tarnovid
