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
#include <optional>

using namespace platform;

namespace {

// Each test starts with a 64 x 48 back buffer cleared to teal (0, 128, 128), which reads back as
// 0xFF008080, and with the 16 x 16 sprite loaded.
class GraphicsHandles : public ::testing::Test {
protected:
    void SetUp() override
    {
        internal::resetBackBuffer(64, 48);
        setClearColour(0, 128, 128);
        clearScreen();
        sprite_ = loadGraph(golden::fixture("sprite.png"));
        // A failed load ends the test here, before any body runs with an invalid handle.
        ASSERT_TRUE(sprite_);
    }
    // Releases the sprite together with every graphic cut from it, so tests need not unload parts
    // of the sprite themselves.
    void TearDown() override { unloadGraphWithDerived(sprite_); }

    // True only if every pixel still holds the teal clear colour 0xFF008080.
    bool backBufferIsClear()
    {
        const Size size = getBackBufferSize();
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                if (getBackBufferPixel(x, y) != 0xFF008080u) {
                    return false;
                }
            }
        }
        return true;
    }

    GraphHandle sprite_;
};

TEST_F(GraphicsHandles, LoadReportsSizeAndFailures)
{
    EXPECT_EQ(getGraphSize(sprite_), (Size{16, 16}));

    // A .png name over text content, which loadGraph is expected to refuse.
    const std::string notAnImage = std::filesystem::temp_directory_path() / "kestav_graphics_not_an_image.png";
    std::ofstream(notAnImage) << "this is text, not a picture";
    EXPECT_EQ(loadGraph(notAnImage), noHandle);
    EXPECT_EQ(loadGraph(golden::fixture("no_such_picture.png")), noHandle);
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
        const GraphHandle g = loadGraph(golden::fixture(c.file));
        const std::optional<Size> size = getGraphSize(g);
        ASSERT_TRUE(size) << c.file;
        EXPECT_EQ(*size, (Size{c.width, c.height})) << c.file;
        // Cleared for each case so the pixels of the previous file do not remain.
        clearScreen();
        setBlendMode(0, 255);
        drawRectGraph(0, 0, 0, 0, size->width, size->height, g, true, false);
        const std::uint32_t got = getBackBufferPixel(c.x, c.y);
        // Shifts 0, 8 and 16 compare blue, green and red; alpha is not compared.
        for (int shift : {0, 8, 16}) {
            const int have = static_cast<int>((got >> shift) & 0xFF);
            const int want = static_cast<int>((c.expected >> shift) & 0xFF);
            EXPECT_LE(std::abs(have - want), c.tolerance) << c.file << std::hex << " got " << got;
        }
        unloadGraph(g);
    }
}

TEST_F(GraphicsHandles, LoadFindsImagesInsideArchives)
{
    kestav_test::TempDir dir;
    std::ifstream in(golden::fixture("sprite.png"), std::ios::binary);
    // Reads the whole PNG as bytes, to store unchanged as an archive entry.
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Stored in dir/data.dat as tex/sprite.png, so it loads as dir/data/tex/sprite.png.
    ASSERT_TRUE(kestav_test::writeArchive(dir / "data.dat", {{"tex/sprite.png", png}}, internal::archiveKey()));
    const GraphHandle g = loadGraph(dir / "data/tex/sprite.png");
    ASSERT_TRUE(getGraphSize(g));
    EXPECT_EQ(getGraphSize(g)->width, 16);
    unloadGraph(g);
}

TEST_F(GraphicsHandles, SubGraphicsDrawOnlyTheirOwnPixels)
{
    const GraphHandle topLeft = deriveGraph(0, 0, 8, 8, sprite_);
    const GraphHandle bottomRight = deriveGraph(8, 8, 8, 8, sprite_);
    // Offsets are relative to the part it is cut from, so this starts at (10, 9) in the sprite.
    const GraphHandle nested = deriveGraph(2, 1, 6, 6, bottomRight); // the blue square's corner
    ASSERT_TRUE(topLeft);
    ASSERT_TRUE(nested);
    EXPECT_EQ(getGraphSize(nested), (Size{6, 6}));
    // topLeft is 8 wide, and 4 + 8 = 12 passes its edge, so the cut is refused.
    EXPECT_EQ(deriveGraph(4, 4, 8, 8, topLeft), noHandle) << "a part reaching outside its source";

    setBlendMode(1, 255);
    drawRectGraph(2, 2, 0, 0, 8, 8, topLeft, true, false);
    // The last flag mirrors: the 8-wide part drawn at x 12 covers 12 to 19, so its first texel
    // lands on 19 (checked at 467).
    drawRectGraph(12, 2, 0, 0, 8, 8, topLeft, true, true);
    // A part larger than the graphic draws the graphic (a render limit past the texture's size).
    drawRectGraph(22, 2, 4, 0, 100, 100, topLeft, true, false);
    EXPECT_EQ(getBackBufferPixel(2, 2), 0xFFFF0000u);  // the red mark
    EXPECT_EQ(getBackBufferPixel(19, 2), 0xFFFF0000u); // mirrored
    // Magnified with bilinear sampling: the edges clamp to the part, never reading the neighbours.
    setDrawMode(1);
    // A 6 x 6 part stretched over a 28 x 28 square.
    drawModiGraph(2, 14, 30, 14, 30, 42, 2, 42, nested, true);
    drawModiGraph(34, 14, 62, 14, 62, 42, 34, 42, topLeft, false);
    setDrawMode(0);
    // The whole back buffer is compared with the golden picture, not just the marks above.
    golden::expectGolden(internal::backBuffer(), "sub_graphics");
}

TEST_F(GraphicsHandles, UnloadedHandlesStayInvalid)
{
    // A new blank graphic, so no file is needed.
    const GraphHandle empty = makeGraph(4, 4);
    ASSERT_TRUE(empty);
    unloadGraph(empty);
    EXPECT_FALSE(getGraphSize(empty));
    const GraphHandle reused = makeGraph(5, 5); // may take the freed slot
    // Handles differ even when a slot is reused, so the stale handle stays invalid.
    EXPECT_NE(reused, empty);
    EXPECT_FALSE(getGraphSize(empty));
    unloadGraph(empty); // a second unload must not hit the new graphic
    EXPECT_TRUE(getGraphSize(reused));
    unloadGraph(reused);

    for (GraphHandle bad : {GraphHandle{noHandle}, GraphHandle{0}, GraphHandle{12345678}, empty}) {
        drawRectGraph(0, 0, 0, 0, 16, 16, bad, true, false);
        drawModiGraph(0, 0, 16, 0, 16, 16, 0, 16, bad, true);
        EXPECT_FALSE(filterHsb(bad, sprite_, 0, 0, 0, 0));
        EXPECT_FALSE(filterHsb(sprite_, bad, 0, 0, 0, 0));
        EXPECT_EQ(deriveGraph(0, 0, 1, 1, bad), noHandle);
        unloadGraph(bad);
        unloadGraphWithDerived(bad);
    }
    EXPECT_TRUE(backBufferIsClear());
}

TEST_F(GraphicsHandles, UnloadWithDerivedTakesTheWholeFamilyOnly)
{
    const GraphHandle other = loadGraph(golden::fixture("swatch.png"));
    const GraphHandle child = deriveGraph(0, 0, 8, 8, sprite_);
    const GraphHandle grandchild = deriveGraph(1, 1, 2, 2, child);
    const GraphHandle otherChild = deriveGraph(0, 0, 4, 4, other);
    // Takes the child and the grandchild cut through the child, but nothing from the other family.
    unloadGraphWithDerived(sprite_);
    EXPECT_FALSE(getGraphSize(sprite_));
    EXPECT_FALSE(getGraphSize(child));
    EXPECT_FALSE(getGraphSize(grandchild));
    EXPECT_TRUE(getGraphSize(other));
    EXPECT_TRUE(getGraphSize(otherChild));

    // Unloading only the source keeps a derived graphic drawable: it shares, not borrows, the pixels.
    const GraphHandle keep = deriveGraph(0, 0, 2, 2, other);
    unloadGraph(other);
    drawRectGraph(0, 0, 0, 0, 2, 2, keep, false, false);
    // The pixel still shows red after other was unloaded.
    EXPECT_EQ(getBackBufferPixel(0, 0), 0xFFFF0000u);
    unloadGraph(keep);
    // otherChild survived the family release above and is freed here.
    unloadGraph(otherChild);
}

TEST_F(GraphicsHandles, AFamilyIsReleasedWithoutTakingWhatReusedItsSlots)
{
    // Parts cut and dropped again and again (their slots reused by another family meanwhile):
    // releasing the source takes its living parts only.
    const GraphHandle other = loadGraph(golden::fixture("swatch.png"));
    std::vector<GraphHandle> others;
    GraphHandle kept = noHandle;
    // Each round cuts and drops a sprite part and keeps a part of other; in round 150 one sprite
    // part is kept too.
    for (int i = 0; i < 300; ++i) {
        unloadGraph(deriveGraph(0, 0, 2, 2, sprite_));
        others.push_back(deriveGraph(0, 0, 1, 1, other));
        if (i == 150) kept = deriveGraph(1, 1, 2, 2, sprite_);
    }
    // Must take kept but none of the 300 parts of other, even if they took over slots freed by the
    // dropped sprite parts.
    unloadGraphWithDerived(sprite_);
    EXPECT_FALSE(getGraphSize(kept));
    for (GraphHandle h : others) EXPECT_TRUE(getGraphSize(h));
    // Releasing other's family then takes all 300 of its parts.
    unloadGraphWithDerived(other);
    for (GraphHandle h : others) EXPECT_FALSE(getGraphSize(h));
}

TEST_F(GraphicsHandles, FilterCopiesThroughHsbIntoTheDestination)
{
    const GraphHandle copy = makeGraph(16, 16);
    // Drawing the fresh graphic changes nothing: it is transparent black.
    setBlendMode(1, 255);
    drawRectGraph(0, 0, 0, 0, 16, 16, copy, true, false);
    EXPECT_TRUE(backBufferIsClear());

    // Absolute hue 240, as the HsbFilter {1, 240, 0, 0}: the sprite's red becomes pure blue in
    // copy.
    ASSERT_TRUE(filterHsb(sprite_, copy, 1, 240, 0, 0));
    drawRectGraph(0, 0, 0, 0, 16, 16, copy, true, false);
    EXPECT_EQ(getBackBufferPixel(0, 0), 0xFF0000FFu) << "red mark set to hue 240";
    // Where the sprite is transparent, copy stays transparent, so the teal shows.
    EXPECT_EQ(getBackBufferPixel(0, 15), 0xFF008080u) << "transparent pixels stay transparent";

    // Into a derived graphic: the source's shared pixels change.
    const GraphHandle corner = deriveGraph(0, 0, 1, 1, sprite_);
    // In place on a 1 x 1 part with a relative turn of 120, red to green; drawing the whole sprite
    // shows its shared pixels changed.
    ASSERT_TRUE(filterHsb(corner, corner, 0, 120, 0, 0));
    drawRectGraph(30, 0, 0, 0, 1, 1, sprite_, true, false);
    EXPECT_EQ(getBackBufferPixel(30, 0), 0xFF00FF00u);
    // corner goes with the sprite in TearDown.
    unloadGraph(copy);
}

} // namespace
