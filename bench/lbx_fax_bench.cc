// The fax bitmap codec against zlib on the same 1-bit images (a page of
// text, line art, random noise): the size of the code and the time to code
// and decode it, each as a ratio to deflate (level 6, zlib's default and the
// level a proxy's stream option usually asks for) and inflate measured in
// the same run. zlib gets the best case: the whole image in one call.
//
//   ratio ... size      fax code bytes / deflate bytes (below 1: fax smaller)
//   speed ... coding    deflate time / fax encode time (above 1: fax faster)
//   speed ... decoding  inflate time / fax decode time
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "extensions/lbx/codec/fax.h"
#include "lbxcodec/fax_bitmaps.h"
#include "ratio.h"

namespace {

using faxtest::Bitmap;

constexpr int kDeflateLevel = 6;

const Bitmap& Image(int kind) {
  static const Bitmap images[] = {
      faxtest::TextPage(1728, 1100),  // a fax page's width, half its height
      faxtest::LineArt(1024, 768),
      faxtest::Noise(512, 512, 0.5),
  };
  return images[kind];
}

const char* const kKinds[] = {"text", "lines", "noise"};

std::vector<uint8_t> FaxEncode(const Bitmap& b) {
  std::vector<uint8_t> out(b.size() * 16 + 64);
  size_t length = 0;
  if (LbxImageEncodeFaxG42D(b.bits.data(), out.data(), out.size(), b.size(), b.width, b.bytesPerRow, false, &length) !=
      kFaxEncodeOk)
    return {};
  out.resize(length);
  return out;
}

std::vector<uint8_t> Deflate(const Bitmap& b) {
  uLongf length = compressBound(b.size());
  std::vector<uint8_t> out(length);
  if (compress2(out.data(), &length, b.bits.data(), b.size(), kDeflateLevel) != Z_OK) return {};
  out.resize(length);
  return out;
}

void BM_FaxEncode(benchmark::State& state) {
  const Bitmap& b = Image(static_cast<int>(state.range(0)));
  std::vector<uint8_t> out(b.size() * 16 + 64);
  size_t length = 0;
  for (auto _ : state) {
    int result =
        LbxImageEncodeFaxG42D(b.bits.data(), out.data(), out.size(), b.size(), b.width, b.bytesPerRow, false, &length);
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  state.counters["code_bytes"] = static_cast<double>(length);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

void BM_Deflate(benchmark::State& state) {
  const Bitmap& b = Image(static_cast<int>(state.range(0)));
  std::vector<uint8_t> out(compressBound(b.size()));
  uLongf length = 0;
  for (auto _ : state) {
    length = out.size();
    int result = compress2(out.data(), &length, b.bits.data(), b.size(), kDeflateLevel);
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  state.counters["code_bytes"] = static_cast<double>(length);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

void BM_FaxDecode(benchmark::State& state) {
  const Bitmap& b = Image(static_cast<int>(state.range(0)));
  const std::vector<uint8_t> code = FaxEncode(b);
  std::vector<uint8_t> out(b.size());
  for (auto _ : state) {
    size_t n = LbxImageDecodeFaxG42D(code.data(), code.size(), out.data(), out.size(), b.width, b.bytesPerRow, false);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  if (out != b.Padded(false).bits) state.SkipWithError("the fax code did not decode to the image");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

void BM_Inflate(benchmark::State& state) {
  const Bitmap& b = Image(static_cast<int>(state.range(0)));
  const std::vector<uint8_t> code = Deflate(b);
  std::vector<uint8_t> out(b.size());
  for (auto _ : state) {
    uLongf length = out.size();
    int result = uncompress(out.data(), &length, code.data(), code.size());
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  if (out != b.bits) state.SkipWithError("the deflate data did not inflate to the image");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

#define FAX_KINDS DenseRange(0, 2)->ArgName("image")
BENCHMARK(BM_FaxEncode)->FAX_KINDS;
BENCHMARK(BM_Deflate)->FAX_KINDS;
BENCHMARK(BM_FaxDecode)->FAX_KINDS;
BENCHMARK(BM_Inflate)->FAX_KINDS;

bool registered = [] {
  for (int k = 0; k < 3; k++) {
    const std::string kind = kKinds[k];
    const std::string arg = "/image:" + std::to_string(k);
    hwbench::RegisterRatio("fax / deflate, " + kind + " size", "BM_FaxEncode" + arg, "BM_Deflate" + arg, "code_bytes");
    hwbench::RegisterSpeedRatio("fax / deflate, " + kind + " coding", "BM_FaxEncode" + arg, "BM_Deflate" + arg);
    hwbench::RegisterSpeedRatio("fax / inflate, " + kind + " decoding", "BM_FaxDecode" + arg, "BM_Inflate" + arg);
  }
  return true;
}();

}  // namespace
