// Cleaning a page before it is read: the decisions on their own, and the whole cleaning on pages
// drawn here with Leptonica (lines of letter-sized shapes with dots above them, a ruled table),
// turned by known angles.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "ocr/page_cleaning.hpp"

namespace kovrel {
namespace {

// ---- The decisions ----------------------------------------------------------------------------

TEST(PageContrast, BoundsAtOnePercentFromEachEndAndCrossingBoundsGiveTheWholeRange) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, double>> counts;  // level, pixels
        ContrastBounds bounds;
    };
    // Counting down from 255 works the same way: on the first page level 230 already holds 20
    // pixels, so the upper bound is 229. With a single level at 128 the bounds would come out as
    // 129 and 127; they cross, so the whole range is expected.
    const std::vector<Case> cases = {
        // 1000 pixels: 1 % is 10. From 0 upwards the count reaches 10 at level 20, so lo is 21.
        {"dark ink on a grey page", {{20, 10}, {60, 90}, {200, 880}, {230, 20}}, {21, 229}},
        {"a spread-out page", {{0, 5}, {1, 5}, {128, 980}, {254, 5}, {255, 5}}, {2, 253}},
        {"one level only", {{128, 1000}}, {0, 255}},
        {"a blank page", {{255, 1000}}, {0, 255}},
    };
    for (const Case& c : cases) {
        std::array<double, 256> histogram{};
        for (const auto& [level, pixels] : c.counts)
            histogram[static_cast<std::size_t>(level)] = pixels;
        EXPECT_EQ(contrast_bounds(histogram), c.bounds) << c.name;
    }
}

TEST(PageContrast, TheStretchIsClampedAndRoundsHalvesToEven) {
    // With these bounds a level is stretched by (level - 10) * 255 / 10. Level 13 is the row that
    // tells the rounding apart: 76.5 would become 77 if halves went up, while 25.5 and 127.5 go up
    // either way. Levels 0 and 40 lie outside the bounds and test the clamp.
    const ContrastBounds bounds{10, 20};
    struct Case {
        int level;
        int stretched;
    };
    for (const Case c :
         {Case{0, 0}, Case{10, 0}, Case{11, 26} /* 25.5 → 26 */, Case{13, 76} /* 76.5 → 76 */,
          Case{15, 128} /* 127.5 → 128 */, Case{20, 255}, Case{40, 255}}) {
        EXPECT_EQ(stretch_level(c.level, bounds), c.stretched) << c.level;
    }
}

TEST(PageSkew, TheAngleFoundTurnsThePageOnlyWhenItIsSureLargeEnoughAndWithinTheSearch) {
    struct Case {
        Skew skew;
        bool rotate;
    };
    // Each row breaks one condition at most. -0.2 turns the page and 0.15 does not, so the limit
    // lies between them in size, whatever the sign; 4 degrees fails on confidence alone, 11 on the
    // search range alone.
    for (const Case c :
         {Case{{3.5, 12}, true}, Case{{-0.2, 12}, true}, Case{{0.15, 12}, false},
          Case{{-0.1, 12}, false}, Case{{4, 1}, false} /* a blank page */, Case{{11, 12}, false}}) {
        EXPECT_EQ(should_rotate(c.skew), c.rotate) << c.skew.degrees << "° " << c.skew.confidence;
    }
}

TEST(PageLetters, TheLettersHeightLeavesOutDotsRulesAndSpecks) {
    std::vector<ShapeSize> shapes;
    // Ten shapes each of 12, 13 and 14, so the middle height is 13. A median over everything in
    // the list would be 12, which is how a filter that lets the dots through shows up.
    for (int i = 0; i < 30; ++i)
        shapes.push_back({8, 12 + i % 3});  // letters of 12 to 14 px
    for (int i = 0; i < 20; ++i)
        shapes.push_back({3, 3});  // dots above them
    shapes.push_back({2, 2});      // specks
    shapes.push_back({600, 2});    // a horizontal rule
    shapes.push_back({2, 700});    // a vertical one
    shapes.push_back({500, 400});  // the table's frame
    EXPECT_EQ(text_height_from_shapes(shapes, 800, 1000), 13);
    // Too few shapes to tell.
    EXPECT_EQ(text_height_from_shapes(std::vector<ShapeSize>(9, {8, 12}), 800, 1000), std::nullopt);
    EXPECT_EQ(text_height_from_shapes({}, 800, 1000), std::nullopt);
}

TEST(PageLetters, ThePageIsScaledSoItsLettersReachTheHeightReadBest) {
    struct Case {
        std::optional<int> height;
        double scale;
    };
    // The rows with plain heights such as 12 hold only for a target of 18 (18 / 12 = 1.5) and have
    // to change with it. Heights of 1 and 400 ask for scales beyond the limits; an absent or zero
    // height gives nothing to divide by, so the page keeps its size.
    for (const Case c :
         {Case{kTargetTextHeight / 2, 2.0}, Case{kTargetTextHeight * 2, 0.5},
          Case{17, 1.0} /* within 10 % */, Case{19, 1.0}, Case{12, 1.5}, Case{1, kMaxScale},
          Case{400, kMinScale}, Case{std::nullopt, 1.0}, Case{0, 1.0}}) {
        EXPECT_DOUBLE_EQ(recognition_scale(c.height), c.scale) << c.height.value_or(-1);
    }
}

// ---- The whole cleaning, on drawn pages -------------------------------------------------------

struct DrawnPage {
    // Callers use designated initialisers, so they must name these members in this order.
    int width = 640;
    int height = 820;
    int letter_height = 12;
    bool ruled = false;
    int ink = 0;      // the letters' level
    int paper = 255;  // the page's level
};

// A page of text lines: words of letter-sized shapes with a dot above every third one, and a
// ruled table around them when asked.
PixPtr draw_page(const DrawnPage& drawn) {
    PixPtr page(pixCreate(drawn.width, drawn.height, 8));
    pixSetAllArbitrary(page.get(), static_cast<l_uint32>(drawn.paper));
    const auto rect = [&](int x, int y, int w, int h) {
        Box* box = boxCreate(x, y, w, h);
        pixSetInRectArbitrary(page.get(), box, static_cast<l_uint32>(drawn.ink));
        boxDestroy(&box);
    };
    const int step = drawn.letter_height * 5 / 2;
    for (int line = 0, y = 60; y + drawn.letter_height < drawn.height - 60; ++line, y += step) {
        int x = 50 + (line % 3) * 7;
        int letter = 0;
        while (x < drawn.width - 60) {
            for (int i = 0; i < 4 + (line + letter) % 3 && x < drawn.width - 60; ++i, ++letter) {
                const int w = 5 + (letter % 4);
                rect(x, y, w, drawn.letter_height);
                if (letter % 3 == 0)
                    rect(x + 1, y - 5, 3, 3);
                x += w + 3;
            }
            x += 14;
        }
        if (drawn.ruled)
            rect(30, y + drawn.letter_height + 4, drawn.width - 60, 2);
    }
    if (drawn.ruled) {
        for (const int x : {30, 200, 420, drawn.width - 32})
            rect(x, 40, 2, drawn.height - 80);
    }
    return page;
}

// The zero width and height tell pixRotate not to enlarge the page, so corners may be cut. At 4
// degrees the default-sized drawing still fits: the table's corner, 290 and 370 px from the
// centre, moves to about 315 and 389, inside 320 and 410.
PixPtr turned(Pix* page, double degrees) {
    return PixPtr(pixRotate(page, static_cast<l_float32>(degrees * std::numbers::pi / 180),
                            L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0));
}

TEST(PageSkew, APageTurnedByAKnownAngleIsFoundWithinAFifthOfADegree) {
    struct Case {
        double degrees;
        bool ruled;
    };
    for (const Case c : {Case{0, false}, Case{3.5, false}, Case{-4.2, true}, Case{1.1, true},
                         Case{-7.6, false}, Case{9.5, true}}) {
        const PixPtr page = draw_page({.ruled = c.ruled});
        const PixPtr turned_page = turned(page.get(), c.degrees);
        const auto skew = find_skew(turned_page.get());
        ASSERT_TRUE(skew) << skew.error();
        // The skew is the turn that sets the page straight, hence the opposite sign.
        EXPECT_NEAR(skew->degrees, -c.degrees, 0.2) << "turned " << c.degrees << "°";
        EXPECT_GE(skew->confidence, kMinSkewConfidence) << "turned " << c.degrees << "°";
    }
}

int dark_pixels(Pix* grey) {
    const PixPtr ink(pixThresholdToBinary(grey, kInkThreshold));
    l_int32 count = 0;
    pixCountPixels(ink.get(), &count, nullptr);
    return count;
}

TEST(CleanPage, AStraightScanIsLeftAsItIsAndATurnedPageIsTurnedBackWhole) {
    // A straight page whose letters have the height read best: nothing to do.
    const PixPtr straight = draw_page({.letter_height = kTargetTextHeight, .ruled = true});
    const int ink = dark_pixels(straight.get());
    auto cleaned = clean_page(straight.get(), OcrMonitor{});
    ASSERT_TRUE(cleaned) << cleaned.error();
    EXPECT_FALSE(cleaned->rotated);
    EXPECT_EQ(cleaned->scale, 1.0);
    EXPECT_EQ(cleaned->text_height, kTargetTextHeight);
    EXPECT_EQ(pixGetWidth(cleaned->page.get()), 640);
    EXPECT_EQ(pixGetHeight(cleaned->page.get()), 820);

    // Turned 4°: turned back, on a page grown so that no corner is cut, with all its ink.
    const PixPtr turned_page = turned(straight.get(), 4);
    auto back = clean_page(turned_page.get(), OcrMonitor{});
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(back->rotated);
    EXPECT_NEAR(back->skew.degrees, -4, 0.2);
    const double a = 4 * std::numbers::pi / 180;
    // The box round a 640 by 820 page turned by 4 degrees: 638.4 + 57.2 gives 695 wide, 44.6 +
    // 818.0 gives 862 high.
    EXPECT_GE(pixGetWidth(back->page.get()), std::floor(640 * std::cos(a) + 820 * std::sin(a)));
    EXPECT_GE(pixGetHeight(back->page.get()), std::floor(640 * std::sin(a) + 820 * std::cos(a)));
    // Each turn blends grey into the edges of the letters, which moves pixels across the
    // threshold; hence 10 % of leeway.
    EXPECT_NEAR(dark_pixels(back->page.get()), ink, ink * 0.1);
    // The letters lie level again: their height is measured as drawn.
    EXPECT_NEAR(back->text_height.value_or(0), kTargetTextHeight, 1);
}

TEST(CleanPage, AFadedPageGetsItsContrastBack) {
    const PixPtr faded = draw_page({.letter_height = kTargetTextHeight, .ink = 110, .paper = 200});
    auto cleaned = clean_page(faded.get(), OcrMonitor{});
    ASSERT_TRUE(cleaned) << cleaned.error();
    l_int32 darkest = 0, lightest = 0;
    pixGetExtremeValue(cleaned->page.get(), 1, L_SELECT_MIN, nullptr, nullptr, nullptr, &darkest);
    pixGetExtremeValue(cleaned->page.get(), 1, L_SELECT_MAX, nullptr, nullptr, nullptr, &lightest);
    // By the 1 % rule the bounds are 111 and 199, so ink at 110 and paper at 200 are clamped to 0
    // and 255.
    EXPECT_EQ(darkest, 0);
    EXPECT_EQ(lightest, 255);
}

TEST(CleanPage, SmallLettersAreEnlargedToTheHeightReadBestButNeverPastThePixelLimit) {
    const PixPtr small = draw_page({.width = 400, .height = 520, .letter_height = 10});
    auto cleaned = clean_page(small.get(), OcrMonitor{});
    ASSERT_TRUE(cleaned) << cleaned.error();
    EXPECT_EQ(cleaned->text_height, 10);
    EXPECT_DOUBLE_EQ(cleaned->scale, 1.8);
    EXPECT_EQ(pixGetWidth(cleaned->page.get()), 720);
    EXPECT_EQ(pixGetHeight(cleaned->page.get()), 936);

    // Allowed 21 % more pixels, the page grows by 10 % each way at most.
    const PixPtr capped_page = draw_page({.width = 400, .height = 520, .letter_height = 10});
    // 208000 pixels times 1.21 is 251680, that is 440 by 572; at the full 1.8 the page would have
    // 673920. The lower bounds below allow one pixel of rounding each way.
    const std::int64_t limit = 400 * 520 * 121 / 100;
    auto capped = clean_page(capped_page.get(), OcrMonitor{}, limit);
    ASSERT_TRUE(capped) << capped.error();
    const int width = static_cast<int>(pixGetWidth(capped->page.get()));
    const int height = static_cast<int>(pixGetHeight(capped->page.get()));
    EXPECT_LE(static_cast<std::int64_t>(width) * height, limit);
    EXPECT_GE(width, 439);
    EXPECT_GE(height, 571);
}

TEST(CleanPage, ABlankPageIsNeitherTurnedNorScaled) {
    PixPtr blank(pixCreate(300, 400, 8));
    pixSetAllArbitrary(blank.get(), 255);
    auto cleaned = clean_page(blank.get(), OcrMonitor{});
    ASSERT_TRUE(cleaned) << cleaned.error();
    EXPECT_FALSE(cleaned->rotated);
    EXPECT_EQ(cleaned->text_height, std::nullopt);
    EXPECT_EQ(pixGetWidth(cleaned->page.get()), 300);
    EXPECT_EQ(pixGetHeight(cleaned->page.get()), 400);
}

TEST(CleanPage, ACancelBetweenAnyTwoStepsEndsItCancelled) {
    // Small letters on a turned page make the cleaning both rotate and scale, so the cancel is
    // tried around those steps too.
    const PixPtr page = draw_page({.letter_height = 10, .ruled = true});
    const PixPtr turned_page = turned(page.get(), 3);
    int looks = 0;
    {
        PixPtr copy(pixCopy(nullptr, turned_page.get()));
        ASSERT_TRUE(clean_page(copy.get(), OcrMonitor{{}, [&] { return ++looks, false; }}));
    }
    ASSERT_GE(looks, 4);
    // Once reached, the cancel stays on for all later looks. Each run gets its own copy, so it
    // starts from the same pixels as the counting run and asks at the same points.
    for (int at = 1; at <= looks; ++at) {
        PixPtr copy(pixCopy(nullptr, turned_page.get()));
        int seen = 0;
        const auto cleaned = clean_page(copy.get(), OcrMonitor{{}, [&] { return ++seen >= at; }});
        ASSERT_FALSE(cleaned) << "cancelled at look " << at;
        EXPECT_EQ(cleaned.error(), kOcrCancelled);
    }
}

}  // namespace
}  // namespace kovrel
