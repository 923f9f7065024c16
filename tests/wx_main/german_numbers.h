// Runs a test body under a German locale, where printf writes a decimal comma.
#pragma once

#include <clocale>
#include <string>

class GermanNumbers {
 public:
  GermanNumbers() : previous_(std::setlocale(LC_ALL, nullptr)) {
    active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~GermanNumbers() { std::setlocale(LC_ALL, previous_.c_str()); }
  GermanNumbers(const GermanNumbers&) = delete;
  GermanNumbers& operator=(const GermanNumbers&) = delete;

  bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};
