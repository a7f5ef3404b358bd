// Tamsel's start-up and shutdown: the application class, the binding of
// Brackwell's members into the entry-point table, and the start-up sequence.
#include <exception>
#include <string>

#include "app/references.h"
#include "app/tamsel.h"

void **gPluginEntrypoints = nullptr;

namespace {

// The plug-in parts the program loads, in load order.
const char *const kPluginParts[] = {"Brackwell"};

// Brackwell's members, in table order: each entry of the table holds the
// member whose signature stands at the same index here.
const char *const kBrackwellSignatures[] = {
    "IORegistryQuor.PerformanceStatistics as Dictionary",
    "IORegistryQuor.MatchingServices(servicename as string) as IORegistryNodeQuor()",
    "IORegistryNodeQuor.__exit",
    "IORegistryNodeQuor.Child(index as integer) as IORegistryNodeQuor",
    "IORegistryNodeQuor.Properties as Dictionary",
    "IORegistryNodeQuor.Children as IORegistryNodeQuor()",
    "IORegistryNodeQuor.CFProperties as CFDictionaryQuor",
    "IORegistryNodeQuor.Parents as IORegistryNodeQuor()",
    "IORegistryNodeQuor.IOClass.Get",
    "IORegistryNodeQuor.Name.Get",
    "IORegistryNodeQuor.Path.Get",
    "IORegistryNodeQuor.Busy.Get",
    "IORegistryNodeQuor.RetainCount.Get",
    "IORegistryNodeQuor.DataCount.Get",
    "IORegistryNodeQuor.ChildCount.Get",
    "IORegistryNodeQuor.ParentCount.Get",
    "DarwinDriveStatisticsQuor.__init",
    "DarwinDriveStatisticsQuor.__exit",
    "DarwinDriveStatisticsQuor.Close",
    "DarwinDriveStatisticsQuor.NextDrive as CFDictionaryQuor",
    "DarwinDriveStatisticsQuor.Reset",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsBytesReadKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsBytesWrittenKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsReadErrorsKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsWriteErrorsKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsLatentReadTimeKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsLatentWriteTimeKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsReadsKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsWritesKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsReadRetriesKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsWriteRetriesKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsTotalReadTimeKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsTotalWriteTimeKey as CFStringQuor",
};
constexpr int32_t kEntryCount = sizeof kBrackwellSignatures / sizeof kBrackwellSignatures[0];
static_assert(kEntryCount == 34);

// The entries that the program's handlers call.
enum : int32_t {
  kEntryPerformanceStatistics = 0,
  kEntryMatchingServices = 1,
  kEntryNodeProperties = 4,
};

const RuntimeAttribute kPublicScope[] = {{"__Scope", "Public"}};

RuntimeClass *g_tamsel_class = nullptr;

// The address in entry `index`, read now. A table that was never filled has
// no entry to jump through: that is a PluginEntrypointException.
void *Entry(int32_t index) {
  void *const *table = gPluginEntrypoints;
  if (table == nullptr || table[index] == nullptr) {
    ObjectRef exception(RuntimeNewException("PluginEntrypointException",
                                            "A plug-in member was called before it was bound."));
    RuntimeRaiseException(exception.get());
  }
  return table[index];
}

void TamselConstructor(DornObject) {}

// Loads each part, then fills the table. A part that does not load would
// leave every call into it failing, so start-up stops there instead.
void BindPluginEntrypoints() {
  for (const char *part : kPluginParts) {
    if (!RuntimeLoadPlugin(part)) {
      ObjectRef exception(RuntimeNewException(
          "PluginEntrypointException",
          (std::string("The plug-in part \"") + part + "\" could not be loaded.").c_str()));
      RuntimeRaiseException(exception.get());
    }
  }
  FillPluginEntrypoints();
}

// Makes the application object with its menu bar and hands it to the
// framework, which holds it from then on.
void CreateApplicationObject() {
  ObjectRef app(RuntimeNewObject(TamselClass()));
  if (app == nullptr) RaiseNilObjectException();
  RuntimeCallVirtual<void>(app.get(), RuntimeVtableSlot(TamselClass(), "Constructor"));
  ObjectRef menu_bar(MenuBar1Instance());
  Application_SetMenuBar(app.get(), menu_bar.get());
  RuntimeRegisterAppObject(app.get());
}

void InitModules() {
  RuntimeInitExternalClasses();
  BindPluginEntrypoints();
  CreateApplicationObject();
}

void OpenDefaultWindow() { ObjectRef window(Window1Instance()); }

void FrameworkReadyCallback() { OpenDefaultWindow(); }

void RegisterAllClasses() {
  // The framework's classes and the plug-in records come with RuntimeInit and
  // the plug-in load; the program's own follow in this order.
  RegisterTamselClass();
  RegisterWindow1Class();
  RegisterWindow1TimerWrapperClass();
  RegisterMenuBar1Class();
}

// Runs the start-up up to the end of the event loop. Whatever escapes it is
// reported as unhandled, and the program goes on to shut down.
void StartApplication() {
  try {
    RuntimeSetExceptionHelper(&CallWithExceptionTrap);
    InitModules();
    RunFrameworkInitialization(&FrameworkReadyCallback);
    RuntimeRun();
  } catch (const DornException &e) {
    RuntimeUnhandledException(e.object());
  } catch (const std::exception &e) {
    ObjectRef exception(RuntimeNewException("RuntimeException", e.what()));
    RuntimeUnhandledException(exception.get());
  }
}

void ReleaseImplicitInstances() { ReleaseMenuBar1Instance(); }

}  // namespace

void FillPluginEntrypoints() {
  void **table = RuntimeAllocatePluginEntrypointsTable(kEntryCount);
  for (int32_t i = 0; i < kEntryCount; ++i) {
    table[i] = RuntimeLookupPluginEntrypoint(kBrackwellSignatures[i]);
  }
  gPluginEntrypoints = table;
}

DornObject IORegistryQuor_PerformanceStatistics() {
  return RuntimeCallPluginMember<DornObject>(Entry(kEntryPerformanceStatistics));
}

DornObject IORegistryQuor_MatchingServices(DornString servicename) {
  RuntimeLockString(servicename);  // held for the length of the call
  StringRef argument(servicename);
  return RuntimeCallPluginMember<DornObject>(Entry(kEntryMatchingServices), servicename);
}

DornObject IORegistryNodeQuor_Properties(DornObject node) {
  RuntimeLockObject(node);  // held for the length of the call
  ObjectRef instance(node);
  return RuntimeCallPluginMember<DornObject>(Entry(kEntryNodeProperties), node);
}

void RegisterTamselClass() {
  if (g_tamsel_class != nullptr) return;
  RuntimeClass *application = RuntimeFindClass("Application");
  int32_t inherited = 0;
  void **vtable = RuntimeNewVtable(application, 2, &inherited);
  void *const event_open = reinterpret_cast<void *>(&Tamsel_Event_Open);
  void *const constructor = reinterpret_cast<void *>(&TamselConstructor);
  vtable[inherited] = event_open;
  vtable[inherited + 1] = constructor;
  const RuntimeMemberDefinition members[] = {
      {"Event_Open", "%%", event_open, nullptr, kPublicScope, 1},
      {"Constructor", "%%", constructor, nullptr, kPublicScope, 1},
  };
  const RuntimeEventHandlerDefinition handlers[] = {{"Open", event_open}};
  RuntimeClassDefinition definition{};
  definition.name = "Tamsel";
  definition.superclass = application;
  definition.vtable = vtable;
  definition.vtable_count = inherited + 2;
  definition.members = members;
  definition.member_count = 2;
  definition.handlers = handlers;
  definition.handler_count = 1;
  g_tamsel_class = RuntimeNewClass(&definition);
}

RuntimeClass *TamselClass() {
  if (g_tamsel_class == nullptr) RegisterTamselClass();
  return g_tamsel_class;
}

DornObject CallWithExceptionTrap(void (*routine)(void *), void *argument) {
  try {
    routine(argument);
  } catch (const DornException &e) {
    if (!RuntimeObjectIsa(e.object(), RuntimeFindClass("RuntimeException"))) throw;
    RuntimeLockObject(e.object());
    return e.object();
  }
  return nullptr;
}

int TamselMain(int, char **, char **) {
  // The program takes no arguments and reads no environment of its own.
  RuntimeInit();
  RegisterAllClasses();
  StartApplication();
  ReleaseImplicitInstances();
  return RuntimeExit();
}
