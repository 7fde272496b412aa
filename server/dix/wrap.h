// Wrapping a procedure slot. A layer (a drawing layer, a damage tracker, a
// compositor) sits over a screen procedure, a GC's function table or a GC's
// operation table: it keeps what lay below in its own private record, puts
// its own procedure or table in the slot, and when it is called it calls
// what lay below through the slot:
//
//   struct LayerScreen { Wrap<CreateWindowProcPtr> CreateWindow; ... };
//
//   WrapSlot(screen->wraps, screen->CreateWindow, rec->CreateWindow, LayerCreateWindow);
//
//   bool LayerCreateWindow(WindowPtr window) {
//     ScreenPtr screen = window->drawable.pScreen;
//     bool ok;
//     {
//       Unwrapped below(layerKey.Get(screen)->CreateWindow);
//       ok = screen->CreateWindow(window);
//     }
//     ... the layer's own work ...
//     return ok;
//   }
//
//   UnwrapSlot(screen->wraps, rec->CreateWindow);  // at the layer's CloseScreen
//
// A GC layer wraps gc->funcs and gc->ops (its record in a GC private) and
// uncovers both around every call below, since the functions below may
// pick other operations and the operations below may revalidate:
//
//   Unwrapped funcs(rec->funcs);
//   Unwrapped ops(rec->ops);  // nothing while the layer leaves ops alone
//   gc->ops->PolyFillRect(drawable, gc, count, rectangles);
//
// While a layer calls below, the slot holds what lay below it, so the code
// below sees the slot it expects: it may replace the slot (a GC's
// validation choosing other operations), and a layer that wraps meanwhile
// ends up below the caller. When the call returns, the layer saves whatever
// the slot then holds and puts itself back.
//
// Each owner of slots (a screen, a GC) keeps a chain of the wraps laid over
// its slots, so that a layer can leave in any order: a layer that unwraps
// while another still covers it hands what lay below it to the layer above
// it, and the calls keep going top to bottom without it.
//
// A layer wraps a slot at most once at a time, unwraps before it frees the
// record that holds its wraps, and never copies a Wrap that is in a chain.
#pragma once

// What every wrap has, whatever the slot's type: the slot it covers and the
// owner's next wrap.
struct WrapBase {
  void* slot;  // null while not wrapped
  WrapBase* next;
};

// The wraps laid over one owner's slots, newest first. Zero is empty.
struct WrapChain {
  WrapBase* head;
};

// One layer's wrap of one slot holding a T (a procedure pointer or a table
// pointer). Zero is "not wrapped", so records in zeroed memory need no set-up.
template <class T>
struct Wrap : WrapBase {
  T saved;  // what lies below this layer
  T mine;   // what this layer put in the slot
};

template <class T>
bool IsWrapped(const Wrap<T>& wrap) {
  return wrap.slot != nullptr;
}

// Lays the layer over the slot: what the slot holds is saved in wrap, mine
// takes its place.
template <class T, class U>
void WrapSlot(WrapChain& chain, T& slot, Wrap<T>& wrap, U mine) {
  wrap.slot = &slot;
  wrap.saved = slot;
  wrap.mine = mine;
  slot = wrap.mine;
  wrap.next = chain.head;
  chain.head = &wrap;
}

// Takes the layer out of the slot's chain. On top, the slot gets back what
// lay below; covered by another layer, that layer calls what lay below from
// now on. Harmless on a wrap that is not in place.
template <class T>
void UnwrapSlot(WrapChain& chain, Wrap<T>& wrap) {
  if (!wrap.slot) return;
  T& slot = *static_cast<T*>(wrap.slot);
  if (slot == wrap.mine) {
    slot = wrap.saved;
  } else {
    for (WrapBase* w = chain.head; w; w = w->next) {
      if (w == &wrap || w->slot != wrap.slot) continue;
      auto& other = static_cast<Wrap<T>&>(*w);
      if (other.saved == wrap.mine) {
        other.saved = wrap.saved;
        break;
      }
    }
    // No layer above: the layer is inside its own call below, where the
    // slot already holds what lies below it.
  }
  for (WrapBase** p = &chain.head; *p; p = &(*p)->next) {
    if (*p == &wrap) {
      *p = wrap.next;
      break;
    }
  }
  wrap = Wrap<T>{};
}

// For the length of a call below: the slot holds what lies below the layer;
// afterwards the layer saves what the slot then holds and the slot gets back
// what it held before: the layer itself when the call came through it, or a
// layer above when the layer calls below on its own behalf from elsewhere.
// Nothing happens for a wrap that is not in place (a GC whose operations the
// layer does not cover), nor at the end for one that was unwrapped meanwhile.
template <class T>
class Unwrapped {
 public:
  explicit Unwrapped(Wrap<T>& wrap) : wrap_(wrap) {
    if (!wrap_.slot) return;
    above_ = Slot();
    Slot() = wrap_.saved;
  }
  ~Unwrapped() {
    if (!wrap_.slot) return;
    wrap_.saved = Slot();
    Slot() = above_;
  }
  Unwrapped(const Unwrapped&) = delete;
  Unwrapped& operator=(const Unwrapped&) = delete;

 private:
  T& Slot() { return *static_cast<T*>(wrap_.slot); }
  Wrap<T>& wrap_;
  T above_{};
};
