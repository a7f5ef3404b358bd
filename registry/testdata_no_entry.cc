// A shared library that is not a plug-in: it has no DornPluginMain.
extern "C" int NotAPluginEntry() { return 0; }
