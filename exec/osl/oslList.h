// Intrusive circular doubly linked list with a built-in cursor.
//
// A class whose objects live in a list derives from oslListItem. The list
// owns the items linked into it and deletes them when it is destroyed;
// Remove hands an item back to the caller. The list does no locking: each
// owner guards its list with its own lock.
#pragma once

class oslListItem {
public:
    oslListItem() : next(this), prev(this) {}
    virtual ~oslListItem();

    oslListItem(const oslListItem&) = delete;
    oslListItem& operator=(const oslListItem&) = delete;

    // Links this item directly after `other`, unlinking it first when it is
    // still linked elsewhere. A null `other` does nothing.
    void InsertAfter(oslListItem* other);
    // Joins the neighbours and leaves this item pointing to itself.
    void Unlink();
    bool IsLinked() const { return next != this; }

    oslListItem* Next() const { return next; }
    oslListItem* Prev() const { return prev; }

private:
    oslListItem* next;
    oslListItem* prev;
};

class oslList : public oslListItem {
public:
    oslList() = default;
    ~oslList() override;

    oslListItem* First();
    oslListItem* Last();
    // Iteration by First/Next ends with null; a Next after that null starts
    // again at the head.
    oslListItem* Next();
    oslListItem* Prev();

    // Every insert moves the cursor to the inserted item.
    void Append(oslListItem* item);
    void Prepend(oslListItem* item);
    void InsertAfterCursor(oslListItem* item);
    void InsertBeforeCursor(oslListItem* item);

    // Unlinks the item without deleting it. The cursor rules keep a
    // First/Next loop that removes the cursor item visiting every item once.
    void Remove(oslListItem* item);

    bool IsEmpty() const { return head == nullptr; }
    oslListItem* Head() const { return head; }
    oslListItem* Cursor() const { return cursor; }

private:
    void LinkFirst(oslListItem* item);

    oslListItem* head = nullptr;
    oslListItem* cursor = nullptr;
};
