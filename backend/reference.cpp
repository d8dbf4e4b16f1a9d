/*
 * Edits database paths, JSON object texts and result envelopes by parsing the text, changing the
 * parsed value and writing it out again. The path functions go through reference_segments, and
 * those that return a path rebuild its text with reference_from_segments, so the numbering of keys
 * is decided in one place. Parsing reports failure as a discarded value, which callers test before
 * use and answer with the original text, an empty result or defaults. No state is kept between
 * calls, so no order of calls is needed.
 */
#include "backend/reference.h"

#include <cmath>
#include <cstdio>

namespace dd {

using nlohmann::json;
using nlohmann::ordered_json;

json parse_json(std::string_view text) {
  return json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

std::string dump_json(const json& value) {
  // The default error handler throws on invalid UTF-8; replace writes U+FFFD instead. Indent -1
  // keeps the text on one line, and false leaves non-ASCII characters unescaped.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// ---- References ---------------------------------------------------------------------------

std::optional<std::vector<std::string>> reference_segments(std::string_view ref) {
  const json parsed = parse_json(ref);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  std::vector<std::string> segments;
  segments.reserve(parsed.size());
  // Looking up each index restores path order, because json sorts its keys as text and puts "10"
  // before "2". It also proves there are no gaps or extra members: {"0":"a","2":"b"} has size 2,
  // so the lookup of "1" fails and the whole text is rejected.
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    auto it = parsed.find(std::to_string(i));
    if (it == parsed.end() || !it->is_string()) return std::nullopt;
    segments.push_back(it->get<std::string>());
  }
  return segments;
}

std::string reference_from_segments(const std::vector<std::string>& segments) {
  // Insertion order keeps "10" after "9" in the text, where plain json would sort it before "2".
  ordered_json object = ordered_json::object();
  for (std::size_t i = 0; i < segments.size(); ++i) object[std::to_string(i)] = segments[i];
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string reference_add_children(std::string_view ref,
                                   const std::vector<std::string>& children) {
  auto segments = reference_segments(ref);
  if (!segments) return std::string(ref);
  segments->insert(segments->end(), children.begin(), children.end());
  return reference_from_segments(*segments);
}

std::string Firebase_ref_upToParent(std::string_view ref, int count) {
  auto segments = reference_segments(ref);
  if (!segments) return std::string(ref);
  // A negative count must become 0 before the conversion to size_t, which would turn it into a
  // huge number. The cap keeps the subtraction below from wrapping: three segments with count 5
  // remove 3 and give "{}".
  const std::size_t remove = count <= 0 ? 0 : std::min<std::size_t>(count, segments->size());
  segments->resize(segments->size() - remove);
  return reference_from_segments(*segments);
}

std::optional<std::string> Firebase_ref_getName(std::string_view ref, int offset) {
  auto segments = reference_segments(ref);
  if (!segments || offset < 0 || static_cast<std::size_t>(offset) >= segments->size())
    return std::nullopt;
  // The range check above keeps this unsigned subtraction from wrapping. For Users/abc, offset 1
  // gives index 2 - 1 - 1 = 0, "Users"; the root has no valid offset.
  return (*segments)[segments->size() - 1 - offset];
}

bool Firebase_ref_isEquals(std::string_view a, std::string_view b) {
  auto first = reference_segments(a);
  auto second = reference_segments(b);
  // A malformed text equals nothing, not even an identical copy of itself.
  return first && second && *first == *second;
}

std::string Firebase_ref_Pretty(std::string_view ref) {
  std::string pretty;
  if (auto segments = reference_segments(ref))
    for (const auto& segment : *segments) pretty += segment + "/";
  return pretty;
}

// ---- JSON and text utilities ------------------------------------------------------------------

namespace detail {
void key_value_add(ordered_json& object, std::string_view key, json value) {
  const std::string name(key);
  if (!object.contains(name)) object[name] = std::move(value);
}
}  // namespace detail

namespace {
// Objects edited by the utilities keep the order their members had in the text.
std::optional<ordered_json> parse_object(std::string_view text) {
  ordered_json parsed = ordered_json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}
}  // namespace

std::optional<json> JSON_getValue(std::string_view object_text, std::string_view key) {
  const json parsed = parse_json(object_text);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  auto it = parsed.find(std::string(key));
  // A member holding null counts as absent, so callers never receive a null value.
  if (it == parsed.end() || it->is_null()) return std::nullopt;
  return *it;
}

std::string JSON_insertValue(std::string_view object_text, std::string_view key,
                             const json& value) {
  auto object = parse_object(object_text);
  if (!object) return std::string(object_text);
  const std::string name(key);
  // A member that is present but null also blocks the insertion, although JSON_getValue reports it
  // as absent.
  if (!object->contains(name)) (*object)[name] = value;
  return object->dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string JSON_DeleteKey(std::string_view object_text, std::string_view key) {
  auto object = parse_object(object_text);
  if (!object) return std::string(object_text);
  object->erase(std::string(key));
  // A valid object is written out afresh even when the key was not in it, so its original spacing
  // is not kept.
  return object->dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string FirebaseREST_stringFIX(std::string_view body) {
  // Bodies that don't open with a quote skip the parse, so objects, numbers and null keep their
  // exact text.
  if (body.empty() || body.front() != '"') return std::string(body);
  const json parsed = parse_json(body);
  if (parsed.is_discarded() || !parsed.is_string()) return std::string(body);
  return parsed.get<std::string>();
}

namespace {
bool url_safe(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '\'': case '(': case ')': case '*': case '-': case '.': case '_':
      return true;
    default:
      return false;
  }
}

std::string percent_encode(std::string_view text, bool encode_dot) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Bytes are read as unsigned so that values from 0x80 up give table indexes 0 to 15 below. "é"
  // in UTF-8 is C3 A9 and becomes "%C3%A9"; a "%" already in the text is encoded again as "%25".
  for (unsigned char c : text) {
    if (url_safe(c) && !(encode_dot && c == '.')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}
}  // namespace

std::string url_encode(std::string_view text) { return percent_encode(text, false); }

std::string url_encode_path_segment(std::string_view segment) {
  return percent_encode(segment, true);
}

std::string toBytes(std::string_view text) {
  std::string out;
  for (unsigned char c : text) out += std::to_string(static_cast<int>(c)) + " - ";
  return out;
}

std::string number_to_text(double value) {
  // The largest double written whole has 309 digits.
  char buffer[400];
  if (std::isfinite(value) && value == std::floor(value)) {
    // Negative zero also compares equal to 0 and is replaced here, otherwise it would print as
    // "-0".
    std::snprintf(buffer, sizeof buffer, "%.0f", value == 0 ? 0.0 : value);
  } else {
    // Fractions land here, 2.5 giving "2.50", and so do infinities and NaN, which print as words.
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
  }
  return buffer;
}

std::string json_string_literal(std::string_view text) { return dump_json(json(std::string(text))); }

std::string Firebase_DataBase_ServerValue_TIMESTAMP() { return R"({".sv":"timestamp"})"; }

// ---- The result envelope ------------------------------------------------------------------------

std::string envelope_text(const BackendResult& result) {
  ordered_json envelope = ordered_json::object();
  envelope["type"] = result.type;
  envelope["event"] = result.event;
  envelope["ref"] = result.ref;
  envelope["value"] = result.value;
  envelope["exists"] = result.exists;
  // A null id is still written, as "Id":null, and decode_envelope reads that back as no id.
  envelope["Id"] = result.id;
  return envelope.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string envelope_from_native(const json& native) {
  ordered_json envelope = ordered_json::object();
  if (native.is_object()) {
    // Members are copied in this fixed order whatever order native has. Missing ones are left out
    // rather than filled in, and a native value that is no object gives "{}".
    for (const char* member : {"type", "event", "ref", "value", "exists", "Id"}) {
      auto it = native.find(member);
      if (it != native.end()) envelope[member] = *it;
    }
  }
  return envelope.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string Envelope::value_text() const {
  if (value.is_string()) return value.get<std::string>();
  // Integers go through double too, so 5 gives "5" and 2.5 gives "2.50".
  if (value.is_number()) return number_to_text(value.get<double>());
  if (value.is_null()) return "";
  return dump_json(value);
}

Envelope decode_envelope(std::string_view envelope) {
  Envelope out;
  const json parsed = parse_json(envelope);
  if (parsed.is_discarded() || !parsed.is_object()) return out;
  auto text = [&](const char* member) {
    auto it = parsed.find(member);
    return it != parsed.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  out.type = text("type");
  out.event = text("event");
  out.ref = text("ref");
  // The value is taken whatever its kind; when missing it stays null, which value_text turns into
  // "".
  if (auto it = parsed.find("value"); it != parsed.end()) out.value = *it;
  // Any nonzero number becomes 1. A JSON true is not a number here and leaves exists at 0, as ""
  // does.
  if (auto it = parsed.find("exists"); it != parsed.end() && it->is_number())
    out.exists = it->get<double>() != 0 ? 1 : 0;
  // Only a number written as an integer is accepted: 7 is kept, while 7.0, "7" and null leave the
  // id unset.
  if (auto it = parsed.find("Id"); it != parsed.end() && it->is_number_integer())
    out.id = it->get<std::int64_t>();
  return out;
}

}  // namespace dd
