/*
 * Parses an answer body into a pugixml tree and reads values out of it by element paths.
 * XmlDoc::parse builds the tree, xmlAll walks it one path step at a time, xmlText takes the last
 * node xmlAll found, and xmlInt converts the string from xmlText. The nodes handed out are handles
 * into the tree, so the XmlDoc must outlive them.
 */
#include "nvr/xml_decode.h"

#include <charconv>

namespace tarnovid {
namespace {

// The element's name without a namespace prefix.
std::string_view localName(const pugi::xml_node& n) {
  std::string_view name = n.name();
  std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The steps are views into `path`, whose text must outlive them. An empty path gives one empty
// step, not zero steps.
std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> steps;
  while (true) {
    std::size_t gt = path.find('>');
    steps.push_back(path.substr(0, gt));
    // Must come before the removal below: npos + 1 wraps to 0, which would remove nothing and loop
    // for ever.
    if (gt == std::string_view::npos) return steps;
    path.remove_prefix(gt + 1);
  }
}

// The element's own character data (text and CDATA directly inside it), unchanged.
std::string ownText(const pugi::xml_node& n) {
  std::string out;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    // A comment or CDATA section splits the text into several nodes, so the pieces are joined:
    // "a<!-- x -->b" gives "ab".
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
  }
  return out;
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

Result<XmlDoc> XmlDoc::parse(std::string_view body) {
  XmlDoc doc;
  // Whitespace-only text is kept so that a text field gets its element's data as sent.
  pugi::xml_parse_result r =
      doc.doc_.load_buffer(body.data(), body.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  // The parser's own words are English: the user reads where the answer broke.
  if (!r)
    return Err("XML: raspunsul NVR nu se poate citi (gresit la octetul " +
               std::to_string(r.offset) + "); verificati ca adresa si portul sunt ale NVR-ului");
  if (!doc.doc_.document_element())
    return Err(
        "XML: raspunsul NVR e gol sau nu e XML; verificati ca adresa si portul sunt ale "
        "NVR-ului");
  return doc;
}

std::vector<pugi::xml_node> xmlAll(pugi::xml_node node, std::string_view path) {
  std::vector<pugi::xml_node> level{node};
  for (std::string_view step : splitPath(path)) {
    std::vector<pugi::xml_node> next;
    // Children of every match so far are gathered, so "a>b" finds the b elements of all a
    // elements; once a level is empty, it stays empty.
    for (const pugi::xml_node& parent : level) {
      for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && localName(c) == step) next.push_back(c);
      }
    }
    level = std::move(next);
  }
  return level;
}

std::string xmlText(pugi::xml_node node, std::string_view path) {
  std::vector<pugi::xml_node> all = xmlAll(node, path);
  return all.empty() ? std::string() : ownText(all.back());
}

Result<std::int64_t> xmlInt(pugi::xml_node node, std::string_view path) {
  const std::string raw = xmlText(node, path);
  std::string_view t = raw;
  while (!t.empty() && isXmlSpace(t.front())) t.remove_prefix(1);
  while (!t.empty() && isXmlSpace(t.back())) t.remove_suffix(1);
  if (t.empty()) return std::int64_t{0};
  std::string_view digits = t;
  // from_chars takes a minus sign but no plus, so "+7" becomes "7" first.
  if (digits.front() == '+') digits.remove_prefix(1);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // from_chars succeeds on "12a" after reading 12, so the end is checked too; a value beyond 64
  // bits fails through ec.
  if (digits.empty() || digits.front() == '+' || ec != std::errc() ||
      end != digits.data() + digits.size()) {
    return Err("XML: " + std::string(path) + " nu e numar: \"" + std::string(t) + "\"");
  }
  return v;
}

}  // namespace tarnovid
