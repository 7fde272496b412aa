// Picture filters: one global list of filter names (a filter's id is its
// index there), each screen's filters and aliases, and setting a picture's
// filter with its parameters.
#include <cstring>

#include "dix/dixutils.h"
#include "render/picture.h"
#include "os/os.h"

namespace {

char** filterNames;
int nfilterNames;

int NameLength(const char* name, int len) { return len < 0 ? static_cast<int>(std::strlen(name)) : len; }

// Appends an element to one of the screen's arrays; false without memory.
template <class T>
bool Append(T*& array, int& count, const T& item) {
  auto* grown = static_cast<T*>(Xrealloc(array, XallocArraySize(count + 1, sizeof(T))));
  if (!grown) return false;
  array = grown;
  array[count++] = item;
  return true;
}

}  // namespace

int PictureGetFilterId(const char* name, int len, bool makeit) {
  len = NameLength(name, len);
  for (int i = 0; i < nfilterNames; i++)
    if (CompareISOLatin1Lowered(reinterpret_cast<const unsigned char*>(filterNames[i]), -1,
                                reinterpret_cast<const unsigned char*>(name), len) == 0)
      return i;
  if (!makeit) return -1;
  auto* copy = static_cast<char*>(Xalloc(len + 1));
  if (!copy) return -1;
  std::memcpy(copy, name, static_cast<size_t>(len));
  copy[len] = '\0';
  if (!Append(filterNames, nfilterNames, copy)) {
    Xfree(copy);
    return -1;
  }
  return nfilterNames - 1;
}

const char* PictureGetFilterName(int id) { return id >= 0 && id < nfilterNames ? filterNames[id] : nullptr; }

int PictureAddFilter(ScreenPtr screen, const char* name, PictFilterValidateParamsProcPtr ValidateParams) {
  PictureScreenPtr ps = GetPictureScreen(screen);
  const int id = PictureGetFilterId(name, -1, true);
  if (id < 0) return -1;
  for (int i = 0; i < ps->nfilters; i++)
    if (ps->filters[i].id == id) return -1;
  if (!Append(ps->filters, ps->nfilters, PictFilterRec{filterNames[id], id, ValidateParams})) return -1;
  return id;
}

bool PictureSetFilterAlias(ScreenPtr screen, const char* filter, const char* alias) {
  PictureScreenPtr ps = GetPictureScreen(screen);
  const int filterId = PictureGetFilterId(filter, -1, false);
  const int aliasId = PictureGetFilterId(alias, -1, true);
  if (filterId < 0 || aliasId < 0) return false;
  for (int i = 0; i < ps->nfilterAliases; i++) {
    if (ps->filterAliases[i].alias_id == aliasId) {
      ps->filterAliases[i].filter_id = filterId;
      return true;
    }
  }
  return Append(ps->filterAliases, ps->nfilterAliases, PictFilterAliasRec{filterNames[aliasId], aliasId, filterId});
}

PictFilterPtr PictureFindFilter(ScreenPtr screen, const char* name, int len) {
  PictureScreenPtr ps = GetPictureScreen(screen);
  int id = PictureGetFilterId(name, len, false);
  if (id < 0) return nullptr;
  // Follow aliases to the filter; each step restarts the scan. The server
  // alone defines aliases and makes none that loop, but a loop must not
  // hang the server: a chain longer than the alias list is one.
  for (int steps = 0, i = 0; i < ps->nfilterAliases;) {
    if (ps->filterAliases[i].alias_id == id) {
      id = ps->filterAliases[i].filter_id;
      if (++steps > ps->nfilterAliases) return nullptr;
      i = 0;
    } else {
      i++;
    }
  }
  for (int i = 0; i < ps->nfilters; i++)
    if (ps->filters[i].id == id) return &ps->filters[i];
  return nullptr;
}

int SetPictureFilter(PicturePtr picture, const char* name, int len, const xFixed* params, int nparams) {
  PictFilterPtr filter = PictureFindFilter(picture->pDrawable->pScreen, name, len);
  if (!filter) return BadName;
  const bool accepted =
      filter->ValidateParams ? filter->ValidateParams(picture, filter->id, params, nparams) : nparams == 0;
  if (!accepted) return BadMatch;
  if (nparams != picture->filter_nparams) {
    xFixed* grown = nullptr;
    if (nparams) {
      grown = static_cast<xFixed*>(Xalloc(XallocArraySize(nparams, sizeof(xFixed))));
      if (!grown) return BadAlloc;
    }
    Xfree(picture->filter_params);
    picture->filter_params = grown;
    picture->filter_nparams = nparams;
  }
  if (nparams) std::memcpy(picture->filter_params, params, static_cast<size_t>(nparams) * sizeof(xFixed));
  picture->filter = filter->id;
  picture->serialNumber |= GC_CHANGE_SERIAL_BIT;
  return Success;
}

bool PictureSetDefaultFilters(ScreenPtr screen) {
  if (!nfilterNames) {
    const char* const names[] = {FilterNearest, FilterBilinear, FilterFast, FilterGood, FilterBest};
    for (int i = 0; i < 5; i++)
      if (PictureGetFilterId(names[i], -1, true) != i) return false;
  }
  return PictureAddFilter(screen, FilterNearest, nullptr) >= 0 &&
         PictureAddFilter(screen, FilterBilinear, nullptr) >= 0 &&
         PictureSetFilterAlias(screen, FilterNearest, FilterFast) &&
         PictureSetFilterAlias(screen, FilterBilinear, FilterGood) &&
         PictureSetFilterAlias(screen, FilterBilinear, FilterBest);
}

void PictureResetFilters(ScreenPtr screen) {
  PictureScreenPtr ps = GetPictureScreen(screen);
  if (ps) {
    Xfree(ps->filters);
    Xfree(ps->filterAliases);
    ps->filters = nullptr;
    ps->nfilters = 0;
    ps->filterAliases = nullptr;
    ps->nfilterAliases = 0;
  }
  for (int i = 0; i < nfilterNames; i++) Xfree(filterNames[i]);
  Xfree(filterNames);
  filterNames = nullptr;
  nfilterNames = 0;
}
