// The macros that turn a property list of QVObjectSchema.h into a document class. Declarations go
// into the class body (QV_OBJECT_MEMBERS, QV_BAG_MEMBERS, QV_LEAF_BAG_MEMBERS); definitions into
// QVObjectSchema.cpp (QV_IMPLEMENT_OBJECT, QV_IMPLEMENT_BAG).
#pragma once

#include <cstdint>
#include <string>

#include "CodeGenTypes.h"

// Get and Set operations; a setter marks the object dirty only when the value really changes.
#define QV_ACCESS_S(N)                               \
  const std::string& Get##N() const { return f##N; } \
  void Set##N(const std::string& Value) {            \
    if (f##N != Value) {                             \
      f##N = Value;                                  \
      SetDirty();                                    \
    }                                                \
  }
// The comparison comes before the assignment, so writing the value already held neither changes
// the field nor calls SetDirty(). On a new object the field is 0, so Set(0) leaves it clean while
// Set(5) marks it dirty.
#define QV_ACCESS_I(N)                    \
  int32_t Get##N() const { return f##N; } \
  void Set##N(int32_t Value) {            \
    if (f##N != Value) {                  \
      f##N = Value;                       \
      SetDirty();                         \
    }                                     \
  }
// A Boolean starts as false, so setting false on a new object is no change and raises no dirty
// notification.
#define QV_ACCESS_B(N)                 \
  bool Get##N() const { return f##N; } \
  void Set##N(bool Value) {            \
    if (f##N != Value) {               \
      f##N = Value;                    \
      SetDirty();                      \
    }                                  \
  }
// A sub-object has a getter and no setter: the constructor creates it and the pointer then stays
// the same. Callers change its contents through the pointer, which is non-const even when the
// getter is called on a const object. They must not delete it or keep it longer than its parent.
#define QV_ACCESS_O(N, C) \
  C* Get##N() const { return f##N; }

// The f prefix ties the field to the accessor, copy and clone macros, which all build the same
// name by pasting. A string needs no initializer because its default constructor makes it empty.
#define QV_FIELD_S(N) std::string f##N;
// The initializer matters: the generated constructor expands scalar entries to nothing, so this is
// the one place where the field gets its starting value.
#define QV_FIELD_I(N) int32_t f##N = 0;
// As with integers, the constructor does not touch this field, so the starting value has to stand
// here.
#define QV_FIELD_B(N) bool f##N = false;
// Null holds just until the constructor body runs QV_CREATE_OBJECT. After that CloneFrom
// dereferences the field without a check, so each object entry in a property list must be created
// there.
#define QV_FIELD_O(N, C) C* f##N = nullptr;  // owned through TCodeGenObj

// The skip macros expand to nothing. They let one property list be walked several times, with each
// pass acting on the kinds it cares about and ignoring the rest.
#define QV_SKIP_SCALAR(N)
// Object entries carry a name and a class, so they need a two-argument form of the skip.
#define QV_SKIP_OBJECT(N, C)
// Runs in the constructor body in the order of the property list, so the list also fixes the order
// of creation. Sub-objects are freed in the reverse order.
#define QV_CREATE_OBJECT(N, C) f##N = CreateSubObject<C>();
// Writes the field directly, past the setter, so copying a scalar does not call SetDirty(). The
// name source is the local reference declared in the generated CloneFrom; the macro works nowhere
// else.
#define QV_COPY_SCALAR(N) f##N = source.f##N;
// Copies into the sub-object that already exists instead of replacing the pointer, so source and
// copy each keep their own. The source is passed as non-const because cloning a bag moves its
// current position.
#define QV_CLONE_OBJECT(N, C) f##N->CloneFrom(*source.f##N);

// Published-property records; TSelf is the class being described.
#define QV_INFO_S(N)                                                  \
  TQVPropInfo{.Name = #N,                                             \
              .Kind = TQVPropKind::String,                            \
              .GetString = [](const TCodeGenBase& o) -> std::string { \
                return static_cast<const TSelf&>(o).Get##N();         \
              },                                                      \
              .SetString = [](TCodeGenBase& o,                        \
                              const std::string& v) { static_cast<TSelf&>(o).Set##N(v); }},
// Reads and writes go through the typed accessors, so a write through the table follows the same
// dirty rule as a direct call. The static_cast is unchecked: the object handed in must really be
// of the class whose table holds the record.
#define QV_INFO_I(N)                                               \
  TQVPropInfo{.Name = #N,                                          \
              .Kind = TQVPropKind::Integer,                        \
              .GetInteger = [](const TCodeGenBase& o) -> int32_t { \
                return static_cast<const TSelf&>(o).Get##N();      \
              },                                                   \
              .SetInteger = [](TCodeGenBase& o, int32_t v) { static_cast<TSelf&>(o).Set##N(v); }},
// A Boolean uses the integer pair of functions, which lets the streamer treat both kinds in one
// branch. It reads as 1 or 0, and any non-zero input becomes true: writing 5 reads back as 1.
#define QV_INFO_B(N)                                          \
  TQVPropInfo{                                                \
      .Name = #N,                                             \
      .Kind = TQVPropKind::Boolean,                           \
      .GetInteger = [](const TCodeGenBase& o) -> int32_t {    \
        return static_cast<const TSelf&>(o).Get##N() ? 1 : 0; \
      },                                                      \
      .SetInteger = [](TCodeGenBase& o, int32_t v) { static_cast<TSelf&>(o).Set##N(v != 0); }},
// GetObject may return null, as it does for a bag without a current element, so callers must test
// it. SubClass holds the address of the ClassInfo function and not its result; building one class
// record therefore does not force the records of its sub-classes to be built.
#define QV_INFO_O(N, C)                                           \
  TQVPropInfo{.Name = #N,                                         \
              .Kind = TQVPropKind::Class,                         \
              .GetObject = [](TCodeGenBase& o) -> TCodeGenBase* { \
                return static_cast<TSelf&>(o).Get##N();           \
              },                                                  \
              .SubClass = &C::ClassInfo},

// The class record, the virtual constructor's target and CloneFrom's check.
#define QV_CLASS_MEMBERS(Cls)              \
 public:                                   \
  explicit Cls(TCodeGenBase* Owner);       \
  ~Cls() override;                         \
  static const TCodeGenClass& ClassInfo(); \
  const TCodeGenClass& ClassType() const override { return ClassInfo(); }

// A plain object: properties from QV_PROPS_<Cls>.
#define QV_OBJECT_MEMBERS(Cls)                                                    \
  QV_CLASS_MEMBERS(Cls)                                                           \
  void CloneFrom(TCodeGenBase& Source) override;                                  \
  QV_PROPS_##Cls(QV_ACCESS_S, QV_ACCESS_I, QV_ACCESS_B, QV_ACCESS_O, QV_ACCESS_O) \
                                                                                  \
      private : QV_PROPS_##Cls(QV_FIELD_S, QV_FIELD_I, QV_FIELD_B, QV_FIELD_O, QV_FIELD_O)

// A bag of document objects; Elem names its current-element property.
#define QV_BAG_MEMBERS(Cls, Elem, ElemCls) \
  QV_CLASS_MEMBERS(Cls)                    \
  ElemCls* Get##Elem() const { return CurrentElement(); }

// A bag whose items are plain values: its fields come from QV_PROPS_<Cls>.
#define QV_LEAF_BAG_MEMBERS(Cls)                                                  \
  QV_CLASS_MEMBERS(Cls)                                                           \
  void CloneFrom(TCodeGenBase& Source) override;                                  \
  QV_PROPS_##Cls(QV_ACCESS_S, QV_ACCESS_I, QV_ACCESS_B, QV_ACCESS_O, QV_ACCESS_O) \
                                                                                  \
      private : QV_PROPS_##Cls(QV_FIELD_S, QV_FIELD_I, QV_FIELD_B, QV_FIELD_O, QV_FIELD_O)

// CheckSameClass has to come first, because the static_cast after it relies on equal classes. The
// property list is then walked three times: scalars, the objects given to its fifth parameter, and
// those given to its fourth. That is how bags get copied before plain objects: TAOptions declares
// AInterface first, yet APackages, ATmpls and AQueries are cloned ahead of it. ClassInfo builds
// its record on the first call and returns the same one afterwards, so classes can be compared by
// address.
#define QV_IMPLEMENT_OBJECT(Cls)                                                                   \
  Cls::Cls(TCodeGenBase* Owner)                                                                    \
      : TCodeGenObj(Owner){QV_PROPS_##Cls(QV_SKIP_SCALAR, QV_SKIP_SCALAR, QV_SKIP_SCALAR,          \
                                          QV_CREATE_OBJECT, QV_CREATE_OBJECT)} Cls::~Cls() {       \
    DestroyObject();                                                                               \
  }                                                                                                \
  void Cls::CloneFrom(TCodeGenBase& Source) {                                                      \
    CheckSameClass(Source);                                                                        \
    auto& source = static_cast<Cls&>(Source);                                                      \
    TakeOwnerIfNone(source);                                                                       \
    CopyLinksFrom(source);                                                                         \
    QV_PROPS_##Cls(QV_COPY_SCALAR, QV_COPY_SCALAR, QV_COPY_SCALAR, QV_SKIP_OBJECT, QV_SKIP_OBJECT) \
        QV_PROPS_##Cls(QV_SKIP_SCALAR, QV_SKIP_SCALAR, QV_SKIP_SCALAR, QV_SKIP_OBJECT,             \
                       QV_CLONE_OBJECT)                                                            \
            QV_PROPS_##Cls(QV_SKIP_SCALAR, QV_SKIP_SCALAR, QV_SKIP_SCALAR, QV_CLONE_OBJECT,        \
                           QV_SKIP_OBJECT)                                                         \
  }                                                                                                \
  const TCodeGenClass& Cls::ClassInfo() {                                                          \
    using TSelf [[maybe_unused]] = Cls;                                                            \
    static const TCodeGenClass info(                                                               \
        #Cls, false, &QVCreateDocumentObject<Cls>,                                                 \
        {QV_PROPS_##Cls(QV_INFO_S, QV_INFO_I, QV_INFO_B, QV_INFO_O, QV_INFO_O)});                  \
    return info;                                                                                   \
  }

// First() puts a new bag at index 0, which is also its end while it has no elements. The class
// record has the bag flag set and a single property, the current element. Code that walks the
// table therefore sees one element at a time and must move the bag to reach the others. CloneFrom
// is not generated here, unlike for plain objects; these bags use the inherited one.
#define QV_IMPLEMENT_BAG(Cls, Elem, ElemCls)                                  \
  Cls::Cls(TCodeGenBase* Owner) : TCodeGenElementBag(Owner) { First(); }      \
  Cls::~Cls() { DestroyBag(); }                                               \
  const TCodeGenClass& Cls::ClassInfo() {                                     \
    using TSelf = Cls;                                                        \
    static const TCodeGenClass info(#Cls, true, &QVCreateDocumentObject<Cls>, \
                                    {QV_INFO_O(Elem, ElemCls)});              \
    return info;                                                              \
  }
