#include "ocr/page_cleaning.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace kovrel {
namespace {

struct NumaDeleter {
    void operator()(Numa* numa) const { numaDestroy(&numa); }
};
using NumaPtr = std::unique_ptr<Numa, NumaDeleter>;

struct BoxaDeleter {
    void operator()(Boxa* boxa) const { boxaDestroy(&boxa); }
};
using BoxaPtr = std::unique_ptr<Boxa, BoxaDeleter>;

// Below this scale a page is reduced by area mapping: interpolation would drop whole pixels.
constexpr double kMinInterpolatedScale = 0.7;

Error cleaning_failed() {
    return Error{"cannot prepare the page for recognition"};
}

bool is_cancelled(const OcrMonitor& monitor) {
    return monitor.cancelled && monitor.cancelled();
}

// The page's ink as a binary page.
PixPtr ink_of(Pix* grey) {
    return PixPtr(pixThresholdToBinary(grey, kInkThreshold));
}

// The page turned by `degrees` (clockwise positive) about its centre onto a page of
// `turned_width` × `turned_height` (grown so that no corner is cut), then resampled to `width` ×
// `height`: one bilinear resampling (Leptonica's affine transform from each pixel of the new page
// back to the old), pixel centres on pixel centres, white where the old page does not reach.
PixPtr turn_and_scale(Pix* grey, double degrees, double turned_width, double turned_height,
                      int width, int height) {
    const double w = pixGetWidth(grey);
    const double h = pixGetHeight(grey);
    const double a = degrees * std::numbers::pi / 180;
    const double cos = std::cos(a);
    const double sin = std::sin(a);
    // The new pixel (x, y) lies at ((x + ½)·rx, (y + ½)·ry) on the turned page, measured from its
    // corner; that point, taken about the turned page's centre, is turned back about the old one's.
    const double rx = turned_width / width;
    const double ry = turned_height / height;
    const double u0 = 0.5 * rx - turned_width / 2;
    const double v0 = 0.5 * ry - turned_height / 2;
    l_float32 coefficients[6] = {
        static_cast<l_float32>(cos * rx),
        static_cast<l_float32>(sin * ry),
        static_cast<l_float32>(cos * u0 + sin * v0 + w / 2 - 0.5),
        static_cast<l_float32>(-sin * rx),
        static_cast<l_float32>(cos * ry),
        static_cast<l_float32>(-sin * u0 + cos * v0 + h / 2 - 0.5),
    };
    // The transform keeps its input's size: the page is first given room for the result.
    const PixPtr room(pixAddBorderGeneral(grey, 0, std::max(0, width - static_cast<int>(w)), 0,
                                          std::max(0, height - static_cast<int>(h)), 255));
    if (!room)
        return nullptr;
    PixPtr moved(pixAffine(room.get(), coefficients, L_BRING_IN_WHITE));
    if (!moved)
        return nullptr;
    if (static_cast<int>(pixGetWidth(moved.get())) == width &&
        static_cast<int>(pixGetHeight(moved.get())) == height) {
        return moved;
    }
    Box* box = boxCreate(0, 0, width, height);
    PixPtr clipped(pixClipRectangle(moved.get(), box, nullptr));
    boxDestroy(&box);
    return clipped;
}

}  // namespace

ContrastBounds contrast_bounds(const std::array<double, 256>& histogram) {
    double total = 0;
    for (const double count : histogram)
        total += count;
    const double cut = total * 0.01;
    int lo = 0;
    double count = 0;
    while (lo < 255 && count < cut)
        count += histogram[static_cast<std::size_t>(lo++)];
    int hi = 255;
    count = 0;
    while (hi > 0 && count < cut)
        count += histogram[static_cast<std::size_t>(hi--)];
    if (hi <= lo)
        return {0, 255};
    return {lo, hi};
}

int stretch_level(int g, ContrastBounds bounds) {
    const int num = (g - bounds.lo) * 255;
    const int den = bounds.hi - bounds.lo;
    if (num <= 0)
        return 0;
    int q = num / den;
    const int twice = 2 * (num - q * den);
    if (twice > den || (twice == den && q % 2 == 1))
        ++q;
    return std::min(q, 255);
}

Status stretch_contrast(Pix* grey) {
    const NumaPtr counts(pixGetGrayHistogram(grey, 1));
    if (!counts || numaGetCount(counts.get()) != 256)
        return cleaning_failed();
    std::array<double, 256> histogram{};
    for (int level = 0; level < 256; ++level) {
        l_float32 value = 0;
        numaGetFValue(counts.get(), level, &value);
        histogram[static_cast<std::size_t>(level)] = value;
    }
    const ContrastBounds bounds = contrast_bounds(histogram);
    if (bounds == ContrastBounds{})
        return ok_status();  // every level maps to itself
    const NumaPtr table(numaCreate(256));
    if (!table)
        return cleaning_failed();
    for (int level = 0; level < 256; ++level)
        numaAddNumber(table.get(), static_cast<l_float32>(stretch_level(level, bounds)));
    if (pixTRCMap(grey, nullptr, table.get()) != 0)
        return cleaning_failed();
    return ok_status();
}

Result<Skew> find_skew(Pix* grey) {
    const PixPtr ink = ink_of(grey);
    if (!ink)
        return cleaning_failed();
    l_float32 angle = 0, confidence = 0;
    // The sweep on the ink reduced 4 times, by 1°; then a binary search on it reduced twice, down
    // to 0.01°. Leptonica gives up on a best angle at the sweep's edge, so the sweep goes a degree
    // past the angles taken.
    if (pixFindSkewSweepAndSearch(ink.get(), &angle, &confidence, 4, 2,
                                  static_cast<l_float32>(kMaxSkewDegrees + 1), 1.0f, 0.01f) != 0) {
        // Leptonica declines a page with too little ink to tell: it is taken as straight.
        return Skew{};
    }
    return Skew{angle, confidence};
}

bool should_rotate(const Skew& skew) {
    return skew.confidence >= kMinSkewConfidence && std::abs(skew.degrees) > kMinRotationDegrees &&
           std::abs(skew.degrees) <= kMaxSkewDegrees;
}

std::optional<int> text_height_from_shapes(const std::vector<ShapeSize>& shapes, int page_width,
                                           int page_height) {
    std::vector<int> heights;
    for (const ShapeSize& shape : shapes) {
        if (shape.height < 3 || shape.height * 8 > page_height || shape.width * 8 > page_width)
            continue;
        heights.push_back(shape.height);
    }
    if (heights.size() < 10)
        return std::nullopt;
    std::sort(heights.begin(), heights.end());
    const int tall = heights[heights.size() * 9 / 10];
    std::vector<int> letters;
    for (const int height : heights) {
        if (height * 10 >= 4 * tall)
            letters.push_back(height);
    }
    return letters[letters.size() / 2];
}

Result<std::optional<int>> estimate_text_height(Pix* grey) {
    const PixPtr ink = ink_of(grey);
    if (!ink)
        return cleaning_failed();
    const BoxaPtr boxes(pixConnCompBB(ink.get(), 8));
    if (!boxes)
        return cleaning_failed();
    std::vector<ShapeSize> shapes;
    const int count = boxaGetCount(boxes.get());
    shapes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        l_int32 x = 0, y = 0, w = 0, h = 0;
        if (boxaGetBoxGeometry(boxes.get(), i, &x, &y, &w, &h) == 0)
            shapes.push_back({w, h});
    }
    return text_height_from_shapes(shapes, static_cast<int>(pixGetWidth(grey)),
                                   static_cast<int>(pixGetHeight(grey)));
}

double recognition_scale(std::optional<int> text_height) {
    if (!text_height || *text_height <= 0)
        return 1;
    const double factor = static_cast<double>(kTargetTextHeight) / *text_height;
    if (std::abs(factor - 1) <= 0.1)
        return 1;
    return std::clamp(factor, kMinScale, kMaxScale);
}

Result<CleanedPage> clean_page(Pix* grey, const OcrMonitor& monitor, std::int64_t max_pixels) {
    const Error cancelled{std::string(kOcrCancelled)};
    if (grey == nullptr || pixGetDepth(grey) != 8)
        return cleaning_failed();
    if (Status stretched = stretch_contrast(grey); !stretched)
        return Error{stretched.error()};
    if (is_cancelled(monitor))
        return cancelled;

    CleanedPage cleaned;
    auto skew = find_skew(grey);
    if (!skew)
        return Error{skew.error()};
    cleaned.skew = *skew;
    if (is_cancelled(monitor))
        return cancelled;
    cleaned.rotated = should_rotate(cleaned.skew);
    const double degrees = cleaned.rotated ? cleaned.skew.degrees : 0.0;
    // The turned page's size: no corner cut.
    const double a = degrees * std::numbers::pi / 180;
    const double w = pixGetWidth(grey);
    const double h = pixGetHeight(grey);
    const double width = std::round(w * std::abs(std::cos(a)) + h * std::abs(std::sin(a)));
    const double rows = std::round(w * std::abs(std::sin(a)) + h * std::abs(std::cos(a)));
    // The letters are measured on the page as it will be read: turned, not yet scaled.
    PixPtr level = cleaned.rotated ? turn_and_scale(grey, degrees, width, rows,
                                                    static_cast<int>(width), static_cast<int>(rows))
                                   : PixPtr(pixClone(grey));
    if (!level)
        return cleaning_failed();
    if (is_cancelled(monitor))
        return cancelled;

    auto height = estimate_text_height(level.get());
    if (!height)
        return Error{height.error()};
    cleaned.text_height = *height;
    if (is_cancelled(monitor))
        return cancelled;
    cleaned.scale = std::min(recognition_scale(cleaned.text_height),
                             std::sqrt(static_cast<double>(max_pixels) / (width * rows)));
    if (std::abs(cleaned.scale - 1) <= 1e-9) {
        cleaned.page = std::move(level);
    } else {
        const int to_width = std::max(1, static_cast<int>(std::floor(width * cleaned.scale)));
        const int to_rows = std::max(1, static_cast<int>(std::floor(rows * cleaned.scale)));
        if (cleaned.scale < kMinInterpolatedScale) {
            // Much smaller: every old pixel counts (area mapping), from the level page.
            cleaned.page.reset(pixScaleAreaMap(level.get(),
                                               static_cast<l_float32>(to_width / width),
                                               static_cast<l_float32>(to_rows / rows)));
        } else {
            // Bilinear, pixel centres on pixel centres: a reading depends on where a rule's or a
            // stroke's edge falls to the pixel.
            cleaned.page = turn_and_scale(level.get(), 0, width, rows, to_width, to_rows);
        }
        if (!cleaned.page)
            return cleaning_failed();
    }
    if (is_cancelled(monitor))
        return cancelled;
    if (Status stretched = stretch_contrast(cleaned.page.get()); !stretched)
        return Error{stretched.error()};
    return cleaned;
}

}  // namespace kovrel
