// Colormap and visual defaults of the machine-independent layer.
#pragma once

// The class of the default visual chosen by "-cc"; -1: the screen's choice.
extern int defaultColorVisualClass;
