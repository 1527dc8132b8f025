#pragma once

// Small COM helpers for the WebView2 adapter: an owning interface pointer, strings the runtime
// hands over, and handler objects that forward Invoke to a function.

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/windows/wide_text.hpp"

namespace velto::platform::wv2 {

// Owns one reference to a COM object: AddRef on copy, Release on destruction.
template <class T>
class com_ptr {
 public:
  com_ptr() = default;
  com_ptr(std::nullptr_t) {}
  // Takes over a reference the caller already holds.
  static com_ptr attach(T* raw) {
    com_ptr result;
    result.ptr_ = raw;
    return result;
  }
  // Adds a reference of its own.
  static com_ptr copy(T* raw) {
    if (raw != nullptr) raw->AddRef();
    return attach(raw);
  }
  com_ptr(const com_ptr& other) : ptr_(other.ptr_) {
    if (ptr_ != nullptr) ptr_->AddRef();
  }
  com_ptr(com_ptr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  com_ptr& operator=(com_ptr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~com_ptr() { reset(); }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  void reset() {
    if (ptr_ != nullptr) std::exchange(ptr_, nullptr)->Release();
  }
  // For out-parameters: releases what it holds and hands out the slot.
  T** put() {
    reset();
    return &ptr_;
  }

 private:
  T* ptr_ = nullptr;
};

// Takes a string the runtime allocated with CoTaskMemAlloc and returns it as UTF-8.
inline std::string take_cotask_string(LPWSTR text) {
  if (text == nullptr) return {};
  std::string result = from_wide(text);
  CoTaskMemFree(text);
  return result;
}

// A CoTaskMemAlloc copy of `text`, which the caller of a getter frees.
inline LPWSTR cotask_copy(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

// Hands a getter's caller a CoTaskMemAlloc copy of `text` in `*value`.
inline HRESULT give_cotask_string(const std::wstring& text, LPWSTR* value) {
  if (value == nullptr) return E_POINTER;
  *value = cotask_copy(text);
  return *value != nullptr ? S_OK : E_OUTOFMEMORY;
}

// IUnknown for an object that implements one interface (and answers for the interfaces it
// extends, listed in `Extended`): it starts with one reference, held by its creator, and
// deletes itself when the last one goes.
template <class Interface, class... Extended>
class ComObject : public Interface {
  static_assert((std::is_base_of_v<Extended, Interface> && ...));

 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Interface::kIid) ||
        (IsEqualIID(iid, Extended::kIid) || ...)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

template <class Interface, class Method>
class Handler;

// A handler object implementing `Interface` (IUnknown plus one Invoke) by calling a function.
// Reference counted as COM wants; the function lives as long as the object.
template <class Interface, class... Args>
class Handler<Interface, HRESULT (Interface::*)(Args...)> final : public ComObject<Interface> {
 public:
  explicit Handler(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}

  // Nothing may unwind into the runtime: a failure inside the function becomes E_UNEXPECTED.
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return function_ ? function_(args...) : S_OK;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

 private:
  ~Handler() override = default;
  std::function<HRESULT(Args...)> function_;
};

// make_handler<ICoreWebView2...Handler>([](...) -> HRESULT { ... })
template <class Interface, class Function>
com_ptr<Interface> make_handler(Function&& function) {
  using Object = Handler<Interface, decltype(&Interface::Invoke)>;
  return com_ptr<Interface>::attach(new Object(std::forward<Function>(function)));
}

}  // namespace velto::platform::wv2
