// How the recorder's clock is shown beside its connection.
//
// Thread-safety: pure functions (the zone expression is compiled once, read-only).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/wall_time.h"

namespace tarnovid {

// The recorder's clock as /ISAPI/System/time gives it, blanks and line breaks trimmed.
struct RecorderClock {
  std::string localTime;  // "2024-03-05T07:08:09+02:00" and the like
  std::string timeZone;   // POSIX style: "CST-2:00:00" is two hours ahead of UTC
};

// An RFC 3339 date-time with its zone (an optional fraction of a second; Z or +hh:mm)
// as "DD.MM.YYYY HH:MM" in the digits it states; nullopt for any other text.
std::optional<std::string> rfc3339Display(std::string_view localTime);

// The display text of the recorder's localTime and timeZone: the form above when
// localTime reads as RFC 3339, else localTime with its first "T" made a space and,
// when the zone beyond its three-letter name holds an offset, a final "Z" dropped.
std::string clockDisplay(const std::string& localTime, const std::string& timeZone);

// The recorder's zone in minutes ahead of UTC: the offset localTime states (+02:00; a "Z"
// says nothing, as recorders write it after local digits too), else the offset of
// timeZone read the POSIX way ("CST-2:00:00" is +120, "CST+5" is -300; a summer-time
// part is not read); nullopt when neither says.
std::optional<int> zoneMinutes(std::string_view localTime, std::string_view timeZone);

// "UTC+02:00", "UTC-03:30", "UTC+00:00".
std::string zoneText(int minutes);

// The date and time digits of localTime (its first 19 characters in the isapiTime
// shape, a space taken for the "T"), read as a zone-less wall time; nullopt otherwise.
std::optional<WallTime> clockDigits(std::string_view localTime);

// What the hour offset of a slot is judged from: page time = recorder time + offset.
struct OffsetClues {
  WallTime pageNow;                     // this machine's local clock now
  std::optional<WallTime> recorderNow;  // the recorder's clock digits
  std::optional<int> zone;              // the recorder's zone, minutes ahead of UTC
  std::optional<WallTime> newestEnd;    // the end of its newest recording, as it answers
};

// The offset in hours (whole or half) that makes the recorder's search times read as
// this machine's clock, or nullopt when the clues cannot tell. A recorder's search times
// are its local time or UTC: the newest recording, which ends at most a little before
// "now" in the times the recorder answers with, tells which "now" (its clock, or its
// clock less its zone) those times follow; a recorder in UTC needs no recording. A
// recorder whose clock is further from this machine's than any two zones are has a wrong
// clock: nullopt.
std::optional<double> proposeOffset(const OffsetClues& clues);

}  // namespace tarnovid
