// The JSON reader under the trace reader: what it accepts, what each
// value becomes, and that every malformed document is refused with where.
#include <gtest/gtest.h>

#include <string>

#include "report/Json.h"

namespace {

using demo::JsonValue;

JsonValue MustParse(const std::string& text)
{
	JsonValue value;
	std::string error;
	EXPECT_TRUE(JsonValue::Parse(text, &value, &error)) << text << ": " << error;
	return value;
}

TEST(JsonTest, ValuesOfEveryKind)
{
	JsonValue doc = MustParse(R"( {"n": -12.5e2, "i": 7, "t": true, "f": false, "z": null,
		"s": "a\"b\\c\/d\n\tend", "a": [1, [2, {}], []], "o": {"k": "v"}} )");
	ASSERT_TRUE(doc.IsObject());
	EXPECT_DOUBLE_EQ(doc.Find("n")->number(), -1250);
	EXPECT_DOUBLE_EQ(doc.Find("i")->number(), 7);
	EXPECT_TRUE(doc.Find("t")->boolean());
	EXPECT_EQ(doc.Find("f")->kind(), JsonValue::Kind::Bool);
	EXPECT_FALSE(doc.Find("f")->boolean());
	EXPECT_EQ(doc.Find("z")->kind(), JsonValue::Kind::Null);
	EXPECT_EQ(doc.Find("s")->string(), "a\"b\\c/d\n\tend");
	const JsonValue* a = doc.Find("a");
	ASSERT_TRUE(a->IsArray());
	ASSERT_EQ(a->items().size(), 3u);
	EXPECT_EQ(a->items()[1].items()[1].kind(), JsonValue::Kind::Object);
	EXPECT_TRUE(a->items()[2].items().empty());
	EXPECT_EQ(doc.Find("o")->Find("k")->string(), "v");
	EXPECT_EQ(doc.Find("o")->KeyAt(0), "k");
	EXPECT_EQ(doc.Find("missing"), nullptr);
	EXPECT_EQ(a->Find("k"), nullptr); // not an object
}

TEST(JsonTest, UnicodeEscapesBecomeUtf8)
{
	const struct {
		const char* json;
		const char* utf8;
	} cases[] = {
		{ R"("\u0041")", "A" },
		{ R"("\u00e9")", "\xc3\xa9" },
		{ R"("\u20AC")", "\xe2\x82\xac" },
		{ R"("\ud83d\ude00")", "\xf0\x9f\x98\x80" }, // a surrogate pair
		{ "\"\xc3\xa9 raw\"", "\xc3\xa9 raw" },      // UTF-8 passes through
	};
	for (const auto& c : cases)
		EXPECT_EQ(MustParse(c.json).string(), c.utf8) << c.json;
}

TEST(JsonTest, MalformedDocumentsAreRefusedWithTheirFault)
{
	const struct {
		std::string json;
		const char* error;
	} cases[] = {
		{ "", "ends early at byte 0" },
		{ R"({"traceEvents": [{"ph": "B")", "ends early" }, // a truncated file
		{ R"([1, 2,])", "not a JSON value at byte 6" },
		{ R"({"a" 1})", "expected ':'" },
		{ R"({"a": 1,})", "expected a member name" },
		{ R"([1 2])", "expected ',' or the end of a list" },
		{ R"({} x)", "text after the end of the document at byte 3" },
		{ R"("abc)", "ends inside a string" },
		{ "\"a\tb\"", "a control character inside a string" },
		{ R"("\x")", "an unknown escape" },
		{ R"("\u12")", "four hex digits" },
		{ R"("\ud83d")", "a lone surrogate" },
		{ R"("\ude00")", "a lone surrogate" },
		{ R"("\ud83d\u0041")", "a lone surrogate" },
		{ "-", "not a JSON value" },
		{ "1.", "without digits after its point" },
		{ "1e+", "without digits in its exponent" },
		{ "tru", "not a JSON value" },
		{ std::string(200, '[') + std::string(200, ']'), "nested too deeply" },
	};
	for (const auto& c : cases) {
		JsonValue value;
		std::string error;
		EXPECT_FALSE(JsonValue::Parse(c.json, &value, &error)) << c.json;
		EXPECT_NE(error.find(c.error), std::string::npos) << c.json << ": " << error;
	}
}

} // namespace
