// Keeping the X cut buffer and the system's general pasteboard in step: the
// front end asks for a read when the application becomes active and for a
// write when it resigns.
#pragma once

// Copies the pasteboard's text into cut buffer 0 (and takes PRIMARY away from
// its owner) when it differs from what the cut buffer holds.
void QuartzReadPasteboard();

// Copies cut buffer 0 onto the pasteboard when it differs from what the
// pasteboard holds.
void QuartzWritePasteboard();
