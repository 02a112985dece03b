#pragma once
// The program entry, apart from main() so that tests can run it in-process.

namespace app {
// Registers the speech service, builds the main window from its layout, runs the message
// loop until the window closes, and ends the program in order: the window, then COM.
// An error on the way is shown in the standard error display. Returns 0 in every case.
int ProgramEntry();

// The resources linked into the program: the layout "TFORM1" and the icon "MAINICON".
void RegisterResources();
}  // namespace app
