// The application's Open handler: the NVIDIA accelerator's driver bundle,
// Metal driver and picture into the status window, then the first figures.
#include "app/references.h"
#include "app/tamsel.h"

namespace {

constinit StringConstant kNvAccelerator("nvAccelerator");
constinit StringConstant kBundleIdentifierKey("CFBundleIdentifier");
constinit StringConstant kDriverPrefix("Driver:              ");
constinit StringConstant kWebDriverIdentifier("com.nvidia.web.GeForceWeb");
constinit StringConstant kMetalPluginNameKey("MetalPluginName");
constinit StringConstant kMetalDriverPrefix("Metal Driver: ");
constinit StringConstant kEmpty("");

// The property under `key` as a new string; "" when the node has none.
DornString PropertyText(DornObject properties, DornString key) {
  ObjectRef key_value(StringToVariant(key));
  ObjectRef fallback(StringToVariant(kEmpty.get()));
  ObjectRef value(Dictionary_Lookup(properties, key_value.get(), fallback.get()));
  return VariantToString(value.get());
}

// The shared window's control, fetched afresh for each use: a new reference.
// Raises NilObjectException for a nil window or control.
DornObject WindowControl(DornObject (*accessor)(DornObject window)) {
  ObjectRef window(Window1Instance());
  if (window == nullptr) RaiseNilObjectException();
  DornObject control = accessor(window.get());
  if (control == nullptr) RaiseNilObjectException();
  return control;
}

void SetLabel(DornObject (*accessor)(DornObject window), DornString prefix, DornString value) {
  ObjectRef label(WindowControl(accessor));
  StringRef text(RuntimeAddString(prefix, value));
  Label_SetText(label.get(), text.get());
}

// Canvas1 shows the web driver's picture or the logo. The canvas and the
// picture are let go right after.
void SetPicture(bool web_driver) {
  ObjectRef canvas(WindowControl(&Window1_Canvas1));
  ObjectRef picture(web_driver ? NvidiaDriverPicture() : LogoPicture());
  Canvas_SetBackdrop(canvas.get(), picture.get());
}

// One service node's bundle identifier, picture and Metal plug-in name into
// the window. The two strings stay with the caller; the properties go at the
// end of the pass.
void ShowDriver(DornObject node, StringRef &bundle_identifier, StringRef &metal_plugin_name) {
  ObjectRef properties(IORegistryNodeQuor_Properties(node));
  if (properties == nullptr) RaiseNilObjectException();

  bundle_identifier.reset(PropertyText(properties.get(), kBundleIdentifierKey.get()));
  SetLabel(&Window1_Driver, kDriverPrefix.get(), bundle_identifier.get());

  SetPicture(RuntimeStringCompare(bundle_identifier.get(), kWebDriverIdentifier.get()) == 0);

  metal_plugin_name.reset(PropertyText(properties.get(), kMetalPluginNameKey.get()));
  SetLabel(&Window1_Metaldriver, kMetalDriverPrefix.get(), metal_plugin_name.get());
}

DornObject SharedWindow(void *) { return Window1Instance(); }

}  // namespace

void Tamsel_Event_Open(DornObject) {
  ObjectRef nodes(IORegistryQuor_MatchingServices(kNvAccelerator.get()));
  StringRef bundle_identifier;
  StringRef metal_plugin_name;
  if (nodes != nullptr) {
    ObjectRef node;
    // The bound is read afresh for each pass; an empty array gives none.
    for (int32_t index = 0; RuntimeArrayUBound(nodes.get()) >= index;) {
      node.reset(RuntimeArrayElement(nodes.get(), index));
      ++index;
      if (node == nullptr) RaiseNilObjectException();
      ShowDriver(node.get(), bundle_identifier, metal_plugin_name);
      RuntimeBackgroundTask();
    }
  }
  ObjectRef statistics(IORegistryQuor_PerformanceStatistics());
  if (statistics != nullptr) ShowFigures(statistics.get(), &SharedWindow, nullptr);
}
