/*
 * Tests a text against a list of PCRE2 patterns, compiling each one when a test or a check reaches
 * it. Assign stores the lines, their trimmed copies and an empty slot for each, all under the same
 * index, and MatchesAny and Check fill the slots. A pattern that does not compile leaves its error
 * text in its slot, so later uses throw the same message without compiling again. Const methods
 * fill the slots and reuse their match data, so two threads must not test one list at once.
 */
#include "eventlog/EventPatterns.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "eventlog/EventText.h"

namespace nuv2xls {

namespace {

// Backtracking steps and nesting depth one match may take.
constexpr uint32_t kMatchLimit = 1000000;
constexpr uint32_t kDepthLimit = 10000;

}  // namespace

class TPatternList::TCompiled {
 public:
  explicit TCompiled(const std::string& pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // With PCRE2_MATCH_INVALID_UTF a text holding broken UTF-8 is still searched in its valid
    // stretches, instead of the match failing with an error.
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    if (!code_) {
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(error, message, sizeof message);
      error_ = "Invalid regular expression \"" + pattern + "\": " + reinterpret_cast<const char*>(message) +
               " at offset " + std::to_string(offset);
      // Returning instead of throwing keeps the error in the object; match_ and context_ stay
      // null, which the PCRE2 free functions accept.
      return;
    }
    match_ = pcre2_match_data_create_from_pattern(code_, nullptr);
    // A pattern that backtracks without end (such as "(a+)+$") fails at
    // these limits within milliseconds instead of holding the schedule;
    // patterns over names and addresses stay far below them.
    context_ = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context_, kMatchLimit);
    pcre2_set_depth_limit(context_, kDepthLimit);
    pattern_ = pattern;
  }
  ~TCompiled() {
    pcre2_match_context_free(context_);
    pcre2_match_data_free(match_);
    pcre2_code_free(code_);
  }
  TCompiled(const TCompiled&) = delete;
  TCompiled& operator=(const TCompiled&) = delete;

  void ThrowIfInvalid() const {
    if (!code_) throw ERegExpr(error_);
  }

  bool Matches(std::string_view text) const {
    ThrowIfInvalid();
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, match_, context_);
    if (rc >= 0) return true;
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    // Any other code, such as a limit reached, leaves the answer unknown, so it must not pass for
    // "no match".
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(rc, message, sizeof message);
    throw ERegExpr("Regular expression \"" + pattern_ + "\" match failed: " + reinterpret_cast<const char*>(message));
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* match_ = nullptr;
  pcre2_match_context* context_ = nullptr;
  std::string pattern_;
  std::string error_;
};

TPatternList::TPatternList() = default;
TPatternList::~TPatternList() = default;

void TPatternList::Assign(std::vector<std::string> lines) {
  lines_ = std::move(lines);
  trimmed_.clear();
  for (const auto& line : lines_) trimmed_.push_back(Trim(line));
  // Cleared first, because resize alone would keep old compiled patterns at the indexes that
  // remain.
  compiled_.clear();
  compiled_.resize(lines_.size());
}

bool TPatternList::MatchesAny(std::string_view text, bool def) const {
  bool any = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const std::string& pattern = trimmed_[i];
    if (pattern.empty()) continue;
    any = true;
    if (!compiled_[i]) compiled_[i] = std::make_unique<TCompiled>(pattern);
    if (compiled_[i]->Matches(text)) return true;
  }
  return any ? false : def;
}

void TPatternList::Check() const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (trimmed_[i].empty()) continue;
    if (!compiled_[i]) compiled_[i] = std::make_unique<TCompiled>(trimmed_[i]);
    compiled_[i]->ThrowIfInvalid();
  }
}

}  // namespace nuv2xls
