// The XC-APPGROUP minor opcodes and attribute mask bits by the short names
// the application group tests use.
#pragma once

#include <cstdint>

#include "proto/appgrpproto.h"

namespace hwtest {

enum : uint8_t {
  QueryVersion = X_XagQueryVersion,
  Create = X_XagCreate,
  Destroy = X_XagDestroy,
  GetAttr = X_XagGetAttr,
  Query = X_XagQuery,
  CreateAssoc = X_XagCreateAssoc,
  DestroyAssoc = X_XagDestroyAssoc,
};
enum : uint32_t {
  SingleScreen = XagSingleScreenMask,
  DefaultRoot = XagDefaultRootMask,
  RootVisual = XagRootVisualMask,
  DefaultColormap = XagDefaultColormapMask,
  BlackPixel = XagBlackPixelMask,
  WhitePixel = XagWhitePixelMask,
  Leader = XagAppGroupLeaderMask,
};

}  // namespace hwtest
