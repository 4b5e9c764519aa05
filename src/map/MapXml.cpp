/*
 * Turns Tiled XML text (a map, a tileset or an object template) into a rapidjson tree laid out
 * like Tiled's JSON form. toJson parses with pugixml, rejects trees nested past mapjson::maxDepth,
 * then hands the root element to Converter. Converter's methods call one another from the map down
 * through tilesets, layers, objects and cells. Every attribute value, numeric or not, is copied in
 * as a string with the target document's allocator. A failure reports a line number and returns
 * without assigning the document.
 */
#include "map/MapXml.h"

#include <pugixml.hpp>

#include <algorithm>

namespace mapxml {

namespace {

using Value = rapidjson::Value;

std::size_t lineAt(std::string_view text, std::ptrdiff_t offset) {
    const auto end = text.begin() + std::clamp<std::ptrdiff_t>(offset, 0, static_cast<std::ptrdiff_t>(text.size()));
    return 1 + static_cast<std::size_t>(std::count(text.begin(), end, '\n'));
}

// The first element nested deeper than `limit`, walking the tree without recursion; null if none.
pugi::xml_node tooDeep(const pugi::xml_document& document, int limit) {
    pugi::xml_node node = document.first_child();
    // The root element's level counts as depth 1. pugixml text nodes are children too, so text
    // inside an element at the limit also counts as too deep.
    int depth = 1;
    while (node && node != document) {
        // Depth is tested before descending. With limit 2, map(1) > layer(2) > data(3) returns the
        // data node.
        if (depth > limit) return node;
        if (node.first_child()) {
            node = node.first_child();
            ++depth;
            continue;
        }
        // Climbs until some ancestor has a next sibling; reaching the document node ends the whole
        // walk.
        while (node != document && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (node != document) node = node.next_sibling();
    }
    return {};
}

class Converter {
public:
    // Holds the document's allocator, so every value built here belongs to that document and may
    // be moved into it.
    explicit Converter(mapjson::Document::AllocatorType& allocator) : a_(allocator) {}

    // An empty view may have no characters at all to point to; the value still needs some.
    Value text(std::string_view s) {
        // The characters are copied, which matters because the pugixml tree that owns the source
        // text is destroyed when toJson returns.
        return Value(s.empty() ? "" : s.data(), static_cast<rapidjson::SizeType>(s.size()), a_);
    }
    // rapidjson's AddMember moves from value, leaving the argument null.
    void add(Value& object, std::string_view key, Value value) { object.AddMember(text(key), value, a_); }
    void addText(Value& object, std::string_view key, std::string_view value) { add(object, key, text(value)); }

    // Every attribute as a member of the same name.
    void attributes(const pugi::xml_node& node, Value& object) {
        // Values stay text: width="30" becomes the string "30", not a number.
        for (const pugi::xml_attribute& a : node.attributes()) addText(object, a.name(), a.value());
    }

    void properties(const pugi::xml_node& node, Value& object) {
        const pugi::xml_node list = node.child("properties");
        // Without a properties child the object gets no properties member at all.
        if (!list) return;
        Value records(rapidjson::kArrayType);
        for (const pugi::xml_node& p : list.children("property")) {
            Value record(rapidjson::kObjectType);
            addText(record, "name", p.attribute("name").value());
            // A property with no type attribute is recorded as type "string".
            addText(record, "type", p.attribute("type") ? p.attribute("type").value() : "string");
            // A multi-line string is written as the element's text instead of a value attribute.
            addText(record, "value", p.attribute("value") ? p.attribute("value").value() : p.text().get());
            records.PushBack(record, a_);
        }
        add(object, "properties", std::move(records));
    }

    void image(const pugi::xml_node& owner, Value& object) {
        const pugi::xml_node image = owner.child("image");
        if (!image) return;
        // The source path is copied as written; width and height are added only when the
        // attributes exist.
        addText(object, "image", image.attribute("source").value());
        if (const auto w = image.attribute("width")) addText(object, "imagewidth", w.value());
        if (const auto h = image.attribute("height")) addText(object, "imageheight", h.value());
    }

    Value tileset(const pugi::xml_node& node) {
        Value out(rapidjson::kObjectType);
        attributes(node, out);
        image(node, out);
        properties(node, out);
        Value tiles(rapidjson::kArrayType);
        for (const pugi::xml_node& tile : node.children("tile")) {
            Value t(rapidjson::kObjectType);
            attributes(tile, t);
            image(tile, t);
            properties(tile, t);
            tiles.PushBack(t, a_);
        }
        // The tiles member is left out when the tileset has no tile children.
        if (!tiles.Empty()) add(out, "tiles", std::move(tiles));
        return out;
    }

    Value object(const pugi::xml_node& node) {
        Value out(rapidjson::kObjectType);
        attributes(node, out);
        properties(node, out);
        for (const char* shape : {"polyline", "polygon"})
            if (const pugi::xml_node points = node.child(shape)) add(out, shape, pointList(points.attribute("points").value()));
        for (const char* flag : {"ellipse", "point"})
            if (node.child(flag)) add(out, flag, Value(true));
        return out;
    }

    // "x,y x,y ..." as [{"x": "x", "y": "y"}, ...].
    Value pointList(std::string_view points) {
        Value out(rapidjson::kArrayType);
        while (!points.empty()) {
            const std::size_t space = points.find_first_of(" \t\r\n");
            const std::string_view pair = points.substr(0, space);
            // Drops the pair and its one separator. A run of whitespace leaves empty pairs, which
            // the next line skips. So "0,0  10,5" gives two points, and a pair without a comma
            // gets an empty y.
            points.remove_prefix(space == std::string_view::npos ? points.size() : space + 1);
            if (pair.empty()) continue;
            const std::size_t comma = pair.find(',');
            Value point(rapidjson::kObjectType);
            addText(point, "x", pair.substr(0, comma));
            addText(point, "y", comma == std::string_view::npos ? std::string_view() : pair.substr(comma + 1));
            out.PushBack(point, a_);
        }
        return out;
    }

    // The cells of a <data> or <chunk>: its text when encoded, else its <tile gid> elements.
    Value cells(const pugi::xml_node& node, bool encoded) {
        // Encoded cells stay one verbatim string, surrounding whitespace included; nothing is
        // decoded here.
        if (encoded) return text(node.text().get());
        Value out(rapidjson::kArrayType);
        for (const pugi::xml_node& tile : node.children("tile"))
            out.PushBack(text(tile.attribute("gid") ? tile.attribute("gid").value() : "0"), a_);
        return out;
    }

    void data(const pugi::xml_node& node, Value& layer) {
        const std::string_view encoding = node.attribute("encoding").value();
        // Any non-empty encoding value counts as encoded, whatever it names.
        const bool encoded = !encoding.empty();
        if (encoded) addText(layer, "encoding", encoding);
        if (const auto c = node.attribute("compression")) addText(layer, "compression", c.value());
        // When any chunk child exists, cells go into a chunks array, each chunk with its own
        // attributes. Otherwise they go directly under data.
        if (node.child("chunk")) {
            Value chunks(rapidjson::kArrayType);
            for (const pugi::xml_node& chunk : node.children("chunk")) {
                Value c(rapidjson::kObjectType);
                attributes(chunk, c);
                add(c, "data", cells(chunk, encoded));
                chunks.PushBack(c, a_);
            }
            add(layer, "chunks", std::move(chunks));
        } else {
            add(layer, "data", cells(node, encoded));
        }
    }

    // The layer elements among `parent`'s children, in file order.
    Value layers(const pugi::xml_node& parent) {
        Value out(rapidjson::kArrayType);
        for (const pugi::xml_node& node : parent.children()) {
            const std::string_view kind = node.name();
            // Children that are not layer kinds, such as properties or tileset, are skipped.
            const char* type = kind == "layer" ? "tilelayer" : kind == "objectgroup" ? "objectgroup"
                               : kind == "imagelayer" ? "imagelayer" : kind == "group" ? "group" : nullptr;
            if (!type) continue;
            Value layer(rapidjson::kObjectType);
            addText(layer, "type", type);
            attributes(node, layer);
            properties(node, layer);
            if (kind == "layer") {
                if (const pugi::xml_node d = node.child("data")) data(d, layer);
            } else if (kind == "objectgroup") {
                Value objects(rapidjson::kArrayType);
                for (const pugi::xml_node& o : node.children("object")) objects.PushBack(object(o), a_);
                add(layer, "objects", std::move(objects));
            } else if (kind == "imagelayer") {
                image(node, layer);
            } else {
                // Group layers recurse; the depth check in toJson bounds how far this can go.
                add(layer, "layers", layers(node));
            }
            out.PushBack(layer, a_);
        }
        return out;
    }

    Value map(const pugi::xml_node& node) {
        Value out(rapidjson::kObjectType);
        attributes(node, out);
        properties(node, out);
        Value tilesets(rapidjson::kArrayType);
        for (const pugi::xml_node& t : node.children("tileset")) tilesets.PushBack(tileset(t), a_);
        add(out, "tilesets", std::move(tilesets));
        add(out, "layers", layers(node));
        return out;
    }

    Value objectTemplate(const pugi::xml_node& node) {
        Value out(rapidjson::kObjectType);
        // A template is marked with type "template" and carries its tileset and object only when
        // those children exist.
        addText(out, "type", "template");
        if (const pugi::xml_node t = node.child("tileset")) add(out, "tileset", tileset(t));
        if (const pugi::xml_node o = node.child("object")) add(out, "object", object(o));
        return out;
    }

private:
    mapjson::Document::AllocatorType& a_;
};

} // namespace

bool toJson(std::string_view text, mapjson::Document& document, std::string& error) {
    pugi::xml_document xml;
    // Parsing always assumes UTF-8, whatever the XML declaration says.
    const pugi::xml_parse_result result = xml.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        error = "line " + std::to_string(lineAt(text, result.offset)) + ": " + result.description();
        return false;
    }
    // Depth is checked before conversion, so the recursive layers call never runs on an overly
    // nested tree.
    if (const pugi::xml_node deep = tooDeep(xml, mapjson::maxDepth)) {
        error = "line " + std::to_string(lineAt(text, deep.offset_debug())) + ": nested deeper than " +
                std::to_string(mapjson::maxDepth) + " levels";
        return false;
    }
    const pugi::xml_node root = xml.document_element();
    const std::string_view name = root.name();
    Converter convert(document.GetAllocator());
    // Assigning through the Value base moves the built tree into the document's root, while the
    // allocator that owns its strings stays with the document.
    if (name == "map")
        static_cast<rapidjson::Value&>(document) = convert.map(root);
    else if (name == "tileset")
        static_cast<rapidjson::Value&>(document) = convert.tileset(root);
    else if (name == "template")
        static_cast<rapidjson::Value&>(document) = convert.objectTemplate(root);
    else {
        // Any other root element is rejected at its own line, with its tag name in the message.
        error = "line " + std::to_string(lineAt(text, root.offset_debug())) + ": <" + std::string(name) +
                "> is not a Tiled map, tileset or template";
        return false;
    }
    return true;
}

} // namespace mapxml
