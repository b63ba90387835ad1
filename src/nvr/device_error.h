// What a recorder says in the body of an error answer, in words for the user.
//
// Recorders answer a refused request with a ResponseStatus document (statusCode,
// statusString, subStatusCode), and a refused login with a document that tells whether
// the account is locked after too many wrong passwords (lockStatus "lock", unlockTime in
// seconds). Both are read by the usual XML rules; the name of the root is not tested.
//
// Thread-safety: pure functions over bytes; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnovid {

// "statusString (subStatusCode)" of a ResponseStatus document ("Invalid XML Content
// (badXmlContent)"), the statusString alone when there is no subStatusCode; nullopt for a
// body that is no such document or names neither.
std::optional<std::string> responseStatusWords(std::string_view body);

// For a body whose lockStatus is "lock": "contul e blocat de NVR (se deblocheaza in N s)",
// or without the parenthesis when unlockTime is missing or no number; nullopt otherwise.
std::optional<std::string> accountLockedWords(std::string_view body);

// The device's own words for an error body: the lock first, then the ResponseStatus.
std::optional<std::string> deviceErrorWords(std::string_view body);

}  // namespace tarnovid
