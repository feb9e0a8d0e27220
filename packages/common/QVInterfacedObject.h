// Reference-counted implementation base for boundary objects: count starts at zero, the object
// deletes itself when the last reference is released, QueryInterface answers the listed interfaces.
#pragma once

#include <atomic>

#include "QVMorvaneIntf.h"

// Maps an interface to its identifier; the primary template stays undefined, so find cannot
// compile for a listed interface without a specialization.
template <class T>
struct TQVIid;
template <>
struct TQVIid<IQVUnknown> {
  static constexpr TGUID value = IID_IQVUnknown;
};
template <>
struct TQVIid<IQVMorvaneLanguagePackage> {
  static constexpr TGUID value = IID_IQVMorvaneLanguagePackage;
};
template <>
struct TQVIid<IQVMorvaneSchema> {
  static constexpr TGUID value = IID_IQVMorvaneSchema;
};
template <>
struct TQVIid<IQVSyntaxHighlight> {
  static constexpr TGUID value = IID_IQVSyntaxHighlight;
};
template <>
struct TQVIid<IQVSyntaxHighlight2> {
  static constexpr TGUID value = IID_IQVSyntaxHighlight2;
};
template <>
struct TQVIid<IQVMorvaneConsumer> {
  static constexpr TGUID value = IID_IQVMorvaneConsumer;
};
template <>
struct TQVIid<IQVMorvaneProcessingInfo> {
  static constexpr TGUID value = IID_IQVMorvaneProcessingInfo;
};
template <>
struct TQVIid<IQVMorvaneProcessingOptions> {
  static constexpr TGUID value = IID_IQVMorvaneProcessingOptions;
};
template <>
struct TQVIid<IQVMorvaneProcessingOptions2> {
  static constexpr TGUID value = IID_IQVMorvaneProcessingOptions2;
};
template <>
struct TQVIid<IQVMorvaneExecutionContext> {
  static constexpr TGUID value = IID_IQVMorvaneExecutionContext;
};
template <>
struct TQVIid<IQVProgress> {
  static constexpr TGUID value = IID_IQVProgress;
};
template <>
struct TQVIid<IQVLog> {
  static constexpr TGUID value = IID_IQVLog;
};
template <>
struct TQVIid<IQVMorvaneIdentity> {
  static constexpr TGUID value = IID_IQVMorvaneIdentity;
};

template <class First, class... Rest>
class TQVInterfacedObject : public First, public Rest... {
 public:
  QVHResult QueryInterface(const TGUID& IID, void** Obj) override {
    if (!Obj) return QV_E_POINTER;
    *Obj = nullptr;
    // With several listed interfaces the object holds several IQVUnknown bases; going through
    // First settles the cast and gives the same pointer on every query, so callers can compare
    // identity.
    if (IID == IID_IQVUnknown) {
      *Obj = static_cast<IQVUnknown*>(static_cast<First*>(this));
    } else if (!find<First, Rest...>(IID, Obj)) {
      return QV_E_NOINTERFACE;
    }
    // Reached only after a match, so a refused query leaves the count unchanged.
    AddRef();
    return QV_S_OK;
  }
  uint32_t AddRef() override { return ++fRefCount; }
  uint32_t Release() noexcept override {
    // Tests the result of the atomic decrement, not a second read, so only one of several
    // concurrent releases sees zero.
    uint32_t n = --fRefCount;
    if (n == 0) delete this;
    return n;
  }

 protected:
  TQVInterfacedObject() = default;
  TQVInterfacedObject(const TQVInterfacedObject&) = delete;
  TQVInterfacedObject& operator=(const TQVInterfacedObject&) = delete;
  // Virtual because Release deletes through this class, while the object is of a derived one.
  virtual ~TQVInterfacedObject() = default;

 private:
  template <class I, class... Is>
  bool find(const TGUID& IID, void** Obj) {
    // Matches listed types only: listing IQVSyntaxHighlight2 does not match its base
    // IQVSyntaxHighlight here.
    if (IID == TQVIid<I>::value) {
      *Obj = static_cast<I*>(this);
      return true;
    }
    // Ends the recursion at compile time; find with an empty list would not compile.
    if constexpr (sizeof...(Is) > 0) return find<Is...>(IID, Obj);
    return false;
  }

  // In QVCreatePackageObject, TQVIntf raises the new object's 0 to 1, and detach passes that
  // reference on.
  std::atomic<uint32_t> fRefCount{0};
};
