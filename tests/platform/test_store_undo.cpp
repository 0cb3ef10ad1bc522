// Undo manager and notification centre.
#include <gtest/gtest.h>

#include "DSNotificationCenter.h"
#include "DSUndoManager.h"

namespace {

// A value whose every change registers its inverse, as a store attribute does.
struct Tracked {
    DSUndoManager *undo;
    int value = 0;
    void set(int v)
    {
        int old = value;
        value = v;
        undo->registerUndo(this, [this, old] { set(old); });
    }
};

class UndoTest : public ::testing::Test {
protected:
    DSNotificationCenter center;
    DSUndoManager undo{&center};
    Tracked a{&undo}, b{&undo};
};

TEST_F(UndoTest, EventGroupIsOneStepAndRedoReappliesIt)
{
    a.set(1);
    b.set(2);
    a.set(3);
    undo.endEventGroup();
    EXPECT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 0);
    EXPECT_TRUE(undo.canRedo());
    EXPECT_FALSE(undo.canUndo());
    undo.redo();
    EXPECT_EQ(a.value, 3);
    EXPECT_EQ(b.value, 2);
    EXPECT_TRUE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}

TEST_F(UndoTest, UndoClosesAnOpenEventGroup)
{
    a.set(5);
    EXPECT_EQ(undo.groupingLevel(), 1);
    undo.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(undo.groupingLevel(), 0);
}

TEST_F(UndoTest, StepsUndoInReverseOrder)
{
    undo.setGroupsByEvent(false);
    a.set(1);
    a.set(2);
    a.set(3);
    undo.undo();
    EXPECT_EQ(a.value, 2);
    undo.undo();
    EXPECT_EQ(a.value, 1);
    undo.redo();
    EXPECT_EQ(a.value, 2);
}

TEST_F(UndoTest, NewChangeClearsRedo)
{
    a.set(1);
    undo.undo();
    ASSERT_TRUE(undo.canRedo());
    b.set(4);
    EXPECT_FALSE(undo.canRedo());
}

TEST_F(UndoTest, NestedGroupRevertsEverythingInsideIt)
{
    // A sheet inside an event: the outer event group stays open while the
    // sheet's group is cancelled.
    a.set(1);
    undo.beginUndoGrouping();
    a.set(10);
    b.set(20);
    undo.beginUndoGrouping();
    b.set(30);
    undo.endUndoGrouping();
    undo.endUndoGrouping();
    undo.undoNestedGroup();
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(b.value, 0);
    EXPECT_EQ(undo.groupingLevel(), 1);
    // The change made before the sheet is still one undo step.
    undo.undo();
    EXPECT_EQ(a.value, 0);
}

TEST_F(UndoTest, CancelledSheetLeavesNothingToUndoOrRedo)
{
    int sheet = 0; // stands for the sheet controller
    undo.beginUndoGrouping();
    a.set(7);
    undo.endUndoGrouping();
    undo.undoNestedGroup();
    undo.registerUndo(&sheet, [] {});
    undo.removeAllActionsWithTarget(&sheet);
    undo.endEventGroup();
    EXPECT_EQ(a.value, 0);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}

TEST_F(UndoTest, CancellingASheetThatChangedNothingUndoesNothingElse)
{
    // At top level: the step before the sheet stays.
    undo.setGroupsByEvent(false);
    a.set(1);
    undo.beginUndoGrouping();
    undo.endUndoGrouping();
    undo.undoNestedGroup();
    EXPECT_EQ(a.value, 1);
    EXPECT_TRUE(undo.canUndo());
    // Inside an event group: an earlier sheet of the same event stays.
    undo.beginUndoGrouping();
    undo.beginUndoGrouping();
    b.set(2);
    undo.endUndoGrouping();
    undo.beginUndoGrouping();
    undo.endUndoGrouping();
    undo.undoNestedGroup();
    EXPECT_EQ(b.value, 2);
    undo.endUndoGrouping();
    undo.undo();
    EXPECT_EQ(b.value, 0);
    EXPECT_EQ(a.value, 1);
}

TEST_F(UndoTest, SavedSheetIsOneStep)
{
    undo.beginUndoGrouping();
    a.set(1);
    b.set(2);
    undo.setActionName("Rename");
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoActionName(), "Rename");
    undo.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 0);
    EXPECT_EQ(undo.redoActionName(), "Rename");
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(UndoTest, DisabledRegistrationRecordsNothingAndNests)
{
    undo.disableUndoRegistration();
    undo.disableUndoRegistration();
    a.set(1);
    undo.enableUndoRegistration();
    EXPECT_FALSE(undo.isUndoRegistrationEnabled());
    b.set(2);
    undo.enableUndoRegistration();
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());
    undo.endEventGroup();
    EXPECT_FALSE(undo.canUndo());
    a.set(3);
    undo.undo();
    EXPECT_EQ(a.value, 1);
}

TEST_F(UndoTest, EmptyGroupsAreNotSteps)
{
    undo.beginUndoGrouping();
    undo.beginUndoGrouping();
    undo.endUndoGrouping();
    undo.endUndoGrouping();
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(UndoTest, UndoWithInnerGroupOpenDoesNothing)
{
    undo.setGroupsByEvent(false);
    a.set(1);
    undo.beginUndoGrouping();
    a.set(2);
    undo.undo();
    EXPECT_EQ(a.value, 2);
    undo.endUndoGrouping();
    undo.undo();
    EXPECT_EQ(a.value, 1);
}

TEST_F(UndoTest, NotificationsArriveInOrder)
{
    std::vector<std::string> seen;
    center.addObserver({}, &undo, [&](const DSNotification &n) {
        if (n.name != DSUndoManagerCheckpointNotification && n.name != DSUndoManagerDidOpenUndoGroupNotification &&
            n.name != DSUndoManagerDidCloseUndoGroupNotification)
            seen.push_back(n.name);
    });
    a.set(1);
    undo.undo();
    undo.redo();
    std::vector<std::string> want = {DSUndoManagerWillUndoChangeNotification, DSUndoManagerDidUndoChangeNotification,
                                     DSUndoManagerWillRedoChangeNotification, DSUndoManagerDidRedoChangeNotification};
    EXPECT_EQ(seen, want);
}

TEST_F(UndoTest, LevelsOfUndoDropTheOldest)
{
    undo.setGroupsByEvent(false);
    undo.setLevelsOfUndo(2);
    a.set(1);
    a.set(2);
    a.set(3);
    undo.undo();
    undo.undo();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(a.value, 1);
}

TEST(NotificationCenter, MatchesByNameAndObject)
{
    DSNotificationCenter center;
    int sender1 = 0, sender2 = 0;
    int any = 0, named = 0, from1 = 0;
    center.addObserver({}, nullptr, [&](const DSNotification &) { ++any; });
    center.addObserver("changed", nullptr, [&](const DSNotification &) { ++named; });
    center.addObserver("changed", &sender1, [&](const DSNotification &n) {
        ++from1;
        EXPECT_EQ(*n.info<int>("count"), 3);
    });
    center.post("changed", &sender1, {{"count", 3}});
    center.post("changed", &sender2);
    center.post("other", &sender1);
    EXPECT_EQ(any, 3);
    EXPECT_EQ(named, 2);
    EXPECT_EQ(from1, 1);
}

TEST(NotificationCenter, ObserverRemovedDuringPostIsNotCalled)
{
    DSNotificationCenter center;
    DSNotificationCenter::Token second = 0;
    int calls = 0;
    center.addObserver("n", nullptr, [&](const DSNotification &) { center.removeObserver(second); });
    second = center.addObserver("n", nullptr, [&](const DSNotification &) { ++calls; });
    center.post("n", nullptr);
    center.post("n", nullptr);
    EXPECT_EQ(calls, 0);
}

} // namespace
