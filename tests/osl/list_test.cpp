#include "osl/oslList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Item : oslListItem {
    explicit Item(int v, int* deaths = nullptr) : value(v), deaths(deaths) {}
    ~Item() override {
        if (deaths) ++*deaths;
    }
    int value;
    int* deaths;
};

int Val(oslListItem* i) { return i ? static_cast<Item*>(i)->value : -1; }

std::vector<int> Walk(oslList& l) {
    std::vector<int> out;
    for (oslListItem* i = l.First(); i; i = l.Next()) out.push_back(Val(i));
    return out;
}

TEST(List, EmptyListMovesNowhere) {
    oslList l;
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_EQ(l.Next(), nullptr);
    EXPECT_EQ(l.Prev(), nullptr);
    EXPECT_EQ(l.First(), nullptr);
    EXPECT_EQ(l.Last(), nullptr);
    EXPECT_EQ(l.Cursor(), nullptr);
    l.Remove(nullptr);
    l.Append(nullptr);
    EXPECT_TRUE(l.IsEmpty());
}

TEST(List, IterationEndsWithNullAndThenRestarts) {
    oslList l;
    l.Append(new Item(1));
    EXPECT_EQ(Val(l.Cursor()), 1);
    l.Append(new Item(2));
    l.Append(new Item(3));
    EXPECT_EQ(Val(l.First()), 1);
    EXPECT_EQ(Val(l.Next()), 2);
    EXPECT_EQ(Val(l.Next()), 3);
    EXPECT_EQ(l.Next(), nullptr);
    EXPECT_EQ(Val(l.Next()), 1);
    // Backwards: from no cursor to the last item, from the head to null.
    l.Last();
    EXPECT_EQ(Val(l.Prev()), 2);
    EXPECT_EQ(Val(l.Prev()), 1);
    EXPECT_EQ(l.Prev(), nullptr);
    EXPECT_EQ(Val(l.Prev()), 3);
}

TEST(List, SingleItem) {
    oslList l;
    Item* a = new Item(7);
    l.Append(a);
    l.First();
    EXPECT_EQ(l.Next(), nullptr);
    l.First();
    l.Remove(a);
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_EQ(l.Cursor(), nullptr);
    EXPECT_FALSE(a->IsLinked());
    delete a;
}

TEST(List, InsertsPlaceItemsAndMoveTheCursor) {
    oslList l;
    l.Append(new Item(2));
    l.Prepend(new Item(1));
    EXPECT_EQ(Val(l.Cursor()), 1);
    l.Append(new Item(4));
    l.First();
    l.Next(); // cursor on 2
    l.InsertAfterCursor(new Item(3));
    EXPECT_EQ(Val(l.Cursor()), 3);
    EXPECT_EQ(Walk(l), (std::vector<int>{1, 2, 3, 4}));

    // Before the head, and with no cursor, the new item becomes the head.
    l.First();
    l.InsertBeforeCursor(new Item(0));
    EXPECT_EQ(Walk(l), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(l.Cursor(), nullptr); // walked off the end
    l.InsertBeforeCursor(new Item(-1));
    EXPECT_EQ(Val(l.Head()), -1);
    // Before a middle item.
    l.First();
    l.Next();
    l.Next(); // on 1
    l.InsertBeforeCursor(new Item(9));
    EXPECT_EQ(Walk(l), (std::vector<int>{-1, 0, 9, 1, 2, 3, 4}));
    // After with no cursor appends.
    while (l.Next()) {
    }
    l.InsertAfterCursor(new Item(5));
    EXPECT_EQ(Walk(l).back(), 5);
}

TEST(List, RemovingDuringIterationVisitsEveryItemOnce) {
    oslList l;
    int deaths = 0;
    for (int v = 1; v <= 6; ++v) l.Append(new Item(v, &deaths));
    std::vector<int> seen;
    // Remove the head and the even items while walking.
    for (oslListItem* i = l.First(); i; i = l.Next()) {
        seen.push_back(Val(i));
        if (Val(i) == 1 || Val(i) % 2 == 0) {
            l.Remove(i);
            delete i;
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Walk(l), (std::vector<int>{3, 5}));
    EXPECT_EQ(deaths, 4);

    // Removing the cursor item (not the head) leaves the cursor on the one
    // before it.
    l.First();
    oslListItem* five = l.Next();
    l.Remove(five);
    EXPECT_EQ(Val(l.Cursor()), 3);
    delete five;
}

TEST(List, DestructionDeletesItemsAndItemsUnlinkThemselves) {
    int deaths = 0;
    {
        oslList l;
        for (int v = 0; v < 3; ++v) l.Append(new Item(v, &deaths));
        // An item deleted on its own leaves its ring whole.
        l.First();
        Item* middle = static_cast<Item*>(l.Next());
        l.First();
        delete middle;
        EXPECT_EQ(Walk(l), (std::vector<int>{0, 2}));
    }
    EXPECT_EQ(deaths, 3);
}

TEST(List, ListsNestAndOwnTheirInnerLists) {
    int deaths = 0;
    {
        oslList outer;
        oslList* inner = new oslList;
        inner->Append(new Item(1, &deaths));
        inner->Append(new Item(2, &deaths));
        outer.Append(inner);
        EXPECT_EQ(outer.First(), inner);
    }
    EXPECT_EQ(deaths, 2);
}

} // namespace
