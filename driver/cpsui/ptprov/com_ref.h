// Owns one reference to a COM interface and a BSTR holder: released when
// they go out of scope, so that every path out of a DOM walk lets go.
#pragma once

#include <utility>

#include "plat/com.h"

namespace zemra::ptprov {

template <typename T>
class ComRef {
 public:
  ComRef() = default;
  explicit ComRef(T* p) : p_(p) {}  // takes over a reference
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComRef& operator=(ComRef&& o) noexcept {
    if (this != &o) Reset(std::exchange(o.p_, nullptr));
    return *this;
  }
  ~ComRef() { Reset(); }

  void Reset(T* p = nullptr) {
    if (p_) p_->Release();
    p_ = p;
  }
  // For out parameters: releases what is held first.
  T** Out() {
    Reset();
    return &p_;
  }
  T* Detach() { return std::exchange(p_, nullptr); }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  template <typename U>
  HRESULT As(REFIID iid, ComRef<U>* out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(iid, reinterpret_cast<void**>(out->Out()));
  }

 private:
  T* p_ = nullptr;
};

class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const WCHAR* text) : b_(text ? SysAllocString(text) : nullptr) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(b_); }
  BSTR* Out() {
    SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }
  // The holder itself, for calls that free and replace its text.
  BSTR* Holder() { return &b_; }
  BSTR Get() const { return b_; }
  BSTR Detach() { return std::exchange(b_, nullptr); }
  const WCHAR* Text() const { return b_ ? b_ : u""; }
  bool Empty() const { return !b_ || !*b_; }

 private:
  BSTR b_ = nullptr;
};

}  // namespace zemra::ptprov
