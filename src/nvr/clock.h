// How the recorder's clock is shown beside its connection.
//
// Thread-safety: pure functions (the zone expression is compiled once, read-only).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnovid {

// An RFC 3339 date-time with its zone (an optional fraction of a second; Z or +hh:mm)
// as "DD.MM.YYYY HH:MM" in the digits it states; nullopt for any other text.
std::optional<std::string> rfc3339Display(std::string_view localTime);

// The display text of the recorder's localTime and timeZone: the form above when
// localTime reads as RFC 3339, else localTime with its first "T" made a space and,
// when the zone beyond its three-letter name holds an offset, a final "Z" dropped.
std::string clockDisplay(const std::string& localTime, const std::string& timeZone);

}  // namespace tarnovid
