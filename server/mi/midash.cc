// Dash stepping and the zero-width dash records.
#include "mi/midash.h"

#include <cstdint>
#include <cstdlib>

#include "os/os.h"

void miStepDash(int distance, int* index, const unsigned char* dashes, int count, int* offset) {
  int i = *index;
  const int rest = dashes[i] - *offset;
  if (distance < rest) {
    *offset += distance;
    return;
  }
  distance -= rest;
  if (++i == count) i = 0;
  // Whole turns of the pattern leave the position where it was.
  int64_t total = 0;
  for (int d = 0; d < count; d++) total += dashes[d];
  if (distance >= total) distance = static_cast<int>(distance % total);
  while (distance >= dashes[i]) {
    distance -= dashes[i];
    if (++i == count) i = 0;
  }
  *index = i;
  *offset = distance;
}

namespace {

// Grows the record array 16 entries at a time; false (array freed) when
// storage fails.
bool CheckDashStorage(miDashPtr* records, int used, int* size) {
  if (used < *size) return true;
  const int newSize = *size + 16;
  auto* grown = static_cast<miDashPtr>(Xrealloc(*records, static_cast<long>(sizeof(miDashRec)) * newSize));
  if (!grown) {
    Xfree(*records);
    *records = nullptr;
    return false;
  }
  *records = grown;
  *size = newSize;
  return true;
}

}  // namespace

miDashPtr miDashLine(int npt, const DDXPointRec* points, unsigned count, const unsigned char* dashes,
                     unsigned offset, int* nseg) {
  *nseg = 0;
  if (npt < 1 || count == 0) return nullptr;
  unsigned which = 0;  // 0 for an even dash, all bits for an odd one
  unsigned dashIndex = 0;
  // Whole turns of the pattern change nothing; only the rest is walked.
  unsigned total = 0;
  for (unsigned d = 0; d < count; d++) total += dashes[d];
  if (total) offset %= total;
  while (offset >= dashes[dashIndex]) {
    offset -= dashes[dashIndex];
    if (++dashIndex == count) dashIndex = 0;
    which = ~which;
  }
  int used = static_cast<int>(offset);  // length used within the current dash

  miDashPtr records = nullptr;
  int size = 0, n = 0;
  int x = points[0].x, y = points[0].y, e = 0, e1 = 0, e2 = 0;
  auto record = [&](int px, int py, int pe, unsigned w, int newLine) {
    if (!CheckDashStorage(&records, n, &size)) return false;
    records[n].pt.x = static_cast<int16_t>(px);
    records[n].pt.y = static_cast<int16_t>(py);
    records[n].e1 = e1;
    records[n].e2 = e2;
    records[n].e = pe;
    records[n].which = static_cast<int>(w);
    records[n].newLine = newLine;
    n++;
    return true;
  };

  int segStartE = 0;
  for (int p = 1; p < npt; p++) {
    const int x1 = points[p - 1].x, y1 = points[p - 1].y;
    const int x2 = points[p].x, y2 = points[p].y;
    if (x1 == x2 && y1 == y2) continue;
    const int adx = std::abs(x2 - x1), ady = std::abs(y2 - y1);
    const int sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
    const bool xMajor = adx >= ady;
    const int du = xMajor ? adx : ady, dv = xMajor ? ady : adx;
    e1 = 2 * dv;
    e2 = e1 - 2 * du;
    e = e1 - du;
    x = x1;
    y = y1;
    segStartE = e;
    if (!record(x, y, e, which, 1)) return nullptr;
    const bool lastSegment = p == npt - 1;
    for (int step = 0; step < du; step++) {
      if (xMajor)
        x += sx;
      else
        y += sy;
      if (sx > 0 ? e > 0 : e >= 0) {
        if (xMajor)
          y += sy;
        else
          x += sx;
        e += e2;
      } else {
        e += e1;
      }
      used++;
      if (used == dashes[dashIndex]) {
        which = ~which;
        if (++dashIndex == count) dashIndex = 0;
        used = 0;
        // A boundary on a joint is not recorded twice: the next segment's
        // starting record carries the new dash.
        if (!(step == du - 1 && !lastSegment) && !record(x, y, e, which, 0)) return nullptr;
      }
    }
  }
  // A boundary that fell exactly on the last pixel starts no dash.
  if (used == 0 && n > 0) {
    n--;
    which = ~which;
  }
  *nseg = n;
  // The closing record: the last point, the last segment's starting error
  // term and the dash in force there.
  if (!record(x, y, segStartE, which, 0)) return nullptr;
  return records;
}
