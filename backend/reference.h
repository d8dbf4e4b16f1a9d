#pragma once
// References (database paths as JSON texts), the result envelope and the small JSON and text
// utilities the backend layer is written with. Pure: no runtime, no I/O.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace dd {

// ---- References ---------------------------------------------------------------------------

/// The segments of a Reference in path order; nullopt when the text is not a well-formed
/// Reference (not a JSON object, a member that is not text, or members beyond "0".."n-1").
std::optional<std::vector<std::string>> reference_segments(std::string_view ref);

/// The Reference text of a path given as segments ("{}" for none).
std::string reference_from_segments(const std::vector<std::string>& segments);

/// The Reference of the path made of the given segments, in order; "{}" for none.
template <class... Segments>
std::string Firebase_ref(const Segments&... segments) {
  return reference_from_segments({std::string(segments)...});
}

/// The Reference with the given segments appended; a malformed Reference comes back unchanged.
std::string reference_add_children(std::string_view ref, const std::vector<std::string>& children);

/// The Reference with one or more segments appended in the order given.
template <class... Segments>
std::string Firebase_ref_addChildren(std::string_view ref, const Segments&... segments) {
  return reference_add_children(ref, {std::string(segments)...});
}

/// The Reference with its last segment removed `count` times; the root stays the root.
std::string Firebase_ref_upToParent(std::string_view ref, int count);

/// The segment `offset` places before the last one (0 = last); nullopt outside the path.
std::optional<std::string> Firebase_ref_getName(std::string_view ref, int offset);

/// True when both name the same path (same segments, compared case-sensitively as text).
bool Firebase_ref_isEquals(std::string_view a, std::string_view b);

/// Each segment followed by "/" ("Users/abc/"); "" for the root. For display and logs.
std::string Firebase_ref_Pretty(std::string_view ref);

// ---- JSON and text utilities ------------------------------------------------------------------

namespace detail {
void key_value_add(nlohmann::ordered_json& object, std::string_view key, nlohmann::json value);
inline void key_values(nlohmann::ordered_json&) {}
template <class K, class V, class... Rest>
void key_values(nlohmann::ordered_json& object, const K& key, const V& value, const Rest&... rest) {
  key_value_add(object, key, nlohmann::json(value));
  key_values(object, rest...);
}
}  // namespace detail

/// A JSON object text from key, value pairs; values keep their kind (the text "true" stays a
/// text); a key given twice keeps its first value.
template <class... KeysAndValues>
std::string FirebaseREST_KeyValue(const KeysAndValues&... pairs) {
  static_assert(sizeof...(pairs) % 2 == 0, "FirebaseREST_KeyValue takes key, value pairs");
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  detail::key_values(object, pairs...);
  return object.dump();
}

/// The member's value (a text or a number); nullopt when absent or the text is no JSON object.
std::optional<nlohmann::json> JSON_getValue(std::string_view object_text, std::string_view key);

/// The object with the member added; an existing member keeps its value. Text that is not a
/// JSON object comes back unchanged.
std::string JSON_insertValue(std::string_view object_text, std::string_view key,
                             const nlohmann::json& value);

/// The object without the member (unchanged when it has none or is no JSON object).
std::string JSON_DeleteKey(std::string_view object_text, std::string_view key);

/// The text of a string reply: a body that is a JSON string is decoded (every escape restored);
/// any other body comes back unchanged.
std::string FirebaseREST_stringFIX(std::string_view body);

/// Percent-encodes every byte except letters, digits and ! ' ( ) * - . _ (upper-case hex).
std::string url_encode(std::string_view text);

/// url_encode for one URL path segment; "." is encoded too, so "." and ".." stay plain names.
std::string url_encode_path_segment(std::string_view segment);

/// For each UTF-8 byte its decimal value followed by " - " ("abc" gives "97 - 98 - 99 - ").
std::string toBytes(std::string_view text);

/// A number as the runtime writes numbers: whole numbers without a decimal point, others with
/// two decimals.
std::string number_to_text(double value);

/// The text encoded as a JSON string (quotes, backslashes and control characters escaped;
/// invalid UTF-8 replaced, never thrown on).
std::string json_string_literal(std::string_view text);

/// Parses JSON without throwing; a discarded value (is_discarded()) when the text is no JSON.
nlohmann::json parse_json(std::string_view text);

/// JSON text of a value without throwing on invalid UTF-8.
std::string dump_json(const nlohmann::json& value);

/// The server time value: an object whose only member ".sv" is "timestamp".
std::string Firebase_DataBase_ServerValue_TIMESTAMP();

// ---- The result envelope ------------------------------------------------------------------------

/// The six values a backend result is made of. `id` is null when no request identity applies.
struct BackendResult {
  std::string type = "Firebase";
  nlohmann::json event = "";
  nlohmann::json ref = "";
  nlohmann::json value = "";
  nlohmann::json exists = "";
  nlohmann::json id = nullptr;
};

/// The envelope text: "type", "event", "ref", "value", "exists", "Id" from `result`.
std::string envelope_text(const BackendResult& result);

/// The envelope text of a native result: the six members copied from `native` where present.
std::string envelope_from_native(const nlohmann::json& native);

/// The envelope as decoded values, for consumers that prefer fields to JSON text.
struct Envelope {
  std::string type;
  std::string event;
  std::string ref;
  nlohmann::json value;                 ///< text or number
  int exists = 0;                       ///< 1 on success; 0 otherwise (also when "exists" is "")
  std::optional<std::int64_t> id;       ///< the request identity; nullopt when none
  /// The value as text: a text as is, a number as number_to_text, anything else as JSON.
  std::string value_text() const;
};

/// Decodes an envelope text; members missing or of the wrong kind take the defaults above.
Envelope decode_envelope(std::string_view envelope);

}  // namespace dd
