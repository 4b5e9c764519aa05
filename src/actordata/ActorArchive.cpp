// ActorArchive.cpp: Boost.Serialization definitions of the actor data records and the guarded
// XML archive reader. All Boost.Serialization code of the actor data lives in this file, so the
// record headers stay free of it.
//
// The files were written by an older archive library (version 10) and are read by the one we
// build with; both read through the same serialize functions below. Sequences, hash maps, map
// entries and step pointers are serialised by code of our own in the library's layout (count,
// item_version, items; first, second; px), not by the library's own: its unordered-map loader
// expects a bucket_count element these files lack, its vector loader sizes the vector from the
// stored count before reading a single item (a damaged count becomes a huge allocation), and
// every element name handed to the reader must be padded (see field).
#include "actordata/ActorArchive.h"

#include "actordata/MotionCheck.h"
#include "actordata/MotionSteps.h"
#include "actordata/StepLoadScope.h"
#include "util/XmlNesting.h"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/library_version_type.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>
#include <boost/serialization/export.hpp>

#include <algorithm>
#include <istream>
#include <locale>
#include <set>
#include <sstream>
#include <streambuf>

namespace {

// The reader checks an end tag against the expected element name by reading that name at the
// length of the tag it found, which for a longer (damaged) tag lies past the end of a plain
// string literal. Every name this file hands the reader is therefore stored with kMaxTagLength
// zero bytes after it, and readArchive rejects longer end tags before the reader starts.
constexpr std::size_t kMaxTagLength = 64;

template <std::size_t N>
struct PaddedName {
    char text[N + kMaxTagLength] = {};
    constexpr PaddedName(const char (&name)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
    }
};

template <PaddedName name, typename T>
const boost::serialization::nvp<T> field(T& value) {
    return boost::serialization::make_nvp(name.text, value);
}

} // namespace

BOOST_SERIALIZATION_ASSUME_ABSTRACT(IScript)
BOOST_CLASS_VERSION(std::shared_ptr<IScript>, 1)
BOOST_CLASS_TRACKING(std::shared_ptr<IScript>, boost::serialization::track_never)

BOOST_CLASS_VERSION(CScriptImg, 1)
BOOST_CLASS_VERSION(CScriptMove, 2)
BOOST_CLASS_VERSION(CScriptHit, 2)
BOOST_CLASS_VERSION(CScriptScaling, 1)
BOOST_CLASS_VERSION(CScriptRotation, 1)
BOOST_CLASS_VERSION(CScriptBlend, 1)
BOOST_CLASS_VERSION(CScriptTransition, 1)
BOOST_CLASS_VERSION(CScriptSE, 0)
BOOST_CLASS_VERSION(CScriptXtal, 2)
BOOST_CLASS_VERSION(CScriptExit, 0)
BOOST_CLASS_VERSION(actorPreset, 2)
BOOST_CLASS_VERSION(CCommand, 1)
BOOST_CLASS_VERSION(CCommand::commandPreset, 2)

// Archives name each step class by its export key, which is the class name.
BOOST_CLASS_EXPORT_GUID(CScriptImg, CScriptImg::exportKey)
BOOST_CLASS_EXPORT_GUID(CScriptMove, CScriptMove::exportKey)
BOOST_CLASS_EXPORT_GUID(CScriptHit, CScriptHit::exportKey)
BOOST_CLASS_EXPORT_GUID(CScriptScaling, CScriptScaling::exportKey)
BOOST_CLASS_EXPORT_GUID(CScriptRotation, CScriptRotation::exportKey)
BOOST_CLASS_EXPORT_GUID(CScriptBlend, CScriptBlend::exportKey)
BOOST_CLASS_EXPORT_GUID(CScriptTransition, CScriptTransition::exportKey)
BOOST_CLASS_EXPORT_GUID(CScriptSE, CScriptSE::exportKey)
BOOST_CLASS_EXPORT_GUID(CScriptXtal, CScriptXtal::exportKey)
BOOST_CLASS_EXPORT_GUID(CScriptExit, CScriptExit::exportKey)

namespace boost::serialization {

// Sequences: count, item_version (archive library versions above 3 only), one "item" each.
template <class Archive, class T>
void save(Archive& ar, const std::vector<T>& items, unsigned) {
    const collection_size_type count(items.size());
    const item_version_type itemVersion(version<T>::value);
    ar << field<"count">(count);
    ar << field<"item_version">(itemVersion);
    for (const T& item : items) ar << field<"item">(item);
}

template <class Archive, class T>
void load(Archive& ar, std::vector<T>& items, unsigned) {
    collection_size_type count;
    item_version_type itemVersion(0);
    ar >> field<"count">(count);
    if (library_version_type(3) < ar.get_library_version()) ar >> field<"item_version">(itemVersion);
    items.clear();
    for (std::size_t i = 0; i < count; ++i) {
        T item{};
        ar >> field<"item">(item);
        items.push_back(std::move(item));
    }
}

template <class Archive, class T>
void serialize(Archive& ar, std::vector<T>& items, unsigned version) {
    split_free(ar, items, version);
}

// Name-keyed maps: the sequence layout with (first, second) pairs. Loading clears the map and
// keeps the first of duplicate keys; saving orders entries by key bytes.
template <class Archive, class Value>
void save(Archive& ar, const NameMap<Value>& map, unsigned) {
    using Entry = typename NameMap<Value>::value_type;
    std::vector<const Entry*> entries;
    entries.reserve(map.size());
    for (const Entry& entry : map) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](const Entry* a, const Entry* b) { return a->first < b->first; });
    const collection_size_type count(entries.size());
    const item_version_type itemVersion(version<Entry>::value);
    ar << field<"count">(count);
    ar << field<"item_version">(itemVersion);
    for (const Entry* entry : entries) ar << field<"item">(*entry);
}

template <class Archive, class Value>
void load(Archive& ar, NameMap<Value>& map, unsigned) {
    collection_size_type count;
    item_version_type itemVersion(0);
    ar >> field<"count">(count);
    if (library_version_type(3) < ar.get_library_version()) ar >> field<"item_version">(itemVersion);
    map.clear();
    for (std::size_t i = 0; i < count; ++i) {
        std::pair<std::string, Value> item;
        ar >> field<"item">(item);
        map.try_emplace(std::move(item.first), std::move(item.second));
    }
}

template <class Archive, class Value>
void serialize(Archive& ar, NameMap<Value>& map, unsigned version) {
    split_free(ar, map, version);
}

// Map entries: "first" (the name), then "second".
template <class Archive, class Value>
void serialize(Archive& ar, std::pair<std::string, Value>& entry, unsigned) {
    ar& field<"first">(entry.first);
    ar& field<"second">(entry.second);
}

template <class Archive, class Value>
void serialize(Archive& ar, std::pair<const std::string, Value>& entry, unsigned) {
    ar& field<"first">(const_cast<std::string&>(entry.first));
    ar& field<"second">(entry.second);
}

// A step pointer: the element "px" holding the pointer proper. Every place that refers to one
// step object gets the same raw pointer back from the reader, and StepLoadScope one owner for it.
template <class Archive>
void save(Archive& ar, const std::shared_ptr<IScript>& step, unsigned) {
    const IScript* raw = step.get();
    ar << field<"px">(raw);
}

template <class Archive>
void load(Archive& ar, std::shared_ptr<IScript>& step, unsigned) {
    IScript* raw = nullptr;
    ar >> field<"px">(raw);
    step = StepLoadScope::adopt(raw);
}

template <class Archive>
void serialize(Archive& ar, std::shared_ptr<IScript>& step, unsigned version) {
    split_free(ar, step, version);
}

template <class Archive>
void serialize(Archive&, IScript&, unsigned) {}

// Each step: its (empty) base as "script", then its fields in archive order. Loading a class
// version that lacks a field leaves the field's initial value.
template <class Archive>
void serialize(Archive& ar, CScriptImg& s, unsigned version) {
    ar& field<"script">(base_object<IScript>(s));
    if (version != 1) return;
    ar& field<"img_key">(s.img_key);
    ar& field<"img_wait">(s.img_wait);
    ar& field<"img_x">(s.img_x);
    ar& field<"img_y">(s.img_y);
    ar& field<"img_offset_x">(s.img_offset_x);
    ar& field<"img_offset_y">(s.img_offset_y);
}

template <class Archive>
void serialize(Archive& ar, CScriptMove& s, unsigned version) {
    ar& field<"script">(base_object<IScript>(s));
    if (version < 1) return;
    ar& field<"move_x">(s.move_x);
    ar& field<"move_x_disable">(s.move_x_disable);
    ar& field<"move_y">(s.move_y);
    ar& field<"move_y_disable">(s.move_y_disable);
    ar& field<"grav_x">(s.grav_x);
    ar& field<"grav_x_disable">(s.grav_x_disable);
    ar& field<"grav_y">(s.grav_y);
    ar& field<"grav_y_disable">(s.grav_y_disable);
    if (version < 2) return;
    ar& field<"grav_x_limit">(s.grav_x_limit);
    ar& field<"grav_x_limit_disable">(s.grav_x_limit_disable);
    ar& field<"grav_y_limit">(s.grav_y_limit);
    ar& field<"grav_y_limit_disable">(s.grav_y_limit_disable);
}

template <class Archive>
void serialize(Archive& ar, CScriptHit& s, unsigned version) {
    ar& field<"script">(base_object<IScript>(s));
    ar& field<"disable">(s.disable);
    ar& field<"x1">(s.x1);
    ar& field<"y1">(s.y1);
    ar& field<"x2">(s.x2);
    ar& field<"y2">(s.y2);
    if (version < 2) return;
    ar& field<"group">(s.group);
    ar& field<"target_group">(s.target_group);
}

template <class Archive>
void serialize(Archive& ar, CScriptScaling& s, unsigned version) {
    ar& field<"script">(base_object<IScript>(s));
    if (version != 1) return;
    ar& field<"x">(s.x);
    ar& field<"x_disable">(s.x_disable);
    ar& field<"y">(s.y);
    ar& field<"y_disable">(s.y_disable);
    ar& field<"dynamic_x">(s.dynamic_x);
    ar& field<"dynamic_x_disable">(s.dynamic_x_disable);
    ar& field<"dynamic_y">(s.dynamic_y);
    ar& field<"dynamic_y_disable">(s.dynamic_y_disable);
}

template <class Archive>
void serialize(Archive& ar, CScriptRotation& s, unsigned version) {
    ar& field<"script">(base_object<IScript>(s));
    if (version != 1) return;
    ar& field<"z">(s.z);
    ar& field<"z_disable">(s.z_disable);
    ar& field<"dynamic_z">(s.dynamic_z);
    ar& field<"dynamic_z_disable">(s.dynamic_z_disable);
}

template <class Archive>
void serialize(Archive& ar, CScriptBlend& s, unsigned version) {
    ar& field<"script">(base_object<IScript>(s));
    if (version != 1) return;
    ar& field<"type">(s.type);
    ar& field<"factor">(s.factor);
    ar& field<"dynamic_factor">(s.dynamic_factor);
}

template <class Archive>
void serialize(Archive& ar, CScriptTransition& s, unsigned version) {
    ar& field<"script">(base_object<IScript>(s));
    if (version != 1) return;
    ar& field<"motion">(s.motion);
    ar& field<"step">(s.step);
}

template <class Archive>
void serialize(Archive& ar, CScriptSE& s, unsigned) {
    ar& field<"script">(base_object<IScript>(s));
    ar& field<"name">(s.name);
}

template <class Archive>
void serialize(Archive& ar, CScriptXtal& s, unsigned version) {
    ar& field<"script">(base_object<IScript>(s));
    if (version != 2) return;
    ar& field<"function_name">(s.function_name);
}

template <class Archive>
void serialize(Archive& ar, CScriptExit& s, unsigned) {
    ar& field<"script">(base_object<IScript>(s));
}

template <class Archive>
void serialize(Archive& ar, actorPreset& p, unsigned version) {
    ar& field<"motion_map">(p.motion_map);
    ar& field<"tex_scale">(p.tex_scale);
    ar& field<"texture_list">(p.texture_list);
    if (version >= 2) ar& field<"xtal_passive">(p.xtal_passive);
}

template <class Archive>
void serialize(Archive& ar, CCommand& c, unsigned) {
    ar& field<"command_map">(c.command_map);
}

template <class Archive>
void serialize(Archive& ar, CCommand::commandPreset& c, unsigned version) {
    ar& field<"command">(c.command);
    ar& field<"button">(c.button);
    ar& field<"command_frame">(c.command_frame);
    ar& field<"button_frame">(c.button_frame);
    if (version >= 2) ar& field<"trigger">(c.trigger);
}

} // namespace boost::serialization

namespace {

// Reads straight from the caller's bytes; the position tells which line a failed read reached.
class ByteStreamBuf : public std::streambuf {
public:
    explicit ByteStreamBuf(std::string_view bytes) {
        char* begin = const_cast<char*>(bytes.data());
        setg(begin, begin, begin + bytes.size());
    }
    std::size_t position() const { return static_cast<std::size_t>(gptr() - eback()); }
};

// The archive reader trusts the class number of a pointer it meets: a number that skips ahead
// of the classes read so far (a damaged or edited file) indexes past the reader's class table.
// Every class the reader registers reads its tracking level exactly once, so counting those
// reads gives the next valid number; a pointer may name -1 (null), a class already seen, or
// that next number. A class name given a second time under a new number is refused too: the
// reader would file the new number under the class's first number and then index its table
// with the new one, past the end.
class GuardedXmlIArchive final : public boost::archive::xml_iarchive {
public:
    GuardedXmlIArchive(std::istream& stream, std::string& lastClassName)
        : xml_iarchive(stream), lastClassName_(lastClassName) {}

private:
    // Kept for the message when the name turns out to be no known class.
    void vload(boost::archive::class_name_type& name) override {
        static_cast<xml_iarchive&>(*this) >> name;
        lastClassName_ = static_cast<const char*>(name);
        if (!classNames_.insert(lastClassName_).second)
            throw std::runtime_error("class \"" + lastClassName_ + "\" is introduced twice");
    }
    void vload(boost::archive::class_id_type& id) override {
        static_cast<xml_iarchive&>(*this) >> id;
        const int number = id;
        if (number < -1 || number > registeredClasses_)
            throw std::runtime_error("class number " + std::to_string(number) + " out of sequence (expected at most " +
                                     std::to_string(registeredClasses_) + ")");
    }
    void vload(boost::archive::tracking_type& tracking) override {
        static_cast<xml_iarchive&>(*this) >> tracking;
        ++registeredClasses_;
    }

    std::string& lastClassName_;
    std::set<std::string> classNames_;
    int registeredClasses_ = 0;
};

// Thrown once a read has succeeded, to destroy the archive while an exception is in flight.
struct ArchiveRead {};

std::size_t lineAt(std::string_view bytes, std::size_t position) {
    position = std::min(position, bytes.size());
    return 1 + static_cast<std::size_t>(std::count(bytes.begin(), bytes.begin() + position, '\n'));
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// True when only white space stands between `position` and the root's closing tag.
bool closingTagFollows(std::string_view bytes, std::size_t position) {
    while (position < bytes.size() && isXmlSpace(bytes[position])) ++position;
    constexpr std::string_view tag = "</boost_serialization";
    if (bytes.substr(position, tag.size()) != tag) return false;
    position += tag.size();
    while (position < bytes.size() && isXmlSpace(bytes[position])) ++position;
    return position < bytes.size() && bytes[position] == '>';
}

// The position of the first end tag whose name is kMaxTagLength bytes or longer, or npos.
std::size_t overlongEndTag(std::string_view bytes) {
    for (std::size_t at = bytes.find("</"); at != std::string_view::npos; at = bytes.find("</", at + 2)) {
        std::size_t length = 0;
        while (at + 2 + length < bytes.size() && bytes[at + 2 + length] != '>' && !isXmlSpace(bytes[at + 2 + length]))
            ++length;
        if (length >= kMaxTagLength) return at;
    }
    return std::string_view::npos;
}

// Runs `load` on an XML input archive over `bytes`. The archive's destructor reads the root's
// closing tag and throws when that fails (a truncated file, or a failed read that consumed
// it); thrown from a destructor, that ends the process. The destructor skips the read while an
// exception is in flight, so the archive is always left by an exception (ArchiveRead on
// success) and the closing tag is checked here instead.
template <class Load>
bool readArchive(std::string_view bytes, const std::string& fileName, std::string& error, Load&& load) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        error = fileName + ":1: starts with a UTF-8 byte-order mark, which the archive reader rejects";
        return false;
    }
    if (const std::size_t at = overlongEndTag(bytes); at != std::string_view::npos) {
        error = fileName + ":" + std::to_string(lineAt(bytes, at)) + ": an end tag is longer than " +
                std::to_string(kMaxTagLength - 1) + " bytes";
        return false;
    }
    if (const std::size_t at = xmlnest::findTooDeep(bytes); at != std::string_view::npos) {
        error = fileName + ":" + std::to_string(lineAt(bytes, at)) + ": elements are nested deeper than " +
                std::to_string(xmlnest::kMaxDepth) + " levels";
        return false;
    }
    ByteStreamBuf buffer(bytes);
    std::istream stream(&buffer);
    stream.imbue(std::locale::classic());
    std::string lastClassName;
    try {
        GuardedXmlIArchive archive(stream, lastClassName);
        load(static_cast<boost::archive::xml_iarchive&>(archive));
        if (!closingTagFollows(bytes, buffer.position()))
            throw std::runtime_error("expected the closing tag </boost_serialization>");
        throw ArchiveRead{};
    } catch (const ArchiveRead&) {
        return true;
    } catch (const std::exception& e) {
        std::string message = e.what();
        const auto* archiveError = dynamic_cast<const boost::archive::archive_exception*>(&e);
        if (archiveError && archiveError->code == boost::archive::archive_exception::unregistered_class)
            message += " \"" + lastClassName + "\"";
        if (buffer.position() >= bytes.size()) message += " (the file ends early)";
        error = fileName + ":" + std::to_string(lineAt(bytes, buffer.position())) + ": " + message;
        return false;
    }
}

// A null step pointer reads as an empty entry that the step runner cannot handle.
bool findNullStep(const actorPreset& preset, const std::string& fileName, std::string& error) {
    for (const auto& [name, motion] : preset.motion_map) {
        for (std::size_t i = 0; i < motion.size(); ++i) {
            if (motion[i]) continue;
            error = fileName + ": motion \"" + name + "\" step " + std::to_string(i) + " is a null step pointer";
            return true;
        }
    }
    return false;
}

template <class Record>
std::string writeArchive(const char* topName, const Record& record) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    {
        boost::archive::xml_oarchive archive(out);
        archive << boost::serialization::make_nvp(topName, record);
    }
    return out.str();
}

} // namespace

std::optional<LoadedPreset> readPreset(std::string_view bytes, const std::string& fileName, std::string& error) {
    StepLoadScope steps;
    LoadedPreset loaded;
    if (!readArchive(bytes, fileName, error,
                     [&](auto& archive) { archive >> field<"Preset">(loaded.preset); }))
        return std::nullopt;
    if (findNullStep(loaded.preset, fileName, error)) return std::nullopt;
    loaded.warnings = checkMotions(loaded.preset, fileName);
    return loaded;
}

std::optional<CCommand> readCommand(std::string_view bytes, const std::string& fileName, std::string& error) {
    CCommand commands;
    if (!readArchive(bytes, fileName, error,
                     [&](auto& archive) { archive >> field<"Command">(commands); }))
        return std::nullopt;
    return commands;
}

std::string writePreset(const actorPreset& preset) { return writeArchive("Preset", preset); }

std::string writeCommand(const CCommand& commands) { return writeArchive("Command", commands); }
