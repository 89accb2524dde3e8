/*
 * Table-driven checks of the text helpers trim, joinPath, baseName and parseInt, each case paired
 * with its expected output or error message.
 */
#include "text.h"

#include <gtest/gtest.h>

namespace {

TEST(Trim, RemovesAsciiAndUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a b  ", "a b"},
      {"\n4242\n", "4242"},
      {"\u00a0\u2003x\u3000\u0085", "x"},
      {"\u2028x\u2029\u202f\u205f\u1680", "x"},
      {"\u200bx", "\u200bx"},  // zero-width space is not white space
      {"x\xc2", "x\xc2"},      // a truncated sequence stays
      {"\xa0x", "\xa0x"},      // a lone continuation byte is not a space
      {"é ", "é"},
      // Overlong forms of white space are invalid UTF-8, not white space.
      {"\xc0\xa0x\xc0\xa0", "\xc0\xa0x\xc0\xa0"},
      {"\xc1\x89x", "\xc1\x89x"},
      {"\xe0\x80\xa0x\xe0\x80\xa0", "\xe0\x80\xa0x\xe0\x80\xa0"},
      {"x\xe0\x82\x85", "x\xe0\x82\x85"},  // U+0085 in three bytes
      {"\xed\xa0\x80x", "\xed\xa0\x80x"},  // a surrogate half
      {"\xc2\x85x\xe2\x80\x80", "x"},      // the shortest forms still trim
  };
  for (const Case& c : cases) {
    // Failures show the input as text::quote renders it.
    EXPECT_EQ(text::trim(c.in), c.out) << text::quote(c.in);
  }
}

TEST(JoinPath, JoinsNonEmptyElementsAndCleans) {
  struct Case {
    std::string a, b, out;
  } cases[] = {
      {"/home/u/Videos/Recordings", "x.mp4", "/home/u/Videos/Recordings/x.mp4"},
      {"/home/u//Videos/Recordings/", "x.mp4", "/home/u/Videos/Recordings/x.mp4"},
      {"/d", "sub/../x.mp4", "/d/x.mp4"},
      {"/d", "../../../x", "/x"},
      {"/d", "./a/./b/", "/d/a/b"},
      {"", "x", "x"},
      {"/d", "", "/d"},
      {"", "", ""},
      {"a", "../..", ".."},
      {"/", "..", "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::joinPath({c.a, c.b}), c.out) << c.a << " + " << c.b;
  }
}

TEST(BaseName, TakesTheLastElement) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/a/b.mp4", "b.mp4"}, {"/a/b/", "b"}, {"b", "b"}, {"/", "/"}, {"", "."}, {"//", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::baseName(c.in), c.out) << c.in;
}

TEST(ParseInt, AcceptsSignAndLeadingZeros) {
  struct Case {
    std::string in;
    std::int64_t out;
  } cases[] = {
      {"0", 0}, {"4242", 4242}, {"+17", 17}, {"-5", -5}, {"000123", 123},
      {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
  };
  for (const Case& c : cases) {
    Expected<std::int64_t> value = text::parseInt(c.in);
    ASSERT_TRUE(value) << c.in;
    EXPECT_EQ(*value, c.out);
  }
}

TEST(ParseInt, ErrorsQuoteTheTextAndNameTheReason) {
  struct Case {
    std::string in, message;
  } cases[] = {
      {"", R"(parsing "": invalid syntax)"},
      {"abc", R"(parsing "abc": invalid syntax)"},
      {"+", R"(parsing "+": invalid syntax)"},
      {"12 34", R"(parsing "12 34": invalid syntax)"},
      {"0x10", R"(parsing "0x10": invalid syntax)"},
      {"1\n2", R"(parsing "1\n2": invalid syntax)"},
      {"9223372036854775808", R"(parsing "9223372036854775808": value out of range)"},
      {"-9223372036854775809", R"(parsing "-9223372036854775809": value out of range)"},
  };
  for (const Case& c : cases) {
    Expected<std::int64_t> value = text::parseInt(c.in);
    ASSERT_FALSE(value) << c.in;
    EXPECT_EQ(value.error().message, c.message);
  }
}

}  // namespace
