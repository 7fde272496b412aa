// Placeholders for the bitmap coder until the fax codec is built: the
// encoder reports that it cannot work (the image then goes out
// uncompressed) and the decoder that it cannot use the code. The fax
// codec's own definitions replace these (this file goes with their arrival).
#include "extensions/lbx/codec/options.h"

int LbxImageEncodeFaxG42D(const unsigned char*, int, unsigned char*, int, int, int, bool, int* outLength) {
  if (outLength) *outLength = 0;
  return 2;
}

int LbxImageDecodeFaxG42D(const unsigned char*, int, unsigned char*, int, int, int, bool) { return 0; }
