// A test container for the control zorVexa: sites the registered control as
// a form does (a container window; IOleClientSite, IOleInPlaceSiteEx,
// IOleInPlaceFrame and the ambient properties through IDispatch), switches
// it between design and run mode, draws it, persists it and destroys it.
// The library must be registered (its tests run under Wine between
// regsvr32 and regsvr32 /u: the CTest fixture vexa_dll); the Wine prefix uses the null graphics
// driver, where windows exist but nothing reaches a screen.
#include <windows.h>
// windows.h first: the headers below rely on its types.
#include <objsafe.h>
#include <ocidl.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Vexa_h.h"
#include "vexa/VexaIds.h"
#include "automation/com/AxCmps.h"
#include "testsupport/automation/com/ComTestSupport.h"
#include "automation/com/ComIds.h"

namespace vexa::automation::com {
namespace {

using namespace testing;

// Equals TActiveXComponentFactory::MiscStatus(0): 0x20191 | 0x12400 = 0x32591. Both GetMiscStatus
// and the QACONTROL answer of QuickActivate must report it, so a bit the class requests outside
// these two sets would make both checks fail.
constexpr DWORD kMiscStatus = 0x32591;
// The position the test site hands out in GetWindowContext and that DoVerb passes. It is 100 x 50,
// but only its top-left corner (10, 20) reaches the control's window, which stays 26 x 26.
constexpr RECT kPosRect{10, 20, 110, 70};

// CLSID_zorVexa as a GUID through ToGuid. Creation and the GetClassID checks both compare against
// this one value.
GUID ControlClsid() { return ToGuid(CLSID_zorVexa); }

// --- the container ---------------------------------------------------------------

const wchar_t kFormClass[] = L"VexaTestForm";

// Registers the form class once per process. The static's initialiser runs on the first call only,
// so every later TTestContainer reuses the same atom. DefWindowProcW gives the form no behaviour
// of its own.
ATOM RegisterFormClass() {
  static ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kFormClass;
    return RegisterClassExW(&wc);
  }();
  return atom;
}

// One form with one site: the client site, its in-place site, the frame and
// the ambient properties in one object. Lives on the test's stack; its
// reference count is only watched (Refs), never frees it. Records the calls
// the control makes on it in `calls`.
class TTestContainer final : public IOleClientSite,
                             public IOleInPlaceSiteEx,
                             public IOleInPlaceFrame,
                             public IDispatch {
 public:
  // `ambientUserMode`: whether the form answers the ambient user mode at all.
  explicit TTestContainer(bool ambientUserMode = true) : fAmbient(ambientUserMode) {
    // Must come before CreateWindowExW, which finds the class by the name kFormClass.
    RegisterFormClass();
    // WS_CLIPCHILDREN keeps the form's own painting off the control's child window. At 400 x 300
    // there is room for the 26 x 26 control both at kPosRect and at (30, 40).
    fWindow = CreateWindowExW(0, kFormClass, L"form", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 400, 300, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    // SW_SHOWNA shows the form without activating it. A child counts as IsWindowVisible only when
    // its parents are visible too, so every visibility check on the control's window relies on
    // this.
    ShowWindow(fWindow, SW_SHOWNA);
  }
  // Gives back the reference SetActiveObject took on the last active object before the window
  // goes.
  ~TTestContainer() {
    if (fActive != nullptr) fActive->Release();
    DestroyWindow(fWindow);
  }
  TTestContainer(const TTestContainer&) = delete;
  TTestContainer& operator=(const TTestContainer&) = delete;

  HWND Window() const { return fWindow; }
  // AddRef minus Release so far. Zero after a test means the control returned every reference it
  // took on the form, including the frame reference from GetWindowContext.
  LONG Refs() const { return fRefs; }
  // Linear search over the recorded names; it checks neither order nor count.
  bool Called(const std::string& name) const {
    for (const std::string& c : calls)
      if (c == name) return true;
    return false;
  }

  // What Invoke answers for the ambient user mode. VARIANT_FALSE is what a form designer reports.
  VARIANT_BOOL userMode = VARIANT_TRUE;
  // Bumped on each read of the user mode. Tests compare it before and after a call to see whether
  // the control asked the site.
  int userModeReads = 0;
  std::vector<std::string> calls;
  // Public so tests can see that UI activation registered an active object. The container holds
  // one reference to it, taken in SetActiveObject.
  IOleInPlaceActiveObject* fActive = nullptr;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    // One object stands for the client site, the in-place site (also as IOleWindow), the frame
    // with its UI window, and the ambient dispatch. IUnknown resolves to the IOleClientSite base.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IOleClientSite)) {
      *ppv = static_cast<IOleClientSite*>(this);
    } else if (IsEqualGUID(riid, IID_IOleInPlaceSite) || IsEqualGUID(riid, IID_IOleInPlaceSiteEx) ||
               IsEqualGUID(riid, IID_IOleWindow)) {
      *ppv = static_cast<IOleInPlaceSiteEx*>(this);
    } else if (IsEqualGUID(riid, IID_IOleInPlaceFrame) || IsEqualGUID(riid, IID_IOleInPlaceUIWindow)) {
      *ppv = static_cast<IOleInPlaceFrame*>(this);
    } else if (IsEqualGUID(riid, IID_IDispatch)) {
      *ppv = static_cast<IDispatch*>(this);
    } else {
      *ppv = nullptr;
      // For any other interface the out-pointer is nulled, as COM requires, and no reference is
      // taken.
      return E_NOINTERFACE;
    }
    // Each successful query adds one reference, so Refs balances against the control's Releases.
    AddRef();
    return S_OK;
  }
  // Counts only. The object lives on the test's stack, so nothing is freed at zero.
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++fRefs); }
  // An extra Release takes the count below zero instead of freeing, and the zero checks in the
  // tests then fail.
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--fRefs); }

  // IOleClientSite
  HRESULT STDMETHODCALLTYPE SaveObject() override { return S_OK; }
  // The control gets no moniker from this site: the out-pointer is null and the answer is
  // E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** mk) override {
    *mk = nullptr;
    return E_NOTIMPL;
  }
  // No IOleContainer: the site stands alone on its form.
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** c) override {
    *c = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow (site and frame)
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* w) override {
    *w = fWindow;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite, IOleInPlaceSiteEx
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
  // Recorded like the other activation notices. Record always answers S_OK, so recording never
  // changes the control's path.
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return Record("OnInPlaceActivate"); }
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return Record("OnUIActivate"); }
  // Hands out this object as the frame, no separate document window, kPosRect as position and the
  // form's client area as clip. The frame info says no MDI and no accelerators.
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos,
                                             LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    *frame = this;
    // The frame out-pointer carries a reference. Without this AddRef, the control's Release of the
    // frame would take Refs below zero.
    AddRef();
    *doc = nullptr;
    *pos = kPosRect;
    // The clip is the whole client area, so at kPosRect and at (30, 40) the control is never
    // clipped.
    GetClientRect(fWindow, clip);
    info->fMDIApp = FALSE;
    info->hwndFrame = fWindow;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return Record("OnUIDeactivate"); }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return Record("OnInPlaceDeactivate"); }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }
  // noRedraw is optional. FALSE asks the control to redraw after activation.
  HRESULT STDMETHODCALLTYPE OnInPlaceActivateEx(BOOL* noRedraw, DWORD) override {
    if (noRedraw != nullptr) *noRedraw = FALSE;
    // The tests look for this name to see that activation went through the Ex notification of the
    // site.
    return Record("OnInPlaceActivateEx");
  }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivateEx(BOOL) override { return Record("OnInPlaceDeactivateEx"); }
  HRESULT STDMETHODCALLTYPE RequestUIActivate() override { return S_OK; }

  // IOleInPlaceUIWindow, IOleInPlaceFrame
  HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  // No toolbar space to offer. The control has to get by without borders.
  HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
  // The new object is AddRef'd before the old one is released, so passing the same object twice
  // keeps it alive. A null object is recorded under its own name, so tests can see that UI
  // deactivation cleared it.
  HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject* active, LPCOLESTR) override {
    if (active != nullptr) active->AddRef();
    if (fActive != nullptr) fActive->Release();
    fActive = active;
    return Record(active != nullptr ? "SetActiveObject" : "SetActiveObject(null)");
  }
  HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
  // S_FALSE: the frame translates no accelerators.
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

  // IDispatch: the ambient properties; only the user mode is known.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    // Only the user mode exists, and only on a form built with ambientUserMode. Every other
    // ambient, and the user mode on a form without it, answers DISP_E_MEMBERNOTFOUND.
    if (!fAmbient || id != DISPID_AMBIENT_USERMODE) return DISP_E_MEMBERNOTFOUND;
    // The control must read the ambient as a property get with no arguments. A violation fails the
    // test but still gets an answer.
    EXPECT_TRUE((flags & DISPATCH_PROPERTYGET) != 0);
    EXPECT_EQ(params->cArgs, 0u);
    // Counted before the null check, so a read that passes no result still shows up in
    // userModeReads.
    ++userModeReads;
    if (result == nullptr) return E_POINTER;
    VariantInit(result);
    V_VT(result) = VT_BOOL;
    V_BOOL(result) = userMode;
    return S_OK;
  }

 private:
  // Appends the notice's name and answers S_OK, so every recorded notice succeeds.
  HRESULT Record(const char* name) {
    calls.emplace_back(name);
    return S_OK;
  }

  // Fixed at construction; decides whether Invoke knows the user mode at all.
  bool fAmbient;
  HWND fWindow = nullptr;
  LONG fRefs = 0;
};

// A property bag that must not be touched: the control has no persistent
// properties.
class TStrictBag final : public IPropertyBag {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IPropertyBag)) {
      *ppv = static_cast<IPropertyBag*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts: the bag lives on the stack and is never freed, so the returned values mean
  // nothing.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Any read fails the test: a control with no persistent properties must load without asking the
  // bag for one.
  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT*, IErrorLog*) override {
    ADD_FAILURE() << "unexpected Read of property " << Utf8(name);
    return E_INVALIDARG;
  }
  // Any write fails the test for the same reason: saving must write nothing.
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT*) override {
    ADD_FAILURE() << "unexpected Write of property " << Utf8(name);
    return E_FAIL;
  }
};

// A counted reference released at scope end.
template <class T>
struct Ref {
  // The owned pointer. It is released in reset and at scope end.
  T* p = nullptr;
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { reset(); }
  // Releases and clears, so the Ref can be filled again through out() without leaking the old
  // reference.
  void reset() {
    if (p != nullptr) p->Release();
    p = nullptr;
  }
  T* operator->() const { return p; }
  // The address of p for COM out-parameters. The callee stores a pointer that already holds a
  // reference, which this Ref then owns. Call reset first if p may be set; Query does.
  void** out() { return reinterpret_cast<void**>(&p); }
};

template <class T>
HRESULT Query(IUnknown* object, REFIID riid, Ref<T>& out) {
  // The previous interface is released first, so one Ref can be reused across queries.
  out.reset();
  // On failure QueryInterface leaves a null pointer, so the Ref stays empty and its destructor
  // releases nothing.
  return object->QueryInterface(riid, out.out());
}

// --- pixels ----------------------------------------------------------------------

// A 32-bit top-down memory bitmap selected into its own DC, filled with
// `fill`.
class TCanvas {
 public:
  TCanvas(int width, int height, COLORREF fill) : fWidth(width), fHeight(height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so row y starts at fBits + y * width, which is
    // what At assumes.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    fDc = CreateCompatibleDC(nullptr);
    // fBits points straight at the DIB's pixel memory, which At reads without GetPixel.
    fBitmap = CreateDIBSection(fDc, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&fBits), nullptr, 0);
    // The DC's first bitmap is kept so the destructor can select it back before deleting the DIB.
    fOld = SelectObject(fDc, fBitmap);
    HBRUSH brush = CreateSolidBrush(fill);
    RECT all{0, 0, width, height};
    FillRect(fDc, &all, brush);
    DeleteObject(brush);
  }
  ~TCanvas() {
    SelectObject(fDc, fOld);
    DeleteObject(fBitmap);
    DeleteDC(fDc);
  }
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  HDC Dc() const { return fDc; }
  // The pixel at (x, y) as a COLORREF.
  COLORREF At(int x, int y) const {
    // Pending GDI drawing must reach the DIB memory before the pixel is read, or a stale value
    // could come back.
    GdiFlush();
    // A 32-bit pixel is 0x00RRGGBB, while a COLORREF is 0x00BBGGRR; the shifts swap red and blue.
    // For example, 0x003CC850 becomes RGB(0x3C, 0xC8, 0x50).
    DWORD v = fBits[y * fWidth + x];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }

 private:
  int fWidth;
  int fHeight;
  HDC fDc = nullptr;
  HBITMAP fBitmap = nullptr;
  HGDIOBJ fOld = nullptr;
  DWORD* fBits = nullptr;
};

// Bitmap resource 1 of Vexa.dll (loaded in this process by the control).
struct TIcon {
  // Filled by LoadVexaIcon from the resource's DIBSECTION.
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  // Each pixel read through a 32-bit canvas, row by row from the top, so At(x, y) is pixels[y *
  // width + x].
  std::vector<COLORREF> pixels;  // top-down
  HBITMAP handle = nullptr;
  ~TIcon() {
    if (handle != nullptr) DeleteObject(handle);
  }
  COLORREF At(int x, int y) const { return pixels[y * width + x]; }
};

// Finds the module only if creating a control loaded Vexa.dll into this process. The draw test
// calls it after Create for that reason.
bool LoadVexaIcon(TIcon& icon) {
  HMODULE vexa = GetModuleHandleW(L"Vexa.dll");
  if (vexa == nullptr) return false;
  // LR_CREATEDIBSECTION keeps the resource's own format, so bitsPerPixel reports the stored depth
  // rather than the screen's.
  icon.handle = static_cast<HBITMAP>(LoadImageW(vexa, MAKEINTRESOURCEW(1), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (icon.handle == nullptr) return false;
  DIBSECTION dib{};
  // GetObjectW fills a whole DIBSECTION only for a DIB section. Any other size means the handle is
  // not one, and loading fails.
  if (GetObjectW(icon.handle, sizeof(dib), &dib) != sizeof(dib)) return false;
  icon.width = dib.dsBm.bmWidth;
  icon.height = dib.dsBm.bmHeight;
  icon.bitsPerPixel = dib.dsBm.bmBitsPixel;
  // The pixels are copied into a 32-bit canvas so they read the same way as the canvases the
  // control draws into, whatever depth the icon has.
  TCanvas canvas(icon.width, icon.height, RGB(0, 0, 0));
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(memory, icon.handle);
  BitBlt(canvas.Dc(), 0, 0, icon.width, icon.height, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  // Row-major from the top, matching TIcon::At. On the earlier failure paths, handle may already
  // be set; the destructor deletes it either way.
  for (int y = 0; y < icon.height; ++y)
    for (int x = 0; x < icon.width; ++x) icon.pixels.push_back(canvas.At(x, y));
  return true;
}

// What the control must paint into `bounds` of a canvas: the button face,
// then the icon stretched into (left + 1, top + 1)-(right, bottom).
void PaintExpected(const TIcon& icon, HDC dc, const RECT& bounds) {
  // The same GDI steps the control is expected to take: a button-face fill, then a COLORONCOLOR
  // stretch with SRCCOPY. That lets the comparisons demand an exact pixel count of zero.
  FillRect(dc, &bounds, GetSysColorBrush(COLOR_BTNFACE));
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, icon.handle);
  SetStretchBltMode(dc, COLORONCOLOR);
  // The target is one pixel narrower and shorter than the bounds. Bounds of {0, 0, 26, 26} give a
  // 25 x 25 target at (1, 1), one pixel more than the 24 x 24 icon; {0, 0, 25, 25} give 24 x 24
  // and no stretch.
  StretchBlt(dc, bounds.left + 1, bounds.top + 1, bounds.right - bounds.left - 1, bounds.bottom - bounds.top - 1,
             memory, 0, 0, icon.width, icon.height, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
}

// Number of pixels where two canvases of the same size differ.
int Differences(const TCanvas& a, const TCanvas& b) {
  // Walks a's size and reads b at the same places; callers always pass canvases of equal size.
  int n = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) n += a.At(x, y) != b.At(x, y) ? 1 : 0;
  return n;
}

// --- fixture ---------------------------------------------------------------------

class AxControl : public ::testing::Test {
 protected:
  // OLE is initialised on the test thread for each test. S_OK rather than S_FALSE means it was not
  // initialised there yet, so TearDown's OleUninitialize leaves the thread as it found it.
  void SetUp() override { ASSERT_EQ(OleInitialize(nullptr), S_OK); }
  void TearDown() override { OleUninitialize(); }

  // A new control as IOleObject.
  static void Create(Ref<IOleObject>& control) {
    // In process, so the control and its window live with this test's thread.
    HRESULT hr = CoCreateInstance(ControlClsid(), nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, control.out());
    ASSERT_EQ(hr, S_OK) << "is Vexa.dll registered?";
  }

  // The control's window (null when it has none).
  static HWND WindowOf(IOleObject* control) {
    // The window is asked for through IOleInPlaceObject, as a container asks for it. The result
    // stays null when the interface is refused.
    Ref<IOleInPlaceObject> inPlace;
    HWND window = nullptr;
    if (SUCCEEDED(Query(control, IID_IOleInPlaceObject, inPlace))) inPlace->GetWindow(&window);
    return window;
  }

  // Sites `control` in `form` as a form does and activates it in place.
  static void Site(IOleObject* control, TTestContainer& form) {
    // The order a form uses: client site first, as the misc status asks; then InitNew; then
    // in-place activation with the form's window as parent and kPosRect as position.
    ASSERT_EQ(control->SetClientSite(&form), S_OK);
    Ref<IPersistStreamInit> persist;
    ASSERT_EQ(Query(control, IID_IPersistStreamInit, persist), S_OK);
    ASSERT_EQ(persist->InitNew(), S_OK);
    RECT pos = kPosRect;
    ASSERT_EQ(control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &form, 0, form.Window(), &pos), S_OK);
  }

  // Takes the control out of its form as a form does when it closes.
  static void Unsite(IOleObject* control) {
    // Close comes first, while the site is still set, so the deactivation notices can still reach
    // the form before SetClientSite(null) drops it.
    EXPECT_EQ(control->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_EQ(control->SetClientSite(nullptr), S_OK);
  }
};

// --- tests -----------------------------------------------------------------------

TEST_F(AxControl, SitedInADesignerShowsTheIconWindowAndHidesItInUserMode) {
  TTestContainer form;
  form.userMode = VARIANT_FALSE;  // a form designer
  {
    Ref<IOleObject> control;
    Create(control);
    DWORD status = 0;
    // Read before siting; the expected value does not depend on the container.
    ASSERT_EQ(control->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    EXPECT_EQ(status, kMiscStatus);
    Site(control.p, form);
    EXPECT_GE(form.userModeReads, 1) << "the ambient user mode is read when the site is set";
    EXPECT_TRUE(form.Called("OnInPlaceActivateEx"));

    HWND window = WindowOf(control.p);
    ASSERT_NE(window, nullptr);
    // The parent is the window passed to DoVerb, which is also the one the site reports.
    EXPECT_EQ(GetParent(window), form.Window());
    EXPECT_TRUE(IsWindowVisible(window)) << "design mode: the icon is shown";
    RECT client{};
    GetClientRect(window, &client);
    // 26 x 26 rather than kPosRect's 100 x 50: the control ignores the size it is given.
    EXPECT_EQ(client.right - client.left, 26);
    EXPECT_EQ(client.bottom - client.top, 26);
    RECT placed{};
    GetWindowRect(window, &placed);
    // Maps both corners from screen to form-client coordinates, so left and top compare with
    // kPosRect.
    MapWindowPoints(nullptr, form.Window(), reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_EQ(placed.left, kPosRect.left);
    EXPECT_EQ(placed.top, kPosRect.top);

    // The container resizes: the control moves but keeps its fixed size.
    Ref<IOleInPlaceObject> inPlace;
    ASSERT_EQ(Query(control.p, IID_IOleInPlaceObject, inPlace), S_OK);
    // A 300 x 200 rectangle, of which only the top-left corner (30, 40) is used.
    RECT bigger{30, 40, 330, 240};
    ASSERT_EQ(inPlace->SetObjectRects(&bigger, &bigger), S_OK);
    GetWindowRect(window, &placed);
    MapWindowPoints(nullptr, form.Window(), reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_EQ(placed.left, 30);
    EXPECT_EQ(placed.top, 40);
    EXPECT_EQ(placed.right - placed.left, 26);
    EXPECT_EQ(placed.bottom - placed.top, 26);
    // SetWindowPos itself succeeds, yet the client stays 26 x 26. The window keeps its size
    // itself, not only when SetObjectRects calls.
    EXPECT_TRUE(SetWindowPos(window, nullptr, 0, 0, 200, 100, SWP_NOMOVE | SWP_NOZORDER));
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 26);
    EXPECT_EQ(client.bottom, 26);

    // The form goes to run mode, back to design mode (all ambient
    // properties changed), and to run mode again.
    Ref<IOleControl> ole;
    ASSERT_EQ(Query(control.p, IID_IOleControl, ole), S_OK);
    struct Step {
      VARIANT_BOOL userMode;
      DISPID changed;
      bool visible;
    };
    // Each step sets the form's mode, reports a change and checks visibility. DISPID_UNKNOWN means
    // all ambients changed, so the mode is read again. A back-colour change must cause no read, so
    // the window stays as the step before left it (visible, in design mode).
    const Step steps[] = {{VARIANT_TRUE, DISPID_AMBIENT_USERMODE, false},
                          {VARIANT_FALSE, DISPID_UNKNOWN, true},
                          {VARIANT_FALSE, DISPID_AMBIENT_BACKCOLOR, true},
                          {VARIANT_TRUE, DISPID_AMBIENT_USERMODE, false}};
    for (const Step& step : steps) {
      // Snapshot, so each step's check counts only its own reads.
      const int reads = form.userModeReads;
      form.userMode = step.userMode;
      ASSERT_EQ(ole->OnAmbientPropertyChange(step.changed), S_OK);
      // Exactly one read for a user-mode change or a change of all ambients, none for back colour.
      EXPECT_EQ(form.userModeReads, reads + (step.changed == DISPID_AMBIENT_BACKCOLOR ? 0 : 1)) << step.changed;
      // The window shows only in design mode, that is, while userMode is VARIANT_FALSE.
      EXPECT_EQ(IsWindowVisible(window) != FALSE, step.visible) << "user mode " << step.userMode;
    }

    // UI activation and deactivation through the frame.
    form.userMode = VARIANT_FALSE;
    // Back to design mode, so that SHOW below can make the icon visible.
    ASSERT_EQ(ole->OnAmbientPropertyChange(DISPID_AMBIENT_USERMODE), S_OK);
    RECT pos = kPosRect;
    // UI activation must notify the site and hand the frame an active object.
    ASSERT_EQ(control->DoVerb(OLEIVERB_UIACTIVATE, nullptr, &form, 0, form.Window(), &pos), S_OK);
    EXPECT_TRUE(form.Called("OnUIActivate"));
    EXPECT_NE(form.fActive, nullptr);
    // HIDE ends UI activation, with OnUIDeactivate and a null active object, and hides the window
    // even in design mode.
    ASSERT_EQ(control->DoVerb(OLEIVERB_HIDE, nullptr, &form, 0, form.Window(), &pos), S_OK);
    EXPECT_TRUE(form.Called("OnUIDeactivate"));
    EXPECT_TRUE(form.Called("SetActiveObject(null)"));
    EXPECT_FALSE(IsWindowVisible(window));
    // In design mode SHOW makes the icon visible again.
    ASSERT_EQ(control->DoVerb(OLEIVERB_SHOW, nullptr, &form, 0, form.Window(), &pos), S_OK);
    EXPECT_TRUE(IsWindowVisible(window));

    Unsite(control.p);
    EXPECT_TRUE(form.Called("OnInPlaceDeactivateEx"));
    EXPECT_FALSE(IsWindow(window)) << "the window goes with the in-place activation";
  }
  // Checked once the control's Ref is out of scope: everything the control took from the site has
  // been released.
  EXPECT_EQ(form.Refs(), 0) << "the control keeps no reference to its site";
}

// A form that has no user-mode ambient. UserMode stays as Initialize set it, true, so the icon
// never shows.
TEST_F(AxControl, UserModeIsTrueAtCreationWhenTheContainerReportsNone) {
  TTestContainer form(/*ambientUserMode=*/false);
  Ref<IOleObject> control;
  Create(control);
  Site(control.p, form);
  HWND window = WindowOf(control.p);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(IsWindowVisible(window)) << "run mode from creation: no icon";
  Ref<IOleControl> ole;
  ASSERT_EQ(Query(control.p, IID_IOleControl, ole), S_OK);
  // A change notice on this form leaves run mode: a read that fails keeps UserMode unchanged.
  ASSERT_EQ(ole->OnAmbientPropertyChange(DISPID_AMBIENT_USERMODE), S_OK);
  EXPECT_FALSE(IsWindowVisible(window));
  Unsite(control.p);
}

TEST_F(AxControl, DrawAndThePaintedWindowShowTheIconOfBitmapResource1) {
  Ref<IOleObject> control;
  Create(control);
  TIcon icon;
  ASSERT_TRUE(LoadVexaIcon(icon)) << "bitmap resource 1 of Vexa.dll";
  // The icon is 24 x 24 at 24 bits per pixel. Only 25 x 25 bounds give a target of the icon's
  // exact size.
  EXPECT_EQ(icon.width, 24);
  EXPECT_EQ(icon.height, 24);
  EXPECT_EQ(icon.bitsPerPixel, 24);
  // Our picture: a terminal with a green display and a blue card.
  EXPECT_EQ(icon.At(10, 9), RGB(0x3C, 0xC8, 0x50));
  EXPECT_EQ(icon.At(12, 1), RGB(0x20, 0x60, 0xD0));

  Ref<IViewObject2> view;
  ASSERT_EQ(Query(control.p, IID_IViewObject2, view), S_OK);
  // Magenta marks every pixel the control did not paint.
  const COLORREF outside = RGB(0xFF, 0x00, 0xFF);

  // 25 x 25 bounds: the icon lands unstretched at (1, 1), pixel for pixel.
  {
    TCanvas canvas(30, 30, outside);
    RECTL bounds{0, 0, 25, 25};
    // No target device and no target DC, the canvas as the draw DC, and index -1 for the whole
    // content.
    ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas.Dc(), &bounds, nullptr, nullptr, 0),
              S_OK);
    int wrong = 0;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x) wrong += canvas.At(x + 1, y + 1) != icon.At(x, y) ? 1 : 0;
    EXPECT_EQ(wrong, 0) << "pixels of the icon drawn differently";
    // Column 0 and row 0 hold the button face: the icon starts one pixel in.
    EXPECT_EQ(canvas.At(0, 0), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(canvas.At(0, 24), GetSysColor(COLOR_BTNFACE));
    // (25, 25) lies on the exclusive right and bottom edge of the bounds, so it must keep the
    // fill.
    EXPECT_EQ(canvas.At(25, 25), outside) << "nothing drawn outside the bounds";
  }

  // Stretched into bounds of other sizes and places.
  const RECTL cases[] = {{0, 0, 26, 26}, {5, 7, 31, 33}, {2, 3, 50, 40}};
  // The cases are 26 x 26 at the origin (a 25 x 25 target), the same size moved to (5, 7), and 48
  // x 37 at (2, 3), which stretches unevenly to a 47 x 36 target.
  for (const RECTL& bounds : cases) {
    TCanvas drawn(60, 60, outside);
    TCanvas expected(60, 60, outside);
    ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, drawn.Dc(), &bounds, nullptr, nullptr, 0),
              S_OK);
    PaintExpected(icon, expected.Dc(), RECT{bounds.left, bounds.top, bounds.right, bounds.bottom});
    EXPECT_EQ(Differences(drawn, expected), 0) << bounds.left << "," << bounds.top << "-" << bounds.right << ","
                                               << bounds.bottom;
    // The target's corners carry the icon's corners: (left + 1, top + 1) is icon (0, 0), and
    // (right - 1, bottom - 1) is icon (23, 23).
    EXPECT_EQ(drawn.At(bounds.left + 1, bounds.top + 1), icon.At(0, 0));
    EXPECT_EQ(drawn.At(bounds.right - 1, bounds.bottom - 1), icon.At(23, 23));
  }
  // Draw with neither a draw DC nor bounds is refused.
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
            E_INVALIDARG);

  // The window paints the same as Draw into its 26 x 26 client area.
  TTestContainer form;
  // Design mode, so the window is shown and paints the icon.
  form.userMode = VARIANT_FALSE;
  Site(control.p, form);
  HWND window = WindowOf(control.p);
  ASSERT_NE(window, nullptr);
  TCanvas painted(26, 26, outside);
  TCanvas expected(26, 26, outside);
  // WM_PRINTCLIENT runs the window's painting into the given DC, apart from what is on screen.
  SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(painted.Dc()), PRF_CLIENT);
  // 26 x 26: the window's fixed client area, painted like Draw into bounds of that size.
  PaintExpected(icon, expected.Dc(), RECT{0, 0, 26, 26});
  EXPECT_EQ(Differences(painted, expected), 0);
  // WM_PAINT: what the window shows, read back from its surface.
  ASSERT_TRUE(RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW));
  TCanvas shown(26, 26, outside);
  HDC windowDc = GetDC(window);
  ASSERT_NE(windowDc, nullptr);
  // Copies the window's client pixels into a canvas so they can be compared with the expected
  // painting.
  BitBlt(shown.Dc(), 0, 0, 26, 26, windowDc, 0, 0, SRCCOPY);
  ReleaseDC(window, windowDc);
  EXPECT_EQ(Differences(shown, expected), 0);
  Unsite(control.p);
}

TEST_F(AxControl, PersistsNothingThroughEveryPersistenceInterface) {
  Ref<IOleObject> first;
  Create(first);
  Ref<IPersistStreamInit> stream;
  ASSERT_EQ(Query(first.p, IID_IPersistStreamInit, stream), S_OK);
  ASSERT_EQ(stream->InitNew(), S_OK);
  CLSID clsid{};
  ASSERT_EQ(stream->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, ControlClsid()));
  // Fresh after InitNew: there is nothing to save.
  EXPECT_EQ(stream->IsDirty(), S_FALSE);
  ULARGE_INTEGER max{};
  // The upper bound on what Save may write, checked against the stream position below.
  ASSERT_EQ(stream->GetSizeMax(&max), S_OK);

  Ref<IStream> saved;
  // A growable stream on global memory, freed when the stream is released.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, reinterpret_cast<IStream**>(saved.out())), S_OK);
  ASSERT_EQ(stream->Save(saved.p, TRUE), S_OK);
  ULARGE_INTEGER end{};
  // A seek of zero from the current position gives the number of bytes Save wrote. It may be zero,
  // but never more than GetSizeMax.
  ASSERT_EQ(saved->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &end), S_OK);
  EXPECT_LE(end.QuadPart, max.QuadPart) << "written more than GetSizeMax announced";
  EXPECT_EQ(stream->IsDirty(), S_FALSE);

  // A second control loads what the first saved and works.
  Ref<IOleObject> second;
  Create(second);
  Ref<IPersistStreamInit> load;
  ASSERT_EQ(Query(second.p, IID_IPersistStreamInit, load), S_OK);
  // Rewinds, so the second control reads from where the first began writing.
  ASSERT_EQ(saved->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(load->Load(saved.p), S_OK);
  ULARGE_INTEGER read{};
  ASSERT_EQ(saved->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &read), S_OK);
  // The load consumes exactly the saved bytes, so a container can read whatever follows the
  // control's data in the same stream.
  EXPECT_EQ(read.QuadPart, end.QuadPart) << "the load reads what the save wrote";
  Ref<::IzorVexa> vexa;
  ASSERT_EQ(Query(second.p, __uuidof(::IzorVexa), vexa), S_OK);
  BSTR versao = nullptr;
  // The loaded control still serves its automation interface: get_Versao answers a non-empty
  // string.
  ASSERT_EQ(vexa->get_Versao(&versao), S_OK);
  EXPECT_FALSE(TakeBstr(versao).empty());

  // A compound-file storage.
  Ref<ILockBytes> bytes;
  // A compound file kept in memory, for the storage interfaces.
  ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, reinterpret_cast<ILockBytes**>(bytes.out())), S_OK);
  Ref<IStorage> storage;
  ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.p, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                         reinterpret_cast<IStorage**>(storage.out())),
            S_OK);
  Ref<IPersistStorage> byStorage;
  ASSERT_EQ(Query(first.p, IID_IPersistStorage, byStorage), S_OK);
  EXPECT_EQ(byStorage->InitNew(storage.p), S_OK);
  EXPECT_EQ(byStorage->IsDirty(), S_FALSE);
  // A save into the storage the object was initialised with, followed by the usual SaveCompleted
  // and HandsOffStorage; each answers S_OK.
  EXPECT_EQ(byStorage->Save(storage.p, TRUE), S_OK);
  EXPECT_EQ(byStorage->SaveCompleted(nullptr), S_OK);
  EXPECT_EQ(byStorage->HandsOffStorage(), S_OK);
  Ref<IPersistStorage> loadStorage;
  ASSERT_EQ(Query(second.p, IID_IPersistStorage, loadStorage), S_OK);
  // The second control loads the storage the first one saved into.
  EXPECT_EQ(loadStorage->Load(storage.p), S_OK);

  // A property bag (as VB6 and HTML hosts keep properties): nothing is read
  // or written.
  TStrictBag bag;
  Ref<IPersistPropertyBag> byBag;
  ASSERT_EQ(Query(first.p, IID_IPersistPropertyBag, byBag), S_OK);
  EXPECT_EQ(byBag->InitNew(), S_OK);
  EXPECT_EQ(byBag->Save(&bag, TRUE, TRUE), S_OK);
  EXPECT_EQ(byBag->Load(&bag, nullptr), S_OK);
  EXPECT_EQ(byBag->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, ControlClsid()));
}

TEST_F(AxControl, AnswersEveryInterfaceOfAControlWithOneIdentity) {
  Ref<IOleObject> control;
  Create(control);
  Ref<IUnknown> identity;
  // The identity every interface must lead back to.
  ASSERT_EQ(Query(control.p, IID_IUnknown, identity), S_OK);
  struct Case {
    const char* name;
    IID iid;
  };
  const Case cases[] = {
      {"IDispatch", IID_IDispatch},
      {"IzorVexa", __uuidof(::IzorVexa)},
      {"ISupportErrorInfo", IID_ISupportErrorInfo},
      {"IProvideClassInfo", IID_IProvideClassInfo},
      {"IConnectionPointContainer", IID_IConnectionPointContainer},
      {"IDataObject", IID_IDataObject},
      {"IObjectSafety", IID_IObjectSafety},
      {"IOleControl", IID_IOleControl},
      {"IOleInPlaceActiveObject", IID_IOleInPlaceActiveObject},
      {"IOleInPlaceObject", IID_IOleInPlaceObject},
      {"IOleWindow", IID_IOleWindow},
      {"IOleObject", IID_IOleObject},
      {"IPerPropertyBrowsing", IID_IPerPropertyBrowsing},
      {"IPersist", IID_IPersist},
      {"IPersistPropertyBag", IID_IPersistPropertyBag},
      {"IPersistStorage", IID_IPersistStorage},
      {"IPersistStreamInit", IID_IPersistStreamInit},
      {"IQuickActivate", IID_IQuickActivate},
      {"ISimpleFrameSite", IID_ISimpleFrameSite},
      {"ISpecifyPropertyPages", IID_ISpecifyPropertyPages},
      {"IViewObject", IID_IViewObject},
      {"IViewObject2", IID_IViewObject2},
  };
  for (const Case& c : cases) {
    Ref<IUnknown> itf;
    // Every interface a control container may ask for, including the final class's automation
    // interfaces.
    ASSERT_EQ(Query(control.p, c.iid, itf), S_OK) << c.name;
    Ref<IUnknown> back;
    ASSERT_EQ(Query(itf.p, IID_IUnknown, back), S_OK) << c.name;
    // Same IUnknown pointer: the control's interfaces and the automation object are one COM
    // object.
    EXPECT_EQ(back.p, identity.p) << c.name << " leads to another object";
    Ref<IOleObject> ole;
    // IOleObject can be reached from every interface, the automation ones included.
    EXPECT_EQ(Query(itf.p, IID_IOleObject, ole), S_OK) << c.name;
  }
  Ref<IUnknown> none;
  // A container-side interface: refused, with a null out-pointer.
  EXPECT_EQ(Query(control.p, IID_IOleInPlaceSite, none), E_NOINTERFACE);
  EXPECT_EQ(none.p, nullptr);
}

TEST_F(AxControl, AnswersVerbsExtentPagesSafetyAndDataAsANonVisualControl) {
  Ref<IOleObject> control;
  Create(control);

  // Verbs: verb 0, "Properties", on the container's menu.
  Ref<IEnumOLEVERB> verbs;
  // The caller owns the enumerator; the Ref releases it.
  ASSERT_EQ(control->EnumVerbs(reinterpret_cast<IEnumOLEVERB**>(verbs.out())), S_OK);
  OLEVERB verb{};
  ULONG fetched = 0;
  ASSERT_EQ(verbs->Next(1, &verb, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(verb.lVerb, 0);
  // Verb 0 is named Properties and shown on the container's menu. The caller frees the name with
  // CoTaskMemFree.
  EXPECT_EQ(std::wstring(verb.lpszVerbName), L"Properties");
  EXPECT_EQ(verb.grfAttribs, static_cast<DWORD>(OLEVERBATTRIB_ONCONTAINERMENU));
  CoTaskMemFree(verb.lpszVerbName);
  // The enumeration holds only the one verb.
  EXPECT_EQ(verbs->Next(1, &verb, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  // Verb 0 succeeds with no site, message or window at all.
  EXPECT_EQ(control->DoVerb(0, nullptr, nullptr, 0, nullptr, nullptr), S_OK) << "no pages: nothing to show";

  // Extent: 26 x 26 pixels in HIMETRIC, fixed.
  HDC screen = GetDC(nullptr);
  // 26 pixels in HIMETRIC, 2540 per inch, at the screen's DPI. At 96 DPI, 26 * 2540 / 96 = 687.9,
  // which MulDiv rounds to 688.
  const SIZEL fixed{MulDiv(26, 2540, GetDeviceCaps(screen, LOGPIXELSX)),
                    MulDiv(26, 2540, GetDeviceCaps(screen, LOGPIXELSY))};
  ReleaseDC(nullptr, screen);
  SIZEL size{};
  ASSERT_EQ(control->GetExtent(DVASPECT_CONTENT, &size), S_OK);
  EXPECT_EQ(size.cx, fixed.cx);
  EXPECT_EQ(size.cy, fixed.cy);
  Ref<IViewObject2> view;
  ASSERT_EQ(Query(control.p, IID_IViewObject2, view), S_OK);
  SIZEL viewSize{};
  // IViewObject2's extent must agree with IOleObject's.
  ASSERT_EQ(view->GetExtent(DVASPECT_CONTENT, -1, nullptr, &viewSize), S_OK);
  EXPECT_EQ(viewSize.cx, fixed.cx);
  SIZEL larger{fixed.cx * 3, fixed.cy * 2};
  // A different extent is refused with E_FAIL. The same extent is accepted, so a container that
  // echoes the size back does not fail.
  EXPECT_EQ(control->SetExtent(DVASPECT_CONTENT, &larger), E_FAIL);
  SIZEL same = fixed;
  EXPECT_EQ(control->SetExtent(DVASPECT_CONTENT, &same), S_OK);

  // Control info, frozen events, property pages.
  Ref<IOleControl> ole;
  ASSERT_EQ(Query(control.p, IID_IOleControl, ole), S_OK);
  CONTROLINFO info{};
  info.cb = sizeof(info);
  ASSERT_EQ(ole->GetControlInfo(&info), S_OK);
  // No accelerators.
  EXPECT_EQ(info.cAccel, 0);
  // A freeze followed by a thaw; both answer S_OK.
  EXPECT_EQ(ole->FreezeEvents(TRUE), S_OK);
  EXPECT_EQ(ole->FreezeEvents(FALSE), S_OK);
  Ref<ISpecifyPropertyPages> pages;
  ASSERT_EQ(Query(control.p, IID_ISpecifyPropertyPages, pages), S_OK);
  // Sentinels (5 elements, pointer 1) show that GetPages overwrites both fields rather than
  // leaving them as they were.
  CAUUID list{5, reinterpret_cast<GUID*>(1)};
  ASSERT_EQ(pages->GetPages(&list), S_OK);
  EXPECT_EQ(list.cElems, 0u);
  EXPECT_EQ(list.pElems, nullptr);
  Ref<IPerPropertyBrowsing> browsing;
  ASSERT_EQ(Query(control.p, IID_IPerPropertyBrowsing, browsing), S_OK);
  // Starts as the control's CLSID, to show that MapPropertyToPage clears it to CLSID_NULL when
  // there is no page.
  CLSID page = ControlClsid();
  EXPECT_EQ(browsing->MapPropertyToPage(211, &page), PERPROP_E_NOPAGEAVAILABLE);
  EXPECT_TRUE(IsEqualGUID(page, CLSID_NULL));

  // Safety: safe to initialise from untrusted data, not to be driven by an
  // untrusted script.
  Ref<IObjectSafety> safety;
  ASSERT_EQ(Query(control.p, IID_IObjectSafety, safety), S_OK);
  DWORD supported = 0;
  DWORD enabled = 0;
  // For the persistence interface, only untrusted data is supported.
  ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IPersistPropertyBag, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, static_cast<DWORD>(INTERFACESAFE_FOR_UNTRUSTED_DATA));
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IPersistPropertyBag, INTERFACESAFE_FOR_UNTRUSTED_DATA,
                                              INTERFACESAFE_FOR_UNTRUSTED_DATA),
            S_OK);
  ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IPersistPropertyBag, &supported, &enabled), S_OK);
  // The option set just before is now reported as enabled.
  EXPECT_EQ(enabled, static_cast<DWORD>(INTERFACESAFE_FOR_UNTRUSTED_DATA));
  // The automation interface supports no option at all, and asking it for untrusted callers fails.
  ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                              INTERFACESAFE_FOR_UNTRUSTED_CALLER),
            E_FAIL);
  // An interface the object does not have: E_NOINTERFACE.
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IOleInPlaceSite, &supported, &enabled), E_NOINTERFACE);

  // Data: no formats offered.
  Ref<IDataObject> data;
  ASSERT_EQ(Query(control.p, IID_IDataObject, data), S_OK);
  // CF_TEXT on global memory stands as a sample format; the control offers none.
  FORMATETC text{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  EXPECT_EQ(data->QueryGetData(&text), DV_E_FORMATETC);
  STGMEDIUM medium{};
  EXPECT_EQ(data->GetData(&text, &medium), DV_E_FORMATETC);
}

// A container's advise sink: counts the notifications it gets.
class TAdviseSink final : public IAdviseSink {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IAdviseSink)) {
      *ppv = static_cast<IAdviseSink*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Counts only; the sink lives on the stack and must get back to zero once the control lets go.
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
  void STDMETHODCALLTYPE OnDataChange(FORMATETC*, STGMEDIUM*) override {}
  // Counted, so priming and the close can be checked.
  void STDMETHODCALLTYPE OnViewChange(DWORD, LONG) override { ++viewChanges; }
  void STDMETHODCALLTYPE OnRename(IMoniker*) override {}
  void STDMETHODCALLTYPE OnSave() override {}
  void STDMETHODCALLTYPE OnClose() override { ++closes; }
  LONG refs = 0;
  int closes = 0;
  int viewChanges = 0;
};

TEST_F(AxControl, AdviseSinksHearTheCloseAndTheViewUntilTheyLetGo) {
  TTestContainer form;
  TAdviseSink oleSink;
  TAdviseSink viewSink;
  {
    Ref<IOleObject> control;
    Create(control);
    Site(control.p, form);
    DWORD connection = 0;
    // The control holds the sink until Unadvise; the connection it hands back is non-zero.
    ASSERT_EQ(control->Advise(&oleSink, &connection), S_OK);
    EXPECT_NE(connection, 0u);
    Ref<IViewObject2> view;
    ASSERT_EQ(Query(control.p, IID_IViewObject2, view), S_OK);
    // ADVF_PRIMEFIRST asks for one OnViewChange right away.
    ASSERT_EQ(view->SetAdvise(DVASPECT_CONTENT, ADVF_PRIMEFIRST, &viewSink), S_OK);
    EXPECT_EQ(viewSink.viewChanges, 1) << "primed at once";
    IAdviseSink* got = nullptr;
    DWORD aspects = 0;
    // Flags may be null. The returned sink carries a reference, released below.
    ASSERT_EQ(view->GetAdvise(&aspects, nullptr, &got), S_OK);
    EXPECT_EQ(got, static_cast<IAdviseSink*>(&viewSink));
    EXPECT_EQ(aspects, static_cast<DWORD>(DVASPECT_CONTENT));
    if (got != nullptr) got->Release();

    // Close tells each OLE sink OnClose, once.
    ASSERT_EQ(control->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_EQ(oleSink.closes, 1);
    EXPECT_EQ(control->Unadvise(connection), S_OK);
    // A second Unadvise of the same connection finds nothing.
    EXPECT_EQ(control->Unadvise(connection), OLE_E_NOCONNECTION);
    // After Unadvise the control holds no reference to the OLE sink.
    EXPECT_EQ(oleSink.refs, 0);
    // SetAdvise with a null sink drops the view sink and its reference.
    ASSERT_EQ(view->SetAdvise(DVASPECT_CONTENT, 0, nullptr), S_OK);
    EXPECT_EQ(viewSink.refs, 0);
    EXPECT_EQ(control->SetClientSite(nullptr), S_OK);
  }
  // Closed, unadvised and unsited: the form's count is back to zero.
  EXPECT_EQ(form.Refs(), 0);
}

// A container's event sink, as IDispatch; counts what reaches it.
class TEventSink final : public IDispatch {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) ||
        IsEqualGUID(riid, ToGuid(DIID_IzorVexaEvents))) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // OnProgress (201) is recorded; OnParametrosRequisitados (202) is recorded
  // and answered with `answer`. Anything else fails the test.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    // Events arrive as method calls on the source interface.
    EXPECT_TRUE((flags & DISPATCH_METHOD) != 0);
    // DISPPARAMS hold arguments in reverse order. With two, rgvarg[1] is the first (the question)
    // and rgvarg[0] the second (the by-reference answer).
    if (id == 201 && params->cArgs == 1 && V_VT(&params->rgvarg[0]) == VT_BSTR) {
      progress.emplace_back(V_BSTR(&params->rgvarg[0]), SysStringLen(V_BSTR(&params->rgvarg[0])));
      return S_OK;
    }
    if (id == 202 && params->cArgs == 2 && V_VT(&params->rgvarg[1]) == VT_BSTR &&
        V_VT(&params->rgvarg[0]) == (VT_BSTR | VT_BYREF)) {
      questions.emplace_back(V_BSTR(&params->rgvarg[1]), SysStringLen(V_BSTR(&params->rgvarg[1])));
      BSTR* parametro = V_BSTRREF(&params->rgvarg[0]);
      // The caller's previous string is freed before it is replaced. The new string then belongs
      // to the caller.
      SysFreeString(*parametro);
      *parametro = SysAllocString(answer.c_str());
      return S_OK;
    }
    // Any other event, or known ids with other argument shapes, fail the test.
    ADD_FAILURE() << "unexpected event " << id << " with " << params->cArgs << " arguments";
    return DISP_E_MEMBERNOTFOUND;
  }
  LONG refs = 0;
  std::vector<std::wstring> progress;
  std::vector<std::wstring> questions;
  std::wstring answer;
};

TEST_F(AxControl, QuickActivationSitesTheControlAndConnectsTheEventSink) {
  TTestContainer form;
  form.userMode = VARIANT_TRUE;
  TEventSink sink;
  {
    Ref<IOleObject> control;
    Create(control);
    Ref<IQuickActivate> quick;
    ASSERT_EQ(Query(control.p, IID_IQuickActivate, quick), S_OK);
    QACONTAINER qa{};
    qa.cbSize = sizeof(qa);
    qa.pClientSite = &form;
    // QuickActivate must connect this sink to the control's default source interface.
    qa.pUnkEventSink = &sink;
    qa.dwAmbientFlags = 0;  // design mode
    QACONTROL answer{};
    answer.cbSize = sizeof(answer);
    ASSERT_EQ(quick->QuickActivate(&qa, &answer), S_OK);
    EXPECT_EQ(answer.dwMiscStatus, kMiscStatus);
    EXPECT_NE(answer.dwEventCookie, 0u) << "the events sink is connected";
    // No property-notify sink was given, so there is no cookie for one.
    EXPECT_EQ(answer.dwPropNotifyCookie, 0u);
    Ref<IOleClientSite> site;
    ASSERT_EQ(control->GetClientSite(reinterpret_cast<IOleClientSite**>(site.out())), S_OK);
    EXPECT_EQ(site.p, static_cast<IOleClientSite*>(&form));
    // Released at once, so the site's count is not held until the block ends.
    site.reset();

    RECT pos = kPosRect;
    // Activation is still a separate DoVerb after quick activation.
    ASSERT_EQ(control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &form, 0, form.Window(), &pos), S_OK);
    HWND window = WindowOf(control.p);
    ASSERT_NE(window, nullptr);
    // dwAmbientFlags without the user-mode flag means design mode.
    EXPECT_TRUE(IsWindowVisible(window)) << "the container's flags said design mode";

    // The connection is a real one: the container can take it back.
    Ref<IConnectionPointContainer> points;
    ASSERT_EQ(Query(control.p, IID_IConnectionPointContainer, points), S_OK);
    Ref<IConnectionPoint> events;
    ASSERT_EQ(points->FindConnectionPoint(ToGuid(DIID_IzorVexaEvents), reinterpret_cast<IConnectionPoint**>(events.out())),
              S_OK);
    // This succeeds only if QuickActivate connected the sink through this very point.
    EXPECT_EQ(events->Unadvise(answer.dwEventCookie), S_OK);
    Unsite(control.p);
  }
  // The sink's references are all back: the connection was undone and nothing else kept it.
  EXPECT_EQ(sink.refs, 0);
  EXPECT_EQ(form.Refs(), 0);
  // There was no sale, so there are no progress events.
  EXPECT_TRUE(sink.progress.empty());
}

TEST_F(AxControl, DestructionFreesTheEngineAndLeavesHeldCompanionsFailingCleanly) {
  TTestContainer form;
  form.userMode = VARIANT_FALSE;
  Ref<::IzorTefConfig> config;
  HWND window = nullptr;
  {
    Ref<IOleObject> control;
    Create(control);
    Site(control.p, form);
    window = WindowOf(control.p);
    ASSERT_NE(window, nullptr);
    Ref<::IzorVexa> vexa;
    ASSERT_EQ(Query(control.p, __uuidof(::IzorVexa), vexa), S_OK);
    // A companion object the test holds past the control's end.
    ASSERT_EQ(vexa->get_Config(reinterpret_cast<::IzorTefConfig**>(config.out())), S_OK);
    // Set while the engine lives; reading it back after destruction must fail.
    ASSERT_EQ(config->put_NumeroPDV(7), S_OK);
    // The form goes without closing the control first.
  }
  // Releasing the last reference without Close or SetClientSite(null) still destroys the window
  // and gives back the site's references.
  EXPECT_FALSE(IsWindow(window)) << "the window goes with the control";
  EXPECT_EQ(form.Refs(), 0);
  LONG pdv = 0;
  HRESULT hr = config->get_NumeroPDV(&pdv);
  EXPECT_TRUE(FAILED(hr)) << "the engine is gone, its configuration too";
  // The failing getter leaves the output as it was, 0.
  EXPECT_EQ(pdv, 0);
  IErrorInfo* error = nullptr;
  // S_OK only when error info is set on this thread; with S_FALSE, `error` would stay null.
  ASSERT_EQ(GetErrorInfo(0, &error), S_OK);
  BSTR description = nullptr;
  error->GetDescription(&description);
  error->Release();
  EXPECT_FALSE(TakeBstr(description).empty());
}

// --- a sale through the sited control (VexaSimulador.dll registered) ------------

// The simulator's scripted mode beside this program (its scenario and
// transcript files, removed afterwards) and a directory of the test's own
// for the settings file and the logs.
class AxControlSale : public AxControl {
 protected:
  void SetUp() override {
    AxControl::SetUp();
    // A fresh directory per test, removed in TearDown.
    fDir = MakeTempDir(L"vexa-ax-");
    ASSERT_FALSE(fDir.empty());
    fScenario = ExeDir() + L"vexa-simulador-roteiro.json";
    fTranscript = ExeDir() + L"vexa-simulador-transcricao.jsonl";
    // Any transcript from an earlier run is removed, so the test reads only this run's calls.
    DeleteFileW(fTranscript.c_str());
  }
  void TearDown() override {
    // Removed even when the test fails, so no scenario carries over to another run.
    DeleteFileW(fScenario.c_str());
    DeleteFileW(fTranscript.c_str());
    RemoveDir(fDir);
    AxControl::TearDown();
  }
  std::wstring fDir;
  std::wstring fScenario;
  std::wstring fTranscript;
};

TEST_F(AxControlSale, RunsASaleWithItsEventsWhileSitedInARunningForm) {
  // The scenario has three steps: a message, a question and an approval with two receipts, which
  // Pagar's result must join.
  ASSERT_TRUE(WriteBytes(fScenario, R"({
    "descricao": "venda com uma pergunta ao operador",
    "autenticacao": 0,
    "operacoes": [
      {"passos": [
        {"mensagem": "AGUARDE A SENHA"},
        {"pergunta": "Informe o codigo do vendedor"},
        {"aprovacao": {"CupomCliente": ["VIA CLIENTE", "CONTROLE= 00000000077", "CAPPTA CARTOES"],
                       "CupomLojista": ["VIA LOJISTA", "CONTROLE= 00000000077", "CAPPTA CARTOES"],
                       "NumeroControle": "00000000077", "NomeBandeiraCartao": "MASTERCARD"}}]}
    ]
  })"));
  const std::wstring ini = fDir + L"tefConfig.ini";
  // CRLF settings lines. DiretorioLog points into fDir, so the logs go with that directory at
  // TearDown.
  ASSERT_TRUE(WriteBytes(ini, "[TEF]\r\nCNPJ=12345678000199\r\nNumeroPDV=7\r\nChaveAutenticacao=chave-de-teste\r\n"
                             "DiretorioLog=" + Utf8(fDir) + "Log\r\nTempoEspera=0\r\n[IMPRESSAO]\r\n"
                             "ImpressaoAutomatica=0\r\n"));

  TTestContainer form;  // a form at run time
  form.userMode = VARIANT_TRUE;
  TEventSink sink;
  // Written back for the question; the transcript must show it was passed on.
  sink.answer = L"0042";
  {
    Ref<IOleObject> control;
    Create(control);
    Site(control.p, form);
    HWND window = WindowOf(control.p);
    ASSERT_NE(window, nullptr);
    // Run mode: the window exists but stays hidden.
    EXPECT_FALSE(IsWindowVisible(window)) << "run mode: the control shows nothing";

    // The form connects its handlers, as VB6 and Delphi forms do.
    Ref<IConnectionPointContainer> points;
    ASSERT_EQ(Query(control.p, IID_IConnectionPointContainer, points), S_OK);
    Ref<IConnectionPoint> events;
    ASSERT_EQ(
        points->FindConnectionPoint(ToGuid(DIID_IzorVexaEvents), reinterpret_cast<IConnectionPoint**>(events.out())),
        S_OK);
    DWORD cookie = 0;
    // Connected directly through the connection point, as a form does, instead of by
    // QuickActivate.
    ASSERT_EQ(events->Advise(&sink, &cookie), S_OK);

    Ref<::IzorVexa> vexa;
    ASSERT_EQ(Query(control.p, __uuidof(::IzorVexa), vexa), S_OK);
    ASSERT_EQ(vexa->LoadConfig(TBstrArg(ini)), S_OK);
    ASSERT_EQ(vexa->Autenticar(), S_OK);
    BSTR result = nullptr;
    // The events arrive during this call, on this thread.
    ASSERT_EQ(vexa->Pagar(25.0, 1, pgDebito, &result), S_OK);
    // The client receipt's lines, then the store receipt's, each line ending in CRLF and no CRLF
    // after the last.
    EXPECT_EQ(TakeBstr(result),
              L"VIA CLIENTE\r\nCONTROLE= 00000000077\r\nCAPPTA CARTOES\r\n"
              L"VIA LOJISTA\r\nCONTROLE= 00000000077\r\nCAPPTA CARTOES");
    ASSERT_EQ(vexa->get_UltimoNumeroControle(&result), S_OK);
    EXPECT_EQ(TakeBstr(result), L"00000000077");

    // The events reached the form, inside the calls, and its answer the provider.
    EXPECT_EQ(sink.questions, (std::vector<std::wstring>{L"Informe o codigo do vendedor"}));
    bool waited = false;
    for (const std::wstring& m : sink.progress) waited = waited || m == L"AGUARDE A SENHA";
    EXPECT_TRUE(waited) << "progress messages: " << sink.progress.size();
    const std::string transcript = ReadBytes(fTranscript);
    // The transcript is JSON lines; this looks for the sink's answer passed to SendAnswer.
    EXPECT_NE(transcript.find("\"chamada\":\"SendAnswer\",\"resposta\":\"0042\""), std::string::npos) << transcript;
    EXPECT_FALSE(IsWindowVisible(window));

    // Every interface is dropped before Unsite, so the final counts can reach zero.
    EXPECT_EQ(events->Unadvise(cookie), S_OK);
    events.reset();
    points.reset();
    vexa.reset();
    Unsite(control.p);
  }
  EXPECT_EQ(sink.refs, 0);
  EXPECT_EQ(form.Refs(), 0);
}

// --- the class factory's failure step --------------------------------------------

// Closes the message box that the thread `owner` shows, keeping its text
// and title; gives up after 20 s.
struct TBoxWatcher {
  DWORD owner;
  std::wstring text;
  std::wstring title;
  bool found = false;

  // Polls every 50 ms, at most 400 times (20 s), and stops once a box is found.
  static DWORD WINAPI Run(void* arg) {
    auto* self = static_cast<TBoxWatcher*>(arg);
    for (int i = 0; i < 400 && !self->found; ++i) {
      // Lists the owner thread's top-level windows, where its message box appears.
      EnumThreadWindows(self->owner, &TBoxWatcher::Visit, reinterpret_cast<LPARAM>(self));
      if (!self->found) Sleep(50);
    }
    return 0;
  }
  static BOOL CALLBACK Visit(HWND window, LPARAM arg) {
    auto* self = reinterpret_cast<TBoxWatcher*>(arg);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    // #32770 is the system dialog class, which message boxes use.
    if (std::wstring(name) != L"#32770") return TRUE;
    wchar_t buffer[512] = {};
    // The box's message, once the box has been set up and shown.
    if (!IsWindowVisible(window) || GetDlgItemTextW(window, 0xFFFF, buffer, 512) == 0) return TRUE;
    self->text = buffer;
    GetWindowTextW(window, buffer, 512);
    self->title = buffer;
    self->found = true;
    // Posted, not sent: the box's own loop on the owner thread handles it, and IDOK ends the
    // message box.
    PostMessageW(window, WM_COMMAND, IDOK, 0);
    // FALSE stops the enumeration once the box has been handled.
    return FALSE;
  }
};

TEST(AxControlFactory, ACreationFailureIsShownInAMessageBoxAndAnsweredWithEUnexpected) {
  struct Case {
    HRESULT status;
    std::u16string message;
    bool systemText;
  };
  // One case with a message, and one with an empty message, where the system's text for
  // E_OUTOFMEMORY must show.
  const Case cases[] = {
      {E_FAIL, u"Não foi possível criar o motor de pagamento.", false},
      {E_OUTOFMEMORY, u"", true},
  };
  for (const Case& c : cases) {
    // The watcher runs on its own thread, because CreationFailed blocks this one in the message
    // box until the box is closed.
    TBoxWatcher watcher{GetCurrentThreadId()};
    HANDLE thread = CreateThread(nullptr, 0, &TBoxWatcher::Run, &watcher, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(TActiveXComponentFactory::CreationFailed(c.status, c.message, L"zorVexa"), E_UNEXPECTED);
    // Waited for even when the box closed, so the watcher never outlives its stack object.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    ASSERT_TRUE(watcher.found) << "no message box was shown";
    EXPECT_EQ(watcher.title, L"zorVexa");
    if (c.systemText) {
      EXPECT_FALSE(watcher.text.empty());
    } else {
      // Built character by character; wchar_t is 16 bits on Windows, so the comparison is exact.
      EXPECT_EQ(watcher.text, std::wstring(c.message.begin(), c.message.end()));
    }
  }
}

}  // namespace
}  // namespace vexa::automation::com
