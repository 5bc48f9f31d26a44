#pragma once
// The application object with the default error handling as a backstop: an error that leaves any
// event handler is shown in the error box and the message loop goes on. The window's own handlers
// report their errors themselves (TfmVezediri_Main::handleEvent); this catches whatever else does,
// and shows it the same way (showCurrentError).
#include <QApplication>

namespace vz::app {

class UserDialogs;

class ErrorReportingApplication final : public QApplication {
public:
    ErrorReportingApplication(int& argc, char** argv);
    void setDialogs(UserDialogs* dialogs) { dialogs_ = dialogs; }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    UserDialogs* dialogs_ = nullptr;
};

}  // namespace vz::app
