#pragma once
// Turns the bytes of an exported level into the UTF-8, CR LF text the readers expect.
#include <string>
#include <string_view>

namespace marovin {

// UTF-16 (with byte-order mark) is decoded, a UTF-8 byte-order mark dropped, bytes that are not
// valid UTF-8 read as Windows-1252; lone LF and lone CR become CR LF; NUL characters are dropped.
std::string DecodeLevelText(std::string_view bytes);
// The same, in place: text that is already plain UTF-8 with CR LF ends is left as it is, and ASCII
// text with LF ends gets its CRs in its own buffer when that has room for them.
void DecodeLevelTextInPlace(std::string& text);

// True when the bytes look like binary data rather than text (NUL bytes outside UTF-16).
bool LooksBinary(std::string_view bytes);

}  // namespace marovin
