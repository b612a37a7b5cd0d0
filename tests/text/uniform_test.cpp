#include "text/uniForm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::u16string Take(char16_t* units) {
    std::u16string s = units ? std::u16string(units) : u"<none>";
    std::free(units);
    return s;
}

TEST(FormTokens, SplitField) {
    struct Case {
        std::u16string text;
        std::u16string field;
        std::u16string rest; // "<none>" when the text ended
    } cases[] = {
        {u"a\\:b:c", u"a\\:b", u"c"},         // an escaped colon stays in the field
        {u"{x:y}:more", u"{x:y}", u"more"},   // a colon inside braces does not split
        {u"{a{b:c}d}:e", u"{a{b:c}d}", u"e"}, // nested braces
        {u"a\\\\:b", u"a\\\\", u"b"},         // two backslashes escape each other
        {u"::x", u"<none>", u":x"},           // an empty field
        {u"last", u"last", u"<none>"},
        {u"", u"<none>", u"<none>"},
        {u"tail\\", u"tail\\", u"<none>"}, // a backslash at the very end
        {u"a}:b", u"a}", u"b"},            // a stray closing brace
    };
    for (const Case& c : cases) {
        const char16_t* rest = u"unset";
        EXPECT_EQ(Take(uni_SplitField(c.text.c_str(), &rest)), c.field)
            << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(rest ? std::u16string(rest) : u"<none>", c.rest);
    }
    const char16_t* rest = u"unset";
    EXPECT_EQ(uni_SplitField(nullptr, &rest), nullptr);
    EXPECT_EQ(rest, nullptr);
}

TEST(FormTokens, StripBraces) {
    struct Case {
        std::u16string text;
        std::u16string inner;
    } cases[] = {
        {u"{USER:2}", u"USER:2"}, {u"{}", u""},       {u"{", u"<none>"},
        {u"}", u"<none>"},        {u"{a", u"<none>"}, {u"a}", u"<none>"},
    };
    for (const Case& c : cases) {
        std::u16string copy = c.text;
        char16_t* inner = uni_StripBraces(copy.data());
        EXPECT_EQ(inner ? std::u16string(inner) : u"<none>", c.inner);
    }
    EXPECT_EQ(uni_StripBraces(nullptr), nullptr);
}

TEST(FormTokens, Unescape) {
    struct Case {
        std::u16string text;
        std::u16string out;
    } cases[] = {
        {u"\\x41", u"A"},
        {u"\\x4a\\x4B", u"JK"},
        {u"\\q", u"q"},
        {u"\\c", u"\u009B"},
        {u"\\\\\\b\\e\\f\\n\\r\\t\\v", u"\\\b\x1B\f\n\r\t\v"},
        {u"\\101z", u"Az"},
        {u"\\19a", u"@"}, // 9 and a count as 0: octal 100
        {u"a\\12", u"a"}, // fewer than three: the escape is dropped
        {u"\\x4g", u"g"}, // a missing hex digit drops the escape
        {u"\\x", u""},
        {u"end\\", u"end\\"}, // a lone backslash at the end stays
        {u"\\:", u":"},
    };
    for (const Case& c : cases) {
        int n = -1;
        char16_t* out = uni_Unescape(c.text.c_str(), &n, 0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::u16string(out, size_t(n)), c.out)
            << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(out[n], 0);
        std::free(out);
    }
    int n = -1;
    EXPECT_EQ(uni_Unescape(nullptr, &n, 10), nullptr);
    EXPECT_EQ(n, 0);
}

TEST(FormTokens, UnescapeLeavesRoomForTheMinimum) {
    int n = 0;
    char16_t* out = uni_Unescape(u"abc", &n, 40);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(std::u16string(out), u"abc");
    // The whole room is writable (the sanitizer builds catch a short one).
    for (int i = 0; i < 40; ++i)
        out[i] = u'x';
    std::free(out);
}

TEST(FormTokens, FlagLetters) {
    struct Case {
        std::u16string letters;
        uint32_t allowed;
        uint32_t before;
        uint32_t result;
        uint32_t after;
    } cases[] = {
        {u"ur", 0x0F, 0, 0x05, 0x05},
        {u"ur", 0xFFFFFF00, 0, 0xC000, 0xC000},
        {u"E", 0x3F, 0, 0x20, 0x20},   // the form's view-only letter
        {u"V", 0x3F, 0x1, 0x21, 0x21}, // V's second bit, ORed in
        {u"DMxq", 0xFFFFFFE0, 0, 0x800240, 0x800240},
        {u"qz", 0x3F, 0x4, 0, 0x4}, // nothing set: flags unchanged
        {u"", 0xFFFFFFFF, 0x7, 0, 0x7},
    };
    for (const Case& c : cases) {
        uint32_t flags = c.before;
        EXPECT_EQ(uni_ParseFlagLetters(&flags, c.letters.c_str(), c.allowed), c.result)
            << std::string(c.letters.begin(), c.letters.end());
        EXPECT_EQ(flags, c.after);
    }
}

} // namespace
