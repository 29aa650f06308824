/*
 * Turns JSON text into a tree of JsonValue by recursive descent, and looks up object members by
 * key. ParseValue picks a routine from the first byte; the list and object routines call it back
 * for each child with a depth one greater. All of them share one cursor, mPos, and one error text.
 * A routine that meets a fault returns false through Fail, its callers return false in turn, and
 * ParseDocument adds the byte offset where the cursor stopped.
 */
#include "Json.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace demo {

// Recursive descent over the text; one instance per document.
class JsonParser
{
public:
	explicit JsonParser(const std::string& text) : mText(text) {}

	bool ParseDocument(JsonValue* value, std::string* error)
	{
		SkipSpace();
		if (!ParseValue(value, 0)) {
			*error = mError + " at byte " + std::to_string(mPos);
			return false;
		}
		SkipSpace();
		// One value has been read, so anything but white space after it is refused: "1 2" fails at
		// byte 2.
		if (mPos != mText.size()) {
			*error = "text after the end of the document at byte " + std::to_string(mPos);
			return false;
		}
		return true;
	}

private:
	// Deeper nesting than any trace has is refused rather than risking
	// the stack on a hostile file: at most this many lists and objects
	// inside one another.
	static constexpr int kMaxDepth = 64;

	// Leaves mPos alone, since its place at that moment becomes the offset in the message; the
	// false result lets a caller write `return Fail(...)`.
	bool Fail(const char* why)
	{
		mError = why;
		return false;
	}

	bool AtEnd() const { return mPos >= mText.size(); }
	char Peek() const { return AtEnd() ? '\0' : mText[mPos]; }

	// RFC 8259's four white-space characters, and nothing else (a NUL
	// byte is not one).
	static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

	void SkipSpace()
	{
		while (!AtEnd() && IsSpace(mText[mPos]))
			mPos++;
	}

	bool Literal(const char* word)
	{
		size_t length = std::strlen(word);
		// compare stops at the end of the text, so a cut-off "tru" is merely unequal and nothing
		// past the end is read.
		if (mText.compare(mPos, length, word) != 0)
			return Fail("not a JSON value");
		mPos += length;
		return true;
	}

	// `depth`: the lists and objects this value is inside of.
	bool ParseValue(JsonValue* value, int depth)
	{
		switch (Peek()) {
		case '{':
			// The outermost value has depth 0, so the 64th nested bracket arrives with depth 63
			// and passes, and the 65th with 64 and is refused.
			if (depth >= kMaxDepth)
				return Fail("nested too deeply");
			return ParseObject(value, depth);
		case '[':
			if (depth >= kMaxDepth)
				return Fail("nested too deeply");
			return ParseArray(value, depth);
		case '"':
			value->mKind = JsonValue::Kind::String;
			return ParseString(&value->mString);
		case 't':
			value->mKind = JsonValue::Kind::Bool;
			value->mBool = true;
			return Literal("true");
		case 'f':
			// mBool keeps its default of false, because each value handed to this method is
			// freshly constructed.
			value->mKind = JsonValue::Kind::Bool;
			return Literal("false");
		case 'n':
			return Literal("null");
		case '\0':
			// Peek gives '\0' both at the end and for a real NUL byte in the text; AtEnd tells the
			// two apart.
			if (AtEnd())
				return Fail("the document ends early");
			return Fail("not a JSON value");
		default:
			return ParseNumber(value);
		}
	}

	bool ParseObject(JsonValue* value, int depth)
	{
		value->mKind = JsonValue::Kind::Object;
		mPos++; // '{'
		SkipSpace();
		// The empty object is settled before the loop, so a '}' straight after a comma, as in
		// {"a":1,}, fails for want of a member name.
		if (Peek() == '}') {
			mPos++;
			return true;
		}
		for (;;) {
			SkipSpace();
			if (Peek() != '"')
				return Fail(AtEnd() ? "the document ends early"
						    : "expected a member name");
			std::string key;
			if (!ParseString(&key))
				return false;
			SkipSpace();
			if (Peek() != ':')
				return Fail("expected ':'");
			mPos++;
			SkipSpace();
			JsonValue member;
			if (!ParseValue(&member, depth + 1))
				return false;
			// Key and value are added together, and only once the value is complete, which keeps
			// mKeys[i] beside mItems[i]. Duplicate keys are all kept.
			value->mKeys.push_back(std::move(key));
			value->mItems.push_back(std::move(member));
			if (!EndOfMember('}'))
				return false;
			if (mClosed)
				return true;
		}
	}

	bool ParseArray(JsonValue* value, int depth)
	{
		value->mKind = JsonValue::Kind::Array;
		mPos++; // '['
		SkipSpace();
		if (Peek() == ']') {
			mPos++;
			return true;
		}
		for (;;) {
			SkipSpace();
			JsonValue item;
			if (!ParseValue(&item, depth + 1))
				return false;
			value->mItems.push_back(std::move(item));
			if (!EndOfMember(']'))
				return false;
			// Nested lists set mClosed too, but EndOfMember has just set it again for this list,
			// after the item was finished.
			if (mClosed)
				return true;
		}
	}

	// After a member: ',' for another (mClosed false) or `close` to end.
	bool EndOfMember(char close)
	{
		SkipSpace();
		mClosed = Peek() == close;
		if (mClosed || Peek() == ',') {
			mPos++;
			return true;
		}
		return Fail(AtEnd() ? "the document ends early" : "expected ',' or the end of a list");
	}

	bool ParseNumber(JsonValue* value)
	{
		const size_t start = mPos;
		if (Peek() == '-')
			mPos++;
		// A zero starts no longer integer part ("01" is not a number).
		const bool zero = Peek() == '0';
		if (!Digits())
			return Fail("not a JSON value");
		// mPos is just past the integer part here: "-0" has length 2 and passes, "-01" has length
		// 3 and is refused. The cursor goes back so that the offset names the number's start.
		if (zero && mPos - start > (mText[start] == '-' ? 2u : 1u)) {
			mPos = start;
			return Fail("a number with a leading zero");
		}
		if (Peek() == '.') {
			mPos++;
			if (!Digits())
				return Fail("a number without digits after its point");
		}
		if (Peek() == 'e' || Peek() == 'E') {
			mPos++;
			if (Peek() == '+' || Peek() == '-')
				mPos++;
			if (!Digits())
				return Fail("a number without digits in its exponent");
		}
		// The syntax is checked: strtod reads exactly these characters.
		const double number = std::strtod(mText.c_str() + start, nullptr);
		// "1e999" has valid syntax but becomes infinity, and is refused here; a number too small
		// for a double is not infinite and passes.
		if (!std::isfinite(number)) {
			mPos = start;
			return Fail("a number beyond the range of a double");
		}
		value->mKind = JsonValue::Kind::Number;
		value->mNumber = number;
		return true;
	}

	bool Digits()
	{
		const size_t start = mPos;
		while (Peek() >= '0' && Peek() <= '9')
			mPos++;
		return mPos > start;
	}

	bool ParseString(std::string* out)
	{
		// Callers have already seen the opening quote. The decoded text is appended to `out`,
		// without quotes or escapes.
		mPos++; // '"'
		for (;;) {
			if (AtEnd())
				return Fail("the document ends inside a string");
			const char c = mText[mPos++];
			if (c == '"')
				return true;
			// Where char is signed, bytes from 0x80 up are negative and would pass for control
			// characters without the cast.
			if (static_cast<unsigned char>(c) < 0x20)
				return Fail("a control character inside a string");
			if (static_cast<unsigned char>(c) >= 0x80) {
				// Utf8Character expects the lead byte at mPos, and an error then points at that
				// byte.
				mPos--;
				if (!Utf8Character(out))
					return Fail("invalid UTF-8 inside a string");
				continue;
			}
			if (c != '\\') {
				out->push_back(c);
				continue;
			}
			if (!ParseEscape(out))
				return false;
		}
	}

	bool ParseEscape(std::string* out)
	{
		if (AtEnd())
			return Fail("the document ends inside a string");
		const char c = mText[mPos++];
		const char simple = SimpleEscape(c);
		if (simple != '\0') {
			out->push_back(simple);
			return true;
		}
		if (c != 'u')
			return Fail("an unknown escape in a string");
		uint32_t code = 0;
		if (!Hex4(&code))
			return false;
		if (code >= 0xd800 && code < 0xdc00) {
			uint32_t low = 0;
			if (mText.compare(mPos, 2, "\\u") != 0)
				return Fail("a lone surrogate in a string");
			mPos += 2;
			if (!Hex4(&low))
				return false;
			if (low < 0xdc00 || low >= 0xe000)
				return Fail("a lone surrogate in a string");
			code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
		} else if (code >= 0xdc00 && code < 0xe000) {
			return Fail("a lone surrogate in a string");
		}
		AppendUtf8(code, out);
		return true;
	}

	// One UTF-8 character of two to four bytes, copied to `out`: no
	// overlong form, no surrogate, nothing beyond U+10FFFF (RFC 3629).
	bool Utf8Character(std::string* out)
	{
		// A byte past the end reads as 0, which lies outside every range accepted below, so a
		// character cut off by the end of the text fails without a length check.
		const auto byte = [&](size_t i) {
			return mPos + i < mText.size() ? static_cast<unsigned char>(mText[mPos + i])
						       : 0u;
		};
		const unsigned lead = byte(0);
		size_t length;
		unsigned low = 0x80, high = 0xbf; // the second byte's range
		if (lead >= 0xc2 && lead <= 0xdf) {
			length = 2;
		} else if (lead >= 0xe0 && lead <= 0xef) {
			length = 3;
			low = lead == 0xe0 ? 0xa0 : 0x80;  // overlong
			high = lead == 0xed ? 0x9f : 0xbf; // surrogates
		} else if (lead >= 0xf0 && lead <= 0xf4) {
			length = 4;
			low = lead == 0xf0 ? 0x90 : 0x80;  // overlong
			high = lead == 0xf4 ? 0x8f : 0xbf; // beyond U+10FFFF
		} else {
			// These are stray continuation bytes, 0xc0 and 0xc1 (which could only start overlong
			// forms), and leads above 0xf4.
			return false;
		}
		if (byte(1) < low || byte(1) > high)
			return false;
		for (size_t i = 2; i < length; i++)
			if (byte(i) < 0x80 || byte(i) > 0xbf)
				return false;
		out->append(mText, mPos, length);
		mPos += length;
		return true;
	}

	// The character that `\c` stands for; '\0' when it is not one of the
	// one-letter escapes.
	static char SimpleEscape(char c)
	{
		switch (c) {
		case '"':
		case '\\':
		case '/':
			return c;
		case 'b':
			return '\b';
		case 'f':
			return '\f';
		case 'n':
			return '\n';
		case 'r':
			return '\r';
		case 't':
			return '\t';
		default:
			return '\0';
		}
	}

	// Shifts digits into `*code`, which the caller must set to 0 first. At the end of the text
	// Peek's '\0' is no hex digit, so a short escape fails too.
	bool Hex4(uint32_t* code)
	{
		for (int i = 0; i < 4; i++) {
			const char c = Peek();
			uint32_t digit;
			if (c >= '0' && c <= '9')
				digit = static_cast<uint32_t>(c - '0');
			else if (c >= 'a' && c <= 'f')
				digit = static_cast<uint32_t>(c - 'a' + 10);
			else if (c >= 'A' && c <= 'F')
				digit = static_cast<uint32_t>(c - 'A' + 10);
			else
				return Fail("a \\u escape without four hex digits");
			*code = *code * 16 + digit;
			mPos++;
		}
		return true;
	}

	// Expects a code up to 0x10ffff that is no surrogate, as ParseEscape ensures. For 0xe9 the
	// two-byte branch writes 0xc0 | 3 = 0xc3, then 0x80 | 0x29 = 0xa9.
	static void AppendUtf8(uint32_t code, std::string* out)
	{
		if (code < 0x80) {
			out->push_back(static_cast<char>(code));
		} else if (code < 0x800) {
			out->push_back(static_cast<char>(0xc0 | code >> 6));
			out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
		} else if (code < 0x10000) {
			out->push_back(static_cast<char>(0xe0 | code >> 12));
			out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3f)));
			out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
		} else {
			out->push_back(static_cast<char>(0xf0 | code >> 18));
			out->push_back(static_cast<char>(0x80 | (code >> 12 & 0x3f)));
			out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3f)));
			out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
		}
	}

	// A reference, not a copy: the text must outlive the parser.
	const std::string& mText;
	size_t mPos = 0;
	bool mClosed = false;
	std::string mError;
};

// After a failure `value` may hold the part read before the fault, so use it only when this
// returns true. `error` is written only on failure.
bool JsonValue::Parse(const std::string& text, JsonValue* value, std::string* error)
{
	*value = JsonValue();
	JsonParser parser(text);
	return parser.ParseDocument(value, error);
}

// A linear search. Values other than objects have no keys and so give nullptr. The pointer leads
// into mItems and lasts only while this value is neither changed nor destroyed.
const JsonValue* JsonValue::Find(const std::string& key) const
{
	for (size_t i = 0; i < mKeys.size(); i++)
		if (mKeys[i] == key)
			return &mItems[i];
	return nullptr;
}

} // namespace demo
