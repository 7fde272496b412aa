// XVideo's twenty requests. The registry swaps a swapped client's request
// and reply heads as each row says; the records that follow a reply are
// swapped here. Every count and size taken from a request or handed back by
// an adaptor is checked in 64 bits before it sizes anything.
#include <cstring>
#include <iterator>
#include <vector>

#include "dix/atom.h"
#include "dix/dixutils.h"
#include "dix/extension.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "dix/swap.h"
#include "extensions/shm/shm.h"
#include "extensions/shm/shmemu.h"
#include "extensions/xv/xv.h"
#include "os/os.h"
#include "os/output.h"
#include "proto/shmproto.h"
#include "proto/xvproto.h"
#include "windows/drawing/drawreq.h"
#include "windows/tree/window.h"

namespace {

int BadPortError() { return XvErrorBase + XvBadPort; }

// The request's form on the combined screen, if it has one and it applies:
// not while a form replays it.
ProcFunc XineramaForm(ClientPtr, int minor) {
  if (noPanoramiXExtension || XvXineramaReplaying) return nullptr;
  return minor >= 0 && minor < static_cast<int>(std::size(XvXineramaForms)) ? XvXineramaForms[minor] : nullptr;
}

// The port the request names; with `allocate`, the one the adaptor hands
// out for that ID when the port found lies under another ID.
int FindPort(ClientPtr client, XID id, XvPortRecord** found, bool allocate = true) {
  auto* port = static_cast<XvPortRecord*>(LookupIDByType(id, XvRTPort));
  if (!port) return Refuse(client, BadPortError(), id);
  if (allocate && port->id != id) {
    XvPortRecord* given = nullptr;
    const int status = port->adaptor->AllocatePort ? port->adaptor->AllocatePort(id, port, &given) : BadImplementation;
    if (status != Success || !given) return Refuse(client, status != Success ? status : BadAlloc, id);
    port = given;
  }
  *found = port;
  return Success;
}

// The adaptor must offer both kinds the request needs, and a format of the
// drawable's depth on the drawable's screen.
int CheckAdaptorType(ClientPtr client, XvPortRecord* port, DrawablePtr drawable, uint32_t bits) {
  if ((port->adaptor->type & bits) != bits) return Refuse(client, BadMatch, port->id);
  return XvdiMatchPort(port, drawable);
}

XvImageRecord* AdaptorImage(XvAdaptorRecord* adaptor, uint32_t id) {
  for (int i = 0; i < adaptor->nImages; i++)
    if (adaptor->images[i].id == id) return &adaptor->images[i];
  return nullptr;
}

uint64_t Pad4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// Record bytes built for a reply, written after its head; a swapped client's
// records are swapped as they are appended.
class Records {
 public:
  explicit Records(ClientPtr client) : swapped_(client->swapped) {}

  template <typename Record>
  void Add(Record record, const SwapLayout& layout) {
    if (swapped_) SwapFieldsInPlace(reinterpret_cast<uint8_t*>(&record), layout);
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    bytes_.insert(bytes_.end(), p, p + sizeof(Record));
  }
  // The text, with a terminating zero when asked, padded to 4.
  void AddText(const char* text, size_t length, bool terminated = false) {
    bytes_.insert(bytes_.end(), text, text + length);
    const size_t total = length + (terminated ? 1 : 0);
    bytes_.resize(bytes_.size() + (Pad4(total) - length), 0);
  }
  uint32_t Units() const { return static_cast<uint32_t>(bytes_.size() / 4); }
  void Write(ClientPtr client) {
    if (!bytes_.empty()) WriteToClient(client, static_cast<int>(bytes_.size()), bytes_.data());
  }

 private:
  bool swapped_;
  std::vector<uint8_t> bytes_;
};

// Names from the back end are sent with the 16-bit length they fit.
size_t NameLength(const char* name) {
  const size_t n = name ? std::strlen(name) : 0;
  return n > 0xffff ? 0xffff : n;
}

// ---- Requests -----------------------------------------------------------------------

int ProcXvQueryExtension(ClientPtr client) {
  if (!RequestExact<xvQueryExtensionReq>(client)) return BadLength;
  auto reply = ReplyTo<xvQueryExtensionReply>(client);
  reply.version = XvVersion;
  reply.revision = XvRevision;
  return SendReply(client, reply);
}

int ProcXvQueryAdaptors(ClientPtr client) {
  auto* stuff = RequestExact<xvQueryAdaptorsReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = LookupWindow(stuff->window, client);
  if (!window) return Refuse(client, BadWindow, stuff->window);
  ScreenPtr screen = window->drawable.pScreen;
  XvScreenRecord* rec = XvScreenOf(screen);
  auto reply = ReplyTo<xvCountReply>(client);
  if (!rec) {
    return SendReply(client, reply);
  }
  if (rec->ddQueryAdaptors) rec->ddQueryAdaptors(screen, &rec->adaptors, &rec->nAdaptors);
  static constexpr SwapLayout adaptorLayout = RecordLayout<xvAdaptorInfo>("l 3s 2b");
  static constexpr SwapLayout formatLayout = RecordLayout<xvFormat>("l 4b");
  Records records(client);
  const int count = rec->nAdaptors > 0xffff ? 0xffff : rec->nAdaptors;
  for (int a = 0; a < count; a++) {
    const XvAdaptorRecord& adaptor = rec->adaptors[a];
    const size_t nameLength = NameLength(adaptor.name);
    const int formats = adaptor.nFormats > 0xffff ? 0xffff : adaptor.nFormats;
    xvAdaptorInfo info{};
    info.base_id = adaptor.baseId;
    info.name_size = static_cast<uint16_t>(nameLength);
    info.num_ports = static_cast<uint16_t>(adaptor.nPorts > 0xffff ? 0xffff : adaptor.nPorts);
    info.num_formats = static_cast<uint16_t>(formats);
    info.type = static_cast<uint8_t>(adaptor.type);
    records.Add(info, adaptorLayout);
    records.AddText(adaptor.name, nameLength);
    for (int f = 0; f < formats; f++) {
      xvFormat format{};
      format.visual = adaptor.formats[f].visual;
      format.depth = static_cast<uint8_t>(adaptor.formats[f].depth);
      records.Add(format, formatLayout);
    }
  }
  reply.count = static_cast<uint16_t>(count);
  reply.length = records.Units();
  WriteReplyToClient(client, sizeof(reply), &reply);
  records.Write(client);
  return client->closeException;
}

int ProcXvQueryEncodings(ClientPtr client) {
  auto* stuff = RequestExact<xvPortReq>(client);
  if (!stuff) return BadLength;
  XvPortRecord* port = nullptr;
  if (int status = FindPort(client, stuff->port, &port); status != Success) return status;
  static constexpr SwapLayout encodingLayout = RecordLayout<xvEncodingInfo>("l 4s 2l");
  Records records(client);
  const XvAdaptorRecord* adaptor = port->adaptor;
  const int count = adaptor->nEncodings > 0xffff ? 0xffff : adaptor->nEncodings;
  for (int e = 0; e < count; e++) {
    const XvEncodingRecord& encoding = adaptor->encodings[e];
    const size_t nameLength = NameLength(encoding.name);
    xvEncodingInfo info{};
    info.encoding = encoding.id;
    info.name_size = static_cast<uint16_t>(nameLength);
    info.width = encoding.width;
    info.height = encoding.height;
    info.rate_numerator = encoding.rateNumerator;
    info.rate_denominator = encoding.rateDenominator;
    records.Add(info, encodingLayout);
    records.AddText(encoding.name, nameLength);
  }
  auto reply = ReplyTo<xvCountReply>(client, records.Units());
  reply.count = static_cast<uint16_t>(count);
  WriteReplyToClient(client, sizeof(reply), &reply);
  records.Write(client);
  return client->closeException;
}

int ProcXvGrabPort(ClientPtr client) {
  auto* stuff = RequestExact<xvGrabPortReq>(client);
  if (!stuff) return BadLength;
  XvPortRecord* port = nullptr;
  if (int status = FindPort(client, stuff->port, &port); status != Success) return status;
  int result = XvSuccess;
  if (int status = XvdiGrabPort(client, port, stuff->time, &result); status != Success) return status;
  auto reply = ReplyTo<xvGrabPortReply>(client);
  reply.result = static_cast<uint8_t>(result);
  return SendReply(client, reply);
}

int ProcXvUngrabPort(ClientPtr client) {
  auto* stuff = RequestExact<xvGrabPortReq>(client);
  if (!stuff) return BadLength;
  XvPortRecord* port = nullptr;
  if (int status = FindPort(client, stuff->port, &port); status != Success) return status;
  return XvdiUngrabPort(client, port, stuff->time);
}

using XvdiVideoOp = int (*)(ClientPtr, DrawablePtr, XvPortRecord*, GCPtr, int16_t, int16_t, uint16_t, uint16_t,
                            int16_t, int16_t, uint16_t, uint16_t);

// PutVideo, PutStill, GetVideo and GetStill: the drawable and GC, the port,
// the adaptor's kinds, then the port operation.
template <XvdiVideoOp Op, uint32_t Bits>
int ProcXvVideo(ClientPtr client) {
  auto* stuff = RequestExact<xvPutVideoReq>(client);
  if (!stuff) return BadLength;
  if (ProcFunc form = XineramaForm(client, RequestDataByte(client)))
    return form(client);
  DrawablePtr drawable = nullptr;
  GCPtr gc = nullptr;
  if (int status = ValidateDrawableAndGC(client, stuff->drawable, stuff->gc, &drawable, &gc); status != Success)
    return status;
  XvPortRecord* port = nullptr;
  if (int status = FindPort(client, stuff->port, &port); status != Success) return status;
  if (int status = CheckAdaptorType(client, port, drawable, Bits); status != Success) return status;
  return Op(client, drawable, port, gc, stuff->vid_x, stuff->vid_y, stuff->vid_w, stuff->vid_h, stuff->drw_x,
            stuff->drw_y, stuff->drw_w, stuff->drw_h);
}

// The drawable of StopVideo and SelectVideoNotify: the client's cached one
// when the ID matches.
DrawablePtr CachedOrLookedUp(ClientPtr client, XID id) {
  if (client->lastDrawable && client->lastDrawableId == id) return client->lastDrawable;
  return LookupDrawable(id, client);
}

int ProcXvStopVideo(ClientPtr client) {
  auto* stuff = RequestExact<xvStopVideoReq>(client);
  if (!stuff) return BadLength;
  if (ProcFunc form = XineramaForm(client, xv_StopVideo))
    return form(client);
  XvPortRecord* port = nullptr;
  if (int status = FindPort(client, stuff->port, &port); status != Success) return status;
  DrawablePtr drawable = CachedOrLookedUp(client, stuff->drawable);
  if (!drawable) return Refuse(client, BadDrawable, stuff->drawable);
  return XvdiStopVideo(client, port, drawable);
}

int ProcXvSelectVideoNotify(ClientPtr client) {
  auto* stuff = RequestExact<xvSelectNotifyReq>(client);
  if (!stuff) return BadLength;
  DrawablePtr drawable = CachedOrLookedUp(client, stuff->id);
  if (!drawable) return Refuse(client, BadWindow, stuff->id);
  return XvdiSelectVideoNotify(client, drawable, stuff->onoff != 0);
}

int ProcXvSelectPortNotify(ClientPtr client) {
  auto* stuff = RequestExact<xvSelectNotifyReq>(client);
  if (!stuff) return BadLength;
  XvPortRecord* port = nullptr;
  if (int status = FindPort(client, stuff->id, &port); status != Success) return status;
  return XvdiSelectPortNotify(client, port, stuff->onoff != 0);
}

int ProcXvQueryBestSize(ClientPtr client) {
  auto* stuff = RequestExact<xvQueryBestSizeReq>(client);
  if (!stuff) return BadLength;
  XvPortRecord* port = nullptr;
  if (int status = FindPort(client, stuff->port, &port); status != Success) return status;
  unsigned width = 0, height = 0;
  if (port->adaptor->QueryBestSize)
    port->adaptor->QueryBestSize(client, port, stuff->motion, stuff->vid_w, stuff->vid_h, stuff->drw_w, stuff->drw_h,
                                 &width, &height);
  auto reply = ReplyTo<xvQueryBestSizeReply>(client);
  reply.actual_width = static_cast<uint16_t>(width);
  reply.actual_height = static_cast<uint16_t>(height);
  return SendReply(client, reply);
}

int ProcXvSetPortAttribute(ClientPtr client) {
  auto* stuff = RequestExact<xvSetPortAttributeReq>(client);
  if (!stuff) return BadLength;
  if (ProcFunc form = XineramaForm(client, xv_SetPortAttribute))
    return form(client);
  XvPortRecord* port = nullptr;
  if (int status = FindPort(client, stuff->port, &port); status != Success) return status;
  if (!ValidAtom(stuff->attribute)) return Refuse(client, BadAtom, stuff->attribute);
  const int status = XvdiSetPortAttribute(client, port, stuff->attribute, stuff->value);
  if (status != Success)
    client->errorValue = status == BadMatch ? stuff->attribute : static_cast<uint32_t>(stuff->value);
  return status;
}

int ProcXvGetPortAttribute(ClientPtr client) {
  auto* stuff = RequestExact<xvGetPortAttributeReq>(client);
  if (!stuff) return BadLength;
  XvPortRecord* port = nullptr;
  if (int status = FindPort(client, stuff->port, &port); status != Success) return status;
  if (!ValidAtom(stuff->attribute)) return Refuse(client, BadAtom, stuff->attribute);
  int32_t value = 0;
  if (int status = XvdiGetPortAttribute(client, port, stuff->attribute, &value); status != Success)
    return Refuse(client, status, stuff->attribute);
  auto reply = ReplyTo<xvGetPortAttributeReply>(client);
  reply.value = value;
  return SendReply(client, reply);
}

int ProcXvQueryPortAttributes(ClientPtr client) {
  auto* stuff = RequestExact<xvPortReq>(client);
  if (!stuff) return BadLength;
  XvPortRecord* port = nullptr;
  if (int status = FindPort(client, stuff->port, &port); status != Success) return status;
  static constexpr SwapLayout attributeLayout = RecordLayout<xvAttributeInfo>("4l");
  Records records(client);
  const XvAdaptorRecord* adaptor = port->adaptor;
  uint64_t textSize = 0;
  for (int i = 0; i < adaptor->nAttributes; i++) {
    const XvAttributeRecord& attribute = adaptor->attributes[i];
    const size_t nameLength = NameLength(attribute.name);
    xvAttributeInfo info{};
    info.flags = attribute.flags;
    info.min = attribute.minValue;
    info.max = attribute.maxValue;
    info.size = static_cast<uint32_t>(Pad4(nameLength + 1));
    textSize += info.size;
    records.Add(info, attributeLayout);
    records.AddText(attribute.name, nameLength, true);
  }
  auto reply = ReplyTo<xvQueryPortAttributesReply>(client, records.Units());
  reply.num_attributes = static_cast<uint32_t>(adaptor->nAttributes);
  reply.text_size = static_cast<uint32_t>(textSize);
  WriteReplyToClient(client, sizeof(reply), &reply);
  records.Write(client);
  return client->closeException;
}

}  // namespace

xvImageFormatInfo XvImageFormatInfo(const XvImageRecord& image) {
  xvImageFormatInfo info{};
  info.id = image.id;
  info.type = static_cast<uint8_t>(image.type);
  info.byte_order = static_cast<uint8_t>(image.byteOrder);
  std::memcpy(info.guid, image.guid, sizeof(info.guid));
  info.bpp = static_cast<uint8_t>(image.bitsPerPixel);
  info.num_planes = static_cast<uint8_t>(image.numPlanes);
  info.depth = static_cast<uint8_t>(image.depth);
  info.red_mask = image.redMask;
  info.green_mask = image.greenMask;
  info.blue_mask = image.blueMask;
  info.format = static_cast<uint8_t>(image.format);
  info.y_sample_bits = image.ySampleBits;
  info.u_sample_bits = image.uSampleBits;
  info.v_sample_bits = image.vSampleBits;
  info.horz_y_period = image.horzYPeriod;
  info.horz_u_period = image.horzUPeriod;
  info.horz_v_period = image.horzVPeriod;
  info.vert_y_period = image.vertYPeriod;
  info.vert_u_period = image.vertUPeriod;
  info.vert_v_period = image.vertVPeriod;
  std::memcpy(info.comp_order, image.componentOrder, sizeof(info.comp_order));
  info.scanline_order = static_cast<uint8_t>(image.scanlineOrder);
  return info;
}

namespace {

int ProcXvListImageFormats(ClientPtr client) {
  auto* stuff = RequestExact<xvPortReq>(client);
  if (!stuff) return BadLength;
  XvPortRecord* port = nullptr;
  if (int status = FindPort(client, stuff->port, &port, false); status != Success) return status;
  static constexpr SwapLayout formatLayout = RecordLayout<xvImageFormatInfo>("l 4b 16b 4b 4b 3l 4b 9l 32b 12b");
  Records records(client);
  const XvAdaptorRecord* adaptor = port->adaptor;
  for (int i = 0; i < adaptor->nImages; i++) records.Add(XvImageFormatInfo(adaptor->images[i]), formatLayout);
  auto reply = ReplyTo<xvListImageFormatsReply>(client, records.Units());
  reply.num_formats = static_cast<uint32_t>(adaptor->nImages);
  WriteReplyToClient(client, sizeof(reply), &reply);
  records.Write(client);
  return client->closeException;
}

int ProcXvQueryImageAttributes(ClientPtr client) {
  auto* stuff = RequestExact<xvQueryImageAttributesReq>(client);
  if (!stuff) return BadLength;
  XvPortRecord* port = nullptr;
  if (int status = FindPort(client, stuff->port, &port, false); status != Success) return status;
  XvImageRecord* image = AdaptorImage(port->adaptor, stuff->id);
  if (!image) image = XvMCFindXvImage(port, stuff->id);
  if (!image) return Refuse(client, BadMatch, stuff->id);
  const uint32_t planes = image->numPlanes;
  // An image record's plane count is one byte on the wire.
  if (planes > 255 || !port->adaptor->QueryImageAttributes) return BadImplementation;
  // The planes' pitches go first on the wire, then their offsets: the order
  // the stock client library reads them in.
  std::vector<int32_t> words(2 * size_t{planes} + 1);
  int32_t* pitches = words.data();
  int32_t* offsets = words.data() + planes;
  uint16_t width = stuff->width, height = stuff->height;
  const int size = port->adaptor->QueryImageAttributes(client, port, image, &width, &height, offsets, pitches);
  auto reply = ReplyTo<xvQueryImageAttributesReply>(client, 2 * planes);
  reply.num_planes = planes;
  reply.data_size = static_cast<uint32_t>(size);
  reply.width = width;
  reply.height = height;
  WriteReplyToClient(client, sizeof(reply), &reply);
  if (planes) {
    if (client->swapped) SwapLongs(reinterpret_cast<uint32_t*>(words.data()), 2 * planes);
    WriteToClient(client, static_cast<int>(8 * planes), words.data());
  }
  return client->closeException;
}

// What PutImage and ShmPutImage share: the drawable and GC, the port, the
// adaptor's kinds and the image format.
struct ImageTarget {
  DrawablePtr drawable = nullptr;
  GCPtr gc = nullptr;
  XvPortRecord* port = nullptr;
  XvImageRecord* image;
};

template <typename Req>
int FindImageTarget(ClientPtr client, const Req* stuff, ImageTarget* target) {
  if (int status = ValidateDrawableAndGC(client, stuff->drawable, stuff->gc, &target->drawable, &target->gc);
      status != Success)
    return status;
  if (int status = FindPort(client, stuff->port, &target->port); status != Success) return status;
  if (int status = CheckAdaptorType(client, target->port, target->drawable, XvInputMask | XvImageMask);
      status != Success)
    return status;
  target->image = AdaptorImage(target->port->adaptor, stuff->id);
  if (!target->image) return Refuse(client, BadMatch, stuff->id);
  return target->port->adaptor->QueryImageAttributes ? Success : BadImplementation;
}

// The byte size the adaptor gives the request's image, and whether the
// width and height it rounds them to are no smaller than the request's.
template <typename Req>
int ImageSize(ClientPtr client, const Req* stuff, const ImageTarget& t, uint64_t* size, bool* fits) {
  uint16_t width = stuff->width, height = stuff->height;
  const int bytes = t.port->adaptor->QueryImageAttributes(client, t.port, t.image, &width, &height, nullptr, nullptr);
  if (bytes < 0) return BadImplementation;
  *size = static_cast<uint64_t>(bytes);
  *fits = width >= stuff->width && height >= stuff->height;
  if (!*fits) client->errorValue = width < stuff->width ? stuff->width : stuff->height;
  return Success;
}

int ProcXvPutImage(ClientPtr client) {
  auto* stuff = RequestAtLeast<xvPutImageReq>(client);
  if (!stuff) return BadLength;
  if (ProcFunc form = XineramaForm(client, xv_PutImage))
    return form(client);
  ImageTarget t{};
  if (int status = FindImageTarget(client, stuff, &t); status != Success) return status;
  uint64_t size = 0;
  bool fits = false;
  if (int status = ImageSize(client, stuff, t, &size, &fits); status != Success) return status;
  if (!fits) return BadValue;
  // The data must hold the whole image the adaptor reads.
  if (uint64_t{client->requestLength} < RequestUnits(size + sizeof(xvPutImageReq))) return BadLength;
  return XvdiPutImage(client, t.drawable, t.port, t.gc, stuff->src_x, stuff->src_y, stuff->src_w, stuff->src_h,
                      stuff->drw_x, stuff->drw_y, stuff->drw_w, stuff->drw_h, t.image, RequestTail(stuff), false,
                      stuff->width, stuff->height);
}

void SendShmCompletion(ClientPtr client, const xvShmPutImageReq* stuff) {
  xShmCompletionEvent event{};
  event.type = static_cast<uint8_t>(ShmCompletionCode);
  event.sequenceNumber = static_cast<uint16_t>(client->sequence);
  event.drawable = stuff->drawable;
  event.minorEvent = xv_ShmPutImage;
  event.majorEvent = static_cast<uint8_t>(XvReqCode);
  event.shmseg = stuff->shmseg;
  event.offset = stuff->offset;
  WriteEventsToClient(client, 1, reinterpret_cast<xEvent*>(&event));
}

int ProcXvShmPutImage(ClientPtr client) {
  auto* stuff = RequestExact<xvShmPutImageReq>(client);
  if (!stuff) return BadLength;
  if (ProcFunc form = XineramaForm(client, xv_ShmPutImage))
    return form(client);
  ImageTarget t{};
  if (int status = FindImageTarget(client, stuff, &t); status != Success) return status;
  // Without MIT-SHM there are no segments to name.
  auto* segment = ShmSegType ? static_cast<ShmSegmentRecord*>(LookupIDByType(stuff->shmseg, ShmSegType)) : nullptr;
  if (!segment) return Refuse(client, ShmSegType ? BadShmSegCode : BadRequest, stuff->shmseg);
  uint64_t size = 0;
  bool fits = false;
  if (int status = ImageSize(client, stuff, t, &size, &fits); status != Success) return status;
  const uint64_t end = uint64_t{stuff->offset} + size;
  if (segment->size < 0 || end > static_cast<uint64_t>(segment->size)) return BadAccess;
  // A segment its client shrank under the server is refused before it is read.
  if (size && !ShmEmulatedBacked(segment->addr, end)) return BadAccess;
  if (!fits) return BadValue;
  const int status = XvdiPutImage(client, t.drawable, t.port, t.gc, stuff->src_x, stuff->src_y, stuff->src_w,
                                  stuff->src_h, stuff->drw_x, stuff->drw_y, stuff->drw_w, stuff->drw_h, t.image,
                                  segment->addr + stuff->offset, stuff->send_event != 0, stuff->width, stuff->height);
  if (status == Success && stuff->send_event) SendShmCompletion(client, stuff);
  return status;
}

constexpr RequestSwap kVideoRequest = ExactRequest<xvPutVideoReq>("3l 8s");

constexpr RequestRow xvRequests[] = {
    {xv_QueryExtension, ProcXvQueryExtension, ExactRequest<xvQueryExtensionReq>(""),
     ReplyLayout<xvQueryExtensionReply>("2s 20b")},
    {xv_QueryAdaptors, ProcXvQueryAdaptors, ExactRequest<xvQueryAdaptorsReq>("l"),
     ReplyLayout<xvCountReply>("s 22b")},
    {xv_QueryEncodings, ProcXvQueryEncodings, ExactRequest<xvPortReq>("l"), ReplyLayout<xvCountReply>("s 22b")},
    {xv_GrabPort, ProcXvGrabPort, ExactRequest<xvGrabPortReq>("2l"), ReplyLayout<xvGrabPortReply>("24b")},
    {xv_UngrabPort, ProcXvUngrabPort, ExactRequest<xvGrabPortReq>("2l"), NoReply},
    {xv_PutVideo, ProcXvVideo<XvdiPutVideo, XvInputMask | XvVideoMask>, kVideoRequest, NoReply},
    {xv_PutStill, ProcXvVideo<XvdiPutStill, XvInputMask | XvStillMask>, kVideoRequest, NoReply},
    {xv_GetVideo, ProcXvVideo<XvdiGetVideo, XvOutputMask | XvVideoMask>, kVideoRequest, NoReply},
    {xv_GetStill, ProcXvVideo<XvdiGetStill, XvOutputMask | XvStillMask>, kVideoRequest, NoReply},
    {xv_StopVideo, ProcXvStopVideo, ExactRequest<xvStopVideoReq>("2l"), NoReply},
    {xv_SelectVideoNotify, ProcXvSelectVideoNotify, ExactRequest<xvSelectNotifyReq>("l 4b"), NoReply},
    {xv_SelectPortNotify, ProcXvSelectPortNotify, ExactRequest<xvSelectNotifyReq>("l 4b"), NoReply},
    {xv_QueryBestSize, ProcXvQueryBestSize, ExactRequest<xvQueryBestSizeReq>("l 4s 4b"),
     ReplyLayout<xvQueryBestSizeReply>("2s 20b")},
    {xv_SetPortAttribute, ProcXvSetPortAttribute, ExactRequest<xvSetPortAttributeReq>("3l"), NoReply},
    {xv_GetPortAttribute, ProcXvGetPortAttribute, ExactRequest<xvGetPortAttributeReq>("2l"),
     ReplyLayout<xvGetPortAttributeReply>("l 20b")},
    {xv_QueryPortAttributes, ProcXvQueryPortAttributes, ExactRequest<xvPortReq>("l"),
     ReplyLayout<xvQueryPortAttributesReply>("2l 16b")},
    {xv_ListImageFormats, ProcXvListImageFormats, ExactRequest<xvPortReq>("l"),
     ReplyLayout<xvListImageFormatsReply>("l 20b")},
    {xv_QueryImageAttributes, ProcXvQueryImageAttributes, ExactRequest<xvQueryImageAttributesReq>("2l 2s"),
     ReplyLayout<xvQueryImageAttributesReply>("2l 2s 12b")},
    // The image data after the fixed part is bytes, never swapped.
    {xv_PutImage, ProcXvPutImage, VariableRequest<xvPutImageReq>("4l 10s"), NoReply},
    {xv_ShmPutImage, ProcXvShmPutImage, ExactRequest<xvShmPutImageReq>("6l 10s 4b"), NoReply},
};

}  // namespace

const RequestRow* XvRequestTable(int* count) {
  *count = static_cast<int>(sizeof(xvRequests) / sizeof(xvRequests[0]));
  return xvRequests;
}
