/*
 * Checks conversion between UTF-8 and UTF-16 against tables of cases. Each UTF-8 input is
 * converted under both LoneSurrogates modes. Each UTF-16 input is converted to UTF-8 and then back
 * under Keep. SCOPED_TRACE tags each failure with its case name.
 */
#include "platform/utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace csvshare {
namespace {

TEST(Utf16, FromUtf8) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string keep;     // LoneSurrogates::Keep
    std::u16string replace;  // LoneSurrogates::Replace
  };
  // The two modes differ only for an encoded surrogate: Keep gives the single unit, and Replace
  // gives one U+FFFD per byte. Other malformed input gets the same result in both modes. A
  // truncated sequence becomes one U+FFFD, while an overlong form or a value past U+10FFFF gets
  // one per byte.
  const std::vector<Case> cases = {
      {"ascii", "data\\a.csv", u"data\\a.csv", u"data\\a.csv"},
      {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       u"\u00e9\u20ac\U0001F600", u"\u00e9\u20ac\U0001F600"},
      {"lone surrogate in three-byte form", "a\xed\xa0\x80z", u"a\xd800z", u"a\ufffd\ufffd\ufffdz"},
      {"lone byte above 0x7f", "a\xffz", u"a\ufffdz", u"a\ufffdz"},
      {"truncated sequence is one replacement", "\xe2\x82z", u"\ufffdz", u"\ufffdz"},
      {"overlong form", "\xc0\xaf", u"\ufffd\ufffd", u"\ufffd\ufffd"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd",
       u"\ufffd\ufffd\ufffd\ufffd"},
      {"sequence cut by the end", "a\xf0\x9f\x98", u"a\ufffd", u"a\ufffd"},
      {"NUL kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8ToUtf16(c.utf8, LoneSurrogates::Keep), c.keep);
    EXPECT_EQ(utf8ToUtf16(c.utf8, LoneSurrogates::Replace), c.replace);
  }
}

TEST(Utf16, ToUtf8) {
  struct Case {
    const char* name;
    std::u16string utf16;
    std::string utf8;
  };
  // An unpaired surrogate, including a low one before a high one, is written in its three-byte
  // form and is not replaced.
  const std::vector<Case> cases = {
      {"ascii", u"a.csv", "a.csv"},
      {"pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
      {"lone high surrogate", u"a\xd800z", "a\xed\xa0\x80z"},
      {"lone low surrogate at the end", u"a\xdc00", "a\xed\xb0\x80"},
      {"low before high is two lone ones", u"\xdc00\xd800", "\xed\xb0\x80\xed\xa0\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8);
    // What the system names, the program can name back.
    EXPECT_EQ(utf8ToUtf16(c.utf8, LoneSurrogates::Keep), c.utf16);
  }
}

}  // namespace
}  // namespace csvshare
