/*
 * Checks the batch helpers for dashboard actions: exact product lookup in a batch, the
 * prerequisite rules each product must meet, the ordering of a batch so each step follows the
 * steps it requires, and the readiness question over a partly placed batch. Small builders turn
 * name lists into batches of steps that carry only a product name, so each expectation rests on
 * names alone.
 */
#include "core/products/batch_action.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace orv {
namespace {

// Builds a step with only ProductName set; the other members keep their defaults, which the
// whole-step test overrides to show they travel with the step.
TORVDashboardAction Step(const QString& name) {
  TORVDashboardAction action;
  action.ProductName = name;
  return action;
}

// Keeps the given order, which the OrderActions rows rely on to show how the input order shapes
// the output.
TORVDashboardActions Batch(const QStringList& names) {
  TORVDashboardActions actions;
  for (const QString& name : names) actions.push_back(Step(name));
  return actions;
}

// Matching is on the whole name with case kept: a different case or a shorter prefix does not
// count, and an empty batch holds nothing.
TEST(DashboardAction, ContainsProductIsExactAndCaseSensitive) {
  const TORVDashboardActions batch = Batch({"ORV Ledger", "ORV ZYN Core"});
  EXPECT_TRUE(ContainsProduct("ORV Ledger", batch));
  EXPECT_FALSE(ContainsProduct("orv ledger", batch));
  EXPECT_FALSE(ContainsProduct("ORV Ledge", batch));
  EXPECT_FALSE(ContainsProduct("ORV Ledger", {}));
}

TEST(DashboardAction, HasPrerequisitesFollowsTheRuleTable) {
  struct Case {
    const char* product;
    QStringList batch;
    bool expected;
  };
  // Each row names a product, the steps already at hand and whether its rule is met. The Gateway
  // rows show a rule that lists more than one requirement: Ledger alone fails, Conduit and Ledger
  // pass.
  const Case cases[] = {
      {"Widget Pack", {}, true},   // no rule
      {"ORV ZYN Core", {}, true},  // the family core itself
      {"ORV ZYN Canvas", {}, false},
      {"ORV ZYN Canvas", {"ORV ZYN Core"}, true},
      {"ORV ZYN Canvas", {"orv zyn core"}, false},
      {"orv zyn canvas", {}, true},          // prefix is case-sensitive
      {"ORV ZYNC", {"ORV ZYN Core"}, true},  // any name with the prefix
      {"ORV Keystone Core", {}, true},
      {"ORV Ledger", {"ORV Keystone Core"}, true},
      {"ORV Conduit", {"ORV ZYN Core"}, false},
      {"ORV Gateway", {"ORV Ledger"}, false},  // needs both
      {"ORV Gateway", {"ORV Conduit", "ORV Ledger"}, true},
      {"ORV Weave", {"ORV Ledger", "ORV Conduit"}, true},
      {"ORV Harbor", {"ORV Ledger", "ORV Conduit"}, false},
      {"ORV Lantern", {"ORV Gateway"}, true},
      {"ORV Ledger Plus", {}, true},  // whole-name match only
  };
  for (const Case& c : cases) {
    // The streamed product and batch name the failing row, since the loop gives gtest no other way
    // to tell rows apart.
    EXPECT_EQ(HasPrerequisites(Step(c.product), Batch(c.batch)), c.expected)
        << c.product << " with " << c.batch.join(", ").toStdString();
  }
}

// Reduces an ordered batch to its names so whole orders compare as one QStringList.
QStringList Names(const TORVDashboardActions& actions) {
  QStringList names;
  for (const TORVDashboardAction& action : actions) names << action.ProductName;
  return names;
}

TEST(DashboardAction, OrderActionsPutsEveryProductAfterItsRequirementsInTheBatch) {
  struct Case {
    QStringList batch;
    QStringList expected;
  };
  // In the second row Widget Pack, which needs nothing, comes first, then Core, then Canvas after
  // Core. In the Gateway and Ledger row neither step can be placed, so both follow in their input
  // order.
  const Case cases[] = {
      {{}, {}},
      {{"ORV ZYN Canvas", "Widget Pack", "ORV ZYN Core"}, {"Widget Pack", "ORV ZYN Core", "ORV ZYN Canvas"}},
      {{"ORV ZYN Canvas", "ORV ZYN Core"}, {"ORV ZYN Core", "ORV ZYN Canvas"}},
      {{"ORV ZYN Core", "ORV ZYN Canvas"}, {"ORV ZYN Core", "ORV ZYN Canvas"}},
      // A step placed in a walk counts for the later steps of that walk.
      {{"ORV ZYN Canvas", "ORV ZYN Core", "ORV ZYN Flow"}, {"ORV ZYN Core", "ORV ZYN Flow", "ORV ZYN Canvas"}},
      // A requirement missing from the batch: the step stays, at the end.
      {{"ORV ZYN Canvas"}, {"ORV ZYN Canvas"}},
      {{"ORV ZYN Canvas", "Widget Pack"}, {"Widget Pack", "ORV ZYN Canvas"}},
      {{"ORV Gateway", "ORV Ledger"}, {"ORV Gateway", "ORV Ledger"}},
      {{"ORV Gateway", "ORV Ledger", "ORV Keystone Core"}, {"ORV Keystone Core", "ORV Ledger", "ORV Gateway"}},
      // Layers: Harbor needs Gateway, which needs Ledger and Conduit,
      // which need Keystone Core.
      {{"ORV Harbor", "ORV Gateway", "ORV Conduit", "ORV Ledger", "ORV Keystone Core"},
       {"ORV Keystone Core", "ORV Conduit", "ORV Ledger", "ORV Gateway", "ORV Harbor"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Names(OrderActions(Batch(c.batch))), c.expected) << c.batch.join(", ").toStdString();
  }
}

TEST(DashboardAction, OrderActionsKeepsEachStepWhole) {
  TORVDashboardAction canvas = Step("ORV ZYN Canvas");
  canvas.Action = TORVDashboardActionMode::amUninstall;
  canvas.ProductID = "orv.zyn.canvas";
  // Canvas is given before Core, so it must move to index 1; its mode and ID checked there show
  // the ordering moves whole steps, not just their names.
  const TORVDashboardActions ordered = OrderActions({canvas, Step("ORV ZYN Core")});
  ASSERT_EQ(ordered.size(), 2u);
  EXPECT_EQ(ordered[1].Action, TORVDashboardActionMode::amUninstall);
  EXPECT_EQ(ordered[1].ProductID, "orv.zyn.canvas");
}

TEST(DashboardAction, AnyActionReadyAsksEveryStepAgainstThePlacedOnes) {
  // An empty batch is never ready; Canvas and Ledger both wait on steps not yet placed; a placed
  // Keystone Core frees Ledger; Widget Pack has no rule and is ready at once.
  EXPECT_FALSE(AnyActionReady({}, {}));
  EXPECT_FALSE(AnyActionReady(Batch({"ORV ZYN Canvas", "ORV Ledger"}), {}));
  EXPECT_TRUE(AnyActionReady(Batch({"ORV ZYN Canvas", "ORV Ledger"}), Batch({"ORV Keystone Core"})));
  EXPECT_TRUE(AnyActionReady(Batch({"ORV ZYN Canvas", "Widget Pack"}), {}));
}

// Pins the numeric values of the modes, so a reorder of the enumerators is caught here.
TEST(DashboardAction, ModesKeepTheirOrdinals) {
  EXPECT_EQ(static_cast<int>(TORVDashboardActionMode::amUninstall), 0);
  EXPECT_EQ(static_cast<int>(TORVDashboardActionMode::amInstall), 1);
  EXPECT_EQ(static_cast<int>(TORVDashboardActionMode::amUpdate), 2);
}

}  // namespace
}  // namespace orv
