// Text as the trace document carries it: valid UTF-8 JSON strings whatever
// bytes a name holds, and names cut only between characters.
#pragma once

#include <cstddef>
#include <cstdio>

namespace hosttrace {

// The length of `text`'s first `length` bytes without a character that the
// cut at `length` left incomplete: a lead byte and fewer continuation bytes
// than it announces. Bytes that are no UTF-8 are kept (the writer replaces
// them).
size_t CutAtCharacter(const char* text, size_t length);

// Writes `length` bytes of `text` as a JSON string (RFC 8259): quotes,
// backslashes and control characters escaped, and each maximal ill-formed
// subsequence of UTF-8 (a stray continuation byte, a truncated or
// overlong sequence, a surrogate, a value beyond U+10FFFF) written as one
// U+FFFD, as Unicode's recommended practice for replacement has it.
void WriteJsonString(std::FILE* file, const char* text, size_t length);

} // namespace hosttrace
