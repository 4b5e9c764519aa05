// platform/Text.h: conversions between the games' Shift-JIS (code page 932) and UTF-8.
#pragma once

#include <string>

namespace platform {

std::string sjisToUtf8(const std::string& sjis);   // invalid bytes become U+FFFD
std::string utf8ToSjis(const std::string& utf8);    // unmappable characters become '?'
bool isSjisLeadByte(unsigned char byte);            // 0x81-0x9F or 0xE0-0xFC

} // namespace platform
