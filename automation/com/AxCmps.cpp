// The OLE control base of a non-visual ActiveX control, its window and the
// creation-failure step of its class factory.
#include "automation/com/AxCmps.h"

#include <cstddef>
#include <new>
#include <utility>

#include "automation/com/ComIds.h"
#include "platform/win32/com/ComObject.h"

namespace vexa::automation::com {
namespace {

// --- the window class --------------------------------------------------------------
// Registered with the first window of a module, unregistered once no window of
// it is left (a DLL's classes outlive its unloading otherwise). Guarded by
// g_classLock.
constexpr wchar_t kWindowClass[] = L"VexaActiveXComponentControl";
SRWLOCK g_classLock = SRWLOCK_INIT;
// Number of live windows of the class, raised by AcquireWindowClass and lowered in WM_NCDESTROY
// through WindowGone; ReleaseWindowClass unregisters only while it is zero.
LONG g_windows = 0;
// Module the class was registered with, or null while it is not registered; UnregisterClassW needs
// the same module, so it is kept here rather than taken from the caller.
HMODULE g_classModule = nullptr;

// Counts one more window of the class, registering it first when needed.
bool AcquireWindowClass(HMODULE module, WNDPROC proc) {
  // Registration and counting happen under one exclusive lock so two first windows on different
  // threads cannot both register or both skip the count.
  AcquireSRWLockExclusive(&g_classLock);
  bool ok = true;
  if (g_classModule == nullptr) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    wc.hInstance = module;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.lpszClassName = kWindowClass;
    // A class left registered by earlier code in the same process counts as success, so the module
    // is recorded and the count still taken.
    ok = RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    if (ok) g_classModule = module;
  }
  // The count rises only on success, so a failed registration leaves nothing for WindowGone or
  // ReleaseWindowClass to undo.
  if (ok) ++g_windows;
  ReleaseSRWLockExclusive(&g_classLock);
  return ok;
}

// Counts one window less (it has been destroyed).
void WindowGone() {
  AcquireSRWLockExclusive(&g_classLock);
  // Clamped at zero so an extra call cannot wrap the count and keep the class registered for ever.
  if (g_windows > 0) --g_windows;
  ReleaseSRWLockExclusive(&g_classLock);
}

// Unregisters the class when no window of it is left.
void ReleaseWindowClass() {
  AcquireSRWLockExclusive(&g_classLock);
  // Unregistering is a separate step from WindowGone, so the class goes only when a caller asks
  // after the last window has reached WM_NCDESTROY.
  if (g_windows == 0 && g_classModule != nullptr) {
    UnregisterClassW(kWindowClass, g_classModule);
    g_classModule = nullptr;
  }
  ReleaseSRWLockExclusive(&g_classLock);
}

// The fixed extent in HIMETRIC units at the screen's resolution.
SIZEL FixedExtent() {
  // 96 dots per inch is the fallback when the screen DC cannot be had or reports nothing usable.
  int dpiX = 96;
  int dpiY = 96;
  if (HDC screen = GetDC(nullptr)) {
    dpiX = GetDeviceCaps(screen, LOGPIXELSX);
    dpiY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
  }
  // A non-positive resolution is replaced so MulDiv below never divides by zero.
  if (dpiX <= 0) dpiX = 96;
  if (dpiY <= 0) dpiY = 96;
  // HIMETRIC is 0.01 mm, 2540 per inch; a 26-pixel side at 96 dpi gives MulDiv(26, 2540, 96) = 688
  // (687.9 rounded).
  return SIZEL{MulDiv(TActiveXComponentControl::kWidth, 2540, dpiX),
               MulDiv(TActiveXComponentControl::kHeight, 2540, dpiY)};
}

// True when `size` (HIMETRIC) is the fixed extent, give or take rounding
// within one pixel.
bool IsFixedExtent(const SIZEL& size) {
  const SIZEL fixed = FixedExtent();
  // The tolerance is one pixel in HIMETRIC plus one for rounding: 688 / 26 = 26, plus 1 gives 27,
  // so 661 to 715 is accepted for a 688 extent.
  const LONG toleranceX = fixed.cx / TActiveXComponentControl::kWidth + 1;
  const LONG toleranceY = fixed.cy / TActiveXComponentControl::kHeight + 1;
  return size.cx >= fixed.cx - toleranceX && size.cx <= fixed.cx + toleranceX && size.cy >= fixed.cy - toleranceY &&
         size.cy <= fixed.cy + toleranceY;
}

// The control's verbs: verb 0, "Properties", on the container's menu. The
// enumerator keeps its control alive; each verb name handed out is a new
// CoTaskMemAlloc'd string the caller frees.
class TVerbEnum final : public platform::com::ComObject<platform::com::Iface<IEnumOLEVERB>> {
 public:
  // fOwner holds a reference on the control so the enumerator may outlive the container's last
  // reference to it; fPosition is the index of the next verb to hand out, from 0 up to kCount.
  TVerbEnum(const ComRef<IUnknown>& owner, ULONG position) : fOwner(owner), fPosition(position) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG count, OLEVERB* verbs, ULONG* fetched) override {
    // COM lets fetched be null only when one element is asked for, because otherwise the caller
    // cannot learn how many were filled.
    if (verbs == nullptr || (count != 1 && fetched == nullptr)) return E_POINTER;
    ULONG n = 0;
    // Stops at whichever runs out first, the caller's count or the verb list; with one verb,
    // Next(3, …) fills one entry and returns S_FALSE.
    while (n < count && fPosition < kCount) {
      const size_t bytes = sizeof(kName);
      auto* name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
      if (name == nullptr) {
        // On allocation failure the names already handed out in this call are freed and nothing is
        // reported fetched, so the caller owns no partial result; fPosition is not rewound.
        for (ULONG i = 0; i < n; ++i) CoTaskMemFree(verbs[i].lpszVerbName);
        if (fetched != nullptr) *fetched = 0;
        return E_OUTOFMEMORY;
      }
      CopyMemory(name, kName, bytes);
      verbs[n] = OLEVERB{0, name, 0, OLEVERBATTRIB_ONCONTAINERMENU};
      ++n;
      ++fPosition;
    }
    // fetched reports the entries actually written; S_FALSE signals the list ended before count
    // was reached.
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    // left is what remains of the list; at position 0, Skip(3) moves to 1 and returns S_FALSE
    // because it could not skip all three.
    const ULONG left = kCount - fPosition;
    fPosition += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    // Rewinds only; the owner reference is untouched.
    fPosition = 0;
    return S_OK;
  }
  // The copy shares the same owner reference and starts at the current position, so both enumerate
  // independently from there.
  HRESULT STDMETHODCALLTYPE Clone(IEnumOLEVERB** copy) override {
    if (copy == nullptr) return E_POINTER;
    *copy = new (std::nothrow) TVerbEnum(fOwner, fPosition);
    return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  // Copied whole with its terminator into each CoTaskMemAlloc'd name in Next.
  static constexpr wchar_t kName[] = L"Properties";
  static constexpr ULONG kCount = 1;
  ComRef<IUnknown> fOwner;
  ULONG fPosition;
};

// Clears `p` first, then releases the reference it held (the release may
// call back into the control).
template <class T>
void ReleaseAndClear(T*& p) {
  // std::exchange nulls the member before the release runs, so code re-entered from the release
  // sees no stale pointer.
  ComRef<T>::Adopt(std::exchange(p, nullptr)).Reset();
}

// A reference of its own on `self` for a scope in which callbacks may
// release the container's.
ComRef<IUnknown> KeepAlive(IUnknown* self) { return ComRef<IUnknown>::Share(self); }

}  // namespace

// --- TActiveXComponentControl ------------------------------------------------------

TActiveXComponentControl::TActiveXComponentControl(HMODULE resources) : fResources(resources) {}

// Destroying the window first lets WM_NCDESTROY drop the count, so the following
// ReleaseWindowClass can unregister the class when this was its last window.
TActiveXComponentControl::~TActiveXComponentControl() {
  DestroyHandle();
  ReleaseWindowClass();
}

void TActiveXComponentControl::SetRunTime(bool aRunTime) {
  // Run time hides the window and design time shows it; both flags follow the same switch.
  fVisible = !aRunTime;
  fDesign = !aRunTime;
  // Without a window only the flags change; CreateHandle reads fVisible when it creates one.
  if (fHandle != nullptr) {
    // SW_SHOWNA shows the window without activating it, so focus stays in the container.
    ShowWindow(fHandle, fVisible ? SW_SHOWNA : SW_HIDE);
    InvalidateRect(fHandle, nullptr, TRUE);
  }
}

bool TActiveXComponentControl::CreateHandle(HWND parent, int x, int y) {
  // A second call reuses the window: it is reparented only when the parent differs and then moved,
  // and the window-class count is not taken again.
  if (fHandle != nullptr) {
    if (GetParent(fHandle) != parent) SetParent(fHandle, parent);
    MoveTo(x, y);
    return true;
  }
  // Counts the window before creating it; the class must exist for CreateWindowExW to find it.
  if (!AcquireWindowClass(fResources, &WindowProc)) return false;
  // this is passed as the creation parameter, which WM_NCCREATE stores so later messages reach
  // this control; the size is the fixed kWidth by kHeight.
  HWND window = CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_CLIPSIBLINGS | (fVisible ? WS_VISIBLE : 0), x, y,
                                kWidth, kHeight, parent, nullptr, fResources, this);
  if (window == nullptr) {
    // Undoes the count AcquireWindowClass took, then lets the class go if no window is left.
    WindowGone();
    ReleaseWindowClass();
    return false;
  }
  fHandle = window;
  return true;
}

void TActiveXComponentControl::MoveTo(int x, int y) {
  // The size is always passed as the fixed one, and the Z-order and activation are left as they
  // are.
  if (fHandle != nullptr) SetWindowPos(fHandle, nullptr, x, y, kWidth, kHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TActiveXComponentControl::Show(bool show) {
  // A show request is honoured only at design time; at run time the window stays hidden whatever
  // the container asks.
  if (fHandle != nullptr) ShowWindow(fHandle, show && fVisible ? SW_SHOWNA : SW_HIDE);
}

void TActiveXComponentControl::DestroyHandle() {
  if (fHandle != nullptr) {
    // DestroyWindow sends WM_NCDESTROY before returning, which also lowers the window count.
    DestroyWindow(fHandle);  // WM_NCDESTROY clears fHandle
    fHandle = nullptr;
  }
  // Runs whether or not a window existed, so the class goes once the count is zero.
  ReleaseWindowClass();
}

void TActiveXComponentControl::Paint(HDC dc, const RECT& bounds) const {
  // The button-face fill shows around the bitmap, which DrawBitmap draws inset by one pixel.
  FillRect(dc, &bounds, GetSysColorBrush(COLOR_BTNFACE));
  DrawBitmap(dc, bounds);
}

bool TActiveXComponentControl::DrawBitmap(HDC dc, const RECT& bounds) const {
  // The bitmap resource is loaded on every call and deleted at the end, so no GDI handle is kept
  // between paints.
  auto* bitmap = static_cast<HBITMAP>(
      LoadImageW(fResources, MAKEINTRESOURCEW(BitmapId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (bitmap == nullptr) return false;
  BITMAP info{};
  bool ok = false;
  // GetObjectW must fill the whole BITMAP, since its width and height are the source size for
  // StretchBlt.
  if (GetObjectW(bitmap, sizeof(info), &info) == sizeof(info)) {
    if (HDC memory = CreateCompatibleDC(dc)) {
      HGDIOBJ old = SelectObject(memory, bitmap);
      int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
      // The image is stretched into the bounds less one pixel at the top and left; for bounds
      // 0,0,26,26 it lands at 1,1 with size 25 by 25.
      ok = StretchBlt(dc, bounds.left + 1, bounds.top + 1, bounds.right - bounds.left - 1,
                      bounds.bottom - bounds.top - 1, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY) != FALSE;
      // SetStretchBltMode returns 0 on failure, in which case there is no earlier mode to restore.
      if (oldMode != 0) SetStretchBltMode(dc, oldMode);
      // The original object goes back into the memory DC before it is deleted, and the bitmap is
      // deleted only after it is no longer selected.
      SelectObject(memory, old);
      DeleteDC(memory);
    }
  }
  DeleteObject(bitmap);
  // False when the resource could not be loaded or drawn; Paint ignores this and Draw turns it
  // into E_FAIL.
  return ok;
}

LRESULT CALLBACK TActiveXComponentControl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_NCCREATE stores the pointer and again after WM_NCDESTROY clears it, so every
  // handler that uses self checks it.
  auto* self = reinterpret_cast<TActiveXComponentControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      // lpCreateParams is the this pointer passed by CreateHandle.
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      // fHandle is cleared only when it still names this window, so a control already holding
      // another window is left alone.
      if (self != nullptr && self->fHandle == window) self->fHandle = nullptr;
      // Each window reaches WM_NCDESTROY once, so the class count falls once per window, whether
      // DestroyHandle or the parent's destruction ended it.
      WindowGone();
      break;
    case WM_WINDOWPOSCHANGING: {
      // Fixed size: width and height stay 26 whatever the container asks.
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      // Changing the WINDOWPOS in place makes every move or resize keep the fixed size, including
      // those the container makes directly.
      pos->cx = kWidth;
      pos->cy = kHeight;
      break;
    }
    case WM_ERASEBKGND:
      // Returning nonzero skips the default erase, which would otherwise flicker before WM_PAINT
      // fills the client area.
      return 1;  // opaque: WM_PAINT paints every pixel
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint and EndPaint run even without a control, so the update region is validated and
      // WM_PAINT is not sent again.
      HDC dc = BeginPaint(window, &ps);
      if (dc != nullptr && self != nullptr) {
        RECT client;
        GetClientRect(window, &client);
        self->Paint(dc, client);
      }
      EndPaint(window, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      if (self != nullptr) {
        RECT client;
        GetClientRect(window, &client);
        // WM_PRINTCLIENT carries the target DC in wParam, so the same painting serves printing and
        // window capture.
        self->Paint(reinterpret_cast<HDC>(wParam), client);
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// --- TActiveXComponent -------------------------------------------------------------

TActiveXComponent::TActiveXComponent(const CLSID& clsid, const IID& events, HMODULE resources)
    : fClsid(clsid), fEvents(events), fControl(resources) {}

TActiveXComponent::~TActiveXComponent() {
  // The window goes first, then the view sink and advise holder, then the in-place frame, UI
  // window and site, and the client site last.
  fControl.DestroyHandle();
  ReleaseAndClear(fViewSink);
  ReleaseAndClear(fAdviseHolder);
  ReleaseAndClear(fUIWindow);
  ReleaseAndClear(fFrame);
  ReleaseAndClear(fInPlaceSite);
  ReleaseAndClear(fClientSite);
}

// Maps each interface to the matching base of this object and adds the reference through Self();
// identifiers not listed get E_NOINTERFACE and a null result.
HRESULT TActiveXComponent::QueryControlInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  void* p = nullptr;
  if (IsEqualGUID(riid, IID_IOleObject)) {
    p = static_cast<IOleObject*>(this);
  } else if (IsEqualGUID(riid, IID_IOleControl)) {
    p = static_cast<IOleControl*>(this);
  } else if (IsEqualGUID(riid, IID_IOleWindow) || IsEqualGUID(riid, IID_IOleInPlaceObject)) {
    // IOleWindow has no base of its own here; IOleInPlaceObject derives from it, so both share one
    // pointer.
    p = static_cast<IOleInPlaceObject*>(this);
  } else if (IsEqualGUID(riid, IID_IOleInPlaceActiveObject)) {
    p = static_cast<IOleInPlaceActiveObject*>(this);
  } else if (IsEqualGUID(riid, IID_IViewObject) || IsEqualGUID(riid, IID_IViewObject2)) {
    // IViewObject2 extends IViewObject, so one cast answers both; the same holds for
    // IPersistStreamInit and IPersist below.
    p = static_cast<IViewObject2*>(this);
  } else if (IsEqualGUID(riid, IID_IPersist) || IsEqualGUID(riid, IID_IPersistStreamInit)) {
    p = static_cast<IPersistStreamInit*>(this);
  } else if (IsEqualGUID(riid, IID_IPersistStorage)) {
    p = static_cast<IPersistStorage*>(this);
  } else if (IsEqualGUID(riid, IID_IPersistPropertyBag)) {
    p = static_cast<IPersistPropertyBag*>(this);
  } else if (IsEqualGUID(riid, IID_IQuickActivate)) {
    p = static_cast<IQuickActivate*>(this);
  } else if (IsEqualGUID(riid, IID_IDataObject)) {
    p = static_cast<IDataObject*>(this);
  } else if (IsEqualGUID(riid, IID_IObjectSafety)) {
    p = static_cast<IObjectSafety*>(this);
  } else if (IsEqualGUID(riid, IID_IPerPropertyBrowsing)) {
    p = static_cast<IPerPropertyBrowsing*>(this);
  } else if (IsEqualGUID(riid, IID_ISpecifyPropertyPages)) {
    p = static_cast<ISpecifyPropertyPages*>(this);
  } else if (IsEqualGUID(riid, IID_ISimpleFrameSite)) {
    p = static_cast<ISimpleFrameSite*>(this);
  } else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  Self()->AddRef();
  *ppv = p;
  return S_OK;
}

HRESULT TActiveXComponent::Initialize() {
  // A new control starts in run time until a container's ambient properties or QuickActivate say
  // otherwise.
  UserMode = VARIANT_TRUE;
  HRESULT hr = InitializeControl();
  // On failure the run-time state is not applied to the control.
  if (FAILED(hr)) return hr;
  ApplyRunTime();
  return S_OK;
}

void TActiveXComponent::ApplyRunTime() { fControl.SetRunTime(UserMode != 0); }

// Returns false, leaving UserMode as it was, when there is no site, the site has no ambient
// IDispatch, or the property cannot be read or turned into a boolean.
bool TActiveXComponent::ReadAmbientUserMode() {
  if (fClientSite == nullptr) return false;
  ComRef<IDispatch> ambient;
  if (FAILED(fClientSite->QueryInterface(IID_IDispatch, ambient.PutVoid()))) return false;
  Variant value;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  HRESULT hr = ambient->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                               value.get(), nullptr, nullptr);
  // The ambient dispatch is released right after the call; only the variant is needed from here
  // on.
  ambient.Reset();
  // Coerces in place, so a container answering with an integer or string still works: any nonzero
  // value becomes VARIANT_TRUE.
  if (SUCCEEDED(hr)) hr = VariantChangeType(value.get(), value.get(), 0, VT_BOOL);
  if (SUCCEEDED(hr)) UserMode = value->boolVal != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
  return SUCCEEDED(hr);
}

// Goes through the object's own QueryInterface for its connection points and returns the Advise
// cookie, or 0 when any step fails; 0 is what QuickActivate reports as no connection.
DWORD TActiveXComponent::ConnectSink(const IID& iid, IUnknown* sink) {
  ComRef<IConnectionPointContainer> container;
  if (FAILED(Self()->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()))) return 0;
  ComRef<IConnectionPoint> point;
  DWORD cookie = 0;
  if (SUCCEEDED(container->FindConnectionPoint(iid, point.Put()))) {
    if (FAILED(point->Advise(sink, &cookie))) cookie = 0;
  }
  return cookie;
}

// --- IOleObject --------------------------------------------------------------------

HRESULT TActiveXComponent::SetClientSite(IOleClientSite* site) {
  // Removing the site while in-place active first deactivates, so the site still in fClientSite is
  // the one notified.
  if (site == nullptr && fInPlaceActive) InPlaceDeactivate();
  // The new site is referenced before the old one is released, so setting the same site again
  // cannot free it midway.
  if (site != nullptr) site->AddRef();
  ReleaseAndClear(fClientSite);
  fClientSite = site;
  // A container that reports design mode has the icon shown from the start.
  if (site != nullptr && ReadAmbientUserMode()) ApplyRunTime();
  return S_OK;
}

HRESULT TActiveXComponent::GetClientSite(IOleClientSite** site) {
  if (site == nullptr) return E_POINTER;
  *site = fClientSite;
  // Hands out an extra reference to the caller; with no site the result is null but the call still
  // succeeds.
  if (fClientSite != nullptr) fClientSite->AddRef();
  return S_OK;
}

HRESULT TActiveXComponent::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

HRESULT TActiveXComponent::Close(DWORD) {
  // Never dirty: nothing to save whatever the option.
  const ComRef<IUnknown> alive = KeepAlive(Self());
  InPlaceDeactivate();
  // The holder exists only if someone called Advise or EnumAdvise, so with no sinks nothing is
  // sent.
  if (fAdviseHolder != nullptr) fAdviseHolder->SendOnClose();
  return S_OK;
}

HRESULT TActiveXComponent::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }

HRESULT TActiveXComponent::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker == nullptr) return E_POINTER;
  *moniker = nullptr;
  return E_NOTIMPL;
}

HRESULT TActiveXComponent::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }

HRESULT TActiveXComponent::GetClipboardData(DWORD, IDataObject** data) {
  if (data == nullptr) return E_POINTER;
  *data = nullptr;
  return E_NOTIMPL;
}

HRESULT TActiveXComponent::Activate(bool ui) {
  if (fClientSite == nullptr) return E_UNEXPECTED;
  // Nothing is held across the call except this local reference, released on return.
  const ComRef<IUnknown> alive = KeepAlive(Self());  // the site's callbacks may release the container's reference
  HRESULT hr = S_OK;
  // In-place activation happens once; a later call with ui true only adds UI activation to the
  // existing window.
  if (!fInPlaceActive) {
    ComRef<IOleInPlaceSite> held;
    hr = fClientSite->QueryInterface(IID_IOleInPlaceSite, held.PutVoid());
    // Any answer other than S_OK, including S_FALSE, means the site refuses and activation stops
    // here.
    if (SUCCEEDED(hr) && held->CanInPlaceActivate() != S_OK) hr = E_FAIL;
    if (SUCCEEDED(hr)) {
      ComRef<IOleInPlaceSiteEx> siteEx;
      // fSiteEx records which notification was sent so InPlaceDeactivate answers with the matching
      // one.
      fSiteEx = SUCCEEDED(held->QueryInterface(IID_IOleInPlaceSiteEx, siteEx.PutVoid()));
      if (fSiteEx) {
        BOOL noRedraw = FALSE;
        // noRedraw is asked for but not used; the window is drawn in full whatever the site says.
        hr = siteEx->OnInPlaceActivateEx(&noRedraw, 0);
      } else {
        hr = held->OnInPlaceActivate();
      }
    }
    if (FAILED(hr)) return hr;
    // Set before the window exists so the failure path below can go through InPlaceDeactivate,
    // which does nothing unless this flag is set.
    fInPlaceActive = true;
    IOleInPlaceSite* site = held.get();
    // The member now owns the reference; site stays valid because fInPlaceSite holds it until
    // deactivation.
    fInPlaceSite = held.Detach();
    HWND parent = nullptr;
    RECT pos{};
    RECT clip{};
    OLEINPLACEFRAMEINFO frameInfo{};
    frameInfo.cb = sizeof(frameInfo);
    hr = site->GetWindow(&parent);
    // The frame and UI window references go straight into the members, from which
    // InPlaceDeactivate releases them.
    if (SUCCEEDED(hr)) hr = site->GetWindowContext(&fFrame, &fUIWindow, &pos, &clip, &frameInfo);
    // Only the top-left of the position rectangle is used, since the window's size is fixed.
    if (SUCCEEDED(hr) && !fControl.CreateHandle(parent, pos.left, pos.top)) hr = E_FAIL;
    if (FAILED(hr)) {
      // Undoes whatever was set up: the site is told of deactivation and the frame references are
      // dropped.
      InPlaceDeactivate();
      return hr;
    }
  }
  // Run time keeps the window hidden, since Show honours only the design-time visibility.
  fControl.Show(true);
  if (ui && !fUIActive && fInPlaceSite != nullptr) {
    fUIActive = true;
    // The site is told first, then the frame and UI window receive this object as the active one.
    fInPlaceSite->OnUIActivate();
    IOleInPlaceActiveObject* active = this;
    if (fFrame != nullptr) {
      fFrame->SetActiveObject(active, nullptr);
      // A null border request tells the frame the control needs no toolbar space; results of these
      // calls are not checked.
      fFrame->SetBorderSpace(nullptr);
    }
    if (fUIWindow != nullptr) {
      fUIWindow->SetActiveObject(active, nullptr);
      fUIWindow->SetBorderSpace(nullptr);
    }
  }
  return S_OK;
}

HRESULT TActiveXComponent::DoVerb(LONG verb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) {
  switch (verb) {
    case OLEIVERB_PRIMARY:  // verb 0, "Properties"
    case OLEIVERB_PROPERTIES: {
      // The control has no property pages of its own: the container's frame
      // (its extended properties) when it offers one, else nothing to show.
      ComRef<IOleControlSite> controlSite;
      if (fClientSite != nullptr && SUCCEEDED(fClientSite->QueryInterface(IID_IOleControlSite, controlSite.PutVoid())))
        controlSite->ShowPropertyFrame();
      return S_OK;
    }
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
      // OLEIVERB_SHOW only in-place activates; it never UI-activates the control.
      return Activate(false);
    case OLEIVERB_UIACTIVATE:
      return Activate(true);
    case OLEIVERB_HIDE:
      // The control leaves UI activation but stays in-place active and keeps its window, only
      // hidden.
      UIDeactivate();
      fControl.Show(false);
      return S_OK;
    case OLEIVERB_DISCARDUNDOSTATE:
      return S_OK;
    default:
      // Unknown positive verbs are answered with the invalid-verb success code and negative ones
      // with E_NOTIMPL; verb 5 gives OLEOBJ_S_INVALIDVERB, verb -7 gives E_NOTIMPL.
      return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
  }
}

HRESULT TActiveXComponent::EnumVerbs(IEnumOLEVERB** verbs) {
  if (verbs == nullptr) return E_POINTER;
  *verbs = new (std::nothrow) TVerbEnum(ComRef<IUnknown>::Share(Self()), 0);
  return *verbs != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT TActiveXComponent::Update() { return S_OK; }

HRESULT TActiveXComponent::IsUpToDate() { return S_OK; }

HRESULT TActiveXComponent::GetUserClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = fClsid;
  return S_OK;
}

HRESULT TActiveXComponent::GetUserType(DWORD form, LPOLESTR* userType) {
  if (userType == nullptr) return E_POINTER;
  *userType = nullptr;
  // The name comes from the class's registry entries, so it fails when the class is not
  // registered.
  return OleRegGetUserType(fClsid, form, userType);
}

HRESULT TActiveXComponent::SetExtent(DWORD aspect, SIZEL* size) {
  if (size == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  // Nothing is stored: a size near the fixed extent is accepted and any other gets E_FAIL, so the
  // container falls back to GetExtent.
  return IsFixedExtent(*size) ? S_OK : E_FAIL;  // fixed size
}

HRESULT TActiveXComponent::GetExtent(DWORD aspect, SIZEL* size) {
  if (size == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  *size = FixedExtent();
  return S_OK;
}

HRESULT TActiveXComponent::Advise(IAdviseSink* sink, DWORD* connection) {
  if (sink == nullptr || connection == nullptr) return E_POINTER;
  *connection = 0;
  // The OLE advise holder is created on first use and kept until destruction; Close uses it to
  // send OnClose.
  if (fAdviseHolder == nullptr) {
    HRESULT hr = CreateOleAdviseHolder(&fAdviseHolder);
    if (FAILED(hr)) return hr;
  }
  return fAdviseHolder->Advise(sink, connection);
}

HRESULT TActiveXComponent::Unadvise(DWORD connection) {
  // Without a holder no Advise ever succeeded, so no cookie can be valid.
  if (fAdviseHolder == nullptr) return OLE_E_NOCONNECTION;
  return fAdviseHolder->Unadvise(connection);
}

HRESULT TActiveXComponent::EnumAdvise(IEnumSTATDATA** advise) {
  if (advise == nullptr) return E_POINTER;
  *advise = nullptr;
  // Created here too, so an enumeration before any Advise returns an empty list rather than
  // failing.
  if (fAdviseHolder == nullptr) {
    HRESULT hr = CreateOleAdviseHolder(&fAdviseHolder);
    if (FAILED(hr)) return hr;
  }
  return fAdviseHolder->EnumAdvise(advise);
}

HRESULT TActiveXComponent::GetMiscStatus(DWORD, DWORD* status) {
  if (status == nullptr) return E_POINTER;
  *status = TActiveXComponentFactory::MiscStatus(0);
  return S_OK;
}

HRESULT TActiveXComponent::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// --- IOleControl -------------------------------------------------------------------

HRESULT TActiveXComponent::GetControlInfo(CONTROLINFO* info) {
  if (info == nullptr) return E_POINTER;
  info->cb = sizeof(CONTROLINFO);
  // With no accelerator table the container has no mnemonics to route here.
  info->hAccel = nullptr;  // no mnemonics
  info->cAccel = 0;
  info->dwFlags = 0;
  return S_OK;
}

HRESULT TActiveXComponent::OnMnemonic(MSG*) { return S_OK; }

HRESULT TActiveXComponent::OnAmbientPropertyChange(DISPID dispid) {
  // DISPID_UNKNOWN means several ambient properties changed at once, so user mode is read again in
  // that case too.
  if ((dispid == DISPID_UNKNOWN || dispid == DISPID_AMBIENT_USERMODE) && fClientSite != nullptr) {
    if (ReadAmbientUserMode()) ApplyRunTime();
  }
  return S_OK;
}

HRESULT TActiveXComponent::FreezeEvents(BOOL freeze) {
  if (freeze) {
    // Freezes nest: each freeze must be matched by an unfreeze.
    ++fFreezeCount;
  } else {
    if (fFreezeCount > 0) --fFreezeCount;
    // Called on every unfreeze, even when the count is still above zero; after two freezes and one
    // unfreeze the count is 1 and EventsThawed still runs.
    EventsThawed();
  }
  return S_OK;
}

// --- IOleWindow, IOleInPlaceObject, IOleInPlaceActiveObject ------------------------

HRESULT TActiveXComponent::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = fControl.Handle();
  // E_FAIL before in-place activation and after deactivation, when the control has no window.
  return *window != nullptr ? S_OK : E_FAIL;
}

HRESULT TActiveXComponent::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

HRESULT TActiveXComponent::InPlaceDeactivate() {
  if (!fInPlaceActive) return S_OK;
  // Site callbacks during deactivation may release the container's reference, so the object holds
  // its own until this returns.
  const ComRef<IUnknown> alive = KeepAlive(Self());
  // UI deactivation goes first because it needs the frame, UI window and site still held.
  UIDeactivate();
  fInPlaceActive = false;
  fControl.DestroyHandle();
  // The site is taken out of the member before it is notified, so a re-entrant call finds the
  // object already deactivated.
  const auto site = ComRef<IOleInPlaceSite>::Adopt(std::exchange(fInPlaceSite, nullptr));
  ReleaseAndClear(fUIWindow);
  ReleaseAndClear(fFrame);
  if (site) {
    ComRef<IOleInPlaceSiteEx> siteEx;
    // The Ex notification is used only when activation used it; TRUE there says the site need not
    // redraw.
    if (fSiteEx && SUCCEEDED(site->QueryInterface(IID_IOleInPlaceSiteEx, siteEx.PutVoid())))
      siteEx->OnInPlaceDeactivateEx(TRUE);
    else
      site->OnInPlaceDeactivate();
  }
  return S_OK;
}

HRESULT TActiveXComponent::UIDeactivate() {
  if (!fUIActive) return S_OK;
  fUIActive = false;
  // The frame and UI window forget the active object before the site hears of UI deactivation.
  if (fFrame != nullptr) fFrame->SetActiveObject(nullptr, nullptr);
  if (fUIWindow != nullptr) fUIWindow->SetActiveObject(nullptr, nullptr);
  // FALSE says no undo state is kept, matching ReactivateAndUndo.
  if (fInPlaceSite != nullptr) fInPlaceSite->OnUIDeactivate(FALSE);
  return S_OK;
}

HRESULT TActiveXComponent::SetObjectRects(LPCRECT pos, LPCRECT) {
  if (pos == nullptr) return E_POINTER;
  // The clip rectangle is ignored; the window is only moved, never clipped or resized.
  fControl.MoveTo(pos->left, pos->top);  // the size stays fixed
  return S_OK;
}

HRESULT TActiveXComponent::ReactivateAndUndo() { return INPLACE_E_NOTUNDOABLE; }

// S_FALSE tells the container the message was not used, so it goes on processing it.
HRESULT TActiveXComponent::TranslateAccelerator(LPMSG) { return S_FALSE; }

HRESULT TActiveXComponent::OnFrameWindowActivate(BOOL) { return S_OK; }

HRESULT TActiveXComponent::OnDocWindowActivate(BOOL) { return S_OK; }

HRESULT TActiveXComponent::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }

HRESULT TActiveXComponent::EnableModeless(BOOL) { return S_OK; }

// --- IViewObject, IViewObject2 -----------------------------------------------------

HRESULT TActiveXComponent::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC drawDc, LPCRECTL bounds,
                                LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
  // Used when the container draws without the window, for example to print or render to a
  // metafile; DVASPECT_DOCPRINT draws the same as content.
  if (aspect != DVASPECT_CONTENT && aspect != DVASPECT_DOCPRINT) return DV_E_DVASPECT;
  if (drawDc == nullptr || bounds == nullptr) return E_INVALIDARG;
  const RECT rect{bounds->left, bounds->top, bounds->right, bounds->bottom};
  FillRect(drawDc, &rect, GetSysColorBrush(COLOR_BTNFACE));
  // The background is already filled when the bitmap cannot be drawn, yet the call still reports
  // E_FAIL.
  return fControl.DrawBitmap(drawDc, rect) ? S_OK : E_FAIL;
}

HRESULT TActiveXComponent::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colours) {
  if (colours == nullptr) return E_POINTER;
  *colours = nullptr;
  // S_FALSE with a null palette means the control asks for no colours of its own.
  return S_FALSE;  // no particular palette
}

HRESULT TActiveXComponent::Freeze(DWORD, LONG, void*, DWORD* freeze) {
  if (freeze != nullptr) *freeze = 0;
  return E_NOTIMPL;
}

HRESULT TActiveXComponent::Unfreeze(DWORD) { return E_NOTIMPL; }

HRESULT TActiveXComponent::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
  // One sink at a time: the new one is referenced before the old one is released, and a null sink
  // clears it.
  if (sink != nullptr) sink->AddRef();
  ReleaseAndClear(fViewSink);
  fViewSink = sink;
  fViewAspects = aspects;
  fViewFlags = flags;
  // With ADVF_PRIMEFIRST the sink hears once at once, so it draws the control without waiting for
  // a change; -1 names the whole content.
  if (sink != nullptr && (flags & ADVF_PRIMEFIRST) != 0) sink->OnViewChange(DVASPECT_CONTENT, -1);
  return S_OK;
}

HRESULT TActiveXComponent::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
  // Each out parameter is optional; the sink goes out with an added reference.
  if (aspects != nullptr) *aspects = fViewAspects;
  if (flags != nullptr) *flags = fViewFlags;
  if (sink != nullptr) {
    *sink = fViewSink;
    if (fViewSink != nullptr) fViewSink->AddRef();
  }
  return S_OK;
}

HRESULT TActiveXComponent::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
  // The index and target device are ignored; the extent is the same for every device.
  return GetExtent(aspect, size);
}

// --- persistence -------------------------------------------------------------------

HRESULT TActiveXComponent::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = fClsid;
  return S_OK;
}

// The control keeps no state, so it is never dirty and the load and save methods below only check
// their pointers.
HRESULT TActiveXComponent::IsDirty() { return S_FALSE; }

HRESULT TActiveXComponent::Load(LPSTREAM stream) { return stream != nullptr ? S_OK : E_POINTER; }

HRESULT TActiveXComponent::Save(LPSTREAM stream, BOOL) { return stream != nullptr ? S_OK : E_POINTER; }

HRESULT TActiveXComponent::GetSizeMax(ULARGE_INTEGER* size) {
  if (size == nullptr) return E_POINTER;
  // Saving writes no bytes, so zero is the largest stream size needed.
  size->QuadPart = 0;
  return S_OK;
}

HRESULT TActiveXComponent::InitNew() { return S_OK; }

HRESULT TActiveXComponent::InitNew(IStorage* storage) { return storage != nullptr ? S_OK : E_POINTER; }

HRESULT TActiveXComponent::Load(IStorage* storage) { return storage != nullptr ? S_OK : E_POINTER; }

HRESULT TActiveXComponent::Save(IStorage*, BOOL) { return S_OK; }

HRESULT TActiveXComponent::SaveCompleted(IStorage*) { return S_OK; }

HRESULT TActiveXComponent::HandsOffStorage() { return S_OK; }

HRESULT TActiveXComponent::Load(IPropertyBag* bag, IErrorLog*) { return bag != nullptr ? S_OK : E_POINTER; }

HRESULT TActiveXComponent::Save(IPropertyBag* bag, BOOL, BOOL) { return bag != nullptr ? S_OK : E_POINTER; }

// --- IQuickActivate ----------------------------------------------------------------

HRESULT TActiveXComponent::QuickActivate(QACONTAINER* container, QACONTROL* control) {
  // Both structures are checked before anything is read or written.
  if (container == nullptr || control == nullptr) return E_POINTER;
  // Containers of older versions hand in a shorter QACONTAINER; everything
  // read here is in its first part.
  if (container->cbSize < offsetof(QACONTAINER, colorFore) || control->cbSize < sizeof(QACONTROL))
    return E_INVALIDARG;
  // The site is set first because the cookies below and later activation need it; SetClientSite
  // may read ambient user mode, but the flags below then decide the mode.
  SetClientSite(container->pClientSite);
  UserMode = (container->dwAmbientFlags & QACONTAINER_USERMODE) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  ApplyRunTime();
  // Sets the view sink as SetAdvise would for content without flags, so no priming notification is
  // sent.
  if (container->pAdviseSink != nullptr) SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);
  control->cbSize = sizeof(QACONTROL);
  control->dwMiscStatus = TActiveXComponentFactory::MiscStatus(0);
  control->dwViewStatus = VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND;
  // Each cookie is 0 when the container gave no sink or the connection could not be made.
  control->dwEventCookie = container->pUnkEventSink != nullptr ? ConnectSink(fEvents, container->pUnkEventSink) : 0;
  control->dwPropNotifyCookie =
      container->pPropertyNotifySink != nullptr ? ConnectSink(IID_IPropertyNotifySink, container->pPropertyNotifySink)
                                                : 0;
  control->dwPointerActivationPolicy = 0;
  return S_OK;
}

HRESULT TActiveXComponent::SetContentExtent(LPSIZEL size) { return SetExtent(DVASPECT_CONTENT, size); }

HRESULT TActiveXComponent::GetContentExtent(LPSIZEL size) { return GetExtent(DVASPECT_CONTENT, size); }

// --- IDataObject -------------------------------------------------------------------

HRESULT TActiveXComponent::GetData(FORMATETC* format, STGMEDIUM* medium) {
  // The control offers no data formats, so every well-formed request is answered with
  // DV_E_FORMATETC.
  return format == nullptr || medium == nullptr ? E_POINTER : DV_E_FORMATETC;
}

HRESULT TActiveXComponent::GetDataHere(FORMATETC* format, STGMEDIUM* medium) {
  return format == nullptr || medium == nullptr ? E_POINTER : DV_E_FORMATETC;
}

HRESULT TActiveXComponent::QueryGetData(FORMATETC* format) { return format == nullptr ? E_POINTER : DV_E_FORMATETC; }

HRESULT TActiveXComponent::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
  if (out == nullptr) return E_POINTER;
  // The output's target device is nulled so the caller frees nothing after the failure.
  out->ptd = nullptr;
  return DV_E_FORMATETC;
}

HRESULT TActiveXComponent::SetData(FORMATETC*, STGMEDIUM*, BOOL) { return E_NOTIMPL; }

HRESULT TActiveXComponent::EnumFormatEtc(DWORD, IEnumFORMATETC** formats) {
  if (formats == nullptr) return E_POINTER;
  *formats = nullptr;
  return E_NOTIMPL;
}

HRESULT TActiveXComponent::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD* connection) {
  if (connection != nullptr) *connection = 0;
  // The control has no data to report changes of, so data advises are refused and the cookie is
  // zeroed.
  return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT TActiveXComponent::DUnadvise(DWORD) { return OLE_E_ADVISENOTSUPPORTED; }

HRESULT TActiveXComponent::EnumDAdvise(IEnumSTATDATA** advise) {
  if (advise != nullptr) *advise = nullptr;
  return OLE_E_ADVISENOTSUPPORTED;
}

// --- IObjectSafety -----------------------------------------------------------------

namespace {
// The persistence interfaces are the only ones for which the control claims any safety option.
bool IsPersistence(REFIID riid) {
  return IsEqualGUID(riid, IID_IPersistStreamInit) || IsEqualGUID(riid, IID_IPersistStorage) ||
         IsEqualGUID(riid, IID_IPersistPropertyBag) || IsEqualGUID(riid, IID_IPersist);
}
}  // namespace

HRESULT TActiveXComponent::GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) {
  if (supported == nullptr || enabled == nullptr) return E_POINTER;
  *supported = 0;
  *enabled = 0;
  ComRef<IUnknown> answered;
  // An interface the object does not answer gets E_NOINTERFACE; one it answers but that is not
  // persistence gets S_OK with no options.
  if (FAILED(Self()->QueryInterface(riid, answered.PutVoid()))) return E_NOINTERFACE;
  if (IsPersistence(riid)) {
    *supported = INTERFACESAFE_FOR_UNTRUSTED_DATA;
    *enabled = fSafety & INTERFACESAFE_FOR_UNTRUSTED_DATA;
  }
  return S_OK;
}

HRESULT TActiveXComponent::SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) {
  ComRef<IUnknown> answered;
  if (FAILED(Self()->QueryInterface(riid, answered.PutVoid()))) return E_NOINTERFACE;
  const DWORD supported = IsPersistence(riid) ? INTERFACESAFE_FOR_UNTRUSTED_DATA : 0;
  // Asking to enable an option the interface lacks fails; asking to turn it off succeeds, since
  // unsupported bits are dropped below.
  if ((mask & enabled & ~supported) != 0) return E_FAIL;  // asked for a safety the control does not have
  // Only bits both in mask and supported change; with mask holding the data and caller bits and
  // enabled holding the data bit, a persistence interface gets the data bit set and nothing else
  // changes.
  fSafety = (fSafety & ~(mask & supported)) | (enabled & mask & supported);
  return S_OK;
}

// --- IPerPropertyBrowsing, ISpecifyPropertyPages -----------------------------------

HRESULT TActiveXComponent::GetDisplayString(DISPID, BSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  return E_NOTIMPL;
}

HRESULT TActiveXComponent::MapPropertyToPage(DISPID, CLSID* page) {
  if (page == nullptr) return E_POINTER;
  *page = CLSID_NULL;
  // The control has no property pages, so no property maps to one.
  return PERPROP_E_NOPAGEAVAILABLE;
}

HRESULT TActiveXComponent::GetPredefinedStrings(DISPID, CALPOLESTR* strings, CADWORD* cookies) {
  if (strings == nullptr || cookies == nullptr) return E_POINTER;
  *strings = CALPOLESTR{0, nullptr};
  *cookies = CADWORD{0, nullptr};
  return E_NOTIMPL;
}

HRESULT TActiveXComponent::GetPredefinedValue(DISPID, DWORD, VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  return E_NOTIMPL;
}

HRESULT TActiveXComponent::GetPages(CAUUID* pages) {
  if (pages == nullptr) return E_POINTER;
  // No pages at all; the call still succeeds with an empty list.
  pages->cElems = 0;
  pages->pElems = nullptr;
  return S_OK;
}

// --- ISimpleFrameSite --------------------------------------------------------------

HRESULT TActiveXComponent::PreMessageFilter(HWND, UINT, WPARAM, LPARAM, LRESULT* result, DWORD* cookie) {
  // Zeroed outputs and S_OK let every message go through as if no filter were present.
  if (result != nullptr) *result = 0;
  if (cookie != nullptr) *cookie = 0;
  return S_OK;  // go on with the message
}

HRESULT TActiveXComponent::PostMessageFilter(HWND, UINT, WPARAM, LPARAM, LRESULT* result, DWORD) {
  if (result != nullptr) *result = 0;
  return S_OK;
}

// --- TActiveXComponentFactory ------------------------------------------------------

HRESULT TActiveXComponentFactory::CreationFailed(HRESULT status, const std::u16string& message, const wchar_t* title) {
  // The caller's message wins; an empty one falls back to the system text for the status code.
  const std::u16string shown = message.empty() ? SystemMessageText(static_cast<DWORD>(status)) : message;
  // Copied element by element; on Windows both string types hold 16-bit UTF-16 units.
  std::wstring text(shown.begin(), shown.end());
  if (text.empty()) {
    wchar_t code[32];
    // With no text at all the status is shown in hex, so -2147024891 appears as 0x80070005.
    wsprintfW(code, L"0x%08X", static_cast<unsigned>(status));
    text = code;
  }
  // No owner window is given; MB_TASKMODAL disables the thread's top-level windows until the box
  // is closed.
  MessageBoxW(nullptr, text.c_str(), title, MB_OK | MB_ICONERROR | MB_TASKMODAL);
  // Whatever status came in, the caller gets E_UNEXPECTED back.
  return E_UNEXPECTED;
}

}  // namespace vexa::automation::com
