// Bulk swaps of word lists and of lists of records.
#include "proto/swaplayout.h"

void SwapLongs(uint32_t* list, unsigned long count) {
  // Blocks of eight words (32 bytes), which the compiler turns into vector
  // byte shuffles, then the remainder.
  while (count >= 8) {
    for (int i = 0; i < 8; i++) list[i] = Swap32(list[i]);
    list += 8;
    count -= 8;
  }
  while (count--) {
    *list = Swap32(*list);
    list++;
  }
}

void SwapShorts(uint16_t* list, unsigned long count) {
  while (count >= 16) {
    for (int i = 0; i < 16; i++) list[i] = Swap16(list[i]);
    list += 16;
    count -= 16;
  }
  while (count--) {
    *list = Swap16(*list);
    list++;
  }
}

void SwapItemsInPlace(uint8_t* items, unsigned long count, const SwapLayout& layout) {
  for (unsigned long i = 0; i < count; i++) SwapFieldsInPlace(items + i * layout.size, layout);
}
