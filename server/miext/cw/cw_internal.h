// What the composite wrapper's files share: its screen, GC and picture
// records and the Render side's set-up.
#pragma once

#include <cstdint>

#include "dix/privates.h"
#include "dix/wrap.h"
#include "render/picture.h"
#include "miext/cw/cw.h"
#include "windows/gc/gc.h"

struct CwScreenRec {
  Wrap<CloseScreenProcPtr> CloseScreen;
  Wrap<GetImageProcPtr> GetImage;
  Wrap<GetSpansProcPtr> GetSpans;
  Wrap<CreateGCProcPtr> CreateGC;
  Wrap<PaintWindowBackgroundProcPtr> PaintWindowBackground;
  Wrap<PaintWindowBorderProcPtr> PaintWindowBorder;
  Wrap<CopyWindowProcPtr> CopyWindow;
  Wrap<GetWindowPixmapProcPtr> GetWindowPixmap;
  Wrap<SetWindowPixmapProcPtr> SetWindowPixmap;
  // Render's, present while the screen has a PictureScreen.
  Wrap<DestroyPictureProcPtr> DestroyPicture;
  Wrap<ChangePictureProcPtr> ChangePicture;
  Wrap<ValidatePictureProcPtr> ValidatePicture;
  Wrap<CompositeProcPtr> Composite;
  Wrap<GlyphsProcPtr> Glyphs;
  Wrap<CompositeRectsProcPtr> CompositeRects;
  Wrap<TrapezoidsProcPtr> Trapezoids;
  Wrap<TrianglesProcPtr> Triangles;
  Wrap<TriStripProcPtr> TriStrip;
  Wrap<TriFanProcPtr> TriFan;
  Wrap<AddTrapsProcPtr> AddTraps;
  Wrap<AddTrianglesProcPtr> AddTriangles;
};

struct CwGCRec {
  GCPtr backingGC;        // on the window's pixmap; null while validated for anything else
  uint32_t serialNumber;  // of the drawable whose clip the backing GC holds
  Mask stateChanges;      // components changed since the last copy into the backing GC
  Wrap<GCFuncs*> funcs;
  Wrap<GCOps*> ops;
};

// Present while the picture was last validated for a window with a pixmap.
struct CwPictureRec {
  PicturePtr backing;  // on the window's pixmap
  uint32_t serialNumber;
  uint32_t stateChanges;
};

extern PrivateKey<CwScreenRec> cwScreenKey;
extern PrivateKey<CwPictureRec> cwPictureKey;
extern PrivateKey<PictureRec> cwBackingKey;  // on a backing picture: the picture it stands for

void cwInitializeRender(ScreenPtr screen);
void cwFiniRender(ScreenPtr screen);
