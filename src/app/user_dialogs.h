#pragma once
// Every box the window shows and the open-file dialog, behind one small interface, so that tests
// can answer them and nothing else in the window opens a dialog of its own.
#include <QString>
#include <optional>

class QWidget;

namespace vz::app {

class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    // The confirmation box: title "Confirm", OK and Cancel, Cancel the default. True only for OK.
    virtual bool confirm(const QString& question) = 0;
    // The plain message box with an OK button.
    virtual void message(const QString& text) = 0;
    // The error box: an error's message, OK button.
    virtual void error(const QString& text) = 0;
    // The open-file dialog for a database file; nullopt when cancelled.
    virtual std::optional<QString> openDatabaseFile() = 0;
};

// The one way an error reaches the user: the message of the exception being handled, in the error
// box. Only inside a catch block.
void showCurrentError(UserDialogs& dialogs);

// The real boxes and dialog, centred over the given window (or the screen while it is hidden).
class WidgetDialogs final : public UserDialogs {
public:
    void setParentWindow(QWidget* parent) { parent_ = parent; }
    bool confirm(const QString& question) override;
    void message(const QString& text) override;
    void error(const QString& text) override;
    std::optional<QString> openDatabaseFile() override;

private:
    QWidget* visibleParent() const;
    QWidget* parent_ = nullptr;
};

}  // namespace vz::app
