// A Qt plugin that tries the real program from outside, so that the program carries no test hook.
// Loaded into any Qt program with QT_QPA_GENERIC_PLUGINS=vzwindowprobe and QT_PLUGIN_PATH naming
// the folder that holds generic/, it waits for the first top-level window to be shown, says so on
// standard error ("window shown: TITLE"), saves a picture of it when VZ_WINDOW_PROBE_PICTURE names
// a file, and then closes it the way the window's close button does, so the program ends by its
// ordinary way out.
#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace {

// Long enough for the first paint after the window is shown; nothing waits on it but the picture.
constexpr int kSettleMs = 300;

class WindowProbe : public QObject {
public:
    explicit WindowProbe(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (seen_ || event->type() != QEvent::Expose) return false;
        auto* window = qobject_cast<QWindow*>(watched);
        if (!window || !window->isTopLevel() || !window->isExposed()) return false;
        seen_ = true;
        QPointer<QWindow> target(window);
        QTimer::singleShot(kSettleMs, this, [target] {
            if (!target) return;
            std::fprintf(stderr, "window shown: %s\n", qPrintable(target->title()));
            const QString picture = qEnvironmentVariable("VZ_WINDOW_PROBE_PICTURE");
            if (!picture.isEmpty() && target->screen() && !target->screen()->grabWindow(target->winId()).save(picture))
                std::fprintf(stderr, "window probe: could not save %s\n", qPrintable(picture));
            std::fflush(stderr);
            target->close();  // a close request from the window system, as from the close button
        });
        return false;
    }

private:
    bool seen_ = false;
};

}  // namespace

class WindowProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "window_probe.json")
public:
    QObject* create(const QString&, const QString&) override {
        auto* probe = new WindowProbe(nullptr);
        QCoreApplication::instance()->installEventFilter(probe);
        return probe;
    }
};

#include "window_probe.moc"
