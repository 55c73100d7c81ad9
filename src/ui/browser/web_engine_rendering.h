#pragma once

#include <QString>
#include <QStringList>

namespace orv {

// Whether Qt Quick's software renderer is to draw the engine's frames: the
// engine runs without its GPU process (`--disable-gpu` among the program's
// arguments or in QTWEBENGINE_CHROMIUM_FLAGS) and no renderer was chosen
// through Qt's own variables.
bool DrawWebEngineInSoftware(const QStringList& AArguments, const QString& AChromiumFlags, bool AQtRendererChosen);

// Called before the application object exists. Without the GPU process the
// engine draws its frames in software already; Qt Quick's default OpenGL
// path then draws every frame a second time, through a software OpenGL
// (llvmpipe) where there is no GPU, which under a stream of page updates
// costs more than the page itself. Qt Quick's software renderer copies the
// frames instead.
void ChooseWebEngineRendering(int argc, char** argv);

}  // namespace orv
