// Connection points of the COM objects of Vexa.dll: a connectable object
// (IConnectionPointContainer) with points that admit either one sink or
// several, and the enumerators both hand out.
//
// Ownership: a point lives inside its object (the owner) and shares the
// owner's reference count, so a client holding a point keeps the owner
// alive. A point holds one counted reference to each connected sink, as
// the interface it asked the sink for, until Unadvise or ReleaseAll.
// Enumerators are snapshots: they hold counted references to what they list.
//
// Threads: a point and its owner are used by one thread at a time.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <vector>

#include "automation/com/ComIds.h"

namespace vexa::automation::com {

// One connection point for sinks of the interface `iid`.
class TConnectionPoint final : public IConnectionPoint {
 public:
  // Told of a sink being connected or disconnected. OnConnect may refuse the
  // sink with a failure status (the connection is then not made and the
  // status goes to the client); OnDisconnect cannot fail.
  class Listener {
   public:
    virtual HRESULT OnConnect(IConnectionPoint* point, IUnknown* sink) = 0;
    virtual void OnDisconnect(IConnectionPoint* point, IUnknown* sink) = 0;

   protected:
    ~Listener() = default;
  };

  enum class Sinks { kOne, kMany };

  // `owner`: the object the point belongs to (AddRef/Release go to it);
  // `container`: the owner's IConnectionPointContainer; `iid`: the sink
  // interface; `alternative`: an interface also accepted when the sink lacks
  // `iid` (IID_IDispatch for a dispinterface, which containers commonly hand
  // out), or null; `listener`: may be null. All must outlive the point.
  TConnectionPoint(IUnknown* owner, IConnectionPointContainer* container, const IID& iid, const IID* alternative,
                   Sinks sinks, Listener* listener);
  ~TConnectionPoint();
  TConnectionPoint(const TConnectionPoint&) = delete;
  TConnectionPoint& operator=(const TConnectionPoint&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override;
  // Asks `sink` for the point's interface (or the alternative). Fails with
  // E_POINTER for null arguments; CONNECT_E_CANNOTCONNECT when the sink
  // lacks the interface, or when a one-sink point already holds a sink; the
  // listener's failure when it refuses. `*cookie` is 0 on failure.
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
  // Releases the sink of `cookie`; CONNECT_E_NOCONNECTION for a cookie that
  // names no connected sink.
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override;

  const IID& Iid() const { return fIid; }
  // Disconnects every sink (the listener is told of each); the owner calls
  // it when it goes away.
  void ReleaseAll();

 private:
  struct Connection {
    DWORD cookie;
    ComRef<IUnknown> sink;
  };

  IUnknown* fOwner;
  IConnectionPointContainer* fContainer;
  IID fIid;
  const IID* fAlternative;
  Sinks fSinks;
  Listener* fListener;
  std::vector<Connection> fConnections;
  DWORD fNextCookie = 1;
};

// The connectable-object side of an owner: finds and enumerates its points.
// The owner derives from it and answers IConnectionPointContainer with it;
// the IUnknown members are the owner's.
class TConnectionPointContainer : public IConnectionPointContainer {
 public:
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override;
  // CONNECT_E_NOCONNECTION when the owner has no point for `iid`.
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

 protected:
  TConnectionPointContainer() = default;
  ~TConnectionPointContainer() = default;
  // The owner's points, in the order EnumConnectionPoints lists them; they
  // must outlive this object.
  void AddConnectionPoint(TConnectionPoint* point) { fPoints.push_back(point); }

 private:
  std::vector<TConnectionPoint*> fPoints;
};

}  // namespace vexa::automation::com
