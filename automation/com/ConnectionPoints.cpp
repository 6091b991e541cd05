/*
 * Implements COM connection points: each `TConnectionPoint` keeps its sinks under nonzero cookies,
 * borrows its reference count from an owning object and reports connects and disconnects to an
 * optional listener. A container finds a point by its interface ID and enumerates its points.
 * Enumerations copy the current items into a `Snapshot`, which holds a reference to each item and
 * is shared by an enumerator and its clones. Later Advise or Unadvise calls therefore do not
 * change an enumeration already in progress. `Next` hands each item out with an extra reference
 * that the caller must release.
 */
#include "automation/com/ConnectionPoints.h"

#include <algorithm>
#include <memory>
#include <new>

#include "automation/com/VexaServer.h"
#include "platform/win32/com/ComObject.h"

namespace vexa::automation::com {
namespace {

// The object of an enumerator's item, which the enumerator holds and copies
// out with a reference for the caller.
struct ConnectionItems {
  using Item = CONNECTDATA;
  // Maps an enumerator item to the object whose reference count `Snapshot` and `Next` manage.
  static IUnknown* Object(const CONNECTDATA& d) { return d.pUnk; }
};
struct PointItems {
  using Item = IConnectionPoint*;
  static IUnknown* Object(IConnectionPoint* p) { return p; }
};

// The items listed, each held by one counted reference, shared by an
// enumerator and its clones.
template <class Traits>
class Snapshot {
 public:
  using Item = typename Traits::Item;
  // `fHeld` keeps every listed object alive for as long as any enumerator over this snapshot
  // exists.
  explicit Snapshot(std::vector<Item> items) : fItems(std::move(items)) {
    fHeld.reserve(fItems.size());
    for (const Item& item : fItems) fHeld.push_back(ComRef<IUnknown>::Share(Traits::Object(item)));
  }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  const std::vector<Item>& Items() const { return fItems; }

 private:
  std::vector<Item> fItems;
  std::vector<ComRef<IUnknown>> fHeld;
};

// IEnumConnections / IEnumConnectionPoints over a snapshot.
template <class IEnum, class Traits>
class TEnumerator final : public platform::com::ComObject<platform::com::Iface<IEnum>> {
 public:
  using Item = typename Traits::Item;
  TEnumerator(std::shared_ptr<const Snapshot<Traits>> items, size_t position)
      : fItems(std::move(items)), fPosition(position) {}

  // A new enumerator over `items` as `*out` (null on failure).
  static HRESULT Create(std::vector<Item> items, IEnum** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    try {
      // Both the snapshot and the enumerator are created inside the try, so an allocation failure
      // yields E_OUTOFMEMORY with `*out` left null.
      auto snapshot = std::make_shared<const Snapshot<Traits>>(std::move(items));
      *out = new TEnumerator(std::move(snapshot), 0);
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  // Copies out up to `count` items, each with its own reference for the
  // caller; S_FALSE when fewer than `count` were left.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, Item* items, ULONG* fetched) override {
    // A null `fetched` is accepted only when exactly one item is asked for.
    if (items == nullptr || (fetched == nullptr && count != 1)) return E_POINTER;
    const std::vector<Item>& all = fItems->Items();
    ULONG n = 0;
    // For example, with 3 items at position 2 and count 2, one item is copied, `*fetched` is 1 and
    // S_FALSE is returned.
    for (; n < count && fPosition < all.size(); ++n, ++fPosition) {
      items[n] = all[fPosition];
      Traits::Object(items[n])->AddRef();
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    // `fPosition` never exceeds the size, because `Next` and `Skip` both cap it. With 5 items at
    // position 3, Skip(4) moves to 5 and returns S_FALSE.
    const size_t left = fItems->Items().size() - fPosition;
    fPosition += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    fPosition = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnum** out) override {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) TEnumerator(fItems, fPosition);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::shared_ptr<const Snapshot<Traits>> fItems;
  size_t fPosition;
};

}  // namespace

// --- TConnectionPoint -----------------------------------------------------------------------

TConnectionPoint::TConnectionPoint(IUnknown* owner, IConnectionPointContainer* container, const IID& iid,
                                   const IID* alternative, Sinks sinks, Listener* listener)
    : fOwner(owner), fContainer(container), fIid(iid), fAlternative(alternative), fSinks(sinks),
      fListener(listener) {}

// The listener may be gone already: only the references are released.
TConnectionPoint::~TConnectionPoint() = default;

HRESULT STDMETHODCALLTYPE TConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IConnectionPoint)) {
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// Reference counting is the owner's, so this point lives exactly as long as the owner does.
ULONG STDMETHODCALLTYPE TConnectionPoint::AddRef() { return fOwner->AddRef(); }
ULONG STDMETHODCALLTYPE TConnectionPoint::Release() { return fOwner->Release(); }

HRESULT STDMETHODCALLTYPE TConnectionPoint::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = fIid;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (container == nullptr) return E_POINTER;
  *container = fContainer;
  fContainer->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (cookie == nullptr) return E_POINTER;
  *cookie = 0;
  if (sink == nullptr) return E_POINTER;
  // A single-sink point refuses a second Advise until the first sink is unadvised.
  if (fSinks == Sinks::kOne && !fConnections.empty()) return CONNECT_E_CANNOTCONNECT;
  ComRef<IUnknown> held;
  // The sink must offer `fIid`, or else `fAlternative` when one is given; the reference kept is
  // the one obtained for that interface.
  if (FAILED(sink->QueryInterface(fIid, held.PutVoid())) || !held) {
    held.Reset();
    if (fAlternative == nullptr || FAILED(sink->QueryInterface(*fAlternative, held.PutVoid())) || !held) {
      held.Reset();
      return CONNECT_E_CANNOTCONNECT;
    }
  }
  try {
    // Reserving before the listener runs means the later push_back cannot throw once the listener
    // has accepted the sink.
    fConnections.reserve(fConnections.size() + 1);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (fListener != nullptr) {
    HRESULT hr = fListener->OnConnect(this, held.get());
    if (FAILED(hr)) return hr;
  }
  fConnections.push_back({fNextCookie, std::move(held)});
  *cookie = fNextCookie++;
  // After wrapping around, numbering restarts at 1.
  if (fNextCookie == 0) fNextCookie = 1;  // 0 is never a cookie
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TConnectionPoint::Unadvise(DWORD cookie) {
  auto it = std::find_if(fConnections.begin(), fConnections.end(),
                         [cookie](const Connection& c) { return c.cookie == cookie; });
  // Cookie 0 is rejected even if it were somehow present, since it is never issued.
  if (cookie == 0 || it == fConnections.end()) return CONNECT_E_NOCONNECTION;
  // Keeps the owner alive while the sink goes: its release may drop the
  // client's last reference to the owner.
  const ComRef<IUnknown> owner = ComRef<IUnknown>::Share(fOwner);
  ComRef<IUnknown> sink = std::move(it->sink);
  fConnections.erase(it);
  // The listener sees the sink after it has left the list but before this reference is dropped.
  if (fListener != nullptr) fListener->OnDisconnect(this, sink.get());
  sink.Reset();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TConnectionPoint::EnumConnections(IEnumConnections** connections) {
  if (connections == nullptr) return E_POINTER;
  *connections = nullptr;
  try {
    std::vector<CONNECTDATA> items;
    // The raw pointers take no reference here; the snapshot adds one for each item.
    for (const Connection& c : fConnections) items.push_back({c.sink.get(), c.cookie});
    return TEnumerator<IEnumConnections, ConnectionItems>::Create(std::move(items), connections);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Each connection is removed from the list before its listener call, and its sink reference drops
// at the end of that iteration.
void TConnectionPoint::ReleaseAll() {
  while (!fConnections.empty()) {
    Connection c = std::move(fConnections.back());
    fConnections.pop_back();
    if (fListener != nullptr) fListener->OnDisconnect(this, c.sink.get());
  }
}

// --- TConnectionPointContainer -----------------------------------------------------------------

HRESULT STDMETHODCALLTYPE TConnectionPointContainer::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (points == nullptr) return E_POINTER;
  *points = nullptr;
  try {
    std::vector<IConnectionPoint*> items(fPoints.begin(), fPoints.end());
    return TEnumerator<IEnumConnectionPoints, PointItems>::Create(std::move(items), points);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT STDMETHODCALLTYPE TConnectionPointContainer::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
  if (point == nullptr) return E_POINTER;
  *point = nullptr;
  // Returns the first point whose main IID matches; a point's alternative interface is not
  // searched.
  for (TConnectionPoint* p : fPoints) {
    if (IsEqualGUID(p->Iid(), iid)) {
      *point = p;
      p->AddRef();
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

}  // namespace vexa::automation::com
