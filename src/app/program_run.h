#pragma once
// The program's life once the application object exists: create the main window, run its initial
// step while it is still hidden, then show it and run the message loop.
//
// Invariant: an error that leaves the initial step is shown in the error box and ends the run with
// a non-zero status before the window is ever shown; the window is destroyed (and its position
// saved) on every way out.
#include <functional>

namespace vz::app {

class TfmVezediri_Main;
class UserDialogs;

// Gives the application its name, which the boxes without a caption of their own take as title.
// Only the name: a display name would be appended by the platform to every window's title, and
// the window and the boxes carry exactly their own captions.
void nameApplication();

// Returns the exit status. created is told the window right after it has been created.
int runProgram(UserDialogs& dialogs, const std::function<void(TfmVezediri_Main&)>& created = {});

}  // namespace vz::app
