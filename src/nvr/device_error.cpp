#include "nvr/device_error.h"

#include "nvr/xml_decode.h"

namespace tarnovid {
namespace {

std::string_view trimmed(std::string_view s) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string field(const XmlDoc& doc, std::string_view name) {
  return std::string(trimmed(xmlText(doc.root(), name)));
}

// The words of a ResponseStatus document, else nullopt.
std::optional<std::string> statusWords(const XmlDoc& doc) {
  std::string_view root = doc.root().name();
  if (std::size_t colon = root.rfind(':'); colon != std::string_view::npos)
    root.remove_prefix(colon + 1);
  if (root != "ResponseStatus") return std::nullopt;
  const std::string status = field(doc, "statusString"), sub = field(doc, "subStatusCode");
  if (status.empty()) return sub.empty() ? std::nullopt : std::optional<std::string>(sub);
  return sub.empty() ? status : status + " (" + sub + ")";
}

// The words of a document that says the account is locked, else nullopt.
std::optional<std::string> lockedWords(const XmlDoc& doc) {
  if (field(doc, "lockStatus") != "lock") return std::nullopt;
  std::string words = "contul e blocat de NVR";
  // An unlockTime that is no number, or not above zero, says nothing of when.
  auto seconds = xmlInt(doc.root(), "unlockTime");
  if (seconds && *seconds > 0) words += " (se deblocheaza in " + std::to_string(*seconds) + " s)";
  return words;
}

}  // namespace

std::optional<std::string> responseStatusWords(std::string_view body) {
  auto doc = XmlDoc::parse(body);
  return doc ? statusWords(*doc) : std::nullopt;
}

std::optional<std::string> accountLockedWords(std::string_view body) {
  auto doc = XmlDoc::parse(body);
  return doc ? lockedWords(*doc) : std::nullopt;
}

std::optional<std::string> deviceErrorWords(std::string_view body) {
  // Parsed once for both readings: a search's error body may be a few MB.
  auto doc = XmlDoc::parse(body);
  if (!doc) return std::nullopt;
  if (auto locked = lockedWords(*doc)) return locked;
  return statusWords(*doc);
}

}  // namespace tarnovid
