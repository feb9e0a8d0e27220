// The framework under the document classes: objects with owners, links and dirty flags, bags with
// a cursor, the class records that describe each document class, and the editor's Assign.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QVErrors.h"

class TCodeGenBase;
struct TCodeGenClass;

/// A notification bound to its receiver, called with the object that changed.
using TQVNotify = std::function<void(TCodeGenBase* Sender)>;

/// Kinds of published properties.
enum class TQVPropKind {
  String,   ///< 8-bit string
  Integer,  ///< 32-bit signed
  Boolean,  ///< stored as 0 or 1
  Float,    ///< IEEE double
  Class,    ///< owned document sub-object (or, in a bag, its current element)
  Foreign   ///< some other object, known only to the JavaScript export's callback
};

/// One published property: name, kind and accessors that work on any object of its class.
struct TQVPropInfo {
  const char* Name = nullptr;
  TQVPropKind Kind = TQVPropKind::String;
  std::string (*GetString)(const TCodeGenBase&) = nullptr;
  void (*SetString)(TCodeGenBase&, const std::string&) = nullptr;
  int32_t (*GetInteger)(const TCodeGenBase&) = nullptr;  ///< Integer and Boolean
  void (*SetInteger)(TCodeGenBase&, int32_t) = nullptr;  ///< Integer and Boolean
  double (*GetFloat)(const TCodeGenBase&) = nullptr;
  void (*SetFloat)(TCodeGenBase&, double) = nullptr;
  TCodeGenBase* (*GetObject)(TCodeGenBase&) = nullptr;  ///< Class: the sub-object or null
  const TCodeGenClass& (*SubClass)() = nullptr;         ///< Class: the sub-object's class
  const void* (*GetForeign)(const TCodeGenBase&) = nullptr;
  const char* ForeignClassName = nullptr;
};

/// The class reference of a document class: its name, its virtual constructor and its
/// published properties.
struct TCodeGenClass {
  TCodeGenClass(std::string ClassName, bool IsBag,
                std::unique_ptr<TCodeGenBase> (*Create)(TCodeGenBase* Owner),
                std::vector<TQVPropInfo> Properties);
  TCodeGenClass(const TCodeGenClass&) = delete;
  TCodeGenClass& operator=(const TCodeGenClass&) = delete;

  const std::string ClassName;
  const bool IsBag;
  /// Makes a new instance with the given owner (which may be null).
  std::unique_ptr<TCodeGenBase> (*const Create)(TCodeGenBase* Owner);
  /// In declaration order.
  const std::vector<TQVPropInfo> Properties;
  /// In ascending order of names, compared case-insensitively: the order of files and exports.
  const std::vector<const TQVPropInfo*> SortedProperties;
};

/// The virtual constructor of a document class T.
template <class T>
std::unique_ptr<TCodeGenBase> QVCreateDocumentObject(TCodeGenBase* Owner) {
  return std::make_unique<T>(Owner);
}

/// Root of every document object: owner, links, dirty flag with notification, transaction.
class TCodeGenBase {
 public:
  explicit TCodeGenBase(TCodeGenBase* Owner);
  virtual ~TCodeGenBase();
  TCodeGenBase(const TCodeGenBase&) = delete;
  TCodeGenBase& operator=(const TCodeGenBase&) = delete;

  /// Makes this object a copy of Source, which must be of the same class.
  virtual void CloneFrom(TCodeGenBase& Source) = 0;
  virtual const TCodeGenClass& ClassType() const = 0;
  const std::string& ClassName() const { return ClassType().ClassName; }

  TCodeGenBase* Owner() const { return fOwner; }
  bool Dirty() const { return fDirty; }
  bool InTransaction() const { return fInTransaction; }
  /// Called with this object when it is marked dirty. Destroying an object marks it dirty too,
  /// so a receiver that dies before the tree must unset its notifications first.
  void SetOnDirty(TQVNotify Notify) { fOnDirty = std::move(Notify); }
  /// Called with this object when a descendant was marked dirty (including its destruction).
  void SetOnChildDirty(TQVNotify Notify) { fOnChildDirty = std::move(Notify); }

  /// Marks this object changed; notifies it and its owners at once, or at Commit in a transaction.
  void SetDirty();
  /// Clears this object's flag only: no notification, nothing else changes.
  void ClearDirty() { fDirty = false; }
  /// Opens a transaction: notification of this object waits until Commit. Does not nest.
  void Start();
  /// Ends the transaction, notifying once if the object was or became dirty.
  void Commit();

  /// Adds a link; raises "Link already exists." for an object already linked.
  void ActivateLinkTo(TCodeGenBase* Object);
  /// Removes a link; raises "Link does not exist." for an object not linked.
  void DiactivateLinkTo(TCodeGenBase* Object);
  /// Marks the object dirty and drops all links.
  void ClearLinks();
  /// ClearLinks, then the links of Source in their order.
  void CopyLinksFrom(const TCodeGenBase& Source);
  const std::vector<TCodeGenBase*>& Links() const { return fLinks; }

  /// The nearest object of exactly class Class: this object, else the last matching link, else
  /// the owner's answer; if nothing matches, an empty owner-less instance kept by this object.
  TCodeGenBase* GetLinkedObject(const TCodeGenClass& Class);
  template <class T>
  T* GetLinkedObject() {
    return static_cast<T*>(GetLinkedObject(T::ClassInfo()));
  }

 protected:
  void NotifyDirty();
  void SetOwnerDirty();
  /// CloneFrom's first step: an object without owner takes the owner of its source.
  void TakeOwnerIfNone(const TCodeGenBase& Source);
  /// CloneFrom's check that Source is of this object's class; raises otherwise.
  void CheckSameClass(const TCodeGenBase& Source) const;

 private:
  TCodeGenBase* FindLinkedObject(const TCodeGenClass& Class);

  TCodeGenBase* fOwner;
  std::vector<TCodeGenBase*> fLinks;
  bool fDirty = false;
  TQVNotify fOnDirty;
  TQVNotify fOnChildDirty;
  bool fInTransaction = false;
  bool fTransactionDirty = false;
  std::vector<std::unique_ptr<TCodeGenBase>> fLinkFallbacks;
};

/// An object with named properties; owns the sub-objects it creates.
class TCodeGenObj : public TCodeGenBase {
 public:
  explicit TCodeGenObj(TCodeGenBase* Owner) : TCodeGenBase(Owner) {}

 protected:
  /// Creates and keeps a sub-object owned by this object.
  template <class T>
  T* CreateSubObject() {
    auto object = std::make_unique<T>(this);
    T* raw = object.get();
    fSubObjects.push_back(std::move(object));
    return raw;
  }
  /// What every concrete destructor does first: frees the sub-objects in reverse order of
  /// creation, then drops the links (which marks the object dirty, as any change does).
  void DestroyObject();

 private:
  std::vector<std::unique_ptr<TCodeGenBase>> fSubObjects;
};

/// One entry of a bag's list; the concrete bag defines what it holds.
class TCodeGenBagItem {
 public:
  virtual ~TCodeGenBagItem() = default;

 private:
  friend class TCodeGenBag;
  int64_t fKey = 0;
};

/// An ordered collection with a cursor. The bag's own properties ("fields") show the element under
/// the cursor; every move stores the fields into the current element, then loads the new one.
class TCodeGenBag : public TCodeGenBase {
 public:
  explicit TCodeGenBag(TCodeGenBase* Owner) : TCodeGenBase(Owner) {}

  int32_t Count() const { return static_cast<int32_t>(fList.size()); }
  int32_t Size() const { return Count(); }
  /// The cursor: -1 (before the first), 0..Count-1 (on an element) or Count (past the last).
  int32_t Index() const { return fCurrent; }
  bool Bol() const { return fCurrent == -1; }
  bool Eol() const { return fCurrent == Count(); }
  void First();
  void Last();
  void Next();
  void Prev();
  /// Moves to Index, limited to -1..Count.
  void MoveTo(int32_t Index);

  /// Identity of the item under the cursor, stable while it exists and never reused in this bag.
  int64_t Key() const;
  /// Moves to the item with that identity and answers true, or answers false and stays.
  bool FindKey(int64_t Key);

  void MoveCurrentTowardsHead();
  /// Swaps the first item and the current one (not a rotation).
  void MoveCurrentToHead();
  void MoveCurrentTowardsTail();

  /// Removes every element inside a transaction of the bag.
  void Clear();

  /// Inserts a new empty element after the cursor; the cursor keeps its number.
  virtual void InsertEmptyAfter();
  /// Inserts a new empty element at the cursor, which then shows it.
  virtual void InsertEmptyBefore();
  /// Frees the current element; the cursor moves to the element before it (or -1).
  virtual void Remove();

 protected:
  /// Loads the fields from the current item (clears them when the cursor is off the elements).
  virtual void ClassToFields() = 0;
  /// Stores the fields into the current item when the cursor is on an element.
  virtual void FieldsToClass() = 0;
  virtual void AssertInsert() { SetDirty(); }
  virtual void AssertRemove() { SetDirty(); }
  /// A new item holding a new empty element owned by this bag.
  virtual std::unique_ptr<TCodeGenBagItem> NewEmptyItem() = 0;

  bool OnElement() const { return fCurrent >= 0 && fCurrent < Count(); }
  TCodeGenBagItem* CurrentItem() const { return fList[static_cast<size_t>(fCurrent)].get(); }
  /// What every concrete destructor does first: empties the bag, then drops the links.
  void DestroyBag();

 private:
  [[noreturn]] void RaiseIndexError(int64_t Index) const;

  std::vector<std::unique_ptr<TCodeGenBagItem>> fList;
  int32_t fCurrent = -1;
  int64_t fNextKey = 1;
};

/// The item of a bag of document objects: owns one element.
template <class TElement>
class TCodeGenHolder : public TCodeGenBagItem {
 public:
  std::unique_ptr<TElement> Element;
};

/// A bag whose elements are document objects of class TElement; its one field is the current
/// element itself, edited in place.
template <class TElement>
class TCodeGenElementBag : public TCodeGenBag {
 public:
  explicit TCodeGenElementBag(TCodeGenBase* Owner) : TCodeGenBag(Owner) {}

  /// The element under the cursor, or null when the cursor is off the elements.
  TElement* CurrentElement() const { return fCurrentElement; }
  /// Appends a new empty element; the cursor moves onto it.
  TElement* AppendEmpty() {
    Last();
    InsertEmptyAfter();
    Next();
    return fCurrentElement;
  }

  void CloneFrom(TCodeGenBase& Source) override {
    CheckSameClass(Source);
    auto& source = static_cast<TCodeGenElementBag&>(Source);
    TakeOwnerIfNone(source);
    CopyLinksFrom(source);
    Clear();
    source.First();
    First();
    while (!source.Eol()) {
      InsertEmptyAfter();
      Next();
      fCurrentElement->CloneFrom(*source.fCurrentElement);
      source.Next();
    }
  }

 protected:
  void ClassToFields() override {
    fCurrentElement = OnElement()
                          ? static_cast<TCodeGenHolder<TElement>*>(CurrentItem())->Element.get()
                          : nullptr;
  }
  void FieldsToClass() override {}
  std::unique_ptr<TCodeGenBagItem> NewEmptyItem() override {
    auto holder = std::make_unique<TCodeGenHolder<TElement>>();
    holder->Element = std::make_unique<TElement>(this);
    return holder;
  }

 private:
  TElement* fCurrentElement = nullptr;
};

/// Base of the object editors; contributes the copy used to edit documents on copies.
class TCodeGenBaseEditor {
 public:
  virtual ~TCodeGenBaseEditor() = default;
  /// Edits the object; true if it was changed.
  virtual bool EditObject(TCodeGenBase& AObject) = 0;
  /// Copies Source onto Destination inside a transaction of Destination (committed also on error).
  static void Assign(TCodeGenBase& Source, TCodeGenBase& Destination);
};
