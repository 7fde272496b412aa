// Passive grabs: a client's standing grab of a device on a window, taken
// when a given key or button is pressed there with given modifiers. The
// wildcards AnyKey, AnyButton and AnyModifier can have single values cut
// out of them by an ungrab (the exclusion masks of DetailRec).
#include <algorithm>
#include <cstring>

#include "dix/dixutils.h"
#include "dix/hooks.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "os/cmdline.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/cursors/cursor.h"
#include "windows/input/devices.h"
#include "windows/events/events.h"
#include "windows/events/focus.h"
#include "windows/input/grabs.h"
#include "windows/input/inputhooks.h"
#include "windows/input/sprite.h"
#include "windows/input/xkbhooks.h"
#include "windows/tree/window.h"

namespace {

constexpr int MasksPerDetailMask = 8;  // 256 bits
constexpr size_t DetailMaskBytes = sizeof(Mask) * MasksPerDetailMask;

bool MaskBit(const Mask* mask, unsigned value) { return value < 256 && ((mask[value >> 5] >> (value & 31)) & 1); }

// first covers second, for the wildcard value.
bool DetailCovers(const DetailRec& first, const DetailRec& second, uint16_t wildcard) {
  if (first.exact == wildcard) {
    if (!first.pMask) return true;
    return second.exact != wildcard && MaskBit(first.pMask, second.exact);
  }
  return second.exact != wildcard && first.exact == second.exact;
}

ClientPtr GrabClient(GrabPtr grab) { return clients[CLIENT_ID(grab->resource)]; }

// Every passive grab with a confine-to window, so that the window's
// destruction can take them with it. Few grabs name one: a plain array,
// searched end to end, is enough.
GrabPtr* confinedGrabs;
int confinedCount;
int confinedSize;

bool NoteConfinedGrab(GrabPtr grab) {
  if (confinedCount == confinedSize) {
    const int size = confinedSize ? confinedSize * 2 : 8;
    auto* grown = static_cast<GrabPtr*>(Xrealloc(confinedGrabs, static_cast<long>(sizeof(GrabPtr)) * size));
    if (!grown) return false;
    confinedGrabs = grown;
    confinedSize = size;
  }
  grab->confinedSlot = confinedCount;
  confinedGrabs[confinedCount++] = grab;
  return true;
}

void ForgetConfinedGrab(GrabPtr grab) {
  const int slot = grab->confinedSlot;
  if (slot < confinedCount && confinedGrabs[slot] == grab) {
    GrabPtr last = confinedGrabs[--confinedCount];
    confinedGrabs[slot] = last;
    last->confinedSlot = slot;
  }
  if (confinedCount == 0) {
    Xfree(confinedGrabs);
    confinedGrabs = nullptr;
    confinedSize = 0;
  }
}

bool IsCoreDevice(DeviceIntPtr device) { return device == inputInfo.keyboard || device == inputInfo.pointer; }

// The button bits of an event's state.
constexpr uint16_t kButtonStateBits = 0x1f00;

// The modifiers a passive grab of the modifier device is matched against:
// the device's state before this key changed it when the key is its own,
// else its state now; XKB's grab modifiers while XKB runs (XKB recomputes
// them only after delivery, so they are the state before the key too).
unsigned GrabModifiers(DeviceIntPtr modDevice, DeviceIntPtr device, const xEvent* event) {
  if (!modDevice || !modDevice->key) return 0;
  if (xkbDeviceHooks) return xkbDeviceHooks->grabMods(modDevice);
  return modDevice == device && event->u.u.type == KeyPress ? modDevice->key->prev_state : modDevice->key->state;
}

// The window's passive grabs may take the event; true when one did. Of the
// grabs that would, the newest takes it.
bool CheckPassiveGrabsOnWindow(WindowPtr window, DeviceIntPtr device, xEvent* event, int count) {
  GrabRec temp{};
  temp.window = window;
  temp.device = device;
  temp.type = event->u.u.type;
  temp.detail.exact = event->u.u.detail;
  GrabPtr chosen = nullptr;
  for (PassiveGrabCandidates candidates(window, temp.type, temp.detail.exact); GrabPtr grab = candidates.Next();) {
    if (chosen && grab->order < chosen->order) continue;
    DeviceIntPtr modDevice = grab->modifierDevice;
    temp.modifierDevice = modDevice;
    temp.modifiersDetail.exact = GrabModifiers(modDevice, device, event);
    if (!GrabMatchesSecond(&temp, grab)) continue;
    if (grab->confineTo && !(grab->confineTo->realized && BorderSizeNotEmpty(grab->confineTo))) continue;
    chosen = grab;
  }
  if (!chosen) return false;
  // A key grab of an untrusted client does not activate while the keys go
  // to trusted clients.
  if (!SecurityCheckDeviceAccess(GrabClient(chosen), device, false)) return false;
  if (xkbDeviceHooks) {
    // XKB's grab modifiers replace the modifiers of the event's state.
    const uint16_t modifiers = static_cast<uint16_t>(GrabModifiers(chosen->modifierDevice, device, event));
    uint16_t& state = event->u.keyButtonPointer.state;
    state = static_cast<uint16_t>((state & kButtonStateBits) | (modifiers & ~kButtonStateBits));
  }
  device->ActivateGrab(device, chosen, currentTime, true);
  const Mask filter = filters[event->u.u.type & 0177];
  FixUpEventFromWindow(event, chosen->window, None, true);
  TryClientEvents(GrabClient(chosen), event, count, filter, filter, chosen);
  // A synchronous grab holds the event that activated it for a replay.
  if (device->sync.state == FrozenNoEvent) HoldFrozenEvents(device, event, count);
  return true;
}

}  // namespace

// ---- The index of a window's passive grabs ----------------------------------------------

// The buckets of a window, sorted by key. Buckets and chains stay when their
// last grab goes: a type has at most 256 details and a detail 257 modifier
// sets, so they stay few, and a grab of the same kind finds them again.
struct PassiveGrabIndex {
  PassiveGrabBucket* buckets;
  int used;
  int room;
  int grabs;  // linked, over all buckets
};

namespace {

uint64_t linkedGrabs;  // gives each linked grab its order

uint32_t BucketKey(unsigned type, unsigned detail) { return type << 16 | detail; }

PassiveGrabIndex* IndexOf(WindowPtr window) { return window->optional ? window->optional->passiveGrabs : nullptr; }

// The first bucket whose key is not below the given one.
PassiveGrabBucket* LowerBound(const PassiveGrabIndex* index, uint32_t key) {
  return std::lower_bound(index->buckets, index->buckets + index->used, key,
                          [](const PassiveGrabBucket& bucket, uint32_t k) { return bucket.key < k; });
}

PassiveGrabBucket* FindBucket(const PassiveGrabIndex* index, uint32_t key) {
  PassiveGrabBucket* bucket = LowerBound(index, key);
  return bucket != index->buckets + index->used && bucket->key == key ? bucket : nullptr;
}

// The first chain whose modifiers are not below the given ones.
PassiveGrabChain* LowerBound(const PassiveGrabBucket* bucket, unsigned modifiers) {
  return std::lower_bound(bucket->chains, bucket->chains + bucket->used, modifiers,
                          [](const PassiveGrabChain& chain, unsigned m) { return chain.modifiers < m; });
}

PassiveGrabChain* FindChain(const PassiveGrabBucket* bucket, unsigned modifiers) {
  PassiveGrabChain* chain = LowerBound(bucket, modifiers);
  return chain != bucket->chains + bucket->used && chain->modifiers == modifiers ? chain : nullptr;
}

// The grab's chain, or null.
PassiveGrabChain* ChainOf(const PassiveGrabIndex* index, GrabPtr grab) {
  PassiveGrabBucket* bucket = FindBucket(index, BucketKey(grab->type, grab->detail.exact));
  return bucket ? FindChain(bucket, grab->modifiersDetail.exact) : nullptr;
}

// Room for one more entry in an Xalloc'd array; false when memory ran out.
template <class T>
bool Grow(T** array, int used, int* room) {
  if (used < *room) return true;
  const int size = *room ? *room * 2 : 4;
  auto* grown = static_cast<T*>(Xrealloc(*array, static_cast<long>(sizeof(T)) * size));
  if (!grown) return false;
  *array = grown;
  *room = size;
  return true;
}

// The window's index goes when it holds no grab.
void ReleaseIndexIfEmpty(WindowPtr window) {
  PassiveGrabIndex* index = IndexOf(window);
  if (!index || index->grabs) return;
  for (int i = 0; i < index->used; i++) Xfree(index->buckets[i].chains);
  Xfree(index->buckets);
  Xfree(index);
  window->optional->passiveGrabs = nullptr;
  CheckWindowOptionalNeed(window);
}

bool ReserveIn(PassiveGrabIndex* index, int type, unsigned detail, unsigned modifiers) {
  const uint32_t key = BucketKey(type, detail);
  PassiveGrabBucket* bucket = FindBucket(index, key);
  if (!bucket) {
    if (!Grow(&index->buckets, index->used, &index->room)) return false;
    bucket = LowerBound(index, key);
    std::memmove(bucket + 1, bucket, sizeof(PassiveGrabBucket) * (index->buckets + index->used - bucket));
    *bucket = PassiveGrabBucket{key, nullptr, 0, 0};
    index->used++;
  }
  if (FindChain(bucket, modifiers)) return true;
  if (!Grow(&bucket->chains, bucket->used, &bucket->room)) return false;
  PassiveGrabChain* chain = LowerBound(bucket, modifiers);
  std::memmove(chain + 1, chain, sizeof(PassiveGrabChain) * (bucket->chains + bucket->used - chain));
  *chain = PassiveGrabChain{static_cast<uint16_t>(modifiers), nullptr};
  bucket->used++;
  return true;
}

}  // namespace

bool ReservePassiveGrab(WindowPtr window, int type, unsigned detail, unsigned modifiers) {
  if (!MakeWindowOptional(window)) return false;
  PassiveGrabIndex* index = window->optional->passiveGrabs;
  if (!index) {
    index = static_cast<PassiveGrabIndex*>(Xalloc(sizeof(PassiveGrabIndex)));
    if (!index) return false;
    *index = PassiveGrabIndex{};
    window->optional->passiveGrabs = index;
  }
  if (ReserveIn(index, type, detail, modifiers)) return true;
  ReleaseIndexIfEmpty(window);
  return false;
}

void LinkPassiveGrab(GrabPtr grab) {
  PassiveGrabIndex* index = IndexOf(grab->window);
  PassiveGrabChain* chain = ChainOf(index, grab);
  grab->order = ++linkedGrabs;
  grab->prev = nullptr;
  grab->next = chain->head;
  if (chain->head) chain->head->prev = grab;
  chain->head = grab;
  index->grabs++;
}

void UnlinkPassiveGrab(GrabPtr grab) {
  PassiveGrabIndex* index = IndexOf(grab->window);
  if (!index) return;
  PassiveGrabChain* chain = ChainOf(index, grab);
  if (!grab->prev && !(chain && chain->head == grab)) return;  // never linked
  (grab->prev ? grab->prev->next : chain->head) = grab->next;
  if (grab->next) grab->next->prev = grab->prev;
  grab->next = grab->prev = nullptr;
  index->grabs--;
  ReleaseIndexIfEmpty(grab->window);
}

GrabPtr TakePassiveGrabs(WindowPtr window) {
  PassiveGrabIndex* index = IndexOf(window);
  if (!index) return nullptr;
  GrabPtr taken = nullptr;
  for (int i = 0; i < index->used; i++)
    for (int j = 0; j < index->buckets[i].used; j++)
      for (GrabPtr grab = index->buckets[i].chains[j].head; grab;) {
        GrabPtr next = grab->next;
        grab->prev = nullptr;
        grab->next = taken;
        taken = grab;
        grab = next;
      }
  index->grabs = 0;
  ReleaseIndexIfEmpty(window);
  return taken;
}

int PassiveGrabCount(WindowPtr window) {
  const PassiveGrabIndex* index = IndexOf(window);
  return index ? index->grabs : 0;
}

PassiveGrabCandidates::PassiveGrabCandidates(WindowPtr window, int type, unsigned detail, unsigned modifiers)
    : modifiers_(modifiers) {
  const PassiveGrabIndex* index = IndexOf(window);
  if (!index) return;
  if (detail == AnyDetail) {
    runs_[0] = {LowerBound(index, BucketKey(type, AnyDetail)), LowerBound(index, BucketKey(type + 1, AnyDetail))};
    return;
  }
  if (const PassiveGrabBucket* bucket = FindBucket(index, BucketKey(type, AnyDetail))) runs_[0] = {bucket, bucket + 1};
  if (const PassiveGrabBucket* bucket = FindBucket(index, BucketKey(type, detail))) runs_[1] = {bucket, bucket + 1};
}

void PassiveGrabCandidates::Enter(const PassiveGrabBucket& bucket) {
  const PassiveGrabChain* begin = bucket.chains;
  const PassiveGrabChain* end = begin + bucket.used;
  chainRun_ = 0;
  if (modifiers_ == AnyModifierDetail) {
    chains_[0] = {begin, end};
    chains_[1] = {end, end};
    return;
  }
  // The chain of the modifiers, and the wildcard's, which sorts last.
  const PassiveGrabChain* chain = LowerBound(&bucket, modifiers_);
  chains_[0] = {chain, chain != end && chain->modifiers == modifiers_ ? chain + 1 : chain};
  chains_[1] = {end, end};
  if (begin != end && end[-1].modifiers == AnyModifierDetail) chains_[1].begin = end - 1;
}

GrabPtr PassiveGrabCandidates::Next() {
  while (!grab_) {
    if (chainRun_ < 2) {
      Chains& chains = chains_[chainRun_];
      if (chains.begin == chains.end)
        chainRun_++;
      else
        grab_ = (chains.begin++)->head;
    } else if (run_ == 2) {
      return nullptr;
    } else if (runs_[run_].begin == runs_[run_].end) {
      run_++;
    } else {
      Enter(*runs_[run_].begin++);
    }
  }
  GrabPtr grab = grab_;
  grab_ = grab->next;
  return grab;
}

// ---- Grab records ------------------------------------------------------------------------

GrabPtr CreateGrab(int client, DeviceIntPtr device, WindowPtr window, Mask eventMask, bool ownerEvents,
                   bool keyboardMode, bool pointerMode, DeviceIntPtr modDevice, uint16_t modifiers, int type,
                   uint8_t keybut, WindowPtr confineTo, CursorPtr cursor) {
  auto* grab = static_cast<GrabPtr>(Xalloc(sizeof(GrabRec)));
  if (!grab) return nullptr;
  *grab = GrabRec{};
  if (confineTo && !NoteConfinedGrab(grab)) {
    Xfree(grab);
    return nullptr;
  }
  grab->resource = FakeClientID(client);
  grab->device = device;
  grab->coreGrab = IsCoreDevice(device);
  grab->coreMods = IsCoreDevice(modDevice);
  grab->window = window;
  grab->eventMask = eventMask;
  grab->ownerEvents = ownerEvents;
  grab->keyboardMode = keyboardMode;
  grab->pointerMode = pointerMode;
  grab->modifiersDetail.exact = modifiers;
  grab->modifierDevice = modDevice;
  grab->type = static_cast<uint8_t>(type);
  grab->detail.exact = keybut;
  grab->confineTo = confineTo;
  grab->cursor = cursor;
  if (cursor) cursor->refcnt++;
  return grab;
}

void FreeGrab(GrabPtr grab) {
  if (grab->confineTo) ForgetConfinedGrab(grab);
  Xfree(grab->modifiersDetail.pMask);
  Xfree(grab->detail.pMask);
  if (grab->cursor) FreeCursor(grab->cursor, 0);
  Xfree(grab);
}

int DeletePassiveGrab(void* value, XID) {
  auto* grab = static_cast<GrabPtr>(value);
  UnlinkPassiveGrab(grab);
  FreeGrab(grab);
  return Success;
}

void DeletePassiveGrabsOnWindow(WindowPtr window) {
  for (GrabPtr grab = TakePassiveGrabs(window); grab;) {
    GrabPtr next = grab->next;
    FreeResource(grab->resource, RT_NONE);
    grab = next;
  }
  // A grab confined to the window could never activate again. Freeing one
  // moves the last entry, already passed, into its place.
  for (int i = confinedCount - 1; i >= 0; i--)
    if (i < confinedCount && confinedGrabs[i]->confineTo == window) FreeResource(confinedGrabs[i]->resource, RT_NONE);
}

Mask* DeleteDetailFromMask(const Mask* mask, unsigned value) {
  auto* result = static_cast<Mask*>(Xalloc(DetailMaskBytes));
  if (!result) return nullptr;
  if (mask)
    std::memcpy(result, mask, DetailMaskBytes);
  else
    std::memset(result, 0xff, DetailMaskBytes);
  if (value < 256) result[value >> 5] &= ~(Mask{1} << (value & 31));
  return result;
}

bool GrabSupersedesSecond(GrabPtr first, GrabPtr second) {
  return DetailCovers(first->modifiersDetail, second->modifiersDetail, AnyModifierDetail) &&
         DetailCovers(first->detail, second->detail, AnyDetail);
}

bool GrabMatchesSecond(GrabPtr first, GrabPtr second) {
  if (first->device != second->device || first->modifierDevice != second->modifierDevice ||
      first->type != second->type)
    return false;
  if (GrabSupersedesSecond(first, second) || GrabSupersedesSecond(second, first)) return true;
  if (DetailCovers(second->detail, first->detail, AnyDetail) &&
      DetailCovers(first->modifiersDetail, second->modifiersDetail, AnyModifierDetail))
    return true;
  return DetailCovers(first->detail, second->detail, AnyDetail) &&
         DetailCovers(second->modifiersDetail, first->modifiersDetail, AnyModifierDetail);
}

int AddPassiveGrabToList(GrabPtr grab) {
  WindowPtr window = grab->window;
  for (PassiveGrabCandidates candidates(window, grab->type, grab->detail.exact, grab->modifiersDetail.exact);
       GrabPtr g = candidates.Next();)
    if (CLIENT_ID(grab->resource) != CLIENT_ID(g->resource) && GrabMatchesSecond(grab, g)) {
      FreeGrab(grab);
      return BadAccess;
    }
  if (!ReservePassiveGrab(window, grab->type, grab->detail.exact, grab->modifiersDetail.exact)) {
    FreeGrab(grab);
    return BadAlloc;
  }
  LinkPassiveGrab(grab);
  // On failure the resource system has unlinked and freed the grab.
  if (!AddResource(grab->resource, RT_PASSIVEGRAB, grab)) return BadAlloc;
  return Success;
}

bool DeletePassiveGrabFromList(GrabPtr templ) {
  WindowPtr window = templ->window;
  const unsigned templDetail = templ->detail.exact;
  const unsigned templMods = templ->modifiersDetail.exact;
  int n = 0;
  for (PassiveGrabCandidates candidates(window, templ->type, templDetail, templMods); candidates.Next();) n++;
  if (n == 0) return true;
  // Everything that can fail is prepared first; the grabs change only when
  // all of it succeeded.
  auto* deletes = static_cast<GrabPtr*>(Xalloc(sizeof(GrabPtr) * n));
  auto* adds = static_cast<GrabPtr*>(Xalloc(sizeof(GrabPtr) * n));
  auto* updates = static_cast<Mask***>(Xalloc(sizeof(Mask**) * n));
  auto* details = static_cast<Mask**>(Xalloc(sizeof(Mask*) * n));
  bool ok = deletes && adds && updates && details;
  int ndels = 0, nadds = 0, nups = 0;
  auto update = [&](Mask** slot, Mask* mask) {
    if (!mask) {
      ok = false;
      return;
    }
    updates[nups] = slot;
    details[nups++] = mask;
  };
  if (ok) {
    PassiveGrabCandidates candidates(window, templ->type, templDetail, templMods);
    for (GrabPtr grab = candidates.Next(); grab && ok; grab = candidates.Next()) {
      if (CLIENT_ID(grab->resource) != CLIENT_ID(templ->resource) || !GrabMatchesSecond(grab, templ)) continue;
      const bool anyDetail = grab->detail.exact == AnyDetail;
      const bool anyMods = grab->modifiersDetail.exact == AnyModifierDetail;
      if (GrabSupersedesSecond(templ, grab)) {
        deletes[ndels++] = grab;
      } else if (anyDetail && !anyMods) {
        update(&grab->detail.pMask, DeleteDetailFromMask(grab->detail.pMask, templDetail));
      } else if (anyMods && !anyDetail) {
        update(&grab->modifiersDetail.pMask, DeleteDetailFromMask(grab->modifiersDetail.pMask, templMods));
      } else if (templDetail == AnyDetail) {
        update(&grab->modifiersDetail.pMask, DeleteDetailFromMask(grab->modifiersDetail.pMask, templMods));
      } else if (templMods != AnyModifierDetail) {
        // Both wildcards, an exact key with exact modifiers removed: the key
        // leaves this grab, and a grab of the key alone keeps every other
        // modifier combination.
        update(&grab->detail.pMask, DeleteDetailFromMask(grab->detail.pMask, templDetail));
        if (!ok) break;
        GrabPtr split = CreateGrab(CLIENT_ID(grab->resource), grab->device, grab->window, grab->eventMask,
                                   grab->ownerEvents, grab->keyboardMode, grab->pointerMode, grab->modifierDevice,
                                   AnyModifierDetail, grab->type, static_cast<uint8_t>(templDetail),
                                   grab->confineTo, grab->cursor);
        if (!split) {
          ok = false;
          break;
        }
        split->modifiersDetail.pMask = DeleteDetailFromMask(grab->modifiersDetail.pMask, templMods);
        if (!split->modifiersDetail.pMask ||
            !ReservePassiveGrab(window, split->type, templDetail, AnyModifierDetail)) {
          FreeGrab(split);
          ok = false;
          break;
        }
        adds[nadds++] = split;
        if (!AddResource(split->resource, RT_PASSIVEGRAB, split)) {
          // The resource system freed it through DeletePassiveGrab, which
          // finds it linked nowhere.
          nadds--;
          ok = false;
          break;
        }
      } else {
        update(&grab->detail.pMask, DeleteDetailFromMask(grab->detail.pMask, templDetail));
      }
    }
  }
  if (!ok) {
    for (int i = 0; i < nadds; i++) FreeResource(adds[i]->resource, RT_NONE);
    for (int i = 0; i < nups; i++) Xfree(details[i]);
  } else {
    for (int i = 0; i < ndels; i++) FreeResource(deletes[i]->resource, RT_NONE);
    for (int i = 0; i < nadds; i++) LinkPassiveGrab(adds[i]);
    for (int i = 0; i < nups; i++) {
      Xfree(*updates[i]);
      *updates[i] = details[i];
    }
  }
  Xfree(details);
  Xfree(updates);
  Xfree(adds);
  Xfree(deletes);
  return ok;
}

bool CheckDeviceGrabs(DeviceIntPtr device, xEvent* event, int checkFirst, int count) {
  if (event->u.u.type == ButtonPress && device->button && device->button->buttonsDown != 1) return false;
  int i = checkFirst;
  FocusClassPtr focus = device->focus;
  if (focus) {
    for (; i < focus->traceGood; i++) {
      WindowPtr window = focus->trace[i];
      if (window->optional && CheckPassiveGrabsOnWindow(window, device, event, count)) return true;
    }
    // The search goes on below the focus only when the focus is on the
    // pointer's path.
    if (focus->win == NoneWin || i >= SpriteTraceDepth() ||
        (i > checkFirst && focus->trace[i - 1] != SpriteTraceWindow(i - 1)))
      return false;
  }
  for (; i < SpriteTraceDepth(); i++) {
    WindowPtr window = SpriteTraceWindow(i);
    if (window->optional && CheckPassiveGrabsOnWindow(window, device, event, count)) return true;
  }
  return false;
}

// ---- Requests -------------------------------------------------------------------------

namespace {

bool ValidModifiers(unsigned modifiers) { return modifiers == AnyModifier || !(modifiers & ~0xffu); }

bool ValidKey(unsigned key) {
  KeyCode minCode, maxCode;
  QueryMinMaxKeyCodes(&minCode, &maxCode);
  return key == AnyKey || (key >= minCode && key <= maxCode);
}

}  // namespace

int ProcGrabButton(ClientPtr client) {
  auto* stuff = RequestExact<xGrabButtonReq>(client);
  if (!stuff) return BadLength;
  const unsigned checks[] = {stuff->pointerMode, stuff->keyboardMode};
  for (unsigned value : checks)
    if (value > 1) {
      client->errorValue = value;
      return BadValue;
    }
  if (!ValidModifiers(stuff->modifiers)) {
    client->errorValue = stuff->modifiers;
    return BadValue;
  }
  if (stuff->ownerEvents > 1) {
    client->errorValue = stuff->ownerEvents;
    return BadValue;
  }
  if (stuff->eventMask & PointerGrabMask) {
    client->errorValue = stuff->eventMask;
    return BadValue;
  }
  WindowPtr window, confineTo;
  CursorPtr cursor;
  if (int status = LookupGrabTargets(client, stuff->grabWindow, stuff->confineTo, stuff->cursor, &window, &confineTo,
                                     &cursor);
      status != Success)
    return status;
  if (!inputInfo.pointer || !inputInfo.keyboard) return BadImplementation;
  Mask mask = stuff->eventMask;
  if (permitOldBugs) mask |= ButtonPressMask | ButtonReleaseMask;
  GrabPtr grab = CreateGrab(client->index, inputInfo.pointer, window, mask, stuff->ownerEvents, stuff->keyboardMode,
                            stuff->pointerMode, inputInfo.keyboard, stuff->modifiers, ButtonPress, stuff->button,
                            confineTo, cursor);
  if (!grab) return BadAlloc;
  return AddPassiveGrabToList(grab);
}

namespace {

// Removes the client's passive grabs of one detail and modifier set (either
// may be the wildcard) on a window, cutting them out of wider grabs; all or
// nothing.
int UngrabPassive(ClientPtr client, DeviceIntPtr device, WindowPtr window, int type, unsigned modifiers,
                  unsigned detail) {
  GrabRec temp{};
  temp.resource = client->resourceBase;
  temp.device = device;
  temp.window = window;
  temp.type = type;
  temp.modifierDevice = inputInfo.keyboard;
  temp.modifiersDetail.exact = modifiers;
  temp.detail.exact = detail;
  return DeletePassiveGrabFromList(&temp) ? Success : BadAlloc;
}

}  // namespace

int ProcUngrabButton(ClientPtr client) {
  auto* stuff = RequestExact<xUngrabButtonReq>(client);
  if (!stuff) return BadLength;
  if (!ValidModifiers(stuff->modifiers)) {
    client->errorValue = stuff->modifiers;
    return BadValue;
  }
  WindowPtr window = SecurityLookupWindow(stuff->grabWindow, client, SecurityReadAccess);
  if (!window) return BadWindow;
  return UngrabPassive(client, inputInfo.pointer, window, ButtonPress, stuff->modifiers, stuff->button);
}

int ProcGrabKey(ClientPtr client) {
  auto* stuff = RequestExact<xGrabKeyReq>(client);
  if (!stuff) return BadLength;
  const unsigned checks[] = {stuff->ownerEvents, stuff->pointerMode, stuff->keyboardMode};
  for (unsigned value : checks)
    if (value > 1) {
      client->errorValue = value;
      return BadValue;
    }
  if (!ValidKey(stuff->key)) {
    client->errorValue = stuff->key;
    return BadValue;
  }
  if (!ValidModifiers(stuff->modifiers)) {
    client->errorValue = stuff->modifiers;
    return BadValue;
  }
  WindowPtr window = SecurityLookupWindow(stuff->grabWindow, client, SecurityReadAccess);
  if (!window) return BadWindow;
  if (!inputInfo.keyboard) return BadImplementation;
  GrabPtr grab = CreateGrab(client->index, inputInfo.keyboard, window, KeyPressMask | KeyReleaseMask,
                            stuff->ownerEvents, stuff->keyboardMode, stuff->pointerMode, inputInfo.keyboard,
                            stuff->modifiers, KeyPress, stuff->key, nullptr, nullptr);
  if (!grab) return BadAlloc;
  return AddPassiveGrabToList(grab);
}

int ProcUngrabKey(ClientPtr client) {
  auto* stuff = RequestExact<xUngrabKeyReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = SecurityLookupWindow(stuff->grabWindow, client, SecurityReadAccess);
  if (!window) return BadWindow;
  if (!ValidKey(stuff->key)) {
    client->errorValue = stuff->key;
    return BadValue;
  }
  if (!ValidModifiers(stuff->modifiers)) {
    client->errorValue = stuff->modifiers;
    return BadValue;
  }
  return UngrabPassive(client, inputInfo.keyboard, window, KeyPress, stuff->modifiers, stuff->key);
}
