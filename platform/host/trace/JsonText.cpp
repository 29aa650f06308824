#include "JsonText.h"

#include <cstdint>

namespace hosttrace {

namespace {

constexpr bool IsContinuation(unsigned char byte)
{
	return (byte & 0xC0) == 0x80;
}

// How many bytes a well-formed sequence starting with `lead` has; 0 for a
// byte that starts none (a continuation byte, C0, C1, F5 to FF).
constexpr size_t SequenceLength(unsigned char lead)
{
	if (lead < 0x80)
		return 1;
	if (lead >= 0xC2 && lead <= 0xDF)
		return 2;
	if (lead >= 0xE0 && lead <= 0xEF)
		return 3;
	if (lead >= 0xF0 && lead <= 0xF4)
		return 4;
	return 0;
}

// The range the byte after `lead` must fall in: narrower than 80..BF where
// a wider one would allow overlong forms, surrogates or values beyond
// U+10FFFF.
void SecondByteRange(unsigned char lead, unsigned char* low, unsigned char* high)
{
	*low = 0x80;
	*high = 0xBF;
	if (lead == 0xE0)
		*low = 0xA0;
	else if (lead == 0xED)
		*high = 0x9F;
	else if (lead == 0xF0)
		*low = 0x90;
	else if (lead == 0xF4)
		*high = 0x8F;
}

// The bytes of the well-formed character at `text` (at most `room`), or 0
// when none starts there; `*consumed` is then the ill-formed part to
// replace (at least 1).
size_t WellFormedLength(const unsigned char* text, size_t room, size_t* consumed)
{
	const size_t expected = SequenceLength(text[0]);
	if (expected == 0) {
		*consumed = 1;
		return 0;
	}
	unsigned char low = 0, high = 0;
	SecondByteRange(text[0], &low, &high);
	for (size_t i = 1; i < expected; i++) {
		const unsigned char byte = i < room ? text[i] : 0;
		const bool fits = i == 1 ? byte >= low && byte <= high : IsContinuation(byte);
		if (i >= room || !fits) {
			*consumed = i;
			return 0;
		}
	}
	*consumed = expected;
	return expected;
}

void WriteEscaped(std::FILE* file, unsigned char byte)
{
	if (byte == '"' || byte == '\\')
		std::fprintf(file, "\\%c", byte);
	else
		std::fprintf(file, "\\u%04x", byte);
}

} // namespace

size_t CutAtCharacter(const char* text, size_t length)
{
	const auto* bytes = reinterpret_cast<const unsigned char*>(text);
	// The last character's lead byte lies at most 3 bytes back.
	size_t lead = length;
	while (lead > 0 && length - lead < 4 && IsContinuation(bytes[lead - 1]))
		lead--;
	if (lead == 0 || length - lead >= 4)
		return length;
	lead--;
	const size_t expected = SequenceLength(bytes[lead]);
	return expected > 1 && lead + expected > length ? lead : length;
}

void WriteJsonString(std::FILE* file, const char* text, size_t length)
{
	const auto* bytes = reinterpret_cast<const unsigned char*>(text);
	std::fputc('"', file);
	// Well-formed text goes out in runs: one write per run, not per byte.
	size_t run = 0;
	size_t at = 0;
	while (at < length) {
		const unsigned char byte = bytes[at];
		if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\') {
			at++;
			continue;
		}
		size_t consumed = 1;
		const bool escaped = byte < 0x20 || byte == '"' || byte == '\\';
		if (!escaped && WellFormedLength(bytes + at, length - at, &consumed) > 0) {
			at += consumed;
			continue;
		}
		std::fwrite(bytes + run, 1, at - run, file);
		if (escaped)
			WriteEscaped(file, byte);
		else
			std::fputs("\xEF\xBF\xBD", file); // U+FFFD
		at += consumed;
		run = at;
	}
	std::fwrite(bytes + run, 1, at - run, file);
	std::fputc('"', file);
}

} // namespace hosttrace
