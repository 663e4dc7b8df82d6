#pragma once

#include <cstddef>

// The logo shown by Image1: a baseline JPEG of 120 x 78 pixels with three
// colour components, drawn and encoded by make_logo when Quillon is built.
extern const unsigned char kLogoJpeg[];
extern const std::size_t kLogoJpegSize;
