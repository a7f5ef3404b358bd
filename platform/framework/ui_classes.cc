// The framework's classes that the program subclasses or uses: Application,
// Window, the controls, Timer, the menu classes and Picture, with their method
// tables, operations, events, declared properties and state, and the
// interfaces actionSource, actionNotificationReceiver and _PaneChild.
#include "framework/ui_classes.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "framework/frontend.h"

namespace dorn {
namespace {

// Windows opened by Window_Constructor, in the order they opened; each entry holds the reference
// taken there, and LetGoOfWindow removes the entry and drops that reference. CloseAllWindows
// empties it from the back.
std::vector<DornObject> g_windows;
// The _PaneChild interface, set by RegisterProgramClasses; SetControlWindow calls its first
// member, _SetWindow, through slot 0.
RuntimeClass *g_pane_child = nullptr;
// The actionNotificationReceiver interface; Timer__CallAction calls its only member,
// PerformAction, through slot 0.
RuntimeClass *g_receiver = nullptr;

// The state of kind T behind `obj`, for operations that need it: a nil object raises
// NilObjectException, and an object whose class carries no T state raises IllegalCastException, so
// callers can use the result without a null test.
template <typename T>
T *StateOf(DornObject obj) {
  if (obj == nullptr) RaiseNilObjectException();
  T *state = ImplOf<T>(obj);
  if (state == nullptr) {
    Raise("IllegalCastException",
          "An object of class " + obj->cls->name + " has no state of the expected class.");
  }
  return state;
}

using Changed = void (*)(DornObject);

// The default `changed` callback of Prop; its address is also compared in the setters, so only
// properties using it skip a value set again unchanged.
void Shown(DornObject) { ShowChange(); }

// A declared property of a user-interface class, kept in field `field` of the
// state T. Every accessor makes the main-thread check first; a setter then
// calls `changed` (by default: the front end shows the change, which a value
// set again unchanged does not need).
template <typename T, typename F>
Property Prop(const char *name, const char *type, F T::*field, Changed changed = &Shown) {
  Property p;
  p.name = std::string(name);
  p.type = std::string(type);
  // Every getter and setter fetches the state through this, so the main-thread check always comes
  // before the class check.
  auto state = [](DornObject o) {
    CheckMainThread();
    return StateOf<T>(o);
  };
  // Stores the value, then calls `changed`.
  auto set = [changed, field](DornObject o, T *s, F value) {
    // A custom callback such as ArmTimer still runs for an unchanged value: setting a timer's
    // Period to its current value stops and restarts it.
    if (changed == &Shown && s->*field == value) return;
    s->*field = std::move(value);
    if (changed) changed(o);
  };
  // The field's C++ type picks the one accessor pair that is filled in; the other accessors stay
  // empty.
  if constexpr (std::is_same_v<F, std::string>) {
    p.get_string = [=](DornObject o) { return NewUtf8String(state(o)->*field); };
    p.set_string = [=](DornObject o, DornString v) { set(o, state(o), Utf8Text(v)); };
  } else if constexpr (std::is_same_v<F, float>) {
    p.get_double = [=](DornObject o) { return static_cast<double>(state(o)->*field); };
    p.set_double = [=](DornObject o, double v) { set(o, state(o), static_cast<float>(v)); };
  } else if constexpr (std::is_same_v<F, DornObject>) {
    // Strips the "o<" and ">" around the class name: for "o<MenuBar>" (11 characters) substr(2, 8)
    // gives "MenuBar".
    const std::string class_name = std::string(type).substr(2, strlen(type) - 3);  // "o<Class>"
    p.get_object = [=](DornObject o) {
      DornObject v = state(o)->*field;
      // The caller receives its own reference to the value.
      RuntimeLockObject(v);
      return v;
    };
    p.set_object = [=](DornObject o, DornObject v) {
      T *s = state(o);
      // The new value must be an instance of the declared class before anything is changed.
      RuntimeCheckCast(v, FindClass(class_name));
      DornObject old = s->*field;
      // The field's reference moves from the old value to the new one before the field is
      // overwritten.
      RuntimeLockUnlockObjects(v, old);
      s->*field = v;
      // Same rule as `set`, by object identity: with the default callback, storing the same object
      // again shows nothing.
      if (changed && (changed != &Shown || old != v)) changed(o);
    };
  } else {
    // Every other field type must be an integer type; "i4", "b", "c" and "u1" properties land
    // here.
    static_assert(std::is_integral_v<F>);
    p.get_int = [=](DornObject o) { return static_cast<int32_t>(state(o)->*field); };
    // Values arrive as int32_t and are narrowed to the field: a bool field stores any nonzero
    // value as true, a colour keeps only its low 24 bits (-1 becomes 0xFFFFFF), and other fields
    // take a plain conversion to F.
    p.set_int = [=](DornObject o, int32_t v) {
      if constexpr (std::is_same_v<F, bool>) {
        set(o, state(o), v != 0);
      } else if constexpr (std::is_same_v<F, uint32_t>) {
        set(o, state(o), static_cast<uint32_t>(v) & 0xFFFFFFu);  // a colour
      } else {
        set(o, state(o), static_cast<F>(v));
      }
    };
  }
  return p;
}

// One slot of a method table: its name and its function, or nullptr for an
// operation the framework does not offer.
struct Slot {
  // The slot's name, also stored in the class's vtable_names at the same index.
  const char *name;
  // Stored in the vtable as an untyped pointer; callers cast it back to the right signature.
  void *function;
};

// Makes a Slot function from an extern "C" operation below.
#define OP(fn) reinterpret_cast<void *>(&fn)

// Registers a class whose vtable starts as a copy of its superclass's, with `own_slots` appended
// in order, so a subclass's slots are numbered after all of its superclass's. Properties listed
// here are only the class's own; `make_impl` creates the state its instances carry.
RuntimeClass *AddClass(const char *name, RuntimeClass *super, std::vector<std::string> events,
                       const std::vector<Slot> &own_slots, std::vector<Property> properties,
                       std::function<Impl *()> make_impl = nullptr) {
  auto cls = std::make_unique<RuntimeClass>();
  cls->name = name;
  cls->super = super;
  cls->events = std::move(events);
  cls->properties = std::move(properties);
  cls->make_impl = std::move(make_impl);
  if (super != nullptr) {
    // Copying the names along with the functions keeps both vectors the same length and index for
    // index.
    cls->vtable = super->vtable;
    cls->vtable_names = super->vtable_names;
  }
  for (const Slot &slot : own_slots) {
    void *fn = slot.function;
    // An operation without a function still gets a slot, so later slot numbers stay fixed; calling
    // it raises RuntimeException, e.g. "Window.Maximize is not supported by this framework."
    if (fn == nullptr) {
      fn = RaisingStub("RuntimeException", std::string(name) + "." + slot.name +
                                               " is not supported by this framework.");
    }
    cls->vtable.push_back(fn);
    cls->vtable_names.push_back(slot.name);
  }
  // The registry takes ownership of the class and hands back the pointer used from then on.
  return RegisterClass(std::move(cls));
}

// An interface carries only the names of its members; an implementing class supplies their
// functions in the same order.
RuntimeClass *AddInterface(const char *name, std::vector<std::string> members) {
  auto cls = std::make_unique<RuntimeClass>();
  cls->name = name;
  cls->interface = true;
  cls->interface_members = std::move(members);
  return RegisterClass(std::move(cls));
}

// Program code that the framework calls outside any event: its exceptions
// are reported like those of an event handler.
void CallReported(const std::function<void()> &routine) {
  // RunTrapped yields the exception object that escaped, or nil; after reporting, that reference
  // is dropped here.
  if (DornObject exception = RunTrapped(routine)) {
    ReportUnhandled(exception);
    RuntimeUnlockObject(exception);
  }
}

// Tells a control it has left its window (or joined `window`).
void SetControlWindow(DornObject control, DornObject window) {
  // A control implementing _PaneChild is told through its own _SetWindow, whose exceptions are
  // reported rather than passed on; otherwise a control with ControlImpl state has its field set
  // directly, and any other object is left alone.
  if (const std::vector<void *> *pane = InterfaceFunctions(control, g_pane_child)) {
    auto set_window = reinterpret_cast<void (*)(DornObject, DornObject)>((*pane)[0]);
    CallReported([=] { set_window(control, window); });
  } else if (auto *c = ImplOf<ControlImpl>(control)) {
    c->window = window;
  }
}

// A closed window lets go of its controls (telling each) and its menu bar, and
// the framework of the window, whatever a control's handler raises meanwhile.
void LetGoOfWindow(DornObject window) {
  // The steps run in an order that lets every control be told even after the window's own
  // references are gone.
  WindowImpl *w = ImplOf<WindowImpl>(window);
  // Only a window still in the list gives up a list reference; a window already removed leaves
  // this nil.
  DornObject listed = nullptr;  // the window list's reference, dropped last
  if (auto it = std::find(g_windows.begin(), g_windows.end(), window); it != g_windows.end()) {
    g_windows.erase(it);
    listed = window;
  }
  // Adopting means the guard drops the list's reference when this function ends, after the
  // controls have been told.
  ObjectGuard window_list_reference(listed, /*adopt=*/true);
  // The menu bar leaves the window now and its reference is dropped when the function ends.
  ObjectGuard menu_bar(std::exchange(w->menu_bar, nullptr), /*adopt=*/true);
  std::vector<DornObject> added;
  // Copied and cleared first, so the window holds no controls while their handlers run.
  for (const ControlEntry &entry : w->controls) added.push_back(entry.control);
  w->controls.clear();
  // The window's references go; the guard keeps each control until it has been told.
  ObjectsGuard controls(added);
  // The guard has taken its own references, so dropping the window's ones here frees no control
  // early.
  for (DornObject control : added) RuntimeUnlockObject(control);
  // The front end learns that the window has lost its controls before any control's handler runs.
  ShowChange();
  // Goes through SetControlWindow, so a control whose handler raises does not stop the others from
  // being told.
  for (DornObject control : controls.objects()) SetControlWindow(control, nullptr);
}

// ---- Timers on the framework's event loop ----

void FireTimer(DornObject timer);

// Stops any loop timer the Timer already has, then starts a new one unless the mode is off or the
// timer is disabled; so every call restarts the count from zero. A negative period counts as 0,
// and kTimerModeMultiple makes the loop timer repeat. The TimerImpl destructor stops the loop
// timer, which keeps this callback from outliving the timer.
void ArmTimer(DornObject timer) {
  auto *t = ImplOf<TimerImpl>(timer);
  if (t == nullptr) return;
  auto &loop = ui::EventLoop::Get();
  if (t->loop_timer != 0) loop.StopTimer(t->loop_timer);
  t->loop_timer = 0;
  if (t->mode == kTimerModeOff || !t->enabled) return;
  t->loop_timer = loop.StartTimer(std::max(t->period, 0), t->mode == kTimerModeMultiple,
                                  [timer] { FireTimer(timer); });
}

// The event loop's callback for an armed timer.
void FireTimer(DornObject timer) {
  ObjectGuard keep(timer);  // the handler may drop the last other reference
  auto *t = ImplOf<TimerImpl>(timer);
  if (t->mode == kTimerModeSingle) {
    // A single-shot timer turns itself off; the loop has already let it go.
    t->mode = kTimerModeOff;
    // Zeroed so a later ArmTimer does not try to stop a loop timer the loop no longer has.
    t->loop_timer = 0;
  }
  // Calls through the vtable slot, so a subclass's own _CallAction takes the place of
  // Timer__CallAction.
  RuntimeCallVirtual<void>(timer, kTimerSlot_CallAction);
}

// ---- Operations ----

DornObject ControlWindow(DornObject control) {
  // Returns the control's window with a new reference for the caller.
  CheckMainThread();
  DornObject window = StateOf<ControlImpl>(control)->window;
  RuntimeLockObject(window);
  return window;
}

// Window.Invalidate, Refresh, RefreshRect, UpdateNow: the front end shows the
// window's current state at its next turn.
void WindowRefreshRect(DornObject window, int32_t, int32_t, int32_t, int32_t) {
  // The rectangle is ignored: the whole window is shown again.
  Window_Refresh(window);
}
// The rectangle and the flag are ignored, as in WindowRefreshRect.
void WindowInvalidateRect(DornObject window, int32_t, int32_t, int32_t, int32_t, bool) {
  Window_Refresh(window);
}
// The flag is ignored.
void WindowInvalidate(DornObject window, bool) { Window_Refresh(window); }

// Checks that the object is a window, then returns the window itself with a new reference.
DornObject WindowTrueWindow(DornObject window) {
  CheckMainThread();
  StateOf<WindowImpl>(window);
  RuntimeLockObject(window);
  return window;
}

// The flag is ignored; same as Refresh.
void RectControlInvalidate(DornObject control, bool) { RectControl_Refresh(control); }

// The nil test and the class test of a typed property accessor.
void RequireInstance(DornObject obj, const char *class_name) {
  // Used by the typed property wrappers below so a wrong object fails here, before the property
  // lookup by name.
  if (obj == nullptr) RaiseNilObjectException();
  RuntimeCheckCast(obj, FindClass(class_name));
}

// The state of a menu item, after the main-thread check; every menu operation below starts here.
MenuItemImpl *MenuState(DornObject item) {
  CheckMainThread();
  return StateOf<MenuItemImpl>(item);
}

// The first item of `items` named `name` (any case), or nullptr.
DornObject ItemNamed(const std::vector<DornObject> &items, const std::string &name) {
  for (DornObject item : items) {
    if (NamesEqual(ImplOf<MenuItemImpl>(item)->name, name)) return item;
  }
  return nullptr;
}

// Depth first, each level in order: the first item below `menu` named `name`.
DornObject LookupBelow(DornObject menu, const std::string &name) {
  // Searches one whole level before descending: in a menu whose children are File (holding Quit)
  // and Quit, the top-level Quit is found, not the one under File.
  const std::vector<DornObject> &children = ImplOf<MenuItemImpl>(menu)->children;
  if (DornObject found = ItemNamed(children, name)) return found;
  for (DornObject child : children) {
    if (DornObject found = LookupBelow(child, name)) return found;
  }
  return nullptr;
}

// The child at `index`, with no new reference; out of range raises, e.g. for two items and index
// 2: "The menu has 2 items; there is no item 2."
DornObject ItemAt(DornObject menu, int32_t index) {
  const std::vector<DornObject> &children = MenuState(menu)->children;
  if (index < 0 || static_cast<size_t>(index) >= children.size()) {
    Raise("OutOfBoundsException", "The menu has " + std::to_string(children.size()) +
                                      " items; there is no item " + std::to_string(index) + ".");
  }
  return children[static_cast<size_t>(index)];
}

// `index` must be valid, which callers check first. The item loses its parent, so it can be
// appended elsewhere later, and the menu's reference to it is dropped.
void RemoveItemAt(DornObject menu, size_t index) {
  MenuItemImpl *m = ImplOf<MenuItemImpl>(menu);
  DornObject item = m->children[index];
  m->children.erase(m->children.begin() + static_cast<std::ptrdiff_t>(index));
  ImplOf<MenuItemImpl>(item)->parent = nullptr;
  RuntimeUnlockObject(item);
  ShowChange();
}

// Ids start at 1 and go up by one for each menu item state made.
int32_t NextMenuId() {
  static int32_t next = 0;
  return ++next;
}

}  // namespace

// Each menu item state gets the next id at creation.
MenuItemImpl::MenuItemImpl() : id(NextMenuId()) {}

// The children are detached before their references drop, so no child keeps pointing at the
// destroyed menu.
MenuItemImpl::~MenuItemImpl() {
  for (DornObject child : children) {
    ImplOf<MenuItemImpl>(child)->parent = nullptr;
    RuntimeUnlockObject(child);
  }
}

// Tells the event loop that the model changed; the front end shows the new state on its next turn.
void ShowChange() { ui::EventLoop::Get().ModelChanged(); }

// Runs for a window destroyed without being closed, when LetGoOfWindow has not emptied these
// fields: controls with ControlImpl state are detached directly (no _PaneChild is called here),
// then all references are dropped.
WindowImpl::~WindowImpl() {
  for (const ControlEntry &entry : controls) {
    if (auto *c = ImplOf<ControlImpl>(entry.control)) c->window = nullptr;
    RuntimeUnlockObject(entry.control);
  }
  RuntimeUnlockObject(menu_bar);
}

// Stopping the loop timer first means FireTimer is never called with a destroyed timer.
TimerImpl::~TimerImpl() {
  if (loop_timer != 0) ui::EventLoop::Get().StopTimer(loop_timer);
  for (DornObject receiver : receivers) RuntimeUnlockObject(receiver);
}

// The open windows in opening order; the reference does not add object references.
const std::vector<DornObject> &OpenWindows() { return g_windows; }

void CloseAllWindows() {
  while (!g_windows.empty()) Window_Close(g_windows.back());
}

// Order matters: interfaces first, because Timer looks up actionSource by name, and the state-kind
// mapping last, once every class exists.
void RegisterProgramClasses() {
  RegisterDelegateClass();
  // The member order fixes slot numbers: _SetWindow must stay first, as SetControlWindow calls
  // slot 0.
  g_pane_child = AddInterface("_PaneChild", {"_SetWindow", "Window", "_Index", "_SetIndex"});
  AddInterface("actionSource",
               {"addActionNotificationReceiver", "removeActionNotificationReceiver"});
  // PerformAction is slot 0, used by Timer__CallAction.
  g_receiver = AddInterface("actionNotificationReceiver", {"PerformAction"});

  // A picture's size is that of its file: read-only.
  std::vector<Property> picture_properties = {Prop("Width", "i4", &PictureImpl::width),
                                              Prop("Height", "i4", &PictureImpl::height)};
  // Dropping the setters makes Width and Height read-only.
  for (Property &p : picture_properties) p.set_int = nullptr;
  AddClass("Picture", nullptr, {}, {}, std::move(picture_properties),
           [] { return static_cast<Impl *>(new PictureImpl); });
  AddFolderItemOperations();

  // Every Application slot is a raising stub; its properties and events are still usable.
  AddClass("Application", nullptr,
           {"Activate", "CancelClose", "Close", "Deactivate", "EnableMenuItems", "HandleAppleEvent",
            "NewDocument", "Open", "OpenDocument", "UnhandledException"},
           {{"AddTrayItem", nullptr},
            {"DoEvents", nullptr},
            {"NewDocument", nullptr},
            {"OpenDocument", nullptr},
            {"RemoveTrayItem", nullptr},
            {"SleepCurrentThread", nullptr},
            {"YieldToNextThread", nullptr},
            {"_AddMenuHandler", nullptr},
            {"_AddPollableObject", nullptr},
            {"_DependencyList", nullptr},
            {"_DoSingleEvent", nullptr},
            {"_RemovePollableObject", nullptr}},
           {Prop("MenuBar", "o<MenuBar>", &ApplicationImpl::menu_bar)},
           [] { return static_cast<Impl *>(new ApplicationImpl); });

  using W = WindowImpl;
  // Window has no superclass, so its vtable holds exactly these slots in this order.
  RuntimeClass *window = AddClass(
      "Window", nullptr,
      {"Activate", "CancelClose", "Close", "CreateControls", "Deactivate", "Layout", "Open"},
      {{"AcceptFileDrop", nullptr},
       {"AcceptMacDataDrop", nullptr},
       {"AcceptPictureDrop", nullptr},
       {"AcceptRawDataDrop", nullptr},
       {"AcceptTextDrop", nullptr},
       {"Close", OP(Window_Close)},
       {"Constructor", OP(Window_Constructor)},
       {"Control", OP(Window_Control)},
       {"DrawInto", nullptr},
       {"FocusNext", nullptr},
       {"FocusPrevious", nullptr},
       {"Hide", OP(Window_Hide)},
       {"Invalidate", OP(WindowInvalidate)},
       {"Invalidate(X,Y,Width,Height)", OP(WindowInvalidateRect)},
       {"Maximize", nullptr},
       {"Minimize", nullptr},
       {"Operator_Convert", nullptr},
       {"Refresh", OP(Window_Refresh)},
       {"RefreshRect", OP(WindowRefreshRect)},
       {"Restore", nullptr},
       {"SetFocus", nullptr},
       {"Show", OP(Window_Show)},
       {"ShowModal", nullptr},
       {"ShowModalWithin", nullptr},
       {"ShowWithin", nullptr},
       {"TrueWindow", OP(WindowTrueWindow)},
       {"UpdateNow", OP(Window_Refresh)},
       {"Window", nullptr},
       {"_AddControl", OP(Window__AddControl)},
       {"_AddMenuHandler", nullptr},
       {"_ControlByName", OP(Window__ControlByName)},
       {"_ControlByNameIndex", nullptr},
       {"_DependencyList", nullptr},
       {"_Move", nullptr},
       {"__New", OP(Window___New)}},
      {Prop("Placement", "i4", &W::placement),
       Prop("Left", "i4", &W::left),
       Prop("Top", "i4", &W::top),
       Prop("Width", "i4", &W::width),
       Prop("Height", "i4", &W::height),
       Prop("MinWidth", "i4", &W::min_width),
       Prop("MinHeight", "i4", &W::min_height),
       Prop("MaxWidth", "i4", &W::max_width),
       Prop("MaxHeight", "i4", &W::max_height),
       Prop("Frame", "i4", &W::frame),
       Prop("MacProcId", "i4", &W::mac_proc_id),
       Prop("Composite", "b", &W::composite),
       Prop("HasBackColor", "b", &W::has_back_color),
       Prop("Visible", "b", &W::visible),
       Prop("FullScreen", "b", &W::full_screen),
       Prop("MenuBarVisible", "b", &W::menu_bar_visible),
       Prop("CloseButton", "b", &W::close_button),
       Prop("Resizeable", "b", &W::resizeable),
       Prop("LiveResize", "b", &W::live_resize),
       Prop("MaximizeButton", "b", &W::maximize_button),
       Prop("MinimizeButton", "b", &W::minimize_button),
       Prop("FullScreenButton", "b", &W::full_screen_button),
       Prop("BackColor", "c", &W::back_color),
       Prop("Title", "s", &W::title),
       Prop("MenuBar", "o<MenuBar>", &W::menu_bar)},
      [] { return static_cast<Impl *>(new WindowImpl); });
  // ControlCount is read-only and computed from the window's control list on each read, so it has
  // no field and is not built with Prop.
  Property control_count;
  control_count.name = "ControlCount";
  control_count.type = "i4";
  control_count.get_int = [](DornObject o) {
    CheckMainThread();
    return static_cast<int32_t>(StateOf<WindowImpl>(o)->controls.size());
  };
  window->properties.push_back(control_count);

  // RectControl, Label and Canvas inherit these three slots and the Control state.
  RuntimeClass *control = AddClass(
      "Control", nullptr, {"Open", "Close"},
      {{"Constructor", OP(Control_Constructor)}, {"Close", nullptr}, {"Window", OP(ControlWindow)}},
      {Prop("Index", "i4", &ControlImpl::index),
       Prop("TabPanelIndex", "i4", &ControlImpl::tab_panel_index),
       Prop("Name", "s", &ControlImpl::name)},
      [] { return static_cast<Impl *>(new ControlImpl); });

  using R = RectControlImpl;
  // Its slots come after Control's three in its vtable.
  RuntimeClass *rect = AddClass(
      "RectControl", control, {},
      {{"Invalidate", OP(RectControlInvalidate)},
       {"Refresh", OP(RectControl_Refresh)},
       {"SetFocus", nullptr}},
      {Prop("Left", "i4", &R::left), Prop("Top", "i4", &R::top), Prop("Width", "i4", &R::width),
       Prop("Height", "i4", &R::height), Prop("TabIndex", "i4", &R::tab_index),
       Prop("LockLeft", "b", &R::lock_left), Prop("LockTop", "b", &R::lock_top),
       Prop("LockRight", "b", &R::lock_right), Prop("LockBottom", "b", &R::lock_bottom),
       Prop("TabStop", "b", &R::tab_stop), Prop("Visible", "b", &R::visible),
       Prop("AutoDeactivate", "b", &R::auto_deactivate), Prop("Enabled", "b", &R::enabled),
       Prop("HelpTag", "s", &R::help_tag), Prop("InitialParent", "s", &R::initial_parent)},
      [] { return static_cast<Impl *>(new RectControlImpl); });

  using L = LabelImpl;
  // Adds only state and properties; its vtable is RectControl's.
  AddClass("Label", rect, {}, {},
           {Prop("TextAlign", "i4", &L::text_align), Prop("MultiLine", "b", &L::multiline),
            Prop("Selectable", "b", &L::selectable), Prop("Transparent", "b", &L::transparent),
            Prop("Bold", "b", &L::bold), Prop("Italic", "b", &L::italic),
            Prop("Underline", "b", &L::underline), Prop("TextColor", "c", &L::text_color),
            Prop("Text", "s", &L::text), Prop("TextFont", "s", &L::text_font),
            Prop("DataSource", "s", &L::data_source), Prop("DataField", "s", &L::data_field),
            Prop("TextSize", "single", &L::text_size), Prop("TextUnit", "u1", &L::text_unit)},
           [] { return static_cast<Impl *>(new LabelImpl); });

  using C = CanvasImpl;
  // Backdrop takes a reference to its Picture through the object setter in Prop.
  AddClass(
      "Canvas", rect, {}, {},
      {Prop("UseFocusRing", "b", &C::use_focus_ring), Prop("AcceptFocus", "b", &C::accept_focus),
       Prop("AcceptTabs", "b", &C::accept_tabs), Prop("DoubleBuffer", "b", &C::double_buffer),
       Prop("EraseBackground", "b", &C::erase_background),
       Prop("Transparent", "b", &C::transparent), Prop("Backdrop", "o<Picture>", &C::backdrop)},
      [] { return static_cast<Impl *>(new CanvasImpl); });

  // Mode, Period and Enabled use ArmTimer as their callback, so each set stops and restarts the
  // timer, unchanged value or not.
  RuntimeClass *timer =
      AddClass("Timer", nullptr, {"Action"},
               {{"addActionNotificationReceiver", OP(Timer_addActionNotificationReceiver)},
                {"removeActionNotificationReceiver", OP(Timer_removeActionNotificationReceiver)},
                {"Reset", OP(Timer_Reset)},
                {"_CallAction", OP(Timer__CallAction)}},
               {Prop("Mode", "i4", &TimerImpl::mode, &ArmTimer),
                Prop("Period", "i4", &TimerImpl::period, &ArmTimer),
                Prop("Enabled", "b", &TimerImpl::enabled, &ArmTimer)},
               [] { return static_cast<Impl *>(new TimerImpl); });
  // Arms each new timer with its initial settings, so a timer starts running as soon as it is
  // created.
  timer->init = [](DornObject o) { ArmTimer(o); };  // a new timer runs at once, as it is set
  // The functions follow actionSource's member order: add first, remove second.
  timer->interfaces.push_back(
      {FindClass("actionSource"),
       {OP(Timer_addActionNotificationReceiver), OP(Timer_removeActionNotificationReceiver)}});

  using M = MenuItemImpl;
  // One entry per operation in name order; the null ones become raising stubs, and the order fixes
  // the slot numbers MenuBar and QuitMenuItem inherit.
  std::vector<Slot> menu_slots = {{"Append", OP(MenuItem_Append)},
                                  {"Child", OP(MenuItem_Child)},
                                  {"Clone", nullptr},
                                  {"Close", nullptr},
                                  {"Constructor", OP(MenuItem_Constructor)},
                                  {"Constructor(MenuItem)", nullptr},
                                  {"Constructor(String,Variant)", nullptr},
                                  {"Count", OP(MenuItem_Count)},
                                  {"Enable", nullptr},
                                  {"Handle", nullptr},
                                  {"Insert", nullptr},
                                  {"Item", OP(MenuItem_Item)},
                                  {"MenuItem", nullptr},
                                  {"MenuItem(String,Variant)", nullptr},
                                  {"PopUp", nullptr},
                                  {"PopUp(Integer,Integer)", nullptr},
                                  {"Remove(Integer)", OP(MenuItem_RemoveIndex)},
                                  {"Remove(MenuItem)", OP(MenuItem_RemoveItem)},
                                  {"Remove(String)", OP(MenuItem_RemoveName)},
                                  {"_DependencyList", nullptr},
                                  {"_DisableEntirely", nullptr},
                                  {"_Lookup(String)", OP(MenuItem__Lookup)},
                                  {"_Lookup(String,Integer)", nullptr},
                                  {"_SelfEnable", nullptr},
                                  {"_Swap", nullptr},
                                  {"_InstallClone", nullptr}};
  // MenuItem has no superclass: a menu item and a menu share one class and one state.
  RuntimeClass *menu_item =
      AddClass("MenuItem", nullptr, {"Action"}, menu_slots,
               {Prop("Name", "s", &M::name), Prop("Text", "s", &M::text),
                Prop("KeyboardShortcut", "s", &M::shortcut),
                Prop("AutoEnable", "b", &M::auto_enable), Prop("Visible", "b", &M::visible),
                Prop("Enabled", "b", &M::enabled), Prop("Checked", "b", &M::checked)},
               [] { return static_cast<Impl *>(new MenuItemImpl); });
  // MenuBar and QuitMenuItem add nothing, so they use the MenuItem state and slots.
  AddClass("MenuBar", menu_item, {}, {}, {});
  AddClass("QuitMenuItem", menu_item, {}, {}, {});

  // The classes whose instances carry each kind of state, for ImplOf.
  ImplClass<PictureImpl>() = FindClass("Picture");
  // Tells ImplOf which class each state kind belongs to; after this, ImplOf<T> finds T's state in
  // instances of that class and its subclasses.
  ImplClass<ApplicationImpl>() = FindClass("Application");
  ImplClass<WindowImpl>() = window;
  ImplClass<ControlImpl>() = control;
  ImplClass<RectControlImpl>() = rect;
  ImplClass<LabelImpl>() = FindClass("Label");
  ImplClass<CanvasImpl>() = FindClass("Canvas");
  ImplClass<TimerImpl>() = timer;
  ImplClass<MenuItemImpl>() = menu_item;
}

#undef OP

}  // namespace dorn

using namespace dorn;

extern "C" {

// Exposes the main-thread check to compiled program code.
void RuntimeCheckMainThread(void) { CheckMainThread(); }

// Opens a window once: an open window returns at once, and a closed one never reopens.
void Window_Constructor(DornObject window) {
  CheckMainThread();
  WindowImpl *w = StateOf<WindowImpl>(window);
  if (w->open || w->closed) return;
  w->open = true;
  // The reference kept by the window list until the window is closed.
  RuntimeLockObject(window);
  g_windows.push_back(window);
  ShowChange();
  // Events run in this order: Layout, CreateControls, each control's Open in the order added, then
  // the window's Open.
  RaiseEvent(window, kWindowEventLayout);
  RaiseEvent(window, kWindowEventCreateControls);
  // Each control's Open, in the order they were added, then the window's.
  std::vector<DornObject> added;
  // A copy, because handlers may add controls while the events run; controls added during these
  // Open events get no Open event here.
  for (const ControlEntry &entry : w->controls) added.push_back(entry.control);
  {
    ObjectsGuard controls(std::move(added));
    RuntimeClass *control_class = FindClass("Control");
    for (DornObject control : controls.objects()) {
      // Objects added as controls that are not Controls get no Open event.
      if (IsA(control, control_class)) RaiseEvent(control, kControlEventOpen);
    }
  }
  RaiseEvent(window, kWindowEventOpen);
}

void Window_Close(DornObject window) {
  CheckMainThread();
  WindowImpl *w = StateOf<WindowImpl>(window);
  // Closing twice, or closing a window never opened, does nothing.
  if (!w->open) return;
  w->open = false;
  // Set before the Close event, so a Close called again from its handler returns at once.
  w->closed = true;
  // The window is let go of whether or not the Close handler raises; the exception is then passed
  // on.
  try {
    RaiseEvent(window, kWindowEventClose);
  } catch (...) {
    LetGoOfWindow(window);
    throw;
  }
  LetGoOfWindow(window);
}

void Window_Show(DornObject window) {
  CheckMainThread();
  WindowImpl *w = StateOf<WindowImpl>(window);
  // A closed window stays closed.
  if (w->closed) return;
  // A window not yet open gets its Open events before it becomes visible.
  if (!w->open) Window_Constructor(window);
  w->visible = true;
  ShowChange();
}

// Only visibility changes; the window stays open and listed.
void Window_Hide(DornObject window) {
  CheckMainThread();
  StateOf<WindowImpl>(window)->visible = false;
  ShowChange();
}

void Window_Refresh(DornObject window) {
  CheckMainThread();
  // Called for its checks: a nil object or a non-window raises.
  StateOf<WindowImpl>(window);
  ShowChange();
}

// The control at `index` in the order added, with a new reference for the caller; out of range
// raises OutOfBoundsException naming the count.
DornObject Window_Control(DornObject window, int32_t index) {
  CheckMainThread();
  const std::vector<ControlEntry> &controls = StateOf<WindowImpl>(window)->controls;
  if (index < 0 || static_cast<size_t>(index) >= controls.size()) {
    Raise("OutOfBoundsException", "The window has " + std::to_string(controls.size()) +
                                      " controls; there is no control " + std::to_string(index) +
                                      ".");
  }
  DornObject control = controls[static_cast<size_t>(index)].control;
  RuntimeLockObject(control);
  return control;
}

// Goes through the property by name, so the getter's main-thread check and locking apply.
DornObject Window_MenuBar(DornObject window) {
  RequireInstance(window, "Window");
  DornObject bar = nullptr;
  RuntimeGetPropertyObject(window, "MenuBar", &bar);
  return bar;
}

void Window_SetMenuBar(DornObject window, DornObject menu_bar) {
  RequireInstance(window, "Window");
  RuntimeSetPropertyObject(window, "MenuBar", menu_bar);
}

DornObject Application_MenuBar(DornObject app) {
  RequireInstance(app, "Application");
  DornObject bar = nullptr;
  RuntimeGetPropertyObject(app, "MenuBar", &bar);
  return bar;
}

void Application_SetMenuBar(DornObject app, DornObject menu_bar) {
  RequireInstance(app, "Application");
  RuntimeSetPropertyObject(app, "MenuBar", menu_bar);
}

void Label_SetText(DornObject label, DornString text) {
  RequireInstance(label, "Label");
  RuntimeSetPropertyString(label, "Text", text);
}

void Label_SetTextSize(DornObject label, float size) {
  RequireInstance(label, "Label");
  RuntimeSetPropertyDouble(label, "TextSize", size);
}

void Label_SetTextUnit(DornObject label, uint8_t unit) {
  RequireInstance(label, "Label");
  RuntimeSetPropertyInt32(label, "TextUnit", unit);
}

void Canvas_SetBackdrop(DornObject canvas, DornObject picture) {
  RequireInstance(canvas, "Canvas");
  RuntimeSetPropertyObject(canvas, "Backdrop", picture);
}

void RectControl_Refresh(DornObject control) {
  CheckMainThread();
  StateOf<RectControlImpl>(control);
  ShowChange();
}

// The window is only checked; the new object belongs to the caller and is not added to the window.
DornObject Window___New(DornObject window, RuntimeClass *cls) {
  CheckMainThread();
  StateOf<WindowImpl>(window);
  if (cls == nullptr) RaiseNilObjectException();
  return RuntimeNewObject(cls);
}

// The window takes its own reference to the control; nothing stops the same control from being
// added twice, each entry holding a reference.
void Window__AddControl(DornObject window, DornString name, DornObject control) {
  CheckMainThread();
  WindowImpl *w = StateOf<WindowImpl>(window);
  if (control == nullptr) RaiseNilObjectException();
  RuntimeLockObject(control);
  // The control's name is kept in the window's entry.
  w->controls.push_back({Utf8Text(name), control});
  SetControlWindow(control, window);
  ShowChange();
}

// The first control added whose name matches, with a new reference; nil with no reference when
// none does.
DornObject Window__ControlByName(DornObject window, DornString name) {
  CheckMainThread();
  WindowImpl *w = StateOf<WindowImpl>(window);
  const std::string wanted = Utf8Text(name);
  for (const ControlEntry &entry : w->controls) {
    if (NamesEqual(entry.name, wanted)) {
      RuntimeLockObject(entry.control);
      return entry.control;
    }
  }
  return nullptr;
}

void Control_Constructor(DornObject control) {
  CheckMainThread();
  // Only checks the main thread and that the object carries control state.
  StateOf<ControlImpl>(control);
}

void Timer_Reset(DornObject timer) {
  CheckMainThread();
  StateOf<TimerImpl>(timer);
  // Restarts the count with the current settings; see ArmTimer.
  ArmTimer(timer);
}

// The Action event runs first, then each receiver's PerformAction in the order they were added.
// Receivers are copied into a guard first, so one that removes itself or others does not disturb
// the loop. A receiver whose exception escapes is reported, and the rest still run.
void Timer__CallAction(DornObject timer) {
  CheckMainThread();
  TimerImpl *t = StateOf<TimerImpl>(timer);
  RaiseEvent(timer, kTimerEventAction);
  ObjectsGuard receivers(t->receivers);
  for (DornObject r : receivers.objects()) {
    // A receiver without the interface is skipped.
    if (const std::vector<void *> *fns = InterfaceFunctions(r, g_receiver)) {
      auto perform = reinterpret_cast<void (*)(DornObject, DornObject)>((*fns)[0]);
      CallReported([=] { perform(r, timer); });
    }
  }
}

// The timer keeps a reference to each receiver; adding one twice adds two entries, and it is then
// called twice per action.
void Timer_addActionNotificationReceiver(DornObject timer, DornObject receiver) {
  CheckMainThread();
  TimerImpl *t = StateOf<TimerImpl>(timer);
  if (receiver == nullptr) RaiseNilObjectException();
  RuntimeLockObject(receiver);
  t->receivers.push_back(receiver);
}

// Removes only the first entry for `receiver`; a receiver that is not listed, nil included, is
// ignored.
void Timer_removeActionNotificationReceiver(DornObject timer, DornObject receiver) {
  CheckMainThread();
  TimerImpl *t = StateOf<TimerImpl>(timer);
  auto it = std::find(t->receivers.begin(), t->receivers.end(), receiver);
  if (it == t->receivers.end()) return;
  t->receivers.erase(it);
  RuntimeUnlockObject(receiver);
}

// Only checks the main thread and that the object is a menu item.
void MenuItem_Constructor(DornObject item) { MenuState(item); }

void MenuItem_Append(DornObject menu, DornObject item) {
  MenuItemImpl *m = MenuState(menu);
  if (item == nullptr) RaiseNilObjectException();
  MenuItemImpl *added = StateOf<MenuItemImpl>(item);
  // One menu holds an item, and no item holds itself: the tree stays a tree.
  if (added->parent != nullptr) {
    Raise("InvalidArgumentException",
          "The menu item \"" + added->name + "\" is already in a menu; remove it first.");
  }
  // Walks up from `menu` through the parents: appending A to its own child B visits B, then A,
  // finds the item and raises.
  for (DornObject at = menu; at != nullptr; at = ImplOf<MenuItemImpl>(at)->parent) {
    if (at == item) {
      Raise("InvalidArgumentException",
            "The menu item \"" + added->name + "\" cannot be appended below itself.");
    }
  }
  // The menu holds a reference to each child.
  RuntimeLockObject(item);
  m->children.push_back(item);
  added->parent = menu;
  ShowChange();
}

// The first child named `name`, without searching deeper; nil when none.
DornObject MenuItem_Child(DornObject menu, DornString name) {
  DornObject child = ItemNamed(MenuState(menu)->children, Utf8Text(name));
  RuntimeLockObject(child);
  return child;
}

int32_t MenuItem_Count(DornObject menu) {
  return static_cast<int32_t>(MenuState(menu)->children.size());
}

// The child at `index`, with a new reference for the caller.
DornObject MenuItem_Item(DornObject menu, int32_t index) {
  DornObject item = ItemAt(menu, index);
  RuntimeLockObject(item);
  return item;
}

// Unlike Child, searches the whole tree below `menu`; see LookupBelow for the order.
DornObject MenuItem__Lookup(DornObject menu, DornString name) {
  MenuState(menu);
  DornObject found = LookupBelow(menu, Utf8Text(name));
  RuntimeLockObject(found);
  return found;
}

void MenuItem_RemoveIndex(DornObject menu, int32_t index) {
  // Called for its bounds check, which raises before anything is removed.
  ItemAt(menu, index);
  RemoveItemAt(menu, static_cast<size_t>(index));
}

void MenuItem_RemoveItem(DornObject menu, DornObject item) {
  const std::vector<DornObject> &children = MenuState(menu)->children;
  auto it = std::find(children.begin(), children.end(), item);
  // An item that is not a direct child is ignored.
  if (it != children.end()) RemoveItemAt(menu, static_cast<size_t>(it - children.begin()));
}

void MenuItem_RemoveName(DornObject menu, DornString name) {
  const std::vector<DornObject> &children = MenuState(menu)->children;
  DornObject item = ItemNamed(children, Utf8Text(name));
  // Removes only the first child with that name.
  if (item != nullptr) MenuItem_RemoveItem(menu, item);
}

void QuitMenuAction(void) {
  CheckMainThread();
  // Leaves windows and timers as they are.
  RuntimeQuit();
}

}  // extern "C"
