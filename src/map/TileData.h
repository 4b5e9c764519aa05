// Tile layer data written as text: base64, optionally compressed with zlib, gzip or zstd, holding
// little-endian 32-bit cell values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tiledata {

// Decodes base64 text (blanks and line breaks ignored); false on any other character.
bool decodeBase64(std::string_view text, std::string& bytes);
// Inflates zlib or gzip data, or decompresses zstd data, keeping at most `limit` bytes of output.
// False with `error` set when the data is damaged or truncated.
bool inflate(std::string_view compressed, std::size_t limit, std::string& out, std::string& error);
bool unzstd(std::string_view compressed, std::size_t limit, std::string& out, std::string& error);
// Decodes a layer's data text: encoding "base64" and compression "", "zlib", "gzip" or "zstd".
// At most `maxCells` values are returned. False with `error` naming what is wrong.
bool decodeCells(std::string_view text, const std::string& compression, std::size_t maxCells,
                 std::vector<std::uint32_t>& cells, std::string& error);

} // namespace tiledata
