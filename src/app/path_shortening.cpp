// Path shortening: "C:\a\b\c\f.mdb" -> "C:\...\b\c\f.mdb" -> "C:\...\c\f.mdb" -> "C:\...\f.mdb"
// -> "...\f.mdb" -> "f.mdb". A path keeps its own separator; a POSIX path has an empty drive
// before its root, so "/a/b/f.mdb" steps through "/.../b/f.mdb", "/.../f.mdb", ".../f.mdb".
#include "path_shortening.h"

#include <QFontMetrics>
#include <QStringList>

namespace vz::app {

namespace {
QChar separatorOf(const QString& path) {
    return path.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
}
}  // namespace

QString shortenPath(const QString& path, int maxWidth, const TextWidth& width) {
    if (path.isEmpty() || width(path) <= maxWidth) return path;

    const QChar sep = separatorOf(path);
    QStringList parts = path.split(sep);
    const QString fileName = parts.takeLast();
    if (parts.isEmpty()) return fileName;     // a bare file name: nothing to take away
    const QString drive = parts.takeFirst();  // "C:", or "" before a POSIX root
    const QString dots = QStringLiteral("...");

    // parts now holds the directories; drop them from the front one at a time.
    while (!parts.isEmpty()) {
        parts.removeFirst();
        QStringList shown{drive, dots};
        shown << parts << fileName;
        const QString candidate = shown.join(sep);
        if (width(candidate) <= maxWidth) return candidate;
    }
    const QString withoutDrive = dots + sep + fileName;
    if (width(withoutDrive) <= maxWidth) return withoutDrive;
    return fileName;
}

QString shortenPath(const QString& path, int maxWidth, const QFontMetrics& metrics) {
    return shortenPath(path, maxWidth, [&metrics](const QString& s) { return metrics.horizontalAdvance(s); });
}

}  // namespace vz::app
