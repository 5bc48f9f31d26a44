// Clean-up progress; see cleanup_progress.h.
#include "cleanup_progress.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QWidget>

namespace vz::app {

// Each call reports how far a run has come. The first call with a large enough total builds the
// dialog, later ones refresh it, and the call where done reaches total destroys it, so the next
// run builds a new one.
CleanupProgress::CleanupProgress(QWidget* owner) : owner_(owner) {}

CleanupProgress::~CleanupProgress() = default;

void CleanupProgress::operator()(int done, int total) {
    if (total < ShownFrom) return;
    if (!dialog_) {
        QWidget* parent = owner_ && owner_->isVisible() ? owner_ : nullptr;
        dialog_ = std::make_unique<QProgressDialog>(parent);
        dialog_->setWindowTitle(QCoreApplication::applicationName());
        dialog_->setCancelButton(nullptr);
        dialog_->setWindowModality(Qt::ApplicationModal);
        dialog_->setMinimumDuration(0);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setRange(0, total);
        sinceUpdate_.invalidate();
    }
    const bool last = done >= total;
    // Updates are at least 50 ms apart, so that quick steps aren't held up by drawing. The first
    // passes because the timer was just invalidated, the last because it must close the dialog.
    if (!last && sinceUpdate_.isValid() && sinceUpdate_.elapsed() < 50) return;
    sinceUpdate_.start();
    dialog_->setLabelText(QStringLiteral("Rydder opp: %1 av %2").arg(done).arg(total));
    dialog_->setValue(done);
    // Repaint only; input stays queued until the clean-up is over.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (last) dialog_.reset();
}

}  // namespace vz::app
