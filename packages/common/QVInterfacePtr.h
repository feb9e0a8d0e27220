// Intrusive smart pointer for interface references (AddRef/Release of the base interface).
#pragma once

#include <utility>

template <class T>
class TQVIntf {
 public:
  TQVIntf() = default;
  TQVIntf(std::nullptr_t) {}
  /// Takes a new reference to `p`.
  explicit TQVIntf(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  /// Takes over a reference the caller already owns (an out-value received from a call).
  static TQVIntf adopt(T* p) {
    TQVIntf r;
    r.p_ = p;
    return r;
  }
  TQVIntf(const TQVIntf& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  TQVIntf(TQVIntf&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  TQVIntf(const TQVIntf<U>& o) : TQVIntf(static_cast<T*>(o.get())) {}
  TQVIntf& operator=(TQVIntf o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~TQVIntf() { reset(); }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  /// The out-parameter form: releases what is held, then hands out the slot for the callee.
  T** out() {
    reset();
    return &p_;
  }
  /// Gives the held reference to the caller (for out-values and results).
  T* detach() { return std::exchange(p_, nullptr); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  friend bool operator==(const TQVIntf& a, const TQVIntf& b) { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};
