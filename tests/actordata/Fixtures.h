// Fixtures: reading the actor data test fixtures and assembling small archives in the stored form.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

// Reads the named fixture whole and in binary, so its bytes come back exactly as stored. When the
// file cannot be opened it throws a runtime_error that names the full path, so a missing fixture
// stops the test instead of reading as an empty archive.
inline std::string fixtureBytes(const std::string& name) {
    const std::string path = std::string(KESTAV_SOURCE_DIR) + "/tests/actordata/fixtures/" + name;
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("missing fixture " + path);
    std::ostringstream bytes;
    // Inserting the file's stream buffer copies the whole file in one step, with no line-end
    // translation.
    bytes << file.rdbuf();
    return bytes.str();
}

// A library-version-10 preset archive of one motion "m" holding one step of `className` at
// class version `stepVersion`, whose fields are `fieldsXml`; the preset itself at `presetVersion`.
inline std::string onePresetArchive(const std::string& className, int stepVersion, const std::string& fieldsXml,
                                    int presetVersion = 2, const std::string& presetTail = "<xtal_passive>1</xtal_passive>") {
    // Class ids 0 to 7 are each declared once, in the order their elements first appear. The
    // step's px element is tracked (tracking_level 1) with object_id "_0", so later elements can
    // point back to this same object with class_id_reference 5 and object_id_reference "_0".
    // presetTail is written only from preset version 2 up; with presetVersion 1 the archive ends
    // after texture_list.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
           "<!DOCTYPE boost_serialization>\n"
           "<boost_serialization signature=\"serialization::archive\" version=\"10\">\n"
           "<Preset class_id=\"0\" tracking_level=\"0\" version=\"" + std::to_string(presetVersion) + "\">\n"
           "<motion_map class_id=\"1\" tracking_level=\"0\" version=\"0\"><count>1</count><item_version>0</item_version>\n"
           "<item class_id=\"2\" tracking_level=\"0\" version=\"0\"><first>m</first>\n"
           "<second class_id=\"3\" tracking_level=\"0\" version=\"0\"><count>1</count><item_version>1</item_version>\n"
           "<item class_id=\"4\" tracking_level=\"0\" version=\"1\">\n"
           "<px class_id=\"5\" class_name=\"" + className + "\" tracking_level=\"1\" version=\"" +
           std::to_string(stepVersion) + "\" object_id=\"_0\">\n"
           "<script class_id=\"6\" tracking_level=\"0\" version=\"0\"></script>\n" + fieldsXml + "\n"
           "</px></item></second></item></motion_map>\n"
           "<tex_scale>1</tex_scale>\n"
           "<texture_list class_id=\"7\" tracking_level=\"0\" version=\"0\"><count>0</count><item_version>0</item_version></texture_list>\n" +
           (presetVersion >= 2 ? presetTail : std::string()) + "\n"
           "</Preset>\n"
           "</boost_serialization>\n";
}
