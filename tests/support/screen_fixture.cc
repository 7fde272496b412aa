// One server generation in the test process, built with the steps of the
// generation loop that screens need, and torn down in the loop's order.
#include "support/screen_fixture.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <map>

#include "dix/atom.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"
#include "dix/main.h"
#include "windows/fonts/font.h"
#include "windows/generation.h"
#include "dix/privates.h"
#include "dix/resource.h"
#include "mi/micmap.h"
#include "os/connection.h"
#include "os/output.h"
#include "os/os.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "programs/Xserver/hw/darwin/darwinargs.h"
#include "platform/vmac/display.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/xpr.h"

namespace hwtest {

int ChangeLineGC(GCPtr gc, int alu, uint32_t fg, uint32_t bg, int width, int style, int cap, int join) {
  const uint32_t v[] = {static_cast<uint32_t>(alu),   fg, bg, static_cast<uint32_t>(width), static_cast<uint32_t>(style),
                        static_cast<uint32_t>(cap), static_cast<uint32_t>(join)};
  ChangeGCVal vals[7];
  for (int i = 0; i < 7; i++) vals[i].val = v[i];
  return ChangeGC(gc, GCFunction | GCForeground | GCBackground | GCLineWidth | GCLineStyle | GCCapStyle | GCJoinStyle,
                  vals);
}

uint32_t ReadPixel(PixmapPtr p, int x, int y) {
  const int bpp = p->drawable.bitsPerPixel;
  const uint8_t* row = static_cast<uint8_t*>(p->devPrivate.ptr) + static_cast<ptrdiff_t>(y) * p->devKind;
  const uint64_t bit = static_cast<uint64_t>(x) * bpp;
  uint64_t v = 0;
  const size_t firstByte = bit / 8, nbytes = (bit % 8 + bpp + 7) / 8;
  std::memcpy(&v, row + firstByte, nbytes);
  return static_cast<uint32_t>((v >> (bit % 8)) & (bpp >= 32 ? 0xffffffffu : (1u << bpp) - 1));
}

std::vector<uint32_t> PixmapPixels(PixmapPtr p, int x0, int y0, int w, int h) {
  if (w < 0) w = p->drawable.width;
  if (h < 0) h = p->drawable.height;
  const int depth = p->drawable.depth;
  const uint32_t mask = depth >= 32 ? 0xffffffffu : (1u << depth) - 1;
  std::vector<uint32_t> out;
  for (int y = y0; y < y0 + h; y++)
    for (int x = x0; x < x0 + w; x++) out.push_back(ReadPixel(p, x, y) & mask);
  return out;
}
namespace {

// What each fake client was sent, by slot.
std::map<int, std::vector<uint8_t>> captured;
bool vectorsReady = false;

int CaptureFlush(ClientPtr client, ClientConnection* oc, const void* extra, int extraCount) {
  std::vector<uint8_t>& out = captured[client->index];
  if (ClientOutputBuffer* oco = oc->output) {
    out.insert(out.end(), oco->buf + oco->start, oco->buf + oco->start + oco->count);
    oco->count = 0;
    oco->start = 0;
  }
  if (extraCount > 0) {
    const auto* bytes = static_cast<const uint8_t*>(extra);
    out.insert(out.end(), bytes, bytes + extraCount);
    out.resize(out.size() + ((4 - extraCount % 4) % 4), 0);
  }
  return extraCount;
}

// The connection's descriptor only names it in the output bookkeeping; it
// is /dev/null, never written.
void CaptureClose(ClientPtr client) {
  if (client->connection && client->connection->fd >= 0) close(client->connection->fd);
}

int DarwinDepthCode(int depth) {
  switch (depth) {
    case 8:
      return 0;
    case 15:
      return 1;
    default:
      return 2;
  }
}

}  // namespace

void ScreenFixture::SetUp() {
  serverGeneration++;
  if (!vectorsReady) {
    InitProcVectors();
    vectorsReady = true;
  }
  for (int i = 0; i < MAXCLIENTS; i++) clients[i] = nullptr;
  serverClient = static_cast<ClientPtr>(Xcalloc(sizeof(ClientRecord)));
  ASSERT_NE(serverClient, nullptr);
  InitClient(serverClient, 0, nullptr);
  clients[0] = serverClient;
  currentMaxClients = 1;
  nextFreeClientID = 1;
  ASSERT_TRUE(InitClientResources(serverClient));

  screenInfo.arraySize = MAXSCREENS;
  screenInfo.numScreens = 0;
  screenInfo.numVideoScreens = -1;
  WindowTable = static_cast<WindowPtr*>(Xcalloc(MAXSCREENS * sizeof(WindowPtr)));
  SetPaddingInfo(1, 1, 32);
  InitAtoms();
  ResetClientPrivates();
  ResetScreenPrivates();
  ResetWindowPrivates();
  ResetGCPrivates();
  ResetPixmapPrivates();
  ResetColormapPrivates();
  InitCallbackManager();

  InitBlockAndWakeupHandlers();
  if (preset_.empty()) {
    darwinDesiredDepth = DarwinDepthCode(depth_);
    darwinFramebufferBpp = fbBpp_;
    quartzHeadless = 1;  // the heap-framebuffer screen, whose root window reads back
  } else {
    vmac::ResetDisplaysForTest();
    ASSERT_TRUE(vmac::SelectPreset(preset_)) << preset_;
    quartzHeadless = 0;
    noPseudoramiXExtension = !pseudoramiX_;
    // As the application measures it before the server starts.
    aquaMenuBarHeight = vmac::MenuBarHeight();
    ASSERT_TRUE(QuartzModeBundleInit());
  }
  InitOutput(&screenInfo, 0, nullptr);
  ASSERT_GE(screenInfo.numScreens, 1) << "the back end added no screen";
  ASSERT_EQ(screenInfo.numScreens, darwinScreensFound) << "the back end refused a screen";
  ScreenReady(screen());
  screenInfo.numVideoScreens = screenInfo.numScreens;
  ASSERT_TRUE(InitClientPrivates(serverClient));

  // The generation loop's per-screen steps.
  for (int i = 0; i < screenInfo.numScreens; i++) {
    const char* failed = CreateScreenObjects(i);
    ASSERT_EQ(failed, nullptr) << failed;
  }
  for (int i = 0; i < screenInfo.numScreens; i++) InitRootWindow(WindowTable[i]);
}

void ScreenFixture::TearDown() {
  // A test may have closed some of its clients (their records are gone):
  // only those still in the table are closed here.
  for (int i = 1; i < MAXCLIENTS; i++)
    if (clients[i] && std::find(clients_.begin(), clients_.end(), clients[i]) != clients_.end())
      CloseDownClient(clients[i]);
  clients_.clear();
  captured.clear();
  for (GCPtr gc : gcs_) FreeGCRecord(gc);
  gcs_.clear();
  for (PixmapPtr pixmap : pixmaps_) pixmap->drawable.pScreen->DestroyPixmap(pixmap);
  pixmaps_.clear();

  FreeAllResources();
  for (int i = screenInfo.numScreens - 1; i >= 0; i--) CloseScreenObjects(i);
  Xfree(WindowTable);
  WindowTable = nullptr;
  if (serverClient) {  // null when the set-up stopped at its first step
    Xfree(serverClient->privates);
    Xfree(serverClient);
  }
  clients[0] = serverClient = nullptr;
  currentMaxClients = 0;
  FreeAllAtoms();
  dispatchException = 0;
  darwinDesiredDepth = -1;
  darwinFramebufferBpp = 0;
  if (!preset_.empty()) {
    // The library's events stop with the generation.
    if (xplugin.xp_select_events) xplugin.xp_select_events(0, nullptr, nullptr);
    noPseudoramiXExtension = 1;
    vmac::ResetDisplaysForTest();
  }
  InitBlockAndWakeupHandlers();
}

PixmapPtr ScreenFixture::CreatePixmap(int width, int height, int depth) {
  PixmapPtr pixmap = screen()->CreatePixmap(screen(), width, height, depth);
  if (pixmap) pixmaps_.push_back(pixmap);
  return pixmap;
}

void ScreenFixture::DestroyPixmap(PixmapPtr pixmap) {
  std::erase(pixmaps_, pixmap);
  screen()->DestroyPixmap(pixmap);
}

GCPtr ScreenFixture::CreateGC(DrawablePtr drawable, Mask mask, const std::vector<uint32_t>& values) {
  int status = Success;
  GCPtr gc = ::CreateGC(drawable, mask, values.data(), &status, serverClient);
  if (gc) gcs_.push_back(gc);
  return gc;
}

void ScreenFixture::FreeGC(GCPtr gc) {
  std::erase(gcs_, gc);
  FreeGCRecord(gc);
}

std::vector<int> ScreenFixture::PixmapDepths() {
  std::vector<int> out;
  for (int d : {1, 4, 8, 15, 16, 24, 32}) {
    PixmapPtr p = screen()->CreatePixmap(screen(), 1, 1, d);
    if (!p) continue;
    screen()->DestroyPixmap(p);
    out.push_back(d);
  }
  return out;
}

std::string ScreenKindName(const testing::TestParamInfo<ScreenKind>& info) {
  return "Screen" + std::to_string(info.param.depth) + (info.param.fbBpp ? "Packed" : "");
}

FontPtr ScreenFixture::OpenBuiltInFixed(ClientPtr client, XID id) {
  Darwin_X_InitFonts();
  if (SetDefaultFontPath("built-ins") != Success || OpenFont(client, id, 0, 5, "fixed") != Success) return nullptr;
  return static_cast<FontPtr>(LookupIDByType(id, RT_FONT));
}

ClientPtr ScreenFixture::NewClient(char byteOrder) {
  const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ClientPtr client = fd >= 0 ? AllocNewConnection(nullptr, fd, 0, CaptureFlush, CaptureClose, nullptr) : nullptr;
  if (!client) {
    if (fd >= 0) close(fd);
    ADD_FAILURE() << "no client slot";
    return nullptr;
  }
  client->swapped = (byteOrder == 'B') != (std::endian::native == std::endian::big);
  client->requestVector = client->swapped ? SwappedProcVector : ProcVector;
  client->state = ClientStateRunning;
  IncrementClientCount();
  clients_.push_back(client);
  captured[client->index].clear();
  return client;
}

int ScreenFixture::Call(ClientPtr client, const std::vector<uint8_t>& request) {
  // Requests are read into 4-byte aligned buffers.
  std::vector<uint32_t> buffer((request.size() + 3) / 4, 0);
  std::memcpy(buffer.data(), request.data(), request.size());
  client->requestBuffer = reinterpret_cast<uint8_t*>(buffer.data());
  client->requestLength = static_cast<uint32_t>(buffer.size());
  client->sequence++;
  const uint8_t major = request.empty() ? 0 : request[0];
  ProcFunc handler = client->requestVector[major];
  int result = handler ? handler(client) : BadRequest;
  if (result != Success) SendErrorToClient(client, major, 0, client->errorValue, result);
  client->requestBuffer = nullptr;
  return result;
}

std::vector<uint8_t> ScreenFixture::Output(ClientPtr client) {
  if (client->connection) CaptureFlush(client, client->connection, nullptr, 0);
  std::vector<uint8_t> out = std::move(captured[client->index]);
  captured[client->index].clear();
  return out;
}

}  // namespace hwtest
