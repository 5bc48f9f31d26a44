#pragma once
// Text as stored in the file, to UTF-8: UCS-2 (with the format's inline compression) for Jet 4 and
// ACE, 8-bit text in the database's code page for Jet 3.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/bytes.h"

namespace vz::engine {

// Appends UTF-16LE bytes as UTF-8 (surrogate pairs joined; a lone surrogate becomes U+FFFD).
void appendUtf16(std::string& out, ByteView bytes);
// A code point as UTF-8.
void appendUtf8(std::string& out, std::uint32_t cp);
// A stored text value of Jet 4 / ACE: compressed (leading FF FE) or plain UCS-2.
std::string decodeUnicodeText(ByteView bytes);
// Jet 3 text in the given Windows code page.
std::string decodeCodePageText(ByteView bytes, std::uint16_t codePage);

// The same texts without allocating per value: a view of the stored bytes when they already are
// UTF-8 (compressed or code-page text that is all ASCII), else the text converted into scratch,
// whose capacity is kept from one value to the next. The view lives as long as bytes and scratch.
std::string_view unicodeTextView(ByteView bytes, std::string& scratch);
std::string_view codePageTextView(ByteView bytes, std::uint16_t codePage, std::string& scratch);

}  // namespace vz::engine
