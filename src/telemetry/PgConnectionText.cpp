/*
 * Finds the first fault it recognises in a connection text and words it in Russian.
 * ConnectionTextFault picks a scanner by the scheme prefix: UriFault walks the query of a URI,
 * KeyValueFault walks the whole text. Both check names against one keyword set asked from libpq
 * itself, so the set follows the library in use. An empty result means that no such fault was
 * found, not that libpq would accept the text.
 */
#include "telemetry/PgConnectionText.h"

#include <libpq-fe.h>

#include <set>
#include <string_view>

namespace nuv2xls {

namespace {

// The keywords this libpq takes.
const std::set<std::string, std::less<>>& Keywords() {
  // Built once, on the first call. The names are copied because PQconninfoFree releases the array
  // they point into.
  static const std::set<std::string, std::less<>> keywords = [] {
    std::set<std::string, std::less<>> names;
    if (PQconninfoOption* defaults = PQconndefaults()) {
      for (PQconninfoOption* o = defaults; o->keyword; ++o) names.insert(o->keyword);
      PQconninfoFree(defaults);
    }
    return names;
  }();
  return keywords;
}

bool IsKeyword(std::string_view word) { return Keywords().count(word) != 0; }

std::string Unknown(std::string_view word) { return "неизвестный параметр \"" + std::string(word) + "\""; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The query of a URI: "?key=value&key=value".
std::string UriFault(std::string_view uri) {
  const size_t query = uri.find('?');
  if (query == std::string_view::npos) return {};
  std::string_view rest = uri.substr(query + 1);
  while (!rest.empty()) {
    const size_t end = rest.find('&');
    const std::string_view pair = rest.substr(0, end);
    const size_t equals = pair.find('=');
    const std::string_view key = pair.substr(0, equals);
    if (equals == std::string_view::npos)
      return IsKeyword(key) ? "у параметра \"" + std::string(key) + "\" в URI нет \"=\"" : "параметр URI без \"=\"";
    if (!IsKeyword(key)) return Unknown(key) + " в URI";
    // Must precede the advance: npos + 1 wraps to 0, which would leave rest unchanged and loop
    // forever.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {};
}

// "key = value key='quoted \' value'", as libpq reads it.
std::string KeyValueFault(std::string_view text) {
  size_t i = 0;
  for (int word = 1;; ++word) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i == text.size()) return {};
    const size_t keyStart = i;
    while (i < text.size() && text[i] != '=' && !IsBlank(text[i])) ++i;
    const std::string_view key = text.substr(keyStart, i - keyStart);
    while (i < text.size() && IsBlank(text[i])) ++i;
    // Reached when a word starts with "=", as in "= x".
    if (key.empty()) return "значение без параметра (слово " + std::to_string(word) + ")";
    // A word that is no keyword is reported by its number, since it may be a piece of a value. In
    // "host=a b" the fault is word 2, and "b" is not shown.
    if (i == text.size() || text[i] != '=')
      return IsKeyword(key) ? "у параметра \"" + std::string(key) + "\" нет \"=\""
                            : "слово " + std::to_string(word) + " не имеет вида параметр=значение";
    ++i;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i < text.size() && text[i] == '\'') {
      // A backslash skips the character after it, so \' does not close the value. A backslash at
      // the very end moves i past the size, hence the >= below.
      for (++i; i < text.size() && text[i] != '\''; ++i)
        if (text[i] == '\\') ++i;
      if (i >= text.size()) return "значение параметра \"" + std::string(key) + "\" не закрыто кавычкой";
      ++i;
    } else {
      while (i < text.size() && !IsBlank(text[i])) {
        if (text[i] == '\\') ++i;
        ++i;
      }
    }
    if (!IsKeyword(key)) return Unknown(key);
  }
}

}  // namespace

std::string ConnectionTextFault(const std::string& connection) {
  const std::string_view text = connection;
  for (std::string_view scheme : {"postgresql://", "postgres://"})
    if (text.substr(0, scheme.size()) == scheme) return UriFault(text);
  return KeyValueFault(text);
}

}  // namespace nuv2xls
