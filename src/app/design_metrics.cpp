// Design metrics; see design_metrics.h.
#include "design_metrics.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <cmath>

namespace vz::app {

// Turns lengths and font sizes designed at 96 dpi into pixels for the primary screen. The factor
// is at least 1: 120 dpi gives 1.25, while a lower resolution or no screen gives 1. Results are
// rounded to the nearest pixel, so 17 at 1.25 (21.25) becomes 21.
double layoutScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 1.0;
    const double dpi = screen->logicalDotsPerInchX();
    return dpi > 96.0 ? dpi / 96.0 : 1.0;
}

int scaled(int designedPixels, double scale) { return static_cast<int>(std::lround(designedPixels * scale)); }

QFont designFont(int designedPixelSize, bool bold, double scale) {
    // The static registers the substitutions once, at the first font request.
    static const bool substituted = [] {
        QFont::insertSubstitutions(
            QStringLiteral("MS Sans Serif"),
            {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma"), QStringLiteral("Arial"),
             QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica"),
             QStringLiteral("DejaVu Sans")});
        return true;
    }();
    (void)substituted;
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(scaled(designedPixelSize, scale));
    font.setBold(bold);
    return font;
}

}  // namespace vz::app
