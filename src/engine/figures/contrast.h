// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How well a text reads on its background, as the usual accessibility guidelines measure it:
// the ratio of the two colours' relative luminances, each plus 0.05, the lighter over the
// darker. 1 for equal colours, 21 for black on white; body text wants at least 4.5.

// An sRGB colour, each channel 0 to 255.
struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
};

inline constexpr double kReadableContrast = 4.5;

// 0 for black to 1 for white, as the eye weighs the channels.
double relative_luminance(Rgb colour);
double contrast_ratio(Rgb a, Rgb b);

// `text` where it reads on `background` (a contrast of at least `least`), else white or
// black, whichever reads better there.
Rgb readable_on(Rgb text, Rgb background, double least = kReadableContrast);
