// Multi-screen composition (XINERAMA).
#pragma once

// False while XINERAMA joins the screens into one.
extern bool noPanoramiXExtension;
