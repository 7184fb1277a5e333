#include "arena/composition_reader.h"

#include <cstddef>
#include <exception>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

namespace ostinel {

namespace {

using nlohmann::json;

// The characters of the answer, ending early once a token outgrows maxAnswerTokenBytes: the parser
// then meets the end inside the token and fails, before its token buffer has grown any further.
class TokenBoundedChars {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TokenBoundedChars(const char* at, const char* end) : at_(at), end_(end) {}
  const char& operator*() const { return *at_; }
  bool operator==(const TokenBoundedChars& other) const { return at_ == other.at_; }
  bool operator!=(const TokenBoundedChars& other) const { return at_ != other.at_; }
  TokenBoundedChars& operator++() {
    const char c = *at_++;
    if (inString_) {
      // A string's bytes between its quotes, escapes as written.
      if (!escaped_ && c == '"') {
        inString_ = false;
        run_ = 0;
      } else {
        escaped_ = !escaped_ && c == '\\';
        ++run_;
      }
    } else if (c == '"') {
      inString_ = true;
      run_ = 0;
    } else if (c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':' || c == ' ' || c == '\t' ||
               c == '\n' || c == '\r') {
      run_ = 0;
    } else {
      ++run_;  // a number or a literal
    }
    if (run_ > maxAnswerTokenBytes) at_ = end_;
    return *this;
  }

 private:
  const char* at_;
  const char* end_;
  std::size_t run_ = 0;  // bytes of the current token so far
  bool inString_ = false;
  bool escaped_ = false;
};

// Builds the reduced document from the parser's events; every container is counted, only the
// three kept objects (top level, tempo controller, its member) are looked into.
class CompositionSax final : public nlohmann::json_sax<json> {
 public:
  explicit CompositionSax(std::string_view member) : member_(member) {}

  /// The reduced document once the whole answer parsed.
  std::optional<json> result() { return top_ ? std::optional<json>(std::move(doc_)) : std::nullopt; }

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t v) override { return number(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return number(json(v)); }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (!open()) return false;
    if (depth_ == 1) {
      top_ = true;
      kept_ = Kept::top;
      keptDepth_ = 1;
    } else if (depth_ == keptDepth_ + 1 && key_ == Key::controller) {
      doc_["tempocontroller"] = json::object();
      kept_ = Kept::controller;
      keptDepth_ = depth_;
    } else if (depth_ == keptDepth_ + 1 && key_ == Key::member) {
      doc_["tempocontroller"][std::string(member_)] = json::object();
      kept_ = Kept::member;
      keptDepth_ = depth_;
    }
    key_ = Key::other;
    return true;
  }
  bool end_object() override {
    if (depth_ == keptDepth_ && kept_ != Kept::top) {
      kept_ = kept_ == Kept::member ? Kept::controller : Kept::top;
      --keptDepth_;
    }
    --depth_;
    key_ = Key::other;
    return true;
  }
  bool start_array(std::size_t) override {
    key_ = Key::other;
    return depth_ != 0 && open();  // a top level that is not an object is no composition
  }
  bool end_array() override {
    --depth_;
    return true;
  }

  bool key(string_t& name) override {
    key_ = Key::other;
    if (depth_ != keptDepth_) return true;
    // A later duplicate replaces the earlier one, kept or not.
    if (kept_ == Kept::top && name == "tempocontroller") {
      doc_.erase("tempocontroller");
      key_ = Key::controller;
    } else if (kept_ == Kept::controller && name == member_) {
      doc_["tempocontroller"].erase(name);
      key_ = Key::member;
    } else if (kept_ == Kept::member && (name == "value" || name == "id")) {
      doc_["tempocontroller"][std::string(member_)].erase(name);
      key_ = name == "value" ? Key::value : Key::id;
      field_ = name;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Kept { none, top, controller, member };        // the innermost kept object
  enum class Key { other, controller, member, value, id };  // what the last key names

  bool open() { return ++depth_ <= maxAnswerDepthLevels; }
  bool number(json v) {
    if (depth_ == keptDepth_ && (key_ == Key::value || key_ == Key::id))
      doc_["tempocontroller"][std::string(member_)][field_] = std::move(v);
    key_ = Key::other;
    return true;
  }

  std::string_view member_;
  json doc_ = json::object();
  bool top_ = false;
  std::size_t depth_ = 0;      // open objects and arrays
  std::size_t keptDepth_ = 0;  // depth of the innermost kept object
  Kept kept_ = Kept::none;
  Key key_ = Key::other;
  std::string field_;  // "value" or "id" while key_ names one
};

}  // namespace

std::optional<json> readComposition(std::string_view text, std::string_view member) {
  CompositionSax sax(member);
  const TokenBoundedChars first(text.data(), text.data() + text.size());
  const TokenBoundedChars last(text.data() + text.size(), text.data() + text.size());
  try {
    if (!json::sax_parse(first, last, &sax)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;  // out of memory for the kept parts
  }
  return sax.result();
}

}  // namespace ostinel
