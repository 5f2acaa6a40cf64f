// Text from the service put into HTML and XML: markup stays text and the document stays
// well-formed, whatever the bytes.
#include "text/MarkupText.h"

#include <gtest/gtest.h>

namespace {

// Markup characters become entities, and a CR LF becomes two blanks as the row shows. Bytes that
// may not appear in XML are replaced rather than dropped, so the text around them survives.
TEST(MarkupText, EscapesMarkupAndReplacesWhatXmlRefuses) {
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } rows[] = {
        {"markup", "<a href=\"x\">'b'</a> & c",
         "&lt;a href=&quot;x&quot;&gt;&#39;b&#39;&lt;/a&gt; &amp; c"},
        {"line breaks and tabs are blanks", "a\r\nb\tc", "a  b c"},
        {"other control characters", std::string("a\x01") + '\0' + "b",
         "a\xEF\xBF\xBD\xEF\xBF\xBD"
         "b"},
        {"CJK and astral characters stay", "陪你看 \xF0\x9F\x8E\xAC", "陪你看 \xF0\x9F\x8E\xAC"},
        {"a broken sequence", "a\xC3(b", "a\xEF\xBF\xBD(b"},
        {"a sequence cut at the end", "a\xE4\xBD", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"U+FFFE, a byte at a time", "\xEF\xBF\xBE", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"an overlong form", "\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a C1 control", "\xC2\x85", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    // SCOPED_TRACE names the failing row, since every row shares one EXPECT_EQ.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(markupEscaped(row.in), row.out);
    }
}

}  // namespace
