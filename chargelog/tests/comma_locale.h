#pragma once
// A locale with a decimal comma for C and C++ alike (std::locale::global
// sets the C locale too), for as long as it lives; the one before comes back
// at its end, also when a check fails on the way. install-deps puts the
// locale on the machine.

#include <locale>

namespace brevant {

class CommaLocale {
  public:
    CommaLocale() : previous_(std::locale::global(std::locale("de_DE.UTF-8"))) {}
    ~CommaLocale() { std::locale::global(previous_); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

  private:
    std::locale previous_;
};

} // namespace brevant
