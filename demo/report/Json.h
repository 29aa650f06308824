// A small JSON reader for the demo's trace files: the whole document in
// memory, as a tree of values. It takes what RFC 8259 allows and refuses
// the rest with the byte offset of the first fault, so that a truncated or
// damaged trace is named, never half-read.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace demo {

class JsonValue
{
public:
	enum class Kind { Null, Bool, Number, String, Array, Object };

	// False, with the reason and where it is, when `text` is not one JSON
	// value (surrounding white space allowed).
	static bool Parse(const std::string& text, JsonValue* value, std::string* error);

	Kind kind() const { return mKind; }
	bool IsNumber() const { return mKind == Kind::Number; }
	bool IsString() const { return mKind == Kind::String; }
	bool IsArray() const { return mKind == Kind::Array; }
	bool IsObject() const { return mKind == Kind::Object; }

	double number() const { return mNumber; }
	bool boolean() const { return mBool; }
	const std::string& string() const { return mString; }
	const std::vector<JsonValue>& items() const { return mItems; }

	// The member named `key` of an object; nullptr when there is none or
	// this is not an object. The first of duplicate keys wins.
	const JsonValue* Find(const std::string& key) const;
	// An object's i-th key, beside items()[i].
	const std::string& KeyAt(size_t i) const { return mKeys[i]; }

private:
	friend class JsonParser;

	Kind mKind = Kind::Null;
	bool mBool = false;
	double mNumber = 0;
	std::string mString;
	std::vector<JsonValue> mItems;  // an array's values
	std::vector<std::string> mKeys; // an object's keys, beside its values in mItems
};

} // namespace demo
