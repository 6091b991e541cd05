#include "automation/com/ConnectionPoints.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include "automation/com/VexaServer.h"

namespace vexa::automation::com {
namespace {

// How an enumerator copies out and releases its items.
struct ConnectionItems {
  using Item = CONNECTDATA;
  static void Hold(const CONNECTDATA& d) { d.pUnk->AddRef(); }
  static void Drop(const CONNECTDATA& d) { d.pUnk->Release(); }
};
struct PointItems {
  using Item = IConnectionPoint*;
  static void Hold(IConnectionPoint* p) { p->AddRef(); }
  static void Drop(IConnectionPoint* p) { p->Release(); }
};

// The items listed, each held by one counted reference, shared by an
// enumerator and its clones.
template <class Traits>
class Snapshot {
 public:
  using Item = typename Traits::Item;
  explicit Snapshot(std::vector<Item> items) : fItems(std::move(items)) {
    for (const Item& item : fItems) Traits::Hold(item);
  }
  ~Snapshot() {
    for (const Item& item : fItems) Traits::Drop(item);
  }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  const std::vector<Item>& Items() const { return fItems; }

 private:
  std::vector<Item> fItems;
};

// IEnumConnections / IEnumConnectionPoints over a snapshot.
template <class IEnum, class Traits>
class TEnumerator final : public IEnum {
 public:
  using Item = typename Traits::Item;
  TEnumerator(std::shared_ptr<const Snapshot<Traits>> items, size_t position)
      : fItems(std::move(items)), fPosition(position) {
    ObjectCreated();
  }
  ~TEnumerator() { ObjectDestroyed(); }

  // A new enumerator over `items` as `*out` (null on failure).
  static HRESULT Create(std::vector<Item> items, IEnum** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    try {
      auto snapshot = std::make_shared<const Snapshot<Traits>>(std::move(items));
      *out = new TEnumerator(std::move(snapshot), 0);
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, __uuidof(IEnum))) {
      *ppv = static_cast<IEnum*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++fRefs; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --fRefs;
    if (left == 0) delete this;
    return left;
  }

  // Copies out up to `count` items, each with its own reference for the
  // caller; S_FALSE when fewer than `count` were left.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, Item* items, ULONG* fetched) override {
    if (items == nullptr || (fetched == nullptr && count != 1)) return E_POINTER;
    const std::vector<Item>& all = fItems->Items();
    ULONG n = 0;
    for (; n < count && fPosition < all.size(); ++n, ++fPosition) {
      items[n] = all[fPosition];
      Traits::Hold(items[n]);
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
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
  std::atomic<ULONG> fRefs{1};
  std::shared_ptr<const Snapshot<Traits>> fItems;
  size_t fPosition;
};

}  // namespace

// --- TConnectionPoint -----------------------------------------------------------------------

TConnectionPoint::TConnectionPoint(IUnknown* owner, IConnectionPointContainer* container, const IID& iid,
                                   const IID* alternative, Sinks sinks, Listener* listener)
    : fOwner(owner), fContainer(container), fIid(iid), fAlternative(alternative), fSinks(sinks),
      fListener(listener) {}

TConnectionPoint::~TConnectionPoint() {
  // The listener may be gone already: only the references are released.
  for (const Connection& c : fConnections) c.sink->Release();
}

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
  if (fSinks == Sinks::kOne && !fConnections.empty()) return CONNECT_E_CANNOTCONNECT;
  IUnknown* held = nullptr;
  if (FAILED(sink->QueryInterface(fIid, reinterpret_cast<void**>(&held))) || held == nullptr) {
    held = nullptr;
    if (fAlternative == nullptr ||
        FAILED(sink->QueryInterface(*fAlternative, reinterpret_cast<void**>(&held))) || held == nullptr) {
      return CONNECT_E_CANNOTCONNECT;
    }
  }
  try {
    fConnections.reserve(fConnections.size() + 1);
  } catch (const std::bad_alloc&) {
    held->Release();
    return E_OUTOFMEMORY;
  }
  if (fListener != nullptr) {
    HRESULT hr = fListener->OnConnect(this, held);
    if (FAILED(hr)) {
      held->Release();
      return hr;
    }
  }
  fConnections.push_back({fNextCookie, held});
  *cookie = fNextCookie++;
  if (fNextCookie == 0) fNextCookie = 1;  // 0 is never a cookie
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TConnectionPoint::Unadvise(DWORD cookie) {
  auto it = std::find_if(fConnections.begin(), fConnections.end(),
                         [cookie](const Connection& c) { return c.cookie == cookie; });
  if (cookie == 0 || it == fConnections.end()) return CONNECT_E_NOCONNECTION;
  IUnknown* sink = it->sink;
  fConnections.erase(it);
  // Keeps the owner alive while the sink goes: its release may drop the
  // client's last reference to the owner.
  fOwner->AddRef();
  if (fListener != nullptr) fListener->OnDisconnect(this, sink);
  sink->Release();
  fOwner->Release();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TConnectionPoint::EnumConnections(IEnumConnections** connections) {
  if (connections == nullptr) return E_POINTER;
  *connections = nullptr;
  try {
    std::vector<CONNECTDATA> items;
    for (const Connection& c : fConnections) items.push_back({c.sink, c.cookie});
    return TEnumerator<IEnumConnections, ConnectionItems>::Create(std::move(items), connections);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

void TConnectionPoint::ReleaseAll() {
  while (!fConnections.empty()) {
    Connection c = fConnections.back();
    fConnections.pop_back();
    if (fListener != nullptr) fListener->OnDisconnect(this, c.sink);
    c.sink->Release();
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
