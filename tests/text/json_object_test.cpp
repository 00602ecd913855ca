// JSON strings of the exports: escapes, well-formed UTF-8 kept, every other byte escaped so that
// a strict parser reads any file name.
#include "ui/text/json_object.h"

#include <gtest/gtest.h>

#include <string>

namespace kelo {
namespace {

struct EscapeCase {
  std::string text;
  std::string json;
};

class JsonString : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonString, IsValidJsonForAnyBytes) {
  std::string out;
  JsonObject o(out);
  o.String("f", GetParam().text);
  o.Close();
  EXPECT_EQ(out, "{\"f\":\"" + GetParam().json + "\"}");
}

INSTANTIATE_TEST_SUITE_P(
    JsonObject, JsonString,
    ::testing::Values(EscapeCase{"a\"b\\c\n\t\x01", "a\\\"b\\\\c\\n\\t\\u0001"},
                      EscapeCase{"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5",
                                 "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5"},
                      EscapeCase{"latin1 caf\xE9.264", "latin1 caf\\u00e9.264"},
                      EscapeCase{"\x80 stray", "\\u0080 stray"},
                      EscapeCase{"overlong \xC0\xAF", "overlong \\u00c0\\u00af"},
                      EscapeCase{"surrogate \xED\xA0\x80", "surrogate \\u00ed\\u00a0\\u0080"},
                      EscapeCase{"beyond \xF4\x90\x80\x80", "beyond \\u00f4\\u0090\\u0080\\u0080"},
                      EscapeCase{"cut \xE2\x82", "cut \\u00e2\\u0082"}));

}  // namespace
}  // namespace kelo
