// GetImage replies go out in strips written straight from where the screen
// read them (or read straight into the pending output of a client whose
// socket is full): the bytes on the wire are those of the whole image read
// at once into a zeroed buffer, for every depth and format, odd widths and
// offsets, partial plane masks, images of many strips and empty ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "dix/resource.h"
#include "os/connection.h"
#include "os/os.h"
#include "os/waitfor.h"
#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/screen_fixture.h"
#include "windows/drawing/drawreq.h"

namespace hwtest {
namespace {

class ImageOutput : public ScreenKindFixture {
 protected:
  Request Req(uint8_t opcode, uint8_t data = 0) const { return Request(ByteOrder::LSBFirst, opcode, data); }

  // A pixmap of the depth, w x h, filled with random bytes by PutImage.
  XID FilledPixmap(ClientPtr client, int depth, int w, int h, uint32_t seed) {
    const XID pixmap = client->resourceBase | (100 + depth);
    const XID gc = client->resourceBase | (200 + depth);
    EXPECT_EQ(Call(client, Req(X_CreatePixmap, uint8_t(depth))
                               .put32(pixmap).put32(root()->drawable.id).put16(uint16_t(w)).put16(uint16_t(h))
                               .encode()),
              Success);
    EXPECT_EQ(Call(client, Req(X_CreateGC).put32(gc).put32(pixmap).put32(0).encode()), Success);
    std::mt19937 rng(seed);
    const uint64_t rowBytes = PixmapBytePad(uint64_t(w), depth);
    // In pieces of rows that stay within the request length.
    const int rowsPerPut = std::max<int>(1, int(200000 / rowBytes));
    for (int y = 0; y < h; y += rowsPerPut) {
      const int rows = std::min(rowsPerPut, h - y);
      std::vector<uint8_t> data(rowBytes * uint64_t(rows));
      for (uint8_t& b : data) b = uint8_t(rng());
      Request put = Req(X_PutImage, ZPixmap);
      put.put32(pixmap).put32(gc).put16(uint16_t(w)).put16(uint16_t(rows)).put16(0).put16(uint16_t(y));
      put.put8(0).put8(uint8_t(depth)).put16(0).putBytes(data.data(), data.size()).pad();
      EXPECT_EQ(Call(client, put.encode()), Success);
    }
    Output(client);
    return pixmap;
  }
};

TEST_P(ImageOutput, StripsOnTheWireAreTheWholeImage) {
  ClientPtr client = NewClient();
  ASSERT_NE(client, nullptr);
  client->bigRequests = true;
  constexpr int kW = 701, kH = 400;  // 32-bit pixels: about 1.1 MiB, five strips
  struct Case {
    int format, x, y, w, h;
    uint32_t planeMask;
  } cases[] = {
      {ZPixmap, 0, 0, kW, kH, ~0u},          {ZPixmap, 3, 5, 1, 1, ~0u},     {ZPixmap, 1, 2, 13, 7, ~0u},
      {ZPixmap, 5, 1, kW - 5, kH - 1, ~0u},  {ZPixmap, 7, 0, 333, kH, 0x00f0f0f5u}, {ZPixmap, 0, 0, 0, 9, ~0u},
      {ZPixmap, 0, 0, 9, 0, ~0u},            {XYPixmap, 0, 0, kW, kH, ~0u},  {XYPixmap, 3, 1, 29, 11, 0x5u},
      {XYPixmap, 1, 0, kW - 1, kH, 0x80000001u},
  };
  for (int depth : PixmapDepths()) {
    const XID pixmap = FilledPixmap(client, depth, kW, kH, uint32_t(depth) * 7919);
    for (bool socketFull : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << depth << (c.format == ZPixmap ? " Z " : " XY ") << c.x << ","
                                        << c.y << " " << c.w << "x" << c.h << " mask " << std::hex << c.planeMask
                                        << (socketFull ? ", socket full" : ""));
        uint8_t* whole = nullptr;
        ASSERT_EQ(DoGetImage(client, c.format, pixmap, c.x, c.y, c.w, c.h, c.planeMask, &whole), Success);
        const uint32_t units = *reinterpret_cast<uint32_t*>(whole + 4);
        std::vector<uint8_t> expected(whole + 32, whole + 32 + size_t(units) * 4);
        std::free(whole);

        // A client whose socket is full has the strips read into its
        // pending output; the capture takes them from there.
        if (socketFull) FdSetAdd(ClientsWriteBlocked, client->connection->fd);
        const int status = Call(client, Req(X_GetImage, uint8_t(c.format))
                                            .put32(pixmap).put16(uint16_t(c.x)).put16(uint16_t(c.y))
                                            .put16(uint16_t(c.w)).put16(uint16_t(c.h)).put32(c.planeMask)
                                            .encode());
        const bool wasFull = FdSetHas(ClientsWriteBlocked, client->connection->fd);
        FdSetRemove(ClientsWriteBlocked, client->connection->fd);
        ASSERT_EQ(status, Success);
        EXPECT_EQ(wasFull, socketFull);
        const std::vector<uint8_t> out = Output(client);
        ASSERT_EQ(out.size(), 32 + expected.size());
        EXPECT_EQ(out[0], X_Reply);
        EXPECT_EQ(*reinterpret_cast<const uint32_t*>(out.data() + 4), units);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + 32)) << "the image bytes differ";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, ImageOutput,
                         testing::Values(ScreenKind{24, 0}, ScreenKind{24, 24}, ScreenKind{15, 0}, ScreenKind{8, 0}),
                         ScreenKindName);

}  // namespace
}  // namespace hwtest
