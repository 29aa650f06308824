// Text for the report page: escaping for HTML and SVG, base64 for
// pictures embedded as data: URIs, times as the page shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace demo {

// `text` with &, <, >, " and ' replaced by entities: safe inside an
// element and inside a quoted attribute.
std::string EscapeHtml(const std::string& text);

std::string Base64(const uint8_t* data, size_t size);

// "12.345 ms" with three decimals, from microseconds.
std::string Milliseconds(double microseconds);

} // namespace demo
