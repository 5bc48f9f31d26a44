#pragma once
// A progress indication for a long clean-up: shows how many of the deletions are done, and lets
// the screen repaint between them. Short clean-ups never show it.
//
// Invariant: it never takes user input while the deletions run (no cancel, no clicks reach the
// window), so the run cannot be interrupted half-way by the user.
#include <QElapsedTimer>
#include <memory>

class QProgressDialog;
class QWidget;

namespace vz::app {

class CleanupProgress {
public:
    explicit CleanupProgress(QWidget* owner);
    ~CleanupProgress();
    void operator()(int done, int total);

    // Clean-ups with fewer steps than this finish too quickly to need it.
    static constexpr int ShownFrom = 200;

private:
    QWidget* owner_;
    std::unique_ptr<QProgressDialog> dialog_;
    QElapsedTimer sinceUpdate_;
};

}  // namespace vz::app
