// The JSON reader under the trace reader: what it accepts, what each
// value becomes, and that every malformed document is refused with where.
#include <gtest/gtest.h>

#include <string>

#include "report/Json.h"

namespace {

using demo::JsonValue;

// Drives JsonValue::Parse with literal documents and inspects either the value tree or the error
// text. Accepted documents go through MustParse, which records a failure but still returns the
// value, because a fatal gtest assertion cannot be used in a function that returns one. Refused
// documents call Parse directly, since there the false result and the message are what is tested.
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
	// Find returns null on anything but an object, so the test must stop here before the results
	// are dereferenced.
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
	// Element 1 of the outer list is [2, {}], and its own element 1 is the empty object.
	EXPECT_EQ(a->items()[1].items()[1].kind(), JsonValue::Kind::Object);
	EXPECT_TRUE(a->items()[2].items().empty());
	EXPECT_EQ(doc.Find("o")->Find("k")->string(), "v");
	EXPECT_EQ(doc.Find("o")->KeyAt(0), "k");
	EXPECT_EQ(doc.Find("missing"), nullptr);
	EXPECT_EQ(a->Find("k"), nullptr); // not an object
}

TEST(JsonTest, UnicodeEscapesBecomeUtf8)
{
	// The surrogate pair row combines as 0x10000 + 0x3d * 0x400 + 0x200 = 0x1F600, which takes
	// four UTF-8 bytes.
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
	// Byte positions count from zero: in [1, 2,] the closing bracket is byte 6, and in {} x the
	// stray letter is byte 3. The last row is balanced, so only its 200 levels of nesting can
	// cause the refusal.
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
		// Value and error are fresh for each case, so a message left by an earlier row cannot
		// satisfy a later one.
		JsonValue value;
		std::string error;
		EXPECT_FALSE(JsonValue::Parse(c.json, &value, &error)) << c.json;
		// A substring match lets a row leave out the position where only the kind of fault
		// matters.
		EXPECT_NE(error.find(c.error), std::string::npos) << c.json << ": " << error;
	}
}

// RFC 8259 at its edges: what a conforming reader takes, and what it
// must refuse, each with the reason given.
TEST(JsonTest, TheRfcsGrammarAtItsEdges)
{
	const struct {
		std::string json;
		const char* error; // nullptr: accepted
	} cases[] = {
		// White space: exactly space, tab, CR and LF.
		{ " \t\r\n[ \t\r\n1 \t\r\n] \t\r\n", nullptr },
		{ std::string("[1,\0 2]", 7), "not a JSON value at byte 3" },
		{ std::string("[1]\0", 4), "text after the end of the document at byte 3" },
		{ std::string("\0[1]", 4), "not a JSON value at byte 0" },
		{ "[1,\f2]", "not a JSON value at byte 3" },
		{ "[1,\v2]", "not a JSON value" },
		{ "\xc2\xa0[1]", "not a JSON value at byte 0" }, // no-break space
		// Numbers: one zero or a digit run without a leading zero, an
		// optional fraction and exponent, a minus but no plus in front.
		{ "[0, -0, 10, 0.5, -0.0e0, 1E5, 1e-5, 1e+5, 2.5E-3]", nullptr },
		{ "01", "a number with a leading zero at byte 0" },
		{ "-01", "a number with a leading zero" },
		{ "[00]", "a number with a leading zero" },
		{ "+1", "not a JSON value" },
		{ ".5", "not a JSON value" },
		{ "-", "not a JSON value" },
		{ "- 1", "not a JSON value" },
		{ "1.e5", "without digits after its point" },
		{ "1e", "without digits in its exponent" },
		{ "0x10", "text after the end of the document at byte 1" },
		{ "Infinity", "not a JSON value" },
		{ "NaN", "not a JSON value" },
		{ "1e400", "a number beyond the range of a double at byte 0" },
		{ "[-1e400]", "a number beyond the range of a double at byte 1" },
		{ "[1e308, -1e308, 1e-400]", nullptr },
		// Escapes: the eight one-letter ones and \u with four hex digits.
		{ R"("\"\\\/\b\f\n\r\t\u00aF")", nullptr },
		{ R"("\a")", "an unknown escape" },
		{ R"("\U0041")", "an unknown escape" },
		{ R"("\u00g0")", "four hex digits" },
		{ R"("\ud800\udfff")", nullptr },
		{ R"("\udbff\udfff")", nullptr },
		{ R"("\ud800x")", "a lone surrogate" },
		{ R"("\ud800\ud800")", "a lone surrogate" },
		{ R"("\udfff")", "a lone surrogate" },
		// UTF-8: well formed passes, every other byte sequence is refused.
		{ "\"\x7f \xc2\x80 \xdf\xbf \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80 "
		  "\xf0\x90\x80\x80 "
		  "\xf4\x8f\xbf\xbf\"",
		  nullptr },
		{ "\"\x80\"", "invalid UTF-8 inside a string at byte 1" }, // a lone continuation
		{ "\"\xc0\xaf\"", "invalid UTF-8" },                       // overlong '/'
		{ "\"\xc1\xbf\"", "invalid UTF-8" },                       // overlong
		{ "\"\xe0\x80\xaf\"", "invalid UTF-8" },                   // overlong
		{ "\"\xed\xa0\x80\"", "invalid UTF-8" },                   // an encoded surrogate
		{ "\"\xf0\x80\x80\xaf\"", "invalid UTF-8" },               // overlong
		{ "\"\xf4\x90\x80\x80\"", "invalid UTF-8" },               // beyond U+10FFFF
		{ "\"\xf5\x80\x80\x80\"", "invalid UTF-8" },
		{ "\"\xff\"", "invalid UTF-8" },
		{ "\"\xc3\"", "invalid UTF-8" },     // cut before its continuation
		{ "\"\xe2\x82\"", "invalid UTF-8" }, // cut inside
		{ "\"\xe2\x82", "invalid UTF-8" },   // and the document ends there
		// Nesting: 64 lists or objects inside one another, not 65.
		{ std::string(64, '[') + std::string(64, ']'), nullptr },
		{ std::string(65, '[') + std::string(65, ']'), "nested too deeply at byte 64" },
		{ std::string(63, '[') + "{\"a\": {}}" + std::string(63, ']'),
		  "nested too deeply at byte 69" },
		// Text after the document.
		{ "[1]]", "text after the end of the document at byte 3" },
		{ "{}{}", "text after the end of the document at byte 2" },
		{ "1 2", "text after the end of the document at byte 2" },
		{ "true false", "text after the end of the document" },
		{ "nullx", "text after the end of the document at byte 4" },
	};
	for (const auto& c : cases) {
		JsonValue value;
		std::string error;
		const bool parsed = JsonValue::Parse(c.json, &value, &error);
		if (!c.error) {
			EXPECT_TRUE(parsed) << testing::PrintToString(c.json) << ": " << error;
			continue;
		}
		EXPECT_FALSE(parsed) << testing::PrintToString(c.json);
		EXPECT_NE(error.find(c.error), std::string::npos)
			<< testing::PrintToString(c.json) << ": " << error;
	}
}

} // namespace
