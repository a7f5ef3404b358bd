// Tamsel's own routines that its parts call across files: the plug-in entry
// points, the status window and its accessors, the pictures, the figure
// computation and the menu bar.
#ifndef APP_TAMSEL_H_
#define APP_TAMSEL_H_

#include <cstdint>

#include "framework/framework.h"

// ---- Start-up and the plug-in entry-point table (start-up file) ----
// The entry-point table, filled once by BindPluginEntrypoints.
extern void **gPluginEntrypoints;
// Allocates the entry-point table and fills it, by signature string, from the
// plug-in members registered now. BindPluginEntrypoints runs it once the parts
// are loaded; tests run it after loading a fresh copy of a plug-in.
void FillPluginEntrypoints();
// Calls through the table (the entry is read afresh at every call); each
// returns a new reference or nil, and raises what the plug-in left pending.
DornObject IORegistryQuor_PerformanceStatistics();
DornObject IORegistryQuor_MatchingServices(DornString servicename);
DornObject IORegistryNodeQuor_Properties(DornObject node);
// The application class "Tamsel", registered on first use.
RuntimeClass *TamselClass();
void RegisterTamselClass();
// The handler of the application's Open event: shows the NVIDIA accelerator's
// driver, Metal driver and picture, then the first figures. Raises what it meets.
void Tamsel_Event_Open(DornObject app);
// The exception-trap routine given to the framework: runs routine(argument);
// nil when it returns, the escaping RuntimeException (a new reference) when
// one escapes; any other exception passes on.
DornObject CallWithExceptionTrap(void (*routine)(void *), void *argument);
int TamselMain(int argc, char **argv, char **envp);  // the program's main

// ---- The status window (window file) ----
RuntimeClass *Window1Class();
void RegisterWindow1Class();
RuntimeClass *Window1TimerWrapperClass();  // "Window1._wrapper_Timer1"
void RegisterWindow1TimerWrapperClass();
// The window's single shared instance, made on first use; a new reference.
DornObject Window1Instance();
// Control accessors: raise NilObjectException for a nil window; a new
// reference, nil when the window has no such control.
DornObject Window1_Canvas1(DornObject window);
DornObject Window1_Driver(DornObject window);
DornObject Window1_Metaldriver(DornObject window);
DornObject Window1_VRAM(DornObject window);
DornObject Window1_VRAM_free(DornObject window);
DornObject Window1_GPUload(DornObject window);
DornObject Window1_Timer1(DornObject window);
DornObject Window1_Label1(DornObject window);

// ---- Refresh (timer file) ----
// Where the figure computation takes a label's window: called just before each
// label is taken; returns a new reference (the timer's own window, locked again,
// or Window1Instance() for the Open handler).
typedef DornObject (*WindowSource)(void *context);
// Reads "GPU Core Utilization", "vramFreeBytes" and "vramUsedBytes" from the
// statistics (not nil), then writes GPUload, VRAM_free and VRAM in that order.
void ShowFigures(DornObject statistics, WindowSource window_source, void *context);
// The handler of Timer1's Action event.
void Window1_Timer1_Action(DornObject window, DornObject timer);

// ---- Pictures (pictures file): new references, or nil ----
DornObject LogoPicture();
DornObject NvidiaDriverPicture();

// ---- Menu bar (menu file) ----
RuntimeClass *MenuBar1Class();
void RegisterMenuBar1Class();
DornObject MenuBar1Instance();  // a new reference
void ReleaseMenuBar1Instance();

#endif  // APP_TAMSEL_H_
