// Events and delegates: delegates with their invokers, event handlers attached
// to objects with their thunks, raising events through the program's
// exception-trap routine, and weak delegate targets.
#include <cctype>
#include <unordered_map>

#include "framework/program_test_helper.h"
#include "framework/runtime_internal.h"

namespace dorn {
namespace {

// Per-object data of a Delegate. A strong delegate holds a lock on its target until it is
// destroyed. A weak one is listed in WeakTargets under its target instead, and
// ForgetObjectReferences sets target to nullptr once that target is forgotten. self points back to
// the Delegate object so that the destructor can find its own entry.
struct DelegateImpl : Impl {
  DornObject self = nullptr;
  DornObject target = nullptr;
  bool weak = false;
  // RuntimeEventThunkSender picks the invoker from this value: 0 calls method(target) and 1 calls
  // method(target, sender).
  int arity = 0;  // 0: no arguments; 1: one object
  void *method = nullptr;
  std::string signature;  // as made, for tests
  uint32_t flags = 0;
  ~DelegateImpl() override;
};

// Delegates that do not keep their targets alive, by target.
std::unordered_multimap<DornObject, DornObject> &WeakTargets() {
  // The map is allocated and never freed, so it is still there for delegates destroyed late in the
  // program's exit.
  static auto *targets = new std::unordered_multimap<DornObject, DornObject>;
  return *targets;
}

// A strong delegate drops the lock it took at creation, even on a nullptr target. A weak one
// erases only its own entry, since several delegates may share a target. Once
// ForgetObjectReferences has cleared target to nullptr, equal_range finds nothing, because nullptr
// targets are never inserted.
DelegateImpl::~DelegateImpl() {
  if (!weak) {
    RuntimeUnlockObject(target);
    return;
  }
  auto range = WeakTargets().equal_range(target);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == self) {
      WeakTargets().erase(it);
      break;
    }
  }
  // g_weak_references is set to the map's size after every change to the map.
  g_weak_references = WeakTargets().size();
}

// One attached handler: the event index, the delegate (locked while attached) and the thunk that
// RaiseEvent calls to run it.
struct EventEntry {
  int32_t index;
  DornObject delegate;
  RuntimeEventThunk thunk;
};

// Hangs off obj->events. It is made on the first RuntimeAddEventHandler and deleted by
// ForgetObjectReferences, and it holds at most one entry per index, because a second attach
// raises.
struct EventTable {
  std::vector<EventEntry> entries;
};

EventTable *EventsOf(DornObject obj) { return static_cast<EventTable *>(obj->events); }

// A linear search. A null obj or an object with no table gives nullptr.
const EventEntry *FindEntry(DornObject obj, int32_t index) {
  EventTable *table = obj ? EventsOf(obj) : nullptr;
  if (table == nullptr) return nullptr;
  for (const EventEntry &e : table->entries) {
    if (e.index == index) return &e;
  }
  return nullptr;
}

RuntimeClass *g_delegate_class = nullptr;
RuntimeExceptionHelper g_helper = nullptr;

// Raises NilObjectException on null, and the cast check raises for any object that is not a
// Delegate.
DelegateImpl *DelegateOf(DornObject delegate) {
  if (delegate == nullptr) RaiseNilObjectException();
  RuntimeCheckCast(delegate, g_delegate_class);
  return ImplOf<DelegateImpl>(delegate);
}

// The parameter count of a delegate signature such as "(  )" or "( Timer )";
// -1 for a shape the framework has no invoker for.
int Arity(const std::string &signature) {
  // Only spaces and tabs are stripped. For example, "( Timer )" becomes "(Timer)" with inner
  // "Timer" and gives 1. "( Timer, Integer )" leaves "Timer,Integer", whose comma gives -1. "()"
  // gives 0.
  std::string inner;
  for (char c : signature) {
    if (c != ' ' && c != '\t') inner.push_back(c);
  }
  if (inner.size() < 2 || inner.front() != '(' || inner.back() != ')') return -1;
  inner = inner.substr(1, inner.size() - 2);
  if (inner.empty()) return 0;
  for (char c : inner) {
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return -1;
  }
  return 1;
}

// Lets the helper, which passes only a void pointer, call the std::function that RunTrapped handed
// it.
void RunRoutine(void *routine) { (*static_cast<const std::function<void()> *>(routine))(); }

}  // namespace

void RegisterDelegateClass() {
  auto cls = std::make_unique<RuntimeClass>();
  cls->name = "Delegate";
  // ImplClass maps DelegateImpl to this class so that ImplOf<DelegateImpl> works on Delegate
  // objects.
  cls->make_impl = [] { return static_cast<Impl *>(new DelegateImpl); };
  g_delegate_class = RegisterClass(std::move(cls));
  ImplClass<DelegateImpl>() = g_delegate_class;
}

size_t g_weak_references = 0;

void ForgetObjectReferences(DornObject obj) {
  // Each weak delegate aimed at obj is set to nullptr first, so that its invokers raise
  // NilObjectException and its destructor skips the map. All of those entries are then erased in
  // one go.
  auto &weak = WeakTargets();
  if (!weak.empty()) {
    auto range = weak.equal_range(obj);
    for (auto it = range.first; it != range.second; ++it) {
      ImplOf<DelegateImpl>(it->second)->target = nullptr;
    }
    if (range.first != range.second) weak.erase(range.first, range.second);
    g_weak_references = weak.size();
  }
  if (EventTable *table = EventsOf(obj)) {
    // The table is detached from obj before its delegates are unlocked, and it is deleted only
    // after them.
    obj->events = nullptr;
    for (const EventEntry &e : table->entries) RuntimeUnlockObject(e.delegate);
    delete table;
  }
}

// With a helper set, the routine runs through it. Otherwise a DornException whose object is a
// RuntimeException or a subclass is caught, locked and returned, and the caller owns that lock.
// Any other exception propagates. nullptr means the routine finished.
DornObject RunTrapped(const std::function<void()> &routine) {
  if (g_helper != nullptr) {
    return g_helper(&RunRoutine, const_cast<std::function<void()> *>(&routine));
  }
  try {
    routine();
  } catch (const DornException &e) {
    if (!RuntimeObjectIsa(e.object(), FindClass("RuntimeException"))) throw;
    RuntimeLockObject(e.object());
    return e.object();
  }
  return nullptr;
}

// An attached delegate takes precedence over the class's own handler. The result is false when obj
// is null or has no handler for the index. Exceptions are reported, not propagated.
bool RaiseEvent(DornObject obj, int32_t index) {
  if (obj == nullptr) return false;
  ObjectGuard guard(obj);  // the handler may drop the last other reference
  std::function<void()> routine;
  if (const EventEntry *entry = FindEntry(obj, index)) {
    RuntimeEventThunk thunk = entry->thunk;
    routine = [thunk, obj, index] { thunk(obj, index); };
  } else if (void *handler = ClassEventHandler(obj, index)) {
    routine = [handler, obj] { reinterpret_cast<void (*)(DornObject)>(handler)(obj); };
  } else {
    return false;
  }
  if (DornObject exception = RunTrapped(routine)) {
    // adopt takes over the lock RunTrapped added, so the exception is released after it is
    // reported.
    ObjectGuard own(exception, /*adopt=*/true);
    ReportUnhandled(exception);
  }
  return true;
}

}  // namespace dorn

using namespace dorn;

extern "C" {

// Passing nullptr goes back to RunTrapped's own try/catch.
void RuntimeSetExceptionHelper(RuntimeExceptionHelper helper) { g_helper = helper; }

DornObject RuntimeCreateDelegate(const char *signature, DornObject target, void *method,
                                 uint32_t flags) {
  // The signature is checked before the method, and both are checked before an object is made. A
  // null signature is treated as "".
  EnsureBuiltins();
  const std::string text = signature ? signature : "";
  const int arity = Arity(text);
  if (arity < 0)
    Raise("RuntimeException", "No delegate invoker for the signature \"" + text + "\".");
  if (method == nullptr) Raise("RuntimeException", "A delegate needs a method.");
  DornObject delegate = NewObject(g_delegate_class);
  DelegateImpl *d = ImplOf<DelegateImpl>(delegate);
  d->self = delegate;
  d->arity = arity;
  d->method = method;
  d->weak = (flags & kDornDelegateWeakTarget) != 0;
  d->signature = text;
  d->flags = flags;
  d->target = target;
  // A weak delegate with a nullptr target is not listed, so nothing will ever clear it.
  if (d->weak) {
    if (target != nullptr) WeakTargets().emplace(target, delegate);
    g_weak_references = WeakTargets().size();
  } else {
    RuntimeLockObject(target);
  }
  return delegate;
}

// Returns the target with an added lock, which the caller must release. It gives nullptr for a
// null delegate or a forgotten weak target. Unlike DelegateOf, it makes no class check.
DornObject RuntimeDelegateTarget(DornObject delegate) {
  DelegateImpl *d = delegate ? ImplOf<DelegateImpl>(delegate) : nullptr;
  if (d == nullptr) return nullptr;
  RuntimeLockObject(d->target);
  return d->target;
}

void RuntimeDelegateInvokeNoArguments(DornObject delegate) {
  DelegateImpl *d = DelegateOf(delegate);
  if (d->target == nullptr) RaiseNilObjectException();
  // Both stay locked for the call, because the method may drop the last other references to them.
  ObjectGuard keep_delegate(delegate);
  ObjectGuard keep_target(d->target);
  reinterpret_cast<void (*)(DornObject)>(d->method)(d->target);
}

void RuntimeDelegateInvokeObject(DornObject delegate, DornObject argument) {
  DelegateImpl *d = DelegateOf(delegate);
  if (d->target == nullptr) RaiseNilObjectException();
  ObjectGuard keep_delegate(delegate);
  ObjectGuard keep_target(d->target);
  reinterpret_cast<void (*)(DornObject, DornObject)>(d->method)(d->target, argument);
}

// The default thunk. It looks the entry up again at call time and does nothing if it has been
// removed. A one-object delegate receives the sender.
void RuntimeEventThunkSender(DornObject sender, int32_t event_index) {
  const EventEntry *entry = FindEntry(sender, event_index);
  if (entry == nullptr) return;
  DornObject delegate = entry->delegate;
  if (DelegateOf(delegate)->arity == 0) {
    RuntimeDelegateInvokeNoArguments(delegate);
  } else {
    RuntimeDelegateInvokeObject(delegate, sender);
  }
}

void RuntimeAddEventHandler(DornObject obj, int32_t event_index, DornObject delegate,
                            RuntimeEventThunk thunk) {
  // The checks run in this order: object, delegate class, index range, existing handler. The test
  // below relies on their messages.
  if (obj == nullptr) RaiseNilObjectException();
  DelegateOf(delegate);
  const std::vector<std::string> events = AllEvents(obj->cls);
  if (event_index < 0 || static_cast<size_t>(event_index) >= events.size()) {
    Raise("OutOfBoundsException",
          obj->cls->name + " has no event " + std::to_string(event_index) + ".");
  }
  if (FindEntry(obj, event_index) != nullptr) {
    Raise("RuntimeException", "The event " + events[event_index] + " of this " + obj->cls->name +
                                  " already has a handler.");
  }
  if (thunk == nullptr) thunk = &RuntimeEventThunkSender;
  if (obj->events == nullptr) obj->events = new EventTable;
  // The table keeps this lock until RuntimeRemoveEventHandler or ForgetObjectReferences releases
  // it.
  RuntimeLockObject(delegate);
  EventsOf(obj)->entries.push_back({event_index, delegate, thunk});
}

// Removes the first entry on event_index. A nullptr delegate matches whatever handler is there.
// The entry is erased before its delegate is unlocked.
void RuntimeRemoveEventHandler(DornObject obj, int32_t event_index, DornObject delegate) {
  EventTable *table = obj ? EventsOf(obj) : nullptr;
  if (table == nullptr) return;
  for (auto it = table->entries.begin(); it != table->entries.end(); ++it) {
    if (it->index == event_index && (delegate == nullptr || it->delegate == delegate)) {
      DornObject removed = it->delegate;
      table->entries.erase(it);
      RuntimeUnlockObject(removed);
      return;
    }
  }
}

// Returns the delegate without adding a lock.
DornObject RuntimeEventDelegate(DornObject obj, int32_t event_index) {
  const EventEntry *entry = FindEntry(obj, event_index);
  return entry ? entry->delegate : nullptr;
}

}  // extern "C"

// Reports the signature and flags exactly as passed to RuntimeCreateDelegate. It gives false for a
// null delegate.
bool dorn_test::DelegateMadeWith(DornObject delegate, std::string *signature, uint32_t *flags) {
  DelegateImpl *d = delegate ? ImplOf<DelegateImpl>(delegate) : nullptr;
  if (d == nullptr) return false;
  *signature = d->signature;
  *flags = d->flags;
  return true;
}

// Finds the first member with this name, with no search of superclasses.
bool dorn_test::MemberInvokerOf(const RuntimeClass *cls, const char *member,
                                RuntimeMemberInvoker *invoker, void **function) {
  if (cls == nullptr || member == nullptr) return false;
  for (const Member &m : cls->members) {
    if (m.name != member) continue;
    *invoker = m.invoker;
    *function = m.function;
    return true;
  }
  return false;
}
