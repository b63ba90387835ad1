// The settings reader: any file text reads without a fault, and the text written for
// the Config it gave reads back as the same Config, so a file the program rewrote is
// never read differently from the one it replaced. The stored password's base64 form is
// checked alongside: whatever decodes encodes back to text that decodes the same.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "settings/password.h"
#include "settings/settings.h"

namespace tarnovid {
namespace {

bool same(const NvrCfg& a, const NvrCfg& b) {
  return a.host == b.host && a.port == b.port && a.user == b.user && a.https == b.https &&
         a.savePass == b.savePass && a.pass == b.pass;
}

bool same(const Config& a, const Config& b) {
  if (a.dir != b.dir) return false;
  for (std::size_t i = 0; i < a.nvr.size(); ++i)
    if (!same(a.nvr[i], b.nvr[i])) return false;
  return true;
}

// The file's text for `c`, as the settings file is written (one space per level).
std::string fileText(const Config& c) {
  JsonWriter w(1);
  writeJson(w, c);
  return w.text();
}

Config read(std::string_view text) {
  Config c;
  decodeInto(c, json::parseWhole(text));
  return c;
}

}  // namespace
}  // namespace tarnovid

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnovid;
  const std::string_view text = fuzz::asText(data, size);
  const Config c = read(text);
  const std::string written = fileText(c);
  FUZZ_CHECK(same(read(written), c), written);
  FUZZ_CHECK(fileText(read(written)) == written, written);

  for (const NvrCfg& n : c.nvr) {
    auto bytes = settings::base64Decode(n.pass);
    if (!bytes) continue;
    const std::string encoded = settings::base64Encode(*bytes);
    auto back = settings::base64Decode(encoded);
    FUZZ_CHECK(back && *back == *bytes, encoded);
  }
  auto raw = settings::base64Decode(text);
  if (raw) FUZZ_CHECK(*settings::base64Decode(settings::base64Encode(*raw)) == *raw, "");
  return 0;
}
