// The drawing behind the page services, apart from the windows that say
// where it goes, so that it can be checked on a memory device context.
#pragma once
#include "common/platform.h"

// Reads a logo file into memory (State.LogoBlock), once: what is drawn can
// not change afterwards, whatever happens to the file. FALSE, and no logo,
// when the file is missing, too short or not of the expected layout.
BOOL LoadLogoFile(const char* path);
void FreeLogo();
// Draws the logo in memory stretched into the rectangle; nothing without one.
void DrawLogo(HDC dc, int x, int y, int width, int height);
// The etched line inside the rectangle (right and bottom exclusive): shadow
// on top and left, highlight on bottom and right, button face inside.
void PaintSunkenLine(HDC dc, int left, int top, int right, int bottom);
// Composes a width x height progress bar at percent off screen and copies it
// to (x, y) of dc. Nothing reaches dc when a drawing object cannot be made.
void ComposeProgressBar(HDC dc, int x, int y, int width, int height, int percent);
