/*
 * Passes password bytes to the platform's protection and converts between bytes and base64 text.
 * The two steps are separate: a caller encodes what `dpapi` sealed, and decodes before unsealing.
 * One alphabet serves both directions, since the decoding table is built from it at compile time.
 */
#include "settings/password.h"

#include <array>

#include "platform/protect.h"

namespace tarnovid::settings {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each base64 character, -1 for every other byte.
constexpr std::array<int, 256> kValues = [] {
  std::array<int, 256> v{};
  // Zero cannot mark an invalid byte, as it is the value of "A".
  v.fill(-1);
  for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = i;
  return v;
}();

}  // namespace

Result<std::string> dpapi(DpapiOp op, std::string_view bytes, const std::string& keyFolder) {
  if (bytes.empty()) return std::string();
  Result<std::string> r = op == DpapiOp::protect ? platform::protect(bytes, keyFolder)
                                                 : platform::unprotect(bytes, keyFolder);
  if (!r) return r.err().prefixed("dpapi: ");
  return r;
}

std::string base64Encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]),
         c = static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[a >> 2];
    out += kAlphabet[((a & 3) << 4) | (b >> 4)];
    out += kAlphabet[((b & 15) << 2) | (c >> 6)];
    out += kAlphabet[c & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    auto a = static_cast<unsigned char>(bytes[i]);
    // A missing second byte counts as zero bits: the single byte 77 gives 19 and 16, so "TQ==".
    auto b = rest == 2 ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    out += kAlphabet[a >> 2];
    out += kAlphabet[((a & 3) << 4) | (b >> 4)];
    out += rest == 2 ? kAlphabet[(b & 15) << 2] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> base64Decode(std::string_view text) {
  std::string chars;
  chars.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') chars += c;
  if (chars.size() % 4 != 0) return Err("base64: lungime gresita");
  std::string out;
  out.reserve(chars.size() / 4 * 3);
  for (std::size_t q = 0; q < chars.size(); q += 4) {
    bool last = q + 4 == chars.size();
    // Padding may only end the last group: "xx==" or "xxx=".
    int pad = last ? (chars[q + 3] == '=') + (chars[q + 2] == '=' && chars[q + 3] == '=') : 0;
    unsigned v = 0;
    // Only the end padding is left out; an "=" elsewhere looks up as -1 and is an error.
    for (int k = 0; k < 4 - pad; ++k) {
      int d = kValues[static_cast<unsigned char>(chars[q + k])];
      if (d < 0) return Err("base64: caracter nevalid");
      v = (v << 6) | static_cast<unsigned>(d);
    }
    // Moves the bits to where a full group has them: "TQ==" gives v = 19 * 64 + 16 = 1232, and
    // shifted by 12 its top byte is 77 again.
    v <<= 6 * pad;
    out += static_cast<char>(v >> 16);
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

}  // namespace tarnovid::settings
