/*
 * Keeps items in a ring, where the item before the head is the tail, so both ends are reached
 * without a search. One cursor per list is shared by iteration, inserts and removal, so a nested
 * walk over the same list disturbs the outer one. The ring links live in the items and know
 * nothing of head and cursor, which the list's own methods update.
 */
#include "osl/oslList.h"

oslListItem::~oslListItem() {
    if (IsLinked()) Unlink();
}

void oslListItem::InsertAfter(oslListItem* other) {
    if (other == nullptr || other == this) return;
    if (IsLinked()) Unlink();
    next = other->next;
    prev = other;
    other->next->prev = this;
    other->next = this;
}

void oslListItem::Unlink() {
    prev->next = next;
    next->prev = prev;
    next = this;
    prev = this;
}

oslList::~oslList() {
    while (oslListItem* item = First()) {
        Remove(item);
        delete item;
    }
}

oslListItem* oslList::First() {
    cursor = head;
    return cursor;
}

oslListItem* oslList::Last() {
    if (head != nullptr) cursor = head->Prev();
    return cursor;
}

oslListItem* oslList::Next() {
    if (head == nullptr) return cursor;
    if (cursor == nullptr) {
        cursor = head;
    } else {
        cursor = cursor->Next();
        if (cursor == head) cursor = nullptr;
    }
    return cursor;
}

oslListItem* oslList::Prev() {
    if (head == nullptr) return cursor;
    if (cursor == nullptr)
        cursor = head->Prev();
    else if (cursor == head)
        cursor = nullptr;
    else
        cursor = cursor->Prev();
    return cursor;
}

void oslList::LinkFirst(oslListItem* item) {
    if (item->IsLinked()) item->Unlink();
    head = item;
}

void oslList::Append(oslListItem* item) {
    if (item == nullptr) return;
    if (head == nullptr)
        LinkFirst(item);
    else
        item->InsertAfter(head->Prev());
    cursor = item;
}

void oslList::Prepend(oslListItem* item) {
    if (item == nullptr) return;
    Append(item);
    // The place after the tail is also the place before the head, so moving head alone turns the
    // append into a prepend.
    head = item;
}

void oslList::InsertAfterCursor(oslListItem* item) {
    if (item == nullptr) return;
    if (head == nullptr)
        LinkFirst(item);
    else if (cursor == nullptr)
        item->InsertAfter(head->Prev());
    else
        item->InsertAfter(cursor);
    cursor = item;
}

void oslList::InsertBeforeCursor(oslListItem* item) {
    if (item == nullptr) return;
    if (head == nullptr) {
        LinkFirst(item);
    } else if (cursor != nullptr && cursor != head) {
        item->InsertAfter(cursor->Prev());
    } else {
        item->InsertAfter(head->Prev());
        head = item;
    }
    cursor = item;
}

// A removed cursor item passes the cursor to its predecessor, or to null if it was the head, so
// the next Next gives its follower: removing B from A, B, C leads on to C.
void oslList::Remove(oslListItem* item) {
    if (item == nullptr || head == nullptr) return;
    if (item->Prev() == item && item == head) {
        head = nullptr;
        cursor = nullptr;
    } else if (item == head) {
        if (cursor == item) cursor = nullptr;
        head = item->Next();
    } else if (cursor == item) {
        cursor = item->Prev();
    }
    item->Unlink();
}
