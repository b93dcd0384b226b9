// scoped_environment.h — an environment variable set (or removed) for one scope, given back its
// earlier value, or its absence, when the scope ends: a test's settings end with the test.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace nf::test {

class ScopedEnvironment {
 public:
  // `value` nullptr removes the variable for the scope.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedEnvironment() { Restore(); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  // The earlier value (or its absence) again, before the scope ends.
  void Restore() const { Set(old_ ? old_->c_str() : nullptr); }

  void Set(const char* value) const {
    if (value) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace nf::test
