#pragma once
// Shortening of a file path to a width, the way a path is shown in a label too narrow for it.
//
// Invariant: directories leave from the front, one at a time, into a single "..."; then the
// drive (or root) goes, and last only the file name remains, even when that does not fit.
#include <QString>
#include <functional>

class QFontMetrics;

namespace vz::app {

// Width of a text in pixels.
using TextWidth = std::function<int(const QString&)>;

QString shortenPath(const QString& path, int maxWidth, const TextWidth& width);
QString shortenPath(const QString& path, int maxWidth, const QFontMetrics& metrics);

}  // namespace vz::app
