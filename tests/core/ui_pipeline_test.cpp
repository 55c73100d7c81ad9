// The pipeline that carries work from any thread to the UI thread.
#include "core/bridge/ui_pipeline.h"
#include "support/fake_ports.h"

#include <QStringList>

#include <stdexcept>

#include <gtest/gtest.h>

namespace orv {
namespace {

// The three posts only queue work, and one pump drains it. An exception goes to the error handler
// and the next item still runs. Work posted during a drain runs after the drained callback and is
// followed by a second drained, giving one, two, drained, posted while draining, drained.
TEST(UiPipelineTest, WorkRunsInOrderOnTheUiThreadAndAFailureStopsNothing) {
  test::ManualUiThread ui;
  UiPipeline pipeline(ui);
  QStringList ran;
  QStringList errors;
  pipeline.SetOnError([&](const std::exception& e) { errors << QString::fromUtf8(e.what()); });
  pipeline.SetOnDrained([&] { ran << QStringLiteral("drained"); });
  pipeline.Post([&] {
    EXPECT_TRUE(pipeline.Draining());
    ran << QStringLiteral("one");
    pipeline.Post([&] { ran << QStringLiteral("posted while draining"); });
  });
  pipeline.Post([] { throw std::runtime_error("broken"); });
  pipeline.Post([&] { ran << QStringLiteral("two"); });
  EXPECT_TRUE(ran.isEmpty()) << "never inside the caller";
  EXPECT_FALSE(pipeline.Draining());
  ui.Pump();
  EXPECT_EQ(ran, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("drained"),
                              QStringLiteral("posted while draining"), QStringLiteral("drained")}));
  EXPECT_EQ(errors, QStringList{QStringLiteral("broken")});

  // Closing drops what is queued and what comes later.
  pipeline.Post([&] { ran << QStringLiteral("queued"); });
  // Close drops both the item queued before it and the one posted after it, so the list stays at 5
  // entries.
  pipeline.Close();
  pipeline.Post([&] { ran << QStringLiteral("late"); });
  ui.Pump();
  EXPECT_EQ(ran.size(), 5);
}

// Close inside an item stops the drain at once, so the second item, already queued, never runs and
// ran stays 1.
TEST(UiPipelineTest, AnItemThatClosesThePipelineEndsTheDrain) {
  test::ManualUiThread ui;
  UiPipeline pipeline(ui);
  int ran = 0;
  pipeline.Post([&] {
    ++ran;
    pipeline.Close();
  });
  pipeline.Post([&] { ++ran; });
  ui.Pump();
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace orv
