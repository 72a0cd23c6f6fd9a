// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/figures/contrast.h"

#include <algorithm>
#include <cmath>

namespace {

// A channel's share of light: sRGB undone.
double linear(int channel) {
    const double c = std::clamp(channel, 0, 255) / 255.0;
    // sRGB is linear near black and a power curve above that, so each piece has its own inverse.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

double relative_luminance(Rgb colour) {
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) +
           0.0722 * linear(colour.blue);
}

double contrast_ratio(Rgb a, Rgb b) {
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    // Putting the lighter colour on top makes the argument order irrelevant. Black and white give
    // 1.05 / 0.05 = 21, equal colours 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb readable_on(Rgb text, Rgb background, double least) {
    if (contrast_ratio(text, background) >= least)
        return text;
    constexpr Rgb white{255, 255, 255};
    constexpr Rgb black{0, 0, 0};
    // Whichever contrasts more is returned, without comparing it with least; a tie goes to white.
    return contrast_ratio(white, background) >= contrast_ratio(black, background) ? white : black;
}
