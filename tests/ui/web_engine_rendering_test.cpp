// Which renderer draws the engine's frames: Qt Quick's software renderer
// when the engine has no GPU process, unless Qt's own variables chose one.
#include "ui/browser/web_engine_rendering.h"

#include <gtest/gtest.h>

#include <QQuickWindow>

namespace orv {
namespace {

TEST(WebEngineRendering, SoftwareWhenTheEngineHasNoGpu) {
  struct Case {
    QStringList arguments;
    QString flags;
    bool qtRendererChosen;
    bool software;
  };
  const QString disableGpu = QStringLiteral("--disable-gpu");
  const Case cases[] = {
      {{}, {}, false, false},
      {{}, disableGpu, false, true},
      {{}, QStringLiteral("  --no-sandbox   --disable-gpu "), false, true},
      {{disableGpu}, {}, false, true},
      {{QStringLiteral("--verbose"), disableGpu}, QStringLiteral("--no-sandbox"), false, true},
      // Other switches that merely start alike.
      {{QStringLiteral("--disable-gpu-compositing")}, QStringLiteral("--disable-gpu-rasterization"), false, false},
      {{}, QStringLiteral("--no-sandbox"), false, false},
      // The user's own choice of renderer stays.
      {{disableGpu}, disableGpu, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DrawWebEngineInSoftware(c.arguments, c.flags, c.qtRendererChosen), c.software)
        << c.arguments.join(u' ').toStdString() << " | " << c.flags.toStdString() << " | " << c.qtRendererChosen;
}

TEST(WebEngineRendering, ChosenForTheProcessFromItsEnvironment) {
  char program[] = "orv-dashboard";
  char* argv[] = {program, nullptr};
  qunsetenv("QT_QUICK_BACKEND");
  qunsetenv("QSG_RHI_BACKEND");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
  ChooseWebEngineRendering(1, argv);
  EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
}

}  // namespace
}  // namespace orv
