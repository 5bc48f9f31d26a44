#pragma once
// The window was designed at 96 pixels per inch in "MS Sans Serif". This maps the designed pixel
// numbers and fonts onto the running screen.
//
// Invariant: every designed length and font size goes through scaled(), so the layout keeps its
// proportions at any resolution; fonts are sized in pixels, never in points.
#include <QFont>

namespace vz::app {

// Designed pixels per device-independent pixel: 1 at 96 dpi (and wherever the toolkit already
// scales by the device pixel ratio), more where the screen reports a higher logical resolution.
double layoutScale();

int scaled(int designedPixels, double scale);

// "MS Sans Serif" at a designed pixel height, or the closest sans-serif font that is installed
// (Microsoft Sans Serif, Tahoma, Arial, Liberation Sans, Nimbus Sans, Helvetica, DejaVu Sans).
QFont designFont(int designedPixelSize, bool bold, double scale);

}  // namespace vz::app
