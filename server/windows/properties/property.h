// Window properties: each window's list of named, typed arrays of 8-, 16-
// or 32-bit items, the five core property requests and the server-side
// calls that change properties.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "proto/misc.h"

struct PropertyRec {
  PropertyRec* next;  // older
  PropertyRec* prev;  // newer; null for the head
  Atom propertyName;
  Atom type;        // as given by the last writer
  int16_t format;   // 8, 16 or 32 bits per item
  uint32_t size;    // number of items; the data holds size * format / 8 bytes
  void* data;       // server byte order; may be null when size is 0
  int16_t owner_pid;  // low-bandwidth proxy still holding the data (0: the server has it)
  uint32_t tag_id;    // low-bandwidth tag standing for the data (0: none)
};
using PropertyRecord = PropertyRec;
using PropertyPtr = PropertyRec*;

// A property never holds more than this many bytes; a change that would
// make it larger fails with BadAlloc.
inline constexpr uint64_t MAX_PROPERTY_BYTES = uint64_t{256} << 20;

// The one routine that changes a property's value. mode: 0 replace,
// 1 prepend, 2 append; count is in items. Without data (haveData false) the
// items stay with the client's low-bandwidth proxy. Returns Success,
// BadMatch, BadAlloc, or the client's closeException for a stalled request.
int LbxChangeWindowProperty(ClientPtr client, WindowPtr window, Atom property, Atom type, int format,
                            int mode, unsigned long count, bool haveData, const void* data, bool sendEvent,
                            XID* tagOut);
// For server code: the same without a client or proxy.
int ChangeWindowProperty(WindowPtr window, Atom property, Atom type, int format, int mode,
                         unsigned long count, const void* data, bool sendEvent);
// Removes a property (PropertyNotify Delete); Success also when it is absent.
int DeleteProperty(WindowPtr window, Atom property);
// Takes the property off the window and frees it, its tag deleted, with no
// event (the caller has sent its own PropertyNotify).
void RemoveWindowProperty(WindowPtr window, PropertyPtr prop);
// Frees every property of a window being destroyed, each with its
// PropertyNotify Delete.
void DeleteAllWindowProperties(WindowPtr window);
// The property of that name on the window, or null. A window with many
// properties answers from an index by name rather than walking its list.
PropertyPtr FindWindowProperty(WindowPtr window, Atom property);
// Gives one property of a rotation its new name. The rotation renames each
// of its properties once, to a name among its own, so the window's set of
// names is the same when it is done.
void RenameRotatedProperty(WindowPtr window, PropertyPtr prop, Atom name);

// A GetProperty reply with the given type and format and no data.
void NullPropertyReply(ClientPtr client, Atom type, int format);

// Core requests ChangeProperty (18), DeleteProperty (19), GetProperty (20),
// ListProperties (21) and RotateProperties (114).
int ProcChangeProperty(ClientPtr client);
int ProcDeleteProperty(ClientPtr client);
int ProcGetProperty(ClientPtr client);
int ProcListProperties(ClientPtr client);
int ProcRotateProperties(ClientPtr client);
