/*
 * Decides, before the application object exists, whether Qt Quick uses its software renderer. The
 * decision is based on the command line, the Chromium flags variable and Qt's own backend
 * variables.
 */
#include "ui/browser/web_engine_rendering.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

namespace orv {

namespace {

const QString kDisableGpu = QStringLiteral("--disable-gpu");

}  // namespace

bool DrawWebEngineInSoftware(const QStringList& AArguments, const QString& AChromiumFlags, bool AQtRendererChosen) {
  // A renderer chosen through QT_QUICK_BACKEND or QSG_RHI_BACKEND always wins. The flags string is
  // split on blanks, so only the exact word "--disable-gpu" matches, not
  // "--disable-gpu-compositing".
  return !AQtRendererChosen &&
         (AArguments.contains(kDisableGpu) || AChromiumFlags.split(u' ', Qt::SkipEmptyParts).contains(kDisableGpu));
}

void ChooseWebEngineRendering(int argc, char** argv) {
  QStringList arguments;
  // Starts at 1 to skip the program path in argv[0].
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (DrawWebEngineInSoftware(
          arguments, qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS"),
          qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND")))
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace orv
