// Tests of the Open handler: what it writes into the status window for the
// NVIDIA accelerator services that the registry holds, and where it stops.
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/tamsel.h"
#include "framework/framework_test_helper.h"
#include "framework/program_test_helper.h"

namespace tamsel_test {
namespace {

// This is the identifier that makes the handler pick the web-driver picture; any other value gives
// the logo.
constexpr char kWebDriver[] = "com.nvidia.web.GeForceWeb";

// What the window shows: the five labels and which picture Canvas1 holds.
struct WindowState {
  std::string driver, metal, vram, vram_free, gpu, picture;
};

// The picture is identified by object identity with the two shared pictures. This relies on both
// accessors handing back the same objects on every call; any other object reads "another picture".
std::string PictureName(DornObject picture) {
  if (picture == nullptr) return "none";
  Object logo(LogoPicture());
  Object web(NvidiaDriverPicture());
  if (picture == logo.get()) return "logo";
  if (picture == web.get()) return "web driver";
  return "another picture";
}

WindowState Shown() {
  // Window1Instance makes the window when none exists yet. Each control is wrapped in a temporary
  // Object, so its new reference is dropped once its text is read.
  Object window(Window1Instance());
  WindowState s;
  s.driver = LabelText(Object(Window1_Driver(window.get())).get());
  s.metal = LabelText(Object(Window1_Metaldriver(window.get())).get());
  s.vram = LabelText(Object(Window1_VRAM(window.get())).get());
  s.vram_free = LabelText(Object(Window1_VRAM_free(window.get())).get());
  s.gpu = LabelText(Object(Window1_GPUload(window.get())).get());
  Object canvas(Window1_Canvas1(window.get()));
  DornObject backdrop = nullptr;
  // The backdrop comes back as a new reference, which `picture` takes over and drops at return.
  EXPECT_TRUE(RuntimeGetPropertyObject(canvas.get(), "Backdrop", &backdrop));
  Object picture(backdrop);
  s.picture = PictureName(picture.get());
  return s;
}

void ExpectShown(const WindowState &expected) {
  // Fields are compared one by one so a failure names the label that differs.
  const WindowState s = Shown();
  EXPECT_EQ(expected.driver, s.driver);
  EXPECT_EQ(expected.metal, s.metal);
  EXPECT_EQ(expected.vram, s.vram);
  EXPECT_EQ(expected.vram_free, s.vram_free);
  EXPECT_EQ(expected.gpu, s.gpu);
  EXPECT_EQ(expected.picture, s.picture);
}

void CloseWindow() {
  Object window(Window1Instance());
  // Closing makes the next case's Window1Instance build a fresh window with its design texts,
  // which several cases expect.
  Window_Close(window.get());
}

std::string Accelerator(const std::string &bundle, const std::string &metal,
                        const std::string &statistics = StatisticsXml(370000000, 1 << 30,
                                                                      1 << 29)) {
  std::string properties;
  if (!bundle.empty()) properties += StringXml("CFBundleIdentifier", bundle);
  if (!metal.empty()) properties += StringXml("MetalPluginName", metal);
  // An empty bundle or Metal name leaves its key out, and an empty `statistics` leaves out
  // PerformanceStatistics. With the defaults, the cases expect VRAM 1024 + 512 = 1536 MB, VRAM
  // free 1024 MB and GPU load 37%.
  return ServiceXml("nvAccelerator", properties + statistics);
}

class DriverDetectionTest : public TamselTest {
 protected:
  void SetUp() override {
    TamselTest::SetUp();
    // After binding, the executable points into the built bundle, so both pictures load from its
    // Resources.
    BindPlugin();
    dorn_test::ProgramSetExecutablePath(BuiltExecutable());  // the bundle's pictures
  }
};

// The first case shows that the figures need no matching service, since they come from another
// accelerator class. The two-service case expects 37% figures although only the first service
// carries statistics.
TEST_F(DriverDetectionTest, ShowsTheLastServicesDriverAndTheFirstFigures) {
  static const struct {
    const char *what;
    std::vector<std::string> services;
    WindowState shown;
  } kCases[] = {
      {"no nvAccelerator: design texts, the logo, figures of another accelerator",
       {ServiceXml("IntelAccelerator", StatisticsXml(500000000, 1 << 30, 1 << 30))},
       {"Driver: ", "Metal Driver: ", "VRAM: 2048 MB", "VRAM free: 1024 MB", "GPU load: 50%",
        "logo"}},
      {"the web driver",
       {Accelerator(kWebDriver, "GeForceMTLDriverWeb")},
       {"Driver:              com.nvidia.web.GeForceWeb", "Metal Driver: GeForceMTLDriverWeb",
        "VRAM: 1536 MB", "VRAM free: 1024 MB", "GPU load: 37%", "web driver"}},
      {"another driver",
       {Accelerator("com.apple.GeForce", "GeForceMTLDriver")},
       {"Driver:              com.apple.GeForce", "Metal Driver: GeForceMTLDriver", "VRAM: 1536 MB",
        "VRAM free: 1024 MB", "GPU load: 37%", "logo"}},
      {"no CFBundleIdentifier",
       {Accelerator("", "GeForceMTLDriver")},
       {"Driver:              ", "Metal Driver: GeForceMTLDriver", "VRAM: 1536 MB",
        "VRAM free: 1024 MB", "GPU load: 37%", "logo"}},
      {"no MetalPluginName",
       {Accelerator(kWebDriver, "")},
       {"Driver:              com.nvidia.web.GeForceWeb", "Metal Driver: ", "VRAM: 1536 MB",
        "VRAM free: 1024 MB", "GPU load: 37%", "web driver"}},
      {"two services: the second one's values",
       {Accelerator("com.apple.GeForce", "GeForceMTLDriver"),
        Accelerator(kWebDriver, "GeForceMTLDriverWeb", "")},
       {"Driver:              com.nvidia.web.GeForceWeb", "Metal Driver: GeForceMTLDriverWeb",
        "VRAM: 1536 MB", "VRAM free: 1024 MB", "GPU load: 37%", "web driver"}},
      {"no statistics: the figure labels keep their design texts",
       {Accelerator(kWebDriver, "GeForceMTLDriverWeb", "")},
       {"Driver:              com.nvidia.web.GeForceWeb", "Metal Driver: GeForceMTLDriverWeb",
        "VRAM: ", "VRAM free: ", "GPU load %: ", "web driver"}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case replaces the whole registry, so no service carries over from the case before.
    LoadRegistry(RegistryXml(c.services));
    // RaisedBy returns "no exception" when the body ends normally; the handler's argument is
    // unused.
    EXPECT_EQ("no exception", RaisedBy([] { Tamsel_Event_Open(nullptr); }));
    ExpectShown(c.shown);
    CloseWindow();
  }
}

TEST_F(DriverDetectionTest, OpensTheWindowWhenItDoesNotExistYet) {
  LoadRegistry(RegistryXml({Accelerator(kWebDriver, "GeForceMTLDriverWeb")}));
  // Before Open no implicit Window1 exists. Afterwards exactly one does, and it is the same one
  // Window1Instance returns.
  EXPECT_EQ(nullptr, Object(RuntimeGetImplicitWindow("Window1.Window1")).get());
  Tamsel_Event_Open(nullptr);
  Object window(RuntimeGetImplicitWindow("Window1.Window1"));
  ASSERT_NE(nullptr, window.get());
  EXPECT_EQ(window.get(), Object(Window1Instance()).get()) << "one window only";
}

TEST_F(DriverDetectionTest, CanvasAndPictureAreLetGoRightAfterTheirUse) {
  LoadRegistry(RegistryXml({Accelerator("com.apple.GeForce", "GeForceMTLDriver")}));
  Object window(Window1Instance());
  Object canvas(Window1_Canvas1(window.get()));
  Object logo(LogoPicture());
  // The canvas's and logo's reference counts are recorded under a name, so each control look-up
  // can be matched to its control.
  auto references = [&](const std::string &name) {
    return name + " canvas " + std::to_string(canvas->ref_count) + " logo " +
           std::to_string(logo->ref_count);
  };
  // The canvas shows the logo already, so setting it again changes no count.
  std::vector<std::string> expected;
  // These follow the handler's look-up order: the three driver controls of the pass, then the
  // three figure labels. Equal counts at every step mean neither the canvas nor the logo reference
  // outlives its use.
  for (const char *name : {"Driver", "Canvas1", "Metaldriver", "GPUload", "VRAM_free", "VRAM"}) {
    expected.push_back(references(name));
  }
  std::vector<std::string> seen;
  // The probe records the counts at each look-up, before the original look-up adds its own
  // reference.
  ControlLookupProbe probe(
      [&](DornObject, DornString name) { seen.push_back(references(TextOf(name))); });
  Tamsel_Event_Open(nullptr);
  EXPECT_EQ(expected, seen);
}

TEST_F(DriverDetectionTest, NilNodeStopsTheRunAndKeepsEarlierPasses) {
  LoadRegistry(RegistryXml({Accelerator("com.apple.GeForce", "GeForceMTLDriver"),
                            Accelerator(kWebDriver, "GeForceMTLDriverWeb")}));
  // The second node object fails to be made, so the array's second element is nil and the loop
  // raises before its second pass.
  dorn_test::HostFailNewInstance("IORegistryNodeQuor", 1);  // the second node
  EXPECT_EQ("NilObjectException", RaisedBy([] { Tamsel_Event_Open(nullptr); }));
  // The first pass's texts stay. The figure labels keep their design texts because the statistics
  // are read only after the loop.
  ExpectShown({"Driver:              com.apple.GeForce", "Metal Driver: GeForceMTLDriver",
               "VRAM: ", "VRAM free: ", "GPU load %: ", "logo"});
}

TEST_F(DriverDetectionTest, MissingStatisticsKeyLeavesEveryFigure) {
  LoadRegistry(RegistryXml({Accelerator(kWebDriver, "GeForceMTLDriverWeb",
                                        "<key>PerformanceStatistics</key><dict>" +
                                            IntegerXml("GPU Core Utilization", 370000000) +
                                            IntegerXml("vramFreeBytes", 1 << 30) + "</dict>")}));
  // vramUsedBytes is left out. RaisedClass keeps only the text before the first colon, so the
  // message after the class name does not matter.
  EXPECT_EQ("KeyNotFoundException", RaisedClass([] { Tamsel_Event_Open(nullptr); }));
  // None of the three figure labels changes, not even GPU load whose key is present, while the
  // driver labels and picture stay.
  ExpectShown({"Driver:              com.nvidia.web.GeForceWeb",
               "Metal Driver: GeForceMTLDriverWeb",
               "VRAM: ", "VRAM free: ", "GPU load %: ", "web driver"});
}

}  // namespace
}  // namespace tamsel_test
