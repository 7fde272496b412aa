// One X screen over all displays: the XINERAMA protocol answered from the
// list of display rectangles the window library's back end fills, so that
// clients can still place windows on one physical display.
#pragma once

// Registers XINERAMA (and keeps the real one off) unless the one screen over
// all displays is off (noPseudoramiXExtension).
void PseudoramiXExtensionInit();
// Empties the list of displays (before they are read again).
void PseudoramiXResetScreens();
// Adds a display, in X coordinates of screen 0; nothing while it is off.
void PseudoramiXAddScreen(int x, int y, int width, int height);
