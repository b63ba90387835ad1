// JsonWriter: the one JSON encoder of the program, used for every API reply and for the
// settings file, so both follow the same rules:
// - strings escape '"', '\\', \n \r \t \b \f, other control characters as \u00xx
//   (lower-case hex), "<" ">" "&" as \u003c \u003e \u0026, U+2028 and U+2029, and
//   each byte that is not valid UTF-8 as \ufffd;
// - members come out in the order the caller writes them (records in field order;
//   callers of map-like objects write keys in ascending byte order);
// - compact form: no white space; indented form: one member or element per line,
//   `indent` spaces per level, "key": value with one space, empty [] and {} kept
//   on one line.
// Not thread-safe; one writer per text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnovid {

class JsonWriter {
 public:
  explicit JsonWriter(int indent = 0) : indent_(indent) {}

  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(std::string_view k);
  JsonWriter& str(std::string_view s);
  JsonWriter& integer(std::int64_t v);
  // A finite number in its shortest form that reads back the same (2, -3.5); a value that
  // is not finite is written as null.
  JsonWriter& number(double v);
  JsonWriter& boolean(bool v);
  JsonWriter& null();
  // A list of strings, or null when `absent`.
  JsonWriter& strList(const std::vector<std::string>& v, bool absent = false);

  const std::string& text() const { return out_; }

 private:
  void beforeValue();
  void newline(std::size_t depth);
  void close(char c);

  struct Level {
    int count = 0;
  };
  std::string out_;
  std::vector<Level> stack_;
  int indent_;
  bool afterKey_ = false;
};

// Appends s to out as a JSON string literal by the rules above.
void appendJsonString(std::string& out, std::string_view s);

}  // namespace tarnovid
