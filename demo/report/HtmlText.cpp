/*
 * Text helpers for the report: escaping for HTML, Base64 for embedding bytes, and times for
 * reading.
 */
#include "HtmlText.h"

#include <cstdio>

namespace demo {

// Works in one pass, so the ampersands it writes are not escaped again; text that is already
// escaped would be, "&lt;" becoming "&amp;lt;". Escaping both quotes lets the result stand inside
// a quoted attribute.
std::string EscapeHtml(const std::string& text)
{
	std::string out;
	out.reserve(text.size());
	for (char c : text) {
		switch (c) {
		case '&':
			out += "&amp;";
			break;
		case '<':
			out += "&lt;";
			break;
		case '>':
			out += "&gt;";
			break;
		case '"':
			out += "&quot;";
			break;
		case '\'':
			out += "&#39;";
			break;
		default:
			out += c;
		}
	}
	return out;
}

std::string Base64(const uint8_t* data, size_t size)
{
	static const char kAlphabet[] =
		"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::string out;
	out.reserve((size + 2) / 3 * 4);
	size_t i = 0;
	// Written as i + 2 < size because size - 2 would wrap for sizes 0 and 1. Bytes 1, 2, 3 give
	// indices 0, 16, 8, 3, so "AQID".
	for (; i + 2 < size; i += 3) {
		uint32_t group = static_cast<uint32_t>(data[i]) << 16 |
				 static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
		out += kAlphabet[group >> 18 & 63];
		out += kAlphabet[group >> 12 & 63];
		out += kAlphabet[group >> 6 & 63];
		out += kAlphabet[group & 63];
	}
	if (i < size) {
		// One or two bytes left: padded to a whole group.
		uint32_t group = static_cast<uint32_t>(data[i]) << 16;
		if (i + 1 < size)
			group |= static_cast<uint32_t>(data[i + 1]) << 8;
		// A lone byte 1 gives "AQ=="; bytes 1, 2 give "AQI=".
		out += kAlphabet[group >> 18 & 63];
		out += kAlphabet[group >> 12 & 63];
		out += i + 1 < size ? kAlphabet[group >> 6 & 63] : '=';
		out += '=';
	}
	return out;
}

std::string Milliseconds(double microseconds)
{
	char text[48];
	std::snprintf(text, sizeof(text), "%.3f ms", microseconds / 1000.0);
	return text;
}

} // namespace demo
