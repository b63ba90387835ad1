// The simulated device's recording search (POST /ISAPI/ContentMgmt/search).
//
// The device reads a CMSearchDescription and answers a CMSearchResult with the
// recordings (DeviceConfig::recordings) whose track (camera × 100 + 1) is the requested
// trackID and which overlap the requested time span, ordered by start. It pages like a
// device: at most min(pageSize, maxResults) items from searchResultPostion on, with
// responseStatusStrg "MORE" while matches remain after the page, "OK" on the last page
// and "NO MATCHES" when nothing matches at all. Playback URIs look like a device's:
//   rtsp://127.0.0.1/Streaming/tracks/101/?starttime=20240305T070809Z&endtime=...
//   &name=<recording name>&size=<bytes>
// where size is what a download of it sends (its media file's size when it has one), as
// recorders write it (left out with SearchConfig::sizeInUri false).
//
// Request forms, by what the root element and the body carry:
//   1: version + xmlns on CMSearchDescription, and a metadataList
//   2: version + xmlns only        3: metadataList only        4: neither
// The metadata descriptor may be //recordType.meta.std-cgi.com/dataType or the bare
// //recordType.meta.std-cgi.com; both find the same recordings unless the device is told
// otherwise (SearchConfig::dataTypeFindsNothing).
// A form the device does not take, or a description it cannot read (a missing element,
// a time not in the 2024-03-05T07:08:09Z form, an unknown xmlns or metadata descriptor),
// gets 400 with a ResponseStatus body (searchRejection).
//
// Thread-safety: the route runs on the device's request threads and reads only the
// configuration snapshot of its request.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace tarnovid::sim {

class Device;

// An answer given instead of a page.
struct SearchFault {
  int status = 500;
  std::string body;
};

// How the device answers searches; part of DeviceConfig.
struct SearchConfig {
  int pageSize = 40;                   // the device's own limit of items per answer
  std::set<int> forms = {1, 2, 3, 4};  // the request forms it takes
  // Faults by searchResultPostion: a request for that position (in any form) gets this.
  std::map<std::int64_t, SearchFault> failAt;
  // Indexes into the search's matches (0 = the first match) whose items carry no
  // playbackURI.
  std::set<std::int64_t> noUri;
  bool lowerCaseMore = false;  // write "more" for "MORE"
  bool sizeInUri = true;       // false: playback URIs without "&size=", as some devices write them
  // Every page full and "MORE", whatever the position, each item a made-up recording
  // of its own (a device whose search never ends).
  bool endless = false;
  // NO MATCHES to every description whose metadata descriptor has the /dataType path,
  // as some recorders answer; the bare descriptor and forms without metadata still find.
  bool dataTypeFindsNothing = false;
};

// Adds the search route to the device; called once while the device sets up its routes.
void installSearch(Device& device);

// The 400 body for a description of the given form (1 to 4) that the device refuses;
// the bodies of the four forms differ within their first 300 bytes.
std::string searchRejection(int form);

}  // namespace tarnovid::sim
