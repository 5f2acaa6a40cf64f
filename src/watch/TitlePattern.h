#pragma once

#include <memory>
#include <optional>
#include <string>

class QRegularExpression;

// What a watch rule looks for in a programme title: plain text found anywhere in it, case
// ignored (Unicode case folding), or, after "re:", a regular expression (PCRE2, which reads the
// ECMAScript forms people write) whose cost is bounded: the pattern's length, the title's
// length and PCRE2's match limit, past which a title simply does not match.
class TitlePattern {
  public:
    static constexpr std::size_t kMaxPatternBytes = 256;
    static constexpr std::size_t kMaxTitleBytes = 1024;

    // Nothing, and `why` in one sentence, for an empty or over-long pattern or a regular
    // expression that does not compile.
    static std::optional<TitlePattern> compile(const std::string& text, std::string& why);

    bool matches(const std::string& title) const;
    const std::string& text() const { return text_; }

  private:
    std::string text_;
    std::shared_ptr<const QRegularExpression> regex_;
    std::shared_ptr<const QRegularExpression> plain_;
};
