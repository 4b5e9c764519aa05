// Images a careless or hostile game folder holds: every refusal is one warning naming the file,
// and a header's size is checked before any picture is allocated.
#include "file_test_support.h"

#include "platform/Graphics.h"

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <string>

using kestav_test::TempDir;
using kestav_test::writeFile;

namespace {

// A w x h opaque red PNG.
std::string makePng(int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    std::string pixels(static_cast<std::size_t>(width) * height * 4, '\0');
    for (std::size_t i = 0; i < pixels.size(); i += 4) pixels[i] = pixels[i + 3] = '\xFF';
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string out(size, '\0');
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
    out.resize(size);
    return out;
}

void putBigEndian(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// The PNG with its header (IHDR, whose checksum is kept right) claiming another size.
std::string withClaimedSize(std::string png, std::uint32_t width, std::uint32_t height) {
    putBigEndian(png, 16, width);
    putBigEndian(png, 20, height);
    const auto* ihdr = reinterpret_cast<const Bytef*>(png.data() + 12);
    putBigEndian(png, 29, static_cast<std::uint32_t>(crc32(0, ihdr, 17)));
    return png;
}

void putLittleEndian(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Headers of the formats read through SDL_image, each declaring width x height, with no pixels.
std::string bmpHeader(std::uint32_t width, std::uint32_t height) {
    std::string b(74, '\0');
    b[0] = 'B';
    b[1] = 'M';
    putLittleEndian(b, 2, 74, 4);
    putLittleEndian(b, 10, 54, 4);
    putLittleEndian(b, 14, 40, 4);
    putLittleEndian(b, 18, width, 4);
    putLittleEndian(b, 22, height, 4);
    putLittleEndian(b, 26, 1, 2);
    putLittleEndian(b, 28, 32, 2);
    return b;
}

std::string gifHeader(std::uint32_t width, std::uint32_t height) {
    std::string b = "GIF89a" + std::string(7, '\0') + ";";
    putLittleEndian(b, 6, width, 2);
    putLittleEndian(b, 8, height, 2);
    return b;
}

std::string tgaHeader(std::uint32_t width, std::uint32_t height) {
    std::string b(18, '\0');
    b[2] = 2; // true colour
    putLittleEndian(b, 12, width, 2);
    putLittleEndian(b, 14, height, 2);
    b[16] = 32;
    return b;
}

std::string jpegHeader(std::uint32_t width, std::uint32_t height) {
    // SOI, an APP0 segment to skip, then a baseline frame header.
    std::string b = "\xFF\xD8\xFF\xE0" + std::string("\x00\x04\x00\x00", 4) + "\xFF\xC0" +
                    std::string("\x00\x0B\x08", 3) + std::string(4, '\0') + std::string("\x01\x01\x11\x00", 4);
    b[13] = static_cast<char>(height >> 8);
    b[14] = static_cast<char>(height);
    b[15] = static_cast<char>(width >> 8);
    b[16] = static_cast<char>(width);
    return b;
}

} // namespace

// A header of any format claiming more than the limit is refused before the picture is made.
TEST(ImageLimits, EveryFormatsDeclaredSizeIsCheckedFirst) {
    TempDir dir;
    const struct {
        const char* name;
        std::string bytes;
        const char* size;
    } kCases[] = {
        {"huge.bmp", bmpHeader(30000, 30000), "30000x30000"},
        {"top-down.bmp", bmpHeader(20000, static_cast<std::uint32_t>(-20000)), "20000x20000"},
        {"huge.gif", gifHeader(65535, 65535), "65535x65535"},
        {"wide.tga", tgaHeader(20000, 10), "20000x10"},
        {"huge.jpg", jpegHeader(40000, 40000), "40000x40000"},
    };
    for (const auto& c : kCases) {
        writeFile(dir / c.name, c.bytes);
        ::testing::internal::CaptureStderr();
        const platform::GraphHandle g = platform::loadGraph(dir / c.name);
        const std::string warning = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(g) << c.name;
        EXPECT_NE(std::string::npos, warning.find(std::string("its size ") + c.size + " is over the limit of 16384x16384"))
            << c.name << ": " << warning;
    }
}

TEST(ImageLimits, BrokenImagesAreOneWarningNamingTheFile) {
    TempDir dir;
    const std::string good = makePng(4, 3);
    const struct {
        const char* name;
        std::string bytes;
        const char* warning; // null: loads without a word
    } kCases[] = {
        {"good.png", good, nullptr},
        {"at-limit-width.png", makePng(16384, 1), nullptr},
        {"over-limit-width.png", makePng(16385, 1), "its size 16385x1 is over the limit of 16384x16384"},
        {"huge-claim.png", withClaimedSize(good, 30000, 30000), "its size 30000x30000 is over the limit"},
        {"claim-beyond-its-bytes.png", withClaimedSize(good, 16384, 16384), "more than its"},
        {"cut.png", good.substr(0, good.size() - 20), "cannot be loaded as an image"},
        {"text.png", "this is text, not a picture", "not an image this engine can read"},
        {"empty.png", "", "the file is empty"},
    };
    for (const auto& c : kCases) {
        writeFile(dir / c.name, c.bytes);
        ::testing::internal::CaptureStderr();
        const platform::GraphHandle g = platform::loadGraph(dir / c.name);
        const std::string warning = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.warning == nullptr, static_cast<bool>(g)) << c.name;
        if (c.warning) {
            EXPECT_EQ(0u, warning.find("kestav: warning: " + (dir / c.name) + ": cannot be loaded as an image: "))
                << warning;
            EXPECT_NE(std::string::npos, warning.find(c.warning)) << warning;
            EXPECT_EQ(1, std::count(warning.begin(), warning.end(), '\n')) << warning;
        } else {
            EXPECT_EQ("", warning) << c.name;
        }
        platform::unloadGraph(g);
    }
    // A missing file is the caller's to report: it knows what the name was for.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(platform::loadGraph(dir / "missing.png"));
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
}
