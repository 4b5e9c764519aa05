#include "app/Settings.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

CSettings CSettings::read(const std::string& path) {
    CSettings settings;
    boost::property_tree::ptree tree;
    try {
        boost::property_tree::read_xml(path, tree);
    } catch (const boost::property_tree::ptree_error&) {
        return settings; // no file or not XML: the player simply has no settings
    }
    // The property tree's own boolean reading is the file's contract: "true", "false", "1" or "0"
    // with white space around it; anything else is no value.
    if (const auto value = tree.get_optional<bool>("CSettings.fullscreen")) settings.fullscreen = *value;
    if (const auto value = tree.get_optional<bool>("CSettings.cinema")) settings.cinema = *value;
    return settings;
}
