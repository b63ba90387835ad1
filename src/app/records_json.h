// The JSON form of the NVR records that the page sees: a camera as {"id","name"}, a clip
// under its lowerCamel keys, and the reading of a clip sent back in a download request.
#pragma once

#include "nvr/types.h"
#include "util/json_read.h"
#include "util/json_writer.h"

namespace tarnovid {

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
