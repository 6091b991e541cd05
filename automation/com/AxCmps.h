// The base of a non-visual ActiveX control: the OLE control interfaces a
// container (a VB6, Delphi or WinForms form, an Office document) expects of
// a control that shows a small fixed icon while the container is in design
// mode and nothing at run time; the window that stands for the control; and
// the creation-failure step of its class factory.
//
// Ownership: TActiveXComponent is a base of the final COM object, which
// supplies IUnknown (QueryInterface answers the interfaces of
// QueryControlInterface too). The control holds counted references to its
// client site, in-place site, frame, UI window, advise holder and view sink
// until the container lets go of them (SetClientSite(null), Close,
// InPlaceDeactivate, SetAdvise(null)) or the object is destroyed.
//
// Threads: an object and its window are used by the thread that created
// them (the container's UI thread), one call at a time.
#pragma once

#include <windows.h>
#include <objsafe.h>
#include <ocidl.h>
#include <ole2.h>
#include <olectl.h>

#include <string>

namespace vexa::automation::com {

// Misc status of the platform's control factory: recompose on resize,
// can't link inside, inside-out, activate when visible, set client site first.
inline constexpr DWORD kControlFactoryMiscStatus = 0x20191;

// The window that stands for the control in a container: a child window of
// its own class, 26 x 26 pixels, fixed, hidden until the control is in
// design state. The window itself (Handle) exists while the control is
// in-place active; the state (RunTime, visibility) lives for the object's
// whole life.
class TActiveXComponentControl {
 public:
  static constexpr int kWidth = 26;
  static constexpr int kHeight = 26;

  // Hidden, in run state, no window yet; `resources` is the module holding
  // the bitmap resource BitmapId (1).
  explicit TActiveXComponentControl(HMODULE resources);
  // Destroys the window if there is one.
  ~TActiveXComponentControl();
  TActiveXComponentControl(const TActiveXComponentControl&) = delete;
  TActiveXComponentControl& operator=(const TActiveXComponentControl&) = delete;

  // The resource id of the icon painted at design time.
  int BitmapId = 1;

  // True when the control is not in design state.
  bool RunTime() const { return !fDesign; }
  // R: visible becomes not R, the design state becomes not R; the window (if
  // any) is shown or hidden accordingly and repainted.
  void SetRunTime(bool aRunTime);
  bool Visible() const { return fVisible; }

  // Creates the window as a child of `parent` at (x, y), 26 x 26, shown when
  // Visible; a window that exists already is moved to `parent` and (x, y).
  // False when the window cannot be created.
  bool CreateHandle(HWND parent, int x, int y);
  // Moves the window to (x, y); the size stays 26 x 26.
  void MoveTo(int x, int y);
  // Shows the window when Visible (show = true) or hides it.
  void Show(bool show);
  // Destroys the window; the state stays.
  void DestroyHandle();
  HWND Handle() const { return fHandle; }

  // The window's painting: the background of `bounds` in the button-face
  // colour, then DrawBitmap.
  void Paint(HDC dc, const RECT& bounds) const;
  // Draws the bitmap resource BitmapId stretched into the rectangle from
  // (bounds.left + 1, bounds.top + 1) to (bounds.right, bounds.bottom).
  // False when the resource cannot be loaded or drawn.
  bool DrawBitmap(HDC dc, const RECT& bounds) const;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HMODULE fResources;
  HWND fHandle = nullptr;
  bool fVisible = false;
  bool fDesign = false;
};

// The OLE control interfaces of a non-visual control. The final class
// derives from it, answers IUnknown, and calls Initialize once after
// construction.
class TActiveXComponent : public IOleObject,
                          public IOleControl,
                          public IOleInPlaceObject,
                          public IOleInPlaceActiveObject,
                          public IViewObject2,
                          public IPersistStreamInit,
                          public IPersistStorage,
                          public IPersistPropertyBag,
                          public IQuickActivate,
                          public IDataObject,
                          public IObjectSafety,
                          public IPerPropertyBrowsing,
                          public ISpecifyPropertyPages,
                          public ISimpleFrameSite {
 public:
  // Mirrors the container's ambient user mode (VARIANT_TRUE = run mode);
  // true at creation.
  VARIANT_BOOL UserMode = VARIANT_TRUE;

  // The OLE control interface `riid` of this object, AddRef'd, into `*ppv`;
  // E_NOINTERFACE (and a null `*ppv`) for any other interface.
  HRESULT QueryControlInterface(REFIID riid, void** ppv);

  TActiveXComponentControl& Control() { return fControl; }

  // The last step of the control's creation: sets UserMode to true, runs
  // InitializeControl and ApplyRunTime (the window goes to run state). A
  // failure of InitializeControl is the failure of the creation.
  HRESULT Initialize();

  // --- IOleObject -----------------------------------------------------------------
  HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override;
  HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override;
  HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR app, LPCOLESTR object) override;
  HRESULT STDMETHODCALLTYPE Close(DWORD saveOption) override;
  HRESULT STDMETHODCALLTYPE SetMoniker(DWORD which, IMoniker* moniker) override;
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
  HRESULT STDMETHODCALLTYPE InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
  HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD reserved, IDataObject** data) override;
  HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG msg, IOleClientSite* site, LONG index, HWND parent,
                                   LPCRECT pos) override;
  HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** verbs) override;
  HRESULT STDMETHODCALLTYPE Update() override;
  HRESULT STDMETHODCALLTYPE IsUpToDate() override;
  HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* clsid) override;
  HRESULT STDMETHODCALLTYPE GetUserType(DWORD form, LPOLESTR* userType) override;
  HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT STDMETHODCALLTYPE Advise(IAdviseSink* sink, DWORD* connection) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD connection) override;
  HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** advise) override;
  HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD aspect, DWORD* status) override;
  HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE* palette) override;

  // --- IOleControl ----------------------------------------------------------------
  HRESULT STDMETHODCALLTYPE GetControlInfo(CONTROLINFO* info) override;
  HRESULT STDMETHODCALLTYPE OnMnemonic(MSG* msg) override;
  HRESULT STDMETHODCALLTYPE OnAmbientPropertyChange(DISPID dispid) override;
  HRESULT STDMETHODCALLTYPE FreezeEvents(BOOL freeze) override;

  // --- IOleWindow, IOleInPlaceObject, IOleInPlaceActiveObject ---------------------
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL enter) override;
  HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override;
  HRESULT STDMETHODCALLTYPE UIDeactivate() override;
  HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT pos, LPCRECT clip) override;
  HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override;
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG msg) override;
  HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL activate) override;
  HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL activate) override;
  HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frame) override;
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL enable) override;

  // --- IViewObject, IViewObject2 --------------------------------------------------
  HRESULT STDMETHODCALLTYPE Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device, HDC targetDc,
                                 HDC drawDc, LPCRECTL bounds, LPCRECTL metafileBounds,
                                 BOOL(STDMETHODCALLTYPE* carryOn)(ULONG_PTR), ULONG_PTR carryOnArg) override;
  HRESULT STDMETHODCALLTYPE GetColorSet(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device,
                                        HDC targetDc, LOGPALETTE** colours) override;
  HRESULT STDMETHODCALLTYPE Freeze(DWORD aspect, LONG index, void* aspectInfo, DWORD* freeze) override;
  HRESULT STDMETHODCALLTYPE Unfreeze(DWORD freeze) override;
  HRESULT STDMETHODCALLTYPE SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
  HRESULT STDMETHODCALLTYPE GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, LPSIZEL size) override;

  // --- IPersist, IPersistStreamInit, IPersistStorage, IPersistPropertyBag ---------
  // The control has no persistent properties: every load, save and new
  // succeeds, reads and writes nothing, and the object is never dirty.
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  HRESULT STDMETHODCALLTYPE IsDirty() override;
  HRESULT STDMETHODCALLTYPE Load(LPSTREAM stream) override;
  HRESULT STDMETHODCALLTYPE Save(LPSTREAM stream, BOOL clearDirty) override;
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override;
  HRESULT STDMETHODCALLTYPE InitNew() override;
  HRESULT STDMETHODCALLTYPE InitNew(IStorage* storage) override;
  HRESULT STDMETHODCALLTYPE Load(IStorage* storage) override;
  HRESULT STDMETHODCALLTYPE Save(IStorage* storage, BOOL sameAsLoad) override;
  HRESULT STDMETHODCALLTYPE SaveCompleted(IStorage* storage) override;
  HRESULT STDMETHODCALLTYPE HandsOffStorage() override;
  HRESULT STDMETHODCALLTYPE Load(IPropertyBag* bag, IErrorLog* log) override;
  HRESULT STDMETHODCALLTYPE Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;

  // --- IQuickActivate -------------------------------------------------------------
  HRESULT STDMETHODCALLTYPE QuickActivate(QACONTAINER* container, QACONTROL* control) override;
  HRESULT STDMETHODCALLTYPE SetContentExtent(LPSIZEL size) override;
  HRESULT STDMETHODCALLTYPE GetContentExtent(LPSIZEL size) override;

  // --- IDataObject: the control offers no data formats ----------------------------
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override;
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) override;
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) override;
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** advise) override;

  // --- IObjectSafety --------------------------------------------------------------
  // Safe for initialisation from untrusted data (there is nothing to
  // initialise); not safe for untrusted callers, since the control's
  // members write files at paths the caller names and take payments.
  HRESULT STDMETHODCALLTYPE GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override;
  HRESULT STDMETHODCALLTYPE SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) override;

  // --- IPerPropertyBrowsing, ISpecifyPropertyPages: no pages, no value lists -----
  HRESULT STDMETHODCALLTYPE GetDisplayString(DISPID dispid, BSTR* text) override;
  HRESULT STDMETHODCALLTYPE MapPropertyToPage(DISPID dispid, CLSID* page) override;
  HRESULT STDMETHODCALLTYPE GetPredefinedStrings(DISPID dispid, CALPOLESTR* strings, CADWORD* cookies) override;
  HRESULT STDMETHODCALLTYPE GetPredefinedValue(DISPID dispid, DWORD cookie, VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override;

  // --- ISimpleFrameSite: messages pass through ------------------------------------
  HRESULT STDMETHODCALLTYPE PreMessageFilter(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                             LRESULT* result, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE PostMessageFilter(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                              LRESULT* result, DWORD cookie) override;

 protected:
  // `clsid`: the control's class; `events`: its default source interface
  // (connected by QuickActivate through the object's own
  // IConnectionPointContainer, when it answers one); `resources`: the module
  // holding the icon. The objects named must outlive this one.
  TActiveXComponent(const CLSID& clsid, const IID& events, HMODULE resources);
  // Destroys the window and releases what the container handed in, without
  // calling the container back.
  virtual ~TActiveXComponent();
  TActiveXComponent(const TActiveXComponent&) = delete;
  TActiveXComponent& operator=(const TActiveXComponent&) = delete;

  // The final class's set-up; S_OK by default.
  virtual HRESULT InitializeControl() { return S_OK; }
  // The window's run mode follows UserMode.
  virtual void ApplyRunTime();
  // Runs when the container thaws events (FreezeEvents(false)); does nothing
  // by default.
  virtual void EventsThawed() {}

 private:
  IUnknown* Self() { return static_cast<IOleObject*>(this); }
  // Reads the ambient user mode (-709) through the client site's IDispatch
  // into UserMode; false (UserMode unchanged) when the site has no such
  // property.
  bool ReadAmbientUserMode();
  // Activates the control in the client site's window, and UI-activates it
  // when `ui`.
  HRESULT Activate(bool ui);
  // Connects `sink` to the object's connection point `iid`; 0 when there is
  // no such point or the sink is refused.
  DWORD ConnectSink(const IID& iid, IUnknown* sink);

  CLSID fClsid;
  IID fEvents;
  TActiveXComponentControl fControl;
  IOleClientSite* fClientSite = nullptr;
  IOleInPlaceSite* fInPlaceSite = nullptr;
  IOleInPlaceFrame* fFrame = nullptr;
  IOleInPlaceUIWindow* fUIWindow = nullptr;
  IOleAdviseHolder* fAdviseHolder = nullptr;
  IAdviseSink* fViewSink = nullptr;
  DWORD fViewAspects = 0;
  DWORD fViewFlags = 0;
  bool fInPlaceActive = false;
  bool fUIActive = false;
  bool fSiteEx = false;
  LONG fFreezeCount = 0;
  DWORD fSafety = 0;
};

// The creation step of a control's class factory.
class TActiveXComponentFactory {
 public:
  // The misc status registered for a control class made by this factory:
  // `requested`, the control factory's own 0x20191 and 0x12400 (invisible
  // at run time, acts like a label, simple frame).
  static constexpr DWORD MiscStatus(DWORD requested) { return requested | kControlFactoryMiscStatus | 0x12400; }

  // A failed creation: shows `message` (when empty, the system's text for
  // `status`) to the user in a message box titled `title` and answers
  // E_UNEXPECTED once the user has closed it.
  static HRESULT CreationFailed(HRESULT status, const std::u16string& message, const wchar_t* title);
};

}  // namespace vexa::automation::com
