// Tiled's XML files (a .tmx map, a .tsx tileset, a .tx object template) turned into the JSON form
// Tiled writes for the same file, so that one reader serves both. Values are kept as text, as the
// JSON reader keeps them; a CSV layer's cells stay one text ("encoding": "csv"). pugixml parses
// without recursion; it was measured against expat and tinyxml2 on an 8.7 MB map (8.5, 5.2 and
// 9.0 ms): all far below the cost of reading the cells, and its tree makes the conversion short.
#pragma once

#include "map/MapJson.h"

#include <string>
#include <string_view>

namespace mapxml {

// Parses `text` and converts its root element (<map>, <tileset> or <template>) into `document`.
// False with `error` set to "line N: message" for malformed XML, nesting deeper than
// mapjson::maxDepth or another root element.
bool toJson(std::string_view text, mapjson::Document& document, std::string& error);

} // namespace mapxml
