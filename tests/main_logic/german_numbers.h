// Runs a test body under another process locale: German, where printf writes a decimal comma,
// or any other the machine has; or keeps the locale the body leaves behind from later tests.
#pragma once

#include <clocale>
#include <string>

namespace kestrune {

class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
    active_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

  bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};

class GermanNumbers : public ScopedLocale {
 public:
  GermanNumbers() : ScopedLocale("de_DE.UTF-8") {}
};

// The process locale as it is now, restored at the end whatever the code under test sets.
class KeptLocale : public ScopedLocale {
 public:
  KeptLocale() : ScopedLocale(nullptr) {}
};

}  // namespace kestrune
