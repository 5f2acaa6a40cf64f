/*
 * Builds a case-insensitive, Unicode-aware regular expression once per pattern, escaping plain
 * text so that it matches literally. The compiled expression is held by shared pointer, so copies
 * of a TitlePattern share it. matches runs it on a title cut to a bounded length.
 */
#include "watch/TitlePattern.h"

#include <QRegularExpression>
#include <QString>

#include "text/ControlBytes.h"

std::optional<TitlePattern> TitlePattern::compile(const std::string& text, std::string& why) {
    // An rfind at position 0 is a prefix test: "re:ab" becomes the expression ab, while "ab" stays
    // literal text.
    const bool isRegex = text.rfind("re:", 0) == 0;
    const std::string body = isRegex ? text.substr(3) : text;
    if (body.empty()) {
        why = "a title pattern needs some text";
        return std::nullopt;
    }
    // The limit counts the whole text, prefix included: 253 bytes after "re:" pass, 254 do not.
    if (text.size() > kMaxPatternBytes) {
        why = "a title pattern is at most " + std::to_string(kMaxPatternBytes) + " bytes";
        return std::nullopt;
    }
    if (holdsControlByte(text)) {
        why = "a title pattern is one line of text";
        return std::nullopt;
    }
    const auto options =
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
    const QString pattern = QString::fromStdString(body);
    auto regex = std::make_shared<QRegularExpression>(
        isRegex ? pattern : QRegularExpression::escape(pattern), options);
    if (!regex->isValid()) {
        why = "the regular expression does not compile: " + regex->errorString().toStdString();
        return std::nullopt;
    }
    regex->optimize();
    TitlePattern made;
    made.text_ = text;
    (isRegex ? made.regex_ : made.plain_) = std::move(regex);
    return made;
}

bool TitlePattern::matches(const std::string& title) const {
    // Only the first 1024 bytes of the title are searched.
    const QString text = QString::fromStdString(title.substr(0, kMaxTitleBytes));
    const auto& expression = regex_ ? regex_ : plain_;
    // A match that runs into PCRE2's limit comes back invalid: no match, in bounded time.
    const QRegularExpressionMatch match = expression->match(text);
    return match.isValid() && match.hasMatch();
}
