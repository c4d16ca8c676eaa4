// The end-to-end scenario of the viewer, written once and run against any
// ProgramDriver: the notice, the spinning figure on its background, fog,
// the trackball, closing, and the pixel-format failure. Each step reports
// failures through GoogleTest; wrap calls in ASSERT_NO_FATAL_FAILURE.
#ifndef QUELLSPAN_TESTS_E2E_SCENARIO_H
#define QUELLSPAN_TESTS_E2E_SCENARIO_H

#include <string>

#include "tests/e2e/program_driver.h"

namespace e2e {

extern const char kWindowTitle[];
extern const char kNoticeCaption[];
extern const char kNoticeText[];
extern const char kErrorCaption[];
extern const char kChooseFailedText[];
extern const Rgb kDarkBackground;
extern const Rgb kFogBackground;

// Limits on waits: generous, since two cores are shared by several tests.
extern const Millis kStartLimit;
extern const Millis kChangeLimit;

// The notice comes first, with its caption and text, while the main window
// does not exist yet; dismissing it brings the main window. Returns its
// client area in *client.
void PassNotice(ProgramDriver& d, Dismissal how, Rect* client);

// The same notice, dismissed, when the main window is not expected to show.
void DismissNoticeOnly(ProgramDriver& d, Dismissal how);

// Frames follow one another (the picture changes) on the dark background.
void ExpectSpinningOnDarkBackground(ProgramDriver& d, const Rect& client);

// f switches to the fog background and back; F does nothing.
void ExpectFogToggles(ProgramDriver& d, const Rect& client);

// f held down while the figure spins: the keyboard's repeats reach the
// program as more f's, so the fog goes on and off again. The keyboard must
// repeat slowly enough for pictures to catch the fog on while f is down,
// and the hold must give exactly one repeat with time to spare on both
// sides: a delay of D and one repeat a second, with f held for D + 0.5 s.
// Leaves the fog off.
void ExpectHeldFRepeats(ProgramDriver& d, const Rect& client, Millis hold);

// Esc, seen to reach the window.
void TypeEsc(ProgramDriver& d);

// A click ends the automatic spin: the picture then stays still.
void StopSpinWithClick(ProgramDriver& d, const Rect& client);

// A drag turns the figure; after the release the picture stays still.
void ExpectDragTurnsThenStill(ProgramDriver& d, const Rect& client);

// Waits until the picture stops changing; returns it.
Picture WaitUntilStill(ProgramDriver& d, const Rect& client);

// Watches the still picture for half a second: it must not change; what
// names the fault if it does.
void ExpectStaysStill(ProgramDriver& d, const Rect& client, const Picture& still, const std::string& what);

// Watches the spinning figure until the program has drawn two more frames,
// and for half a second at least, so that input that reached the window
// before the call has been handled: the background must stay the colour
// throughout; what names the fault if it does not.
void ExpectBackgroundHoldsWhileSpinning(ProgramDriver& d, const Rect& client, Rgb colour, const std::string& what);

// Waits until the background is the colour.
void ExpectBackground(ProgramDriver& d, const Rect& client, Rgb colour);

// The program ends by itself with the exit code.
void ExpectExitCode(ProgramDriver& d, int code);

// After the notice: the "Error" box with the pixel-format text appears;
// dismissing it ends the program with exit code 1.
void ExpectPixelFormatFailure(ProgramDriver& d, Dismissal how);

// After the notice: the "Error" box with the text appears while the main
// window is not shown; dismissing it ends the program with exit code 1.
void ExpectStartFailure(ProgramDriver& d, Dismissal how, const std::string& text);

}  // namespace e2e

#endif
