// Graphic handles through the public drawing calls: loading, derived graphics, deletion, filtering.
#include "graphics_golden.h"

#include "file_test_support.h"

#include "platform/internal/BackBuffer.h"
#include "platform/internal/FileStream.h"
#include "platform/Graphics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace platform;

namespace {

class GraphicsHandles : public ::testing::Test {
protected:
    void SetUp() override
    {
        internal::resetBackBuffer(64, 48);
        setClearColour(0, 128, 128);
        clearScreen();
        sprite_ = loadGraph(golden::fixture("sprite.png"));
        ASSERT_NE(sprite_, -1);
    }
    void TearDown() override { deleteSharingGraph(sprite_); }

    bool backBufferIsClear()
    {
        for (int y = 0; y < backBufferHeight(); ++y) {
            for (int x = 0; x < backBufferWidth(); ++x) {
                if (backBufferPixel(x, y) != 0xFF008080u) {
                    return false;
                }
            }
        }
        return true;
    }

    GraphicHandle sprite_ = -1;
};

TEST_F(GraphicsHandles, LoadReportsSizeAndFailures)
{
    int w = 0, h = 0;
    ASSERT_TRUE(getGraphSize(sprite_, w, h));
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);

    const std::string notAnImage = std::filesystem::temp_directory_path() / "kestav_graphics_not_an_image.png";
    std::ofstream(notAnImage) << "this is text, not a picture";
    EXPECT_EQ(loadGraph(notAnImage), -1);
    EXPECT_EQ(loadGraph(golden::fixture("no_such_picture.png")), -1);
    std::remove(notAnImage.c_str());
}

TEST_F(GraphicsHandles, EachFileFormatDecodes)
{
    const struct {
        const char* file;
        int width, height;
        int x, y;
        std::uint32_t expected;
        int tolerance; // per channel, for lossy files
    } kCases[] = {
        {"sprite.png", 16, 16, 15, 0, 0xFF00FF00u, 0},
        {"quad4x2.bmp", 4, 2, 1, 1, 0xFFFF8000u, 0},
        {"quad4x2.tga", 4, 2, 3, 0, 0xFF80C0C0u, 0}, // white at alpha 128 over the teal background
        {"quad4x2.tga", 4, 2, 2, 1, 0xFF8000FFu, 0},
        {"quadrants.jpg", 16, 16, 12, 12, 0xFFFFFFFFu, 8},
        {"quadrants.jpg", 16, 16, 3, 3, 0xFFFF0000u, 24},
    };
    for (const auto& c : kCases) {
        const GraphicHandle g = loadGraph(golden::fixture(c.file));
        int w = 0, h = 0;
        ASSERT_TRUE(getGraphSize(g, w, h)) << c.file;
        EXPECT_EQ(w, c.width) << c.file;
        EXPECT_EQ(h, c.height) << c.file;
        clearScreen();
        setBlendMode(0, 255);
        drawRectGraph(0, 0, 0, 0, w, h, g, true, false);
        const std::uint32_t got = backBufferPixel(c.x, c.y);
        for (int shift : {0, 8, 16}) {
            const int have = static_cast<int>((got >> shift) & 0xFF);
            const int want = static_cast<int>((c.expected >> shift) & 0xFF);
            EXPECT_LE(std::abs(have - want), c.tolerance) << c.file << std::hex << " got " << got;
        }
        deleteGraph(g);
    }
}

TEST_F(GraphicsHandles, LoadFindsImagesInsideArchives)
{
    kestav_test::TempDir dir;
    std::ifstream in(golden::fixture("sprite.png"), std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(kestav_test::writeArchive(dir / "data.dat", {{"tex/sprite.png", png}}, internal::archiveKey()));
    const GraphicHandle g = loadGraph(dir / "data/tex/sprite.png");
    int w = 0, h = 0;
    ASSERT_TRUE(getGraphSize(g, w, h));
    EXPECT_EQ(w, 16);
    deleteGraph(g);
}

TEST_F(GraphicsHandles, SubGraphicsDrawOnlyTheirOwnPixels)
{
    const GraphicHandle topLeft = deriveGraph(0, 0, 8, 8, sprite_);
    const GraphicHandle bottomRight = deriveGraph(8, 8, 8, 8, sprite_);
    const GraphicHandle nested = deriveGraph(2, 1, 6, 6, bottomRight); // the blue square's corner
    ASSERT_NE(topLeft, -1);
    ASSERT_NE(nested, -1);
    int w = 0, h = 0;
    ASSERT_TRUE(getGraphSize(nested, w, h));
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(deriveGraph(4, 4, 8, 8, topLeft), -1) << "a part reaching outside its source";

    setBlendMode(1, 255);
    drawRectGraph(2, 2, 0, 0, 8, 8, topLeft, true, false);
    drawRectGraph(12, 2, 0, 0, 8, 8, topLeft, true, true);
    // A part larger than the graphic draws the graphic (a render limit past the texture's size).
    drawRectGraph(22, 2, 4, 0, 100, 100, topLeft, true, false);
    EXPECT_EQ(backBufferPixel(2, 2), 0xFFFF0000u);  // the red mark
    EXPECT_EQ(backBufferPixel(19, 2), 0xFFFF0000u); // mirrored
    // Magnified with bilinear sampling: the edges clamp to the part, never reading the neighbours.
    setDrawMode(1);
    drawModiGraph(2, 14, 30, 14, 30, 42, 2, 42, nested, true);
    drawModiGraph(34, 14, 62, 14, 62, 42, 34, 42, topLeft, false);
    setDrawMode(0);
    golden::expectGolden(internal::backBuffer(), "sub_graphics");
}

TEST_F(GraphicsHandles, DeletedHandlesStayInvalid)
{
    const GraphicHandle empty = makeGraph(4, 4);
    ASSERT_NE(empty, -1);
    deleteGraph(empty);
    int w = 0, h = 0;
    EXPECT_FALSE(getGraphSize(empty, w, h));
    const GraphicHandle reused = makeGraph(5, 5); // may take the freed slot
    EXPECT_NE(reused, empty);
    EXPECT_FALSE(getGraphSize(empty, w, h));
    deleteGraph(empty); // a second delete must not hit the new graphic
    EXPECT_TRUE(getGraphSize(reused, w, h));
    deleteGraph(reused);

    for (GraphicHandle bad : {-1, 0, 12345678, empty}) {
        drawRectGraph(0, 0, 0, 0, 16, 16, bad, true, false);
        drawModiGraph(0, 0, 16, 0, 16, 16, 0, 16, bad, true);
        EXPECT_EQ(filterHsb(bad, sprite_, 0, 0, 0, 0), -1);
        EXPECT_EQ(filterHsb(sprite_, bad, 0, 0, 0, 0), -1);
        EXPECT_EQ(deriveGraph(0, 0, 1, 1, bad), -1);
        deleteGraph(bad);
        deleteSharingGraph(bad);
    }
    EXPECT_TRUE(backBufferIsClear());
}

TEST_F(GraphicsHandles, DeleteSharingTakesTheWholeFamilyOnly)
{
    const GraphicHandle other = loadGraph(golden::fixture("swatch.png"));
    const GraphicHandle child = deriveGraph(0, 0, 8, 8, sprite_);
    const GraphicHandle grandchild = deriveGraph(1, 1, 2, 2, child);
    const GraphicHandle otherChild = deriveGraph(0, 0, 4, 4, other);
    deleteSharingGraph(sprite_);
    int w = 0, h = 0;
    EXPECT_FALSE(getGraphSize(sprite_, w, h));
    EXPECT_FALSE(getGraphSize(child, w, h));
    EXPECT_FALSE(getGraphSize(grandchild, w, h));
    EXPECT_TRUE(getGraphSize(other, w, h));
    EXPECT_TRUE(getGraphSize(otherChild, w, h));

    // Deleting only the source keeps a derived graphic drawable: it shares, not borrows, the pixels.
    const GraphicHandle keep = deriveGraph(0, 0, 2, 2, other);
    deleteGraph(other);
    drawRectGraph(0, 0, 0, 0, 2, 2, keep, false, false);
    EXPECT_EQ(backBufferPixel(0, 0), 0xFFFF0000u);
    deleteGraph(keep);
    deleteGraph(otherChild);
}

TEST_F(GraphicsHandles, FilterCopiesThroughHsbIntoTheDestination)
{
    const GraphicHandle copy = makeGraph(16, 16);
    // Drawing the fresh graphic changes nothing: it is transparent black.
    setBlendMode(1, 255);
    drawRectGraph(0, 0, 0, 0, 16, 16, copy, true, false);
    EXPECT_TRUE(backBufferIsClear());

    ASSERT_EQ(filterHsb(sprite_, copy, 1, 240, 0, 0), 0);
    drawRectGraph(0, 0, 0, 0, 16, 16, copy, true, false);
    EXPECT_EQ(backBufferPixel(0, 0), 0xFF0000FFu) << "red mark set to hue 240";
    EXPECT_EQ(backBufferPixel(0, 15), 0xFF008080u) << "transparent pixels stay transparent";

    // Into a derived graphic: the source's shared pixels change.
    const GraphicHandle corner = deriveGraph(0, 0, 1, 1, sprite_);
    ASSERT_EQ(filterHsb(corner, corner, 0, 120, 0, 0), 0);
    drawRectGraph(30, 0, 0, 0, 1, 1, sprite_, true, false);
    EXPECT_EQ(backBufferPixel(30, 0), 0xFF00FF00u);
    deleteGraph(copy);
}

} // namespace
