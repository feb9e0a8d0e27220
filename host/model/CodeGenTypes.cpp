/*
 * Tracks changes through a tree of owners, links objects without owning them, and keeps lists with
 * a cursor. A change calls the object's own handler, then marks and tells its ancestors from the
 * nearest up; an open transaction holds back the object's own report until Commit. Bag operations
 * share one pattern: store the fields into the current item, change the cursor or the list, then
 * load the fields again. A new operation must keep that order, or a bag that copies its element
 * into fields loses edits or writes them to the wrong item.
 */
#include "CodeGenTypes.h"

#include <algorithm>

#include "QVUtility.h"

namespace {

std::vector<const TQVPropInfo*> sortByName(const std::vector<TQVPropInfo>& Properties) {
  std::vector<const TQVPropInfo*> sorted;
  sorted.reserve(Properties.size());
  for (const TQVPropInfo& p : Properties) sorted.push_back(&p);
  std::stable_sort(sorted.begin(), sorted.end(), [](const TQVPropInfo* a, const TQVPropInfo* b) {
    return QVUtility::CompareText(a->Name, b->Name) < 0;
  });
  return sorted;
}

}  // namespace

// SortedProperties points into this->Properties, so it relies on Properties being declared, and
// therefore initialised, first; the parameter of the same name is already moved from by then. The
// vector is const and the record cannot be copied, so the pointers stay valid for the record's
// life.
TCodeGenClass::TCodeGenClass(std::string ClassName, bool IsBag,
                             std::unique_ptr<TCodeGenBase> (*Create)(TCodeGenBase* Owner),
                             std::vector<TQVPropInfo> Properties)
    : ClassName(std::move(ClassName)),
      IsBag(IsBag),
      Create(Create),
      Properties(std::move(Properties)),
      SortedProperties(sortByName(this->Properties)) {}

TCodeGenBase::TCodeGenBase(TCodeGenBase* Owner) : fOwner(Owner) {}

// Concrete classes drop their links in their own destructors (DestroyObject, DestroyBag) while
// the object is still whole, so that dirty notifications see a complete object.
TCodeGenBase::~TCodeGenBase() = default;

void TCodeGenBase::SetDirty() {
  fDirty = true;
  if (fInTransaction) {
    fTransactionDirty = true;
    return;
  }
  NotifyDirty();
}

void TCodeGenBase::NotifyDirty() {
  if (fOnDirty) fOnDirty(this);
  if (fOwner) fOwner->SetOwnerDirty();
}

void TCodeGenBase::SetOwnerDirty() {
  // Ancestors are marked and told at once, whatever their own transaction state.
  for (TCodeGenBase* o = this; o; o = o->fOwner) {
    o->fDirty = true;
    if (o->fOnChildDirty) o->fOnChildDirty(o);
  }
}

void TCodeGenBase::Start() {
  fInTransaction = true;
  // An object that is already dirty owes a notification at Commit even if nothing changes in
  // between; a clean one owes none until SetDirty is called.
  fTransactionDirty = fDirty;
}

void TCodeGenBase::Commit() {
  bool notify = fTransactionDirty;
  // The transaction is closed before the handlers run, so a handler sees InTransaction as false
  // and may open a new one.
  fTransactionDirty = false;
  fInTransaction = false;
  if (notify) NotifyDirty();
}

void TCodeGenBase::ActivateLinkTo(TCodeGenBase* Object) {
  if (std::find(fLinks.begin(), fLinks.end(), Object) != fLinks.end())
    throw EQVError("Link already exists.");
  fLinks.push_back(Object);
}

void TCodeGenBase::DiactivateLinkTo(TCodeGenBase* Object) {
  auto it = std::find(fLinks.begin(), fLinks.end(), Object);
  if (it == fLinks.end()) throw EQVError("Link does not exist.");
  fLinks.erase(it);
}

void TCodeGenBase::ClearLinks() {
  SetDirty();
  fLinks.clear();
}

void TCodeGenBase::CopyLinksFrom(const TCodeGenBase& Source) {
  std::vector<TCodeGenBase*> links = Source.fLinks;  // Source may be this object
  ClearLinks();
  fLinks = std::move(links);
}

TCodeGenBase* TCodeGenBase::FindLinkedObject(const TCodeGenClass& Class) {
  if (&ClassType() == &Class) return this;
  TCodeGenBase* match = nullptr;
  // No break at the first match: later links override earlier ones.
  for (TCodeGenBase* link : fLinks)
    if (&link->ClassType() == &Class) match = link;
  if (match) return match;
  return fOwner ? fOwner->FindLinkedObject(Class) : nullptr;
}

TCodeGenBase* TCodeGenBase::GetLinkedObject(const TCodeGenClass& Class) {
  if (TCodeGenBase* found = FindLinkedObject(Class)) return found;
  // Nothing in the chain: an empty instance that callers may read; kept for reuse.
  for (auto& fallback : fLinkFallbacks)
    if (&fallback->ClassType() == &Class) return fallback.get();
  fLinkFallbacks.push_back(Class.Create(nullptr));
  return fLinkFallbacks.back().get();
}

void TCodeGenBase::TakeOwnerIfNone(const TCodeGenBase& Source) {
  if (!fOwner) fOwner = Source.fOwner;
}

void TCodeGenBase::CheckSameClass(const TCodeGenBase& Source) const {
  if (&Source.ClassType() != &ClassType())
    throw EQVError("Unable to copy object (" + Source.ClassName() + ", " + ClassName() + ").");
}

void TCodeGenObj::DestroyObject() {
  while (!fSubObjects.empty()) fSubObjects.pop_back();
  ClearLinks();
}

void TCodeGenBag::RaiseIndexError(int64_t Index) const {
  throw EQVError("List index out of bounds (" + std::to_string(Index) + ").");
}

void TCodeGenBag::First() { MoveTo(0); }

void TCodeGenBag::Last() { MoveTo(Count() - 1); }

void TCodeGenBag::Next() { MoveTo(fCurrent + 1); }

void TCodeGenBag::Prev() { MoveTo(fCurrent - 1); }

void TCodeGenBag::MoveTo(int32_t Index) {
  FieldsToClass();
  // With three elements, MoveTo(1000) gives 3 and MoveTo(-5) gives -1; on an empty bag First gives
  // 0, which is Count, and Last gives -1.
  fCurrent = std::clamp(Index, -1, Count());
  ClassToFields();
}

int64_t TCodeGenBag::Key() const {
  if (!OnElement()) RaiseIndexError(fCurrent);
  return CurrentItem()->fKey;
}

bool TCodeGenBag::FindKey(int64_t Key) {
  for (size_t i = 0; i < fList.size(); ++i) {
    if (fList[i]->fKey == Key) {
      MoveTo(static_cast<int32_t>(i));
      return true;
    }
  }
  return false;
}

// The cursor keeps its number, so the fields then show the neighbour: with a,b,c,d and cursor 2
// the order becomes a,c,b,d and b is shown. The bag is marked dirty even when no swap is possible.
void TCodeGenBag::MoveCurrentTowardsHead() {
  SetDirty();
  if (fCurrent > 0 && fCurrent < Count()) {
    FieldsToClass();
    std::swap(fList[static_cast<size_t>(fCurrent)], fList[static_cast<size_t>(fCurrent - 1)]);
    ClassToFields();
  }
}

void TCodeGenBag::MoveCurrentToHead() {
  SetDirty();
  if (fCurrent > 0 && fCurrent < Count()) {
    FieldsToClass();
    std::swap(fList[0], fList[static_cast<size_t>(fCurrent)]);
    ClassToFields();
  }
}

void TCodeGenBag::MoveCurrentTowardsTail() {
  SetDirty();
  if (fCurrent >= 0 && fCurrent < Count() - 1) {
    FieldsToClass();
    std::swap(fList[static_cast<size_t>(fCurrent)], fList[static_cast<size_t>(fCurrent) + 1]);
    ClassToFields();
  }
}

void TCodeGenBag::Clear() {
  Start();
  try {
    Last();
    while (!Bol()) Remove();
  } catch (...) {
    Commit();
    throw;
  }
  Commit();
}

void TCodeGenBag::InsertEmptyAfter() {
  // An empty bag may have its cursor at 0, which equals Count, so it is let through here and put
  // at -1 below; the new item then lands at 0 and Next reaches it.
  if (!fList.empty() && fCurrent == Count()) RaiseIndexError(fCurrent + 1);
  AssertInsert();
  FieldsToClass();
  auto item = NewEmptyItem();
  item->fKey = fNextKey++;
  if (fList.empty()) fCurrent = -1;
  fList.insert(fList.begin() + (fCurrent + 1), std::move(item));
  ClassToFields();
}

void TCodeGenBag::InsertEmptyBefore() {
  if (fCurrent < 0) RaiseIndexError(fCurrent);
  AssertInsert();
  FieldsToClass();
  auto item = NewEmptyItem();
  item->fKey = fNextKey++;
  fList.insert(fList.begin() + fCurrent, std::move(item));
  ClassToFields();
}

void TCodeGenBag::Remove() {
  if (!OnElement()) RaiseIndexError(fCurrent);
  AssertRemove();
  // Take the item out and reload the fields before freeing it, so that nothing (not even a
  // notification sent while the element is being freed) sees a field naming a freed element.
  std::unique_ptr<TCodeGenBagItem> item = std::move(fList[static_cast<size_t>(fCurrent)]);
  fList.erase(fList.begin() + fCurrent);
  // Prev below stores the fields into whatever item now has this index, so they must first be
  // loaded from it, or the removed element's values would overwrite its successor.
  ClassToFields();
  item.reset();
  Prev();
}

void TCodeGenBag::DestroyBag() {
  // Clear calls virtual functions that are pure in this class, so this must run from the concrete
  // class's destructor.
  Clear();
  ClearLinks();
}

void TCodeGenBaseEditor::Assign(TCodeGenBase& Source, TCodeGenBase& Destination) {
  Destination.Start();
  try {
    Destination.SetDirty();
    auto* destinationBag = dynamic_cast<TCodeGenBag*>(&Destination);
    if (destinationBag) destinationBag->Clear();
    Destination.CloneFrom(Source);
    // Through MoveTo rather than by number alone, so that a leaf bag's fields are stored first.
    auto* sourceBag = dynamic_cast<TCodeGenBag*>(&Source);
    if (destinationBag && sourceBag) destinationBag->MoveTo(sourceBag->Index());
  } catch (...) {
    Destination.Commit();
    throw;
  }
  Destination.Commit();
}
