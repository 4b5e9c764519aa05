#include "app/Settings.h"

#include "platform/File.h"
#include "util/Diagnostics.h"
#include "util/XmlNesting.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <sstream>

CSettings CSettings::read(const std::string& path) {
    CSettings settings;
    // Through the file rule: a folder, a FIFO or a device in its place is refused with a warning.
    const std::optional<std::string> bytes = platform::readWholeFile(path, platform::FileKind::Data);
    if (!bytes) return settings;
    // The property tree's XML reader recurses into every element, so a deep file would
    // overflow the stack.
    if (const std::size_t at = xmlnest::findTooDeep(*bytes); at != std::string::npos) {
        diag::warn(platform::gamePath(path) + ":" + std::to_string(xmlnest::lineOf(*bytes, at)),
                   "elements are nested deeper than {} levels; the settings are not read",
                   {std::to_string(xmlnest::kMaxDepth)});
        return settings;
    }
    boost::property_tree::ptree tree;
    try {
        std::istringstream in(*bytes);
        boost::property_tree::read_xml(in, tree);
    } catch (const boost::property_tree::ptree_error&) {
        return settings; // not XML: the player simply has no settings
    }
    // The property tree's own boolean reading is the file's contract: "true", "false", "1" or "0"
    // with white space around it; anything else is no value.
    if (const auto value = tree.get_optional<bool>("CSettings.fullscreen")) settings.fullscreen = *value;
    if (const auto value = tree.get_optional<bool>("CSettings.cinema")) settings.cinema = *value;
    return settings;
}
