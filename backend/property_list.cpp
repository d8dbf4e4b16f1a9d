// The iOS service configuration is an XML property list; it is read with an XML parser, so
// entities, comments and either form of the booleans read as they are meant.
#include <cstdlib>
#include <string>

#include <pugixml.hpp>

#include "backend/native_facade.h"

namespace dd {

using nlohmann::json;

namespace {

constexpr int kMaxDepth = 32;  // a configuration is flat; deeper nesting is not a configuration

bool read_value(const pugi::xml_node& node, json& out, int depth);

bool read_dict(const pugi::xml_node& node, json& out, int depth) {
  out = json::object();
  for (pugi::xml_node key = node.first_child(); key; key = key.next_sibling()) {
    if (key.type() != pugi::node_element) continue;
    if (std::string(key.name()) != "key") return false;
    pugi::xml_node value = key.next_sibling();
    while (value && value.type() != pugi::node_element) value = value.next_sibling();
    if (!value || !read_value(value, out[key.child_value()], depth + 1)) return false;
    key = value;
  }
  return true;
}

bool read_value(const pugi::xml_node& node, json& out, int depth) {
  if (depth > kMaxDepth) return false;
  const std::string name = node.name();
  if (name == "dict") return read_dict(node, out, depth);
  if (name == "array") {
    out = json::array();
    for (pugi::xml_node item = node.first_child(); item; item = item.next_sibling()) {
      if (item.type() != pugi::node_element) continue;
      if (!read_value(item, out.emplace_back(), depth + 1)) return false;
    }
    return true;
  }
  if (name == "string" || name == "data" || name == "date") {
    out = node.child_value();
    return true;
  }
  // The game reads the booleans as the numbers 1 and 0.
  if (name == "true" || name == "false") {
    out = name == "true" ? 1 : 0;
    return true;
  }
  if (name == "integer" || name == "real") {
    const std::string text = node.child_value();
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size()) return false;
    if (name == "integer") out = static_cast<long long>(v);
    else out = v;
    return true;
  }
  return false;
}

}  // namespace

json ios_config_json(std::string_view plist) {
  pugi::xml_document doc;
  if (!doc.load_buffer(plist.data(), plist.size(), pugi::parse_default, pugi::encoding_utf8)) return json::value_t::discarded;
  const pugi::xml_node top = doc.child("plist").child("dict");
  json out;
  if (!top || !read_dict(top, out, 0)) return json::value_t::discarded;
  return out;
}

}  // namespace dd
