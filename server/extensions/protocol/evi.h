// Extended-Visual-Information (version 1.1): overlay level, transparency,
// hardware colormaps and conflicts of visuals. This server's screens report
// every visual as a plain opaque visual of level 0 with one hardware
// colormap and no conflicts.
#pragma once

#include <cstdint>

inline constexpr const char* EVIExtensionName = "Extended-Visual-Information";
inline constexpr uint16_t EVIMajorVersion = 1;
inline constexpr uint16_t EVIMinorVersion = 1;

inline constexpr uint8_t X_EVIQueryVersion = 0;
inline constexpr uint8_t X_EVIGetVisualInfo = 1;

struct xEVIQueryVersionReq {
  uint8_t reqType;
  uint8_t xeviReqType;  // 0
  uint16_t length;      // 1
};
static_assert(sizeof(xEVIQueryVersionReq) == 4);

struct xEVIQueryVersionReply {
  uint8_t type;
  uint8_t unused;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint16_t majorVersion;
  uint16_t minorVersion;
  uint8_t pad[20];
};
static_assert(sizeof(xEVIQueryVersionReply) == 32);

// Followed by n_visual visual IDs.
struct xEVIGetVisualInfoReq {
  uint8_t reqType;
  uint8_t xeviReqType;  // 1
  uint16_t length;      // 2 + n_visual
  uint32_t n_visual;
};
static_assert(sizeof(xEVIGetVisualInfoReq) == 8);

// Followed by n_info xExtendedVisualInfo, then n_conflicts visual IDs.
struct xEVIGetVisualInfoReply {
  uint8_t type;
  uint8_t unused;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t n_info;
  uint32_t n_conflicts;
  uint8_t pad[16];
};
static_assert(sizeof(xEVIGetVisualInfoReply) == 32);

struct xExtendedVisualInfo {
  uint32_t core_visual_id;
  int8_t screen;
  int8_t level;
  uint8_t transparency_type;
  uint8_t unused;
  uint32_t transparency_value;
  uint8_t min_hw_colormaps;
  uint8_t max_hw_colormaps;
  uint16_t num_colormap_conflicts;
};
static_assert(sizeof(xExtendedVisualInfo) == 16);

// The screen side: what a screen says about a list of visuals.
struct EviPrivRec {
  int (*getVisualInfo)(const uint32_t* visuals, int count, xExtendedVisualInfo** infos, int* infoCount,
                       uint32_t** conflicts, int* conflictCount);
  void (*freeVisualInfo)(xExtendedVisualInfo* infos, uint32_t* conflicts);
};
