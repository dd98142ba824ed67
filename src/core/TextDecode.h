#pragma once
// Turns the bytes of an exported level into the UTF-8, CR LF text the readers expect.
#include <string>
#include <string_view>

namespace marovin {

// UTF-16 (with byte-order mark) is decoded, a UTF-8 byte-order mark dropped, bytes that are not
// valid UTF-8 read as Windows-1252; lone LF and lone CR become CR LF.
std::string DecodeLevelText(std::string_view bytes);

// True when the bytes look like binary data rather than text (NUL bytes outside UTF-16).
bool LooksBinary(std::string_view bytes);

}  // namespace marovin
