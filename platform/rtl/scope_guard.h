// ScopeGuard: runs a clean-up step when the scope ends, however it ends, so
// that a step that must follow an operation (restoring a setting, telling
// the data sources) needs no catch-all handler that repeats it and rethrows.
//
// A step that fails while the scope is left by an exception is dropped, so
// that the first failure is the one that reaches the caller; otherwise its
// failure leaves the scope as any other would.
#pragma once

#include <exception>
#include <utility>

template <class F>
class ScopeGuard {
 public:
  explicit ScopeGuard(F f) : f_(std::move(f)) {}
  ~ScopeGuard() noexcept(false) {
    if (!active_) return;
    if (std::uncaught_exceptions() == exceptions_) {
      f_();
      return;
    }
    try {
      f_();
    } catch (...) {
      // The exception already under way is the one the caller sees.
    }
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  // The step will not run.
  void Dismiss() { active_ = false; }

 private:
  F f_;
  int exceptions_ = std::uncaught_exceptions();
  bool active_ = true;
};

// FailureGuard: runs a clean-up step when the scope is left before Dismiss,
// that is by an exception, for the clean-up of a failure on a path taken
// often: unlike ScopeGuard it asks the run time nothing (no count of the
// exceptions under way), so the normal path costs a flag. A step that fails
// is dropped: the exception already under way is the one the caller sees.
template <class F>
class FailureGuard {
 public:
  explicit FailureGuard(F f) : f_(std::move(f)) {}
  ~FailureGuard() {
    if (!active_) return;
    try {
      f_();
    } catch (...) {
      // The exception already under way is the one the caller sees.
    }
  }
  FailureGuard(const FailureGuard&) = delete;
  FailureGuard& operator=(const FailureGuard&) = delete;
  // The normal path is done: the step will not run.
  void Dismiss() { active_ = false; }

 private:
  F f_;
  bool active_ = true;
};

// Restores a variable's value when the scope ends.
template <class T>
class ValueRestorer {
 public:
  ValueRestorer(T& target, T newValue) : target_(target), saved_(std::move(target)) { target_ = std::move(newValue); }
  ~ValueRestorer() { target_ = std::move(saved_); }
  ValueRestorer(const ValueRestorer&) = delete;
  ValueRestorer& operator=(const ValueRestorer&) = delete;

 private:
  T& target_;
  T saved_;
};
