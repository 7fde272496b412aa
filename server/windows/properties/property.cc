// Window properties and the five property requests.
#include "windows/properties/property.h"

#include <algorithm>
#include <cstring>

#include "dix/atom.h"
#include "dix/dixutils.h"
#include "os/output.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "windows/events/events.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "dix/hooks.h"
#include "windows/tree/window.h"

namespace {

void DeliverPropertyNotify(WindowPtr window, Atom atom, int state) {
  xEvent event{};
  event.u.u.type = PropertyNotify;
  event.u.property.window = window->drawable.id;
  event.u.property.atom = atom;
  event.u.property.time = currentTime.milliseconds;
  event.u.property.state = static_cast<uint8_t>(state);
  DeliverEvents(window, &event, 1, nullptr);
}

void ForgetTag(PropertyPtr prop) {
  if (prop->tag_id) {
    TagDeleteTag(prop->tag_id);
    prop->tag_id = 0;
  }
}

void FreeProperty(PropertyPtr prop) {
  Xfree(prop->data);
  Xfree(prop);
}

// ---- The index by name ------------------------------------------------------
//
// The list alone keeps the order (newest first) that ListProperties reports;
// once a window has kIndexFrom properties an open-addressing table (linear
// probing, at most half full) maps each name to its record as well. It is
// kept in step by the three places that change the list: linking a new
// property, unlinking one and a rotation's renames. A window whose count
// drops below kIndexDropBelow gives the index up again. Without memory for
// the index a window simply goes on with the list.

constexpr uint32_t kIndexFrom = 16;
constexpr uint32_t kIndexDropBelow = 4;
constexpr uint32_t kIndexMinBits = 6;  // 64 slots: room for 32 properties

}  // namespace

struct PropertyIndex {
  struct Slot {
    Atom name;  // None marks a free slot: no property is named None
    PropertyPtr prop;
  };
  Slot* slots;
  uint32_t bits;   // the table has 2^bits slots
  uint32_t count;  // properties of the window, every one in the table
};

namespace {

uint32_t Capacity(const PropertyIndex* index) { return uint32_t{1} << index->bits; }

// Atoms are small consecutive numbers: a multiplicative hash spreads them.
uint32_t HomeSlot(const PropertyIndex* index, Atom name) {
  return static_cast<uint32_t>((static_cast<uint32_t>(name) * 0x9E3779B1u) >> (32 - index->bits));
}

PropertyIndex::Slot* IndexSlot(PropertyIndex* index, Atom name) {
  const uint32_t mask = Capacity(index) - 1;
  for (uint32_t i = HomeSlot(index, name);; i = (i + 1) & mask) {
    PropertyIndex::Slot* slot = &index->slots[i];
    if (slot->name == name || slot->name == None) return slot;
  }
}

void FreeIndex(WindowPtr window) {
  if (PropertyIndex* index = window->optional->propIndex) {
    Xfree(index->slots);
    Xfree(index);
    window->optional->propIndex = nullptr;
  }
}

// Smallest table size that keeps count properties at most half full.
uint32_t BitsFor(uint32_t count) {
  uint32_t bits = kIndexMinBits;
  while ((uint32_t{1} << bits) < 2 * count) bits++;
  return bits;
}

// (Re)builds the window's index from its list, sized for the list as it is
// now; without memory the window is left without an index.
void BuildIndex(WindowPtr window) {
  WindowOptPtr optional = window->optional;
  uint32_t count = 0;
  for (PropertyPtr prop = optional->userProps; prop; prop = prop->next) count++;
  const uint32_t bits = BitsFor(count);
  auto* slots = static_cast<PropertyIndex::Slot*>(Xcalloc(static_cast<long>(sizeof(PropertyIndex::Slot)) << bits));
  if (!slots) {
    FreeIndex(window);
    return;
  }
  PropertyIndex* index = optional->propIndex;
  if (index) {
    Xfree(index->slots);
  } else if (!(index = static_cast<PropertyIndex*>(Xalloc(sizeof(PropertyIndex))))) {
    Xfree(slots);
    return;
  }
  *index = {slots, bits, count};
  optional->propIndex = index;
  for (PropertyPtr prop = optional->userProps; prop; prop = prop->next)
    *IndexSlot(index, prop->propertyName) = {prop->propertyName, prop};
}

// A property was linked at the head of the window's list.
void IndexLinked(WindowPtr window, PropertyPtr prop) {
  PropertyIndex* index = window->optional->propIndex;
  if (!index) {
    // Count the list only as far as the threshold.
    uint32_t count = 0;
    for (PropertyPtr p = window->optional->userProps; p && count < kIndexFrom; p = p->next) count++;
    if (count >= kIndexFrom) BuildIndex(window);
    return;
  }
  if (2 * (index->count + 1) > Capacity(index)) {
    BuildIndex(window);  // twice the size, with the new property in it
    return;
  }
  *IndexSlot(index, prop->propertyName) = {prop->propertyName, prop};
  index->count++;
}

// A property was taken off the window's list (its name is still set).
void IndexUnlinked(WindowPtr window, PropertyPtr prop) {
  PropertyIndex* index = window->optional->propIndex;
  if (!index) return;
  if (index->count - 1 < kIndexDropBelow) {
    FreeIndex(window);
    return;
  }
  // Remove the slot and move later members of its probe run back, so that
  // no run has a hole (no markers for removed slots).
  const uint32_t mask = Capacity(index) - 1;
  PropertyIndex::Slot* slot = IndexSlot(index, prop->propertyName);
  if (slot->name == None) return;  // not reached: every property is indexed
  index->count--;
  uint32_t hole = static_cast<uint32_t>(slot - index->slots);
  for (uint32_t i = (hole + 1) & mask; index->slots[i].name != None; i = (i + 1) & mask) {
    uint32_t home = HomeSlot(index, index->slots[i].name);
    // The member at i may fill the hole when its home is not in (hole, i].
    if (((i - home) & mask) >= ((i - hole) & mask)) {
      index->slots[hole] = index->slots[i];
      hole = i;
    }
  }
  index->slots[hole] = {None, nullptr};
  // A table far bigger than its properties shrinks.
  if (index->bits > kIndexMinBits && 8 * index->count < Capacity(index)) BuildIndex(window);
}

// Unlinks the property from the window's list; the window may then drop
// its optional record.
void UnlinkProperty(WindowPtr window, PropertyPtr prop) {
  if (!window->optional) return;
  PropertyPtr* head = &window->optional->userProps;
  if (prop->prev ? prop->prev->next != prop : *head != prop) return;  // not on this list
  if (prop->prev)
    prop->prev->next = prop->next;
  else
    *head = prop->next;
  if (prop->next) prop->next->prev = prop->prev;
  prop->next = prop->prev = nullptr;
  IndexUnlinked(window, prop);
  if (!window->optional->userProps) CheckWindowOptionalNeed(window);
}

// Links a new property at the head of the window's list.
void LinkProperty(WindowPtr window, PropertyPtr prop) {
  PropertyPtr head = window->optional->userProps;
  prop->prev = nullptr;
  prop->next = head;
  if (head) head->prev = prop;
  window->optional->userProps = prop;
  IndexLinked(window, prop);
}

// A tag for data that the client's proxy keeps.
bool TagProxyData(ClientPtr client, PropertyPtr prop, uint64_t bytes) {
  if (!TagSaveTag(LbxTagTypeProperty, static_cast<int>(bytes), prop, &prop->tag_id)) return false;
  prop->owner_pid = static_cast<int16_t>(LbxProxyID(client));
  TagMarkProxy(prop->tag_id, prop->owner_pid);
  return true;
}

}  // namespace

PropertyPtr FindWindowProperty(WindowPtr window, Atom property) {
  if (!window->optional) return nullptr;
  if (PropertyIndex* index = window->optional->propIndex) {
    if (property == None) return nullptr;
    return IndexSlot(index, property)->prop;
  }
  for (PropertyPtr prop = window->optional->userProps; prop; prop = prop->next)
    if (prop->propertyName == property) return prop;
  return nullptr;
}

void RenameRotatedProperty(WindowPtr window, PropertyPtr prop, Atom name) {
  prop->propertyName = name;
  // The name is one of the rotation's own, so it has a slot already; its
  // last rename in the rotation leaves it with the right record.
  if (PropertyIndex* index = window->optional ? window->optional->propIndex : nullptr)
    if (PropertyIndex::Slot* slot = IndexSlot(index, name); slot->name == name) slot->prop = prop;
}

int LbxChangeWindowProperty(ClientPtr client, WindowPtr window, Atom property, Atom type, int format, int mode,
                            unsigned long count, bool haveData, const void* data, bool sendEvent, XID* tagOut) {
  const uint64_t itemBytes = static_cast<uint64_t>(format) / 8;
  const uint64_t bytes = itemBytes * count;

  PropertyPtr prop = FindWindowProperty(window, property);
  if (prop) {
    const uint64_t oldBytes = itemBytes * prop->size;
    if (mode != PropModeReplace) {
      if (format != prop->format) return BadMatch;
      if (type != prop->type) return BadMatch;
      if (prop->tag_id) {
        if (prop->owner_pid) {
          LbxStallPropRequest(client, prop);
          return client->closeException;
        }
        ForgetTag(prop);
      }
    } else {
      ForgetTag(prop);
    }

    if (mode == PropModeReplace) {
      if (bytes > MAX_PROPERTY_BYTES) return BadAlloc;
      const uint64_t held = static_cast<uint64_t>(prop->format / 8) * prop->size;
      if (bytes != held) {
        if (bytes == 0) {
          Xfree(prop->data);
          prop->data = nullptr;
        } else {
          void* grown = Xrealloc(prop->data, static_cast<long>(bytes));
          if (!grown) return BadAlloc;
          prop->data = grown;
        }
      }
      if (haveData) {
        if (bytes) std::memcpy(prop->data, data, bytes);
      } else if (!TagProxyData(client, prop, bytes)) {
        UnlinkProperty(window, prop);
        FreeProperty(prop);
        return BadAlloc;
      }
      prop->size = static_cast<uint32_t>(count);
      prop->type = type;
      prop->format = static_cast<int16_t>(format);
    } else if (count > 0) {
      // The items of a proxy's change stay with the proxy; they cannot be
      // joined to the data held here.
      if (!haveData) return BadAlloc;
      const uint64_t total = oldBytes + bytes;
      if (total > MAX_PROPERTY_BYTES) return BadAlloc;
      if (mode == PropModeAppend) {
        void* grown = Xrealloc(prop->data, static_cast<long>(total));
        if (!grown) return BadAlloc;
        prop->data = grown;
        std::memcpy(static_cast<char*>(prop->data) + oldBytes, data, bytes);
      } else {
        void* joined = Xalloc(static_cast<long>(total));
        if (!joined) return BadAlloc;
        std::memcpy(joined, data, bytes);
        if (oldBytes) std::memcpy(static_cast<char*>(joined) + bytes, prop->data, oldBytes);
        Xfree(prop->data);
        prop->data = joined;
      }
      prop->size += static_cast<uint32_t>(count);
    }
  } else {
    if (bytes > MAX_PROPERTY_BYTES) return BadAlloc;
    if (!MakeWindowOptional(window)) return BadAlloc;
    prop = static_cast<PropertyPtr>(Xcalloc(sizeof(PropertyRecord)));
    if (!prop) return BadAlloc;
    if (bytes) {
      prop->data = Xalloc(static_cast<long>(bytes));
      if (!prop->data) {
        Xfree(prop);
        return BadAlloc;
      }
    }
    prop->propertyName = property;
    prop->type = type;
    prop->format = static_cast<int16_t>(format);
    prop->size = static_cast<uint32_t>(count);
    if (haveData) {
      if (bytes) std::memcpy(prop->data, data, bytes);
    } else if (!TagProxyData(client, prop, bytes)) {
      FreeProperty(prop);
      return BadAlloc;
    }
    LinkProperty(window, prop);
  }

  if (sendEvent) DeliverPropertyNotify(window, prop->propertyName, PropertyNewValue);
  if (prop->tag_id && tagOut) *tagOut = prop->tag_id;
  return Success;
}

int ChangeWindowProperty(WindowPtr window, Atom property, Atom type, int format, int mode, unsigned long count,
                         const void* data, bool sendEvent) {
  return LbxChangeWindowProperty(nullptr, window, property, type, format, mode, count, true, data, sendEvent,
                                 nullptr);
}

int DeleteProperty(WindowPtr window, Atom property) {
  PropertyPtr prop = FindWindowProperty(window, property);
  if (!prop) return Success;
  UnlinkProperty(window, prop);
  ForgetTag(prop);
  DeliverPropertyNotify(window, prop->propertyName, PropertyDelete);
  FreeProperty(prop);
  return Success;
}

void RemoveWindowProperty(WindowPtr window, PropertyPtr prop) {
  ForgetTag(prop);
  UnlinkProperty(window, prop);
  FreeProperty(prop);
}

void DeleteAllWindowProperties(WindowPtr window) {
  if (!window->optional) return;
  FreeIndex(window);
  PropertyPtr prop = window->optional->userProps;
  // The window is being destroyed; its list is taken whole.
  window->optional->userProps = nullptr;
  while (prop) {
    PropertyPtr next = prop->next;
    ForgetTag(prop);
    DeliverPropertyNotify(window, prop->propertyName, PropertyDelete);
    FreeProperty(prop);
    prop = next;
  }
}

void NullPropertyReply(ClientPtr client, Atom type, int format) {
  xGetPropertyReply reply{};
  reply.type = X_Reply;
  reply.format = static_cast<uint8_t>(format);
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.propertyType = type;
  WriteReplyToClient(client, sizeof(reply), &reply);
}

int ProcChangeProperty(ClientPtr client) {
  auto* stuff = RequestAtLeast<xChangePropertyReq>(client);
  if (!stuff) return BadLength;
  UpdateCurrentTime();
  if (stuff->mode != PropModeReplace && stuff->mode != PropModePrepend && stuff->mode != PropModeAppend) {
    client->errorValue = stuff->mode;
    return BadValue;
  }
  if (stuff->format != 8 && stuff->format != 16 && stuff->format != 32) {
    client->errorValue = stuff->format;
    return BadValue;
  }
  if (stuff->nUnits > 0x3FFFFFF9u) return BadLength;
  if (!RequestWithBytes<xChangePropertyReq>(client, uint64_t{stuff->nUnits} * (stuff->format / 8))) return BadLength;

  WindowPtr window = SecurityLookupWindow(stuff->window, client, SecurityWriteAccess);
  if (!window) return BadWindow;
  if (!ValidAtom(stuff->property)) {
    client->errorValue = stuff->property;
    return BadAtom;
  }
  if (!ValidAtom(stuff->type)) {
    client->errorValue = stuff->type;
    return BadAtom;
  }
  switch (SecurityCheckPropertyAccess(client, window, stuff->property, SecurityWriteAccess)) {
    case SecurityIgnoreOperation:
      return Success;
    case SecurityErrorOperation:
      client->errorValue = stuff->property;
      return BadAtom;
  }
  int err = LbxChangeWindowProperty(client, window, stuff->property, stuff->type, stuff->format, stuff->mode, stuff->nUnits, true,
                                    RequestTail(stuff), true, nullptr);
  if (err != Success) return err;
  return client->closeException;
}

int ProcDeleteProperty(ClientPtr client) {
  auto* stuff = RequestExact<xDeletePropertyReq>(client);
  if (!stuff) return BadLength;
  UpdateCurrentTime();
  WindowPtr window = SecurityLookupWindow(stuff->window, client, SecurityWriteAccess);
  if (!window) return BadWindow;
  if (!ValidAtom(stuff->property)) {
    client->errorValue = stuff->property;
    return BadAtom;
  }
  switch (SecurityCheckPropertyAccess(client, window, stuff->property, SecurityDestroyAccess)) {
    case SecurityIgnoreOperation:
      return Success;
    case SecurityErrorOperation:
      client->errorValue = stuff->property;
      return BadAtom;
  }
  int result = DeleteProperty(window, stuff->property);
  return client->closeException ? client->closeException : result;
}

int ProcGetProperty(ClientPtr client) {
  auto* stuff = RequestExact<xGetPropertyReq>(client);
  if (!stuff) return BadLength;
  if (stuff->deleteProperty) UpdateCurrentTime();
  WindowPtr window = SecurityLookupWindow(stuff->window, client, SecurityReadAccess);
  if (!window) return BadWindow;
  if (!ValidAtom(stuff->property)) {
    client->errorValue = stuff->property;
    return BadAtom;
  }
  if (stuff->deleteProperty > 1) {
    client->errorValue = stuff->deleteProperty;
    return BadValue;
  }
  if (stuff->type != AnyPropertyType && !ValidAtom(stuff->type)) {
    client->errorValue = stuff->type;
    return BadAtom;
  }

  PropertyPtr prop = FindWindowProperty(window, stuff->property);
  if (!prop) {
    NullPropertyReply(client, None, 0);
    return client->closeException;
  }
  Mask access = SecurityReadAccess | (stuff->deleteProperty ? Mask{SecurityDestroyAccess} : Mask{0});
  switch (SecurityCheckPropertyAccess(client, window, stuff->property, access)) {
    case SecurityIgnoreOperation:
      NullPropertyReply(client, prop->type, prop->format);
      return client->closeException;
    case SecurityErrorOperation:
      client->errorValue = stuff->property;
      return BadAtom;
  }

  const uint64_t n = static_cast<uint64_t>(prop->format / 8) * prop->size;
  xGetPropertyReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.format = static_cast<uint8_t>(prop->format);
  reply.propertyType = prop->type;

  if (stuff->type != AnyPropertyType && stuff->type != prop->type) {
    reply.bytesAfter = static_cast<uint32_t>(n);
    WriteReplyToClient(client, sizeof(reply), &reply);
    return Success;
  }
  if (prop->tag_id && prop->owner_pid) {
    LbxStallPropRequest(client, prop);
    return client->closeException;
  }

  const uint64_t offset = static_cast<uint64_t>(stuff->longOffset) * 4;
  if (n < offset) {
    client->errorValue = stuff->longOffset;
    return BadValue;
  }
  const uint64_t len = std::min(n - offset, static_cast<uint64_t>(stuff->longLength) * 4);
  const uint64_t after = n - (offset + len);
  reply.bytesAfter = static_cast<uint32_t>(after);
  reply.length = static_cast<uint32_t>((len + 3) / 4);
  reply.nItems = static_cast<uint32_t>(len / (prop->format / 8));

  const bool deleting = stuff->deleteProperty && after == 0;
  if (deleting) DeliverPropertyNotify(window, prop->propertyName, PropertyDelete);

  WriteReplyToClient(client, sizeof(reply), &reply);
  if (len > 0) {
    const char* bytes = static_cast<const char*>(prop->data) + offset;
    if (!client->swapped || prop->format == 8)
      WriteToClient(client, static_cast<int>(len), bytes);
    else if (prop->format == 16)
      CopySwap16Write(client, static_cast<int>(len), reinterpret_cast<const uint16_t*>(bytes));
    else
      CopySwap32Write(client, static_cast<int>(len), reinterpret_cast<const uint32_t*>(bytes));
  }

  if (deleting) {
    ForgetTag(prop);
    UnlinkProperty(window, prop);
    FreeProperty(prop);
  }
  return client->closeException;
}

int ProcListProperties(ClientPtr client) {
  auto* stuff = RequestExact<xListPropertiesReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = SecurityLookupWindow(stuff->id, client, SecurityReadAccess);
  if (!window) return BadWindow;

  // The count field has 16 bits: a window with more properties lists its
  // newest 65535.
  uint32_t count = 0;
  for (PropertyPtr prop = window->optional ? window->optional->userProps : nullptr; prop && count < 0xFFFF;
       prop = prop->next)
    count++;
  Atom* atoms = nullptr;
  if (count) {
    atoms = static_cast<Atom*>(Xalloc(static_cast<long>(count) * static_cast<long>(sizeof(Atom))));
    if (!atoms) return BadAlloc;
    PropertyPtr prop = window->optional->userProps;
    for (uint32_t k = 0; k < count; k++, prop = prop->next) atoms[k] = prop->propertyName;
  }

  xListPropertiesReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = count;
  reply.nProperties = static_cast<uint16_t>(count);
  WriteReplyToClient(client, sizeof(reply), &reply);
  if (count) {
    if (client->swapped)
      Swap32Write(client, static_cast<int>(count * sizeof(Atom)), atoms);
    else
      WriteToClient(client, static_cast<int>(count * sizeof(Atom)), atoms);
  }
  Xfree(atoms);
  return client->closeException;
}

int ProcRotateProperties(ClientPtr client) {
  auto* stuff = RequestAtLeast<xRotatePropertiesReq>(client);
  if (!stuff || !RequestWithBytes<xRotatePropertiesReq>(client, uint64_t{stuff->nAtoms} * sizeof(Atom)))
    return BadLength;
  UpdateCurrentTime();
  WindowPtr window = SecurityLookupWindow(stuff->window, client, SecurityWriteAccess);
  if (!window) return BadWindow;
  const uint32_t n = stuff->nAtoms;
  if (n == 0) return Success;

  // The atoms, each with its position, and the properties they name. The
  // sorted copy finds repeated atoms without comparing every pair.
  struct Slot {
    Atom atom;
    uint32_t index;
  };
  auto* atoms = static_cast<Atom*>(Xalloc(static_cast<long>(n) * static_cast<long>(sizeof(Atom))));
  auto* props = static_cast<PropertyPtr*>(Xalloc(static_cast<long>(n) * static_cast<long>(sizeof(PropertyPtr))));
  auto* sorted = static_cast<Slot*>(Xalloc(static_cast<long>(n) * static_cast<long>(sizeof(Slot))));
  auto* repeated = static_cast<bool*>(Xcalloc(static_cast<long>(n)));
  auto release = [&] {
    Xfree(atoms);
    Xfree(props);
    Xfree(sorted);
    Xfree(repeated);
  };
  if (!atoms || !props || !sorted || !repeated) {
    release();
    return BadAlloc;
  }
  std::memcpy(atoms, RequestTail(stuff), n * sizeof(Atom));
  for (uint32_t i = 0; i < n; i++) sorted[i] = {atoms[i], i};
  std::sort(sorted, sorted + n, [](const Slot& a, const Slot& b) {
    return a.atom != b.atom ? a.atom < b.atom : a.index < b.index;
  });
  for (uint32_t k = 0; k + 1 < n; k++)
    if (sorted[k].atom == sorted[k + 1].atom) repeated[sorted[k].index] = true;

  for (uint32_t i = 0; i < n; i++) {
    int access = SecurityCheckPropertyAccess(client, window, atoms[i], SecurityReadAccess | SecurityWriteAccess);
    if (!ValidAtom(atoms[i]) || access == SecurityErrorOperation) {
      client->errorValue = atoms[i];
      release();
      return BadAtom;
    }
    if (access == SecurityIgnoreOperation) {
      release();
      return Success;
    }
    if (repeated[i] || !(props[i] = FindWindowProperty(window, atoms[i]))) {
      release();
      return BadMatch;
    }
  }

  int32_t delta = stuff->nPositions;
  if (static_cast<uint32_t>(delta < 0 ? -delta : delta) % n != 0) {
    while (delta < 0) delta += static_cast<int32_t>(n);
    for (uint32_t i = 0; i < n; i++) {
      DeliverPropertyNotify(window, props[i]->propertyName, PropertyNewValue);
      RenameRotatedProperty(window, props[i], atoms[(i + static_cast<uint32_t>(delta)) % n]);
    }
  }
  release();
  return Success;
}
