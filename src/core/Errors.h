#pragma once
// The two ways a conversion ends early: a failure with its place in the level, or a cancel.
#include <stdexcept>
#include <string>

#include "core/Progress.h"

namespace marovin {

class ConversionError : public std::runtime_error {
 public:
  ConversionError(SourceLocation where, const std::string& reason)
      : std::runtime_error(reason), Where(std::move(where)) {}
  ConversionError(std::string file, const std::string& reason)
      : ConversionError(SourceLocation{std::move(file), 0, {}}, reason) {}
  SourceLocation Where;
  // "FILE:LINE: actor NAME: reason".
  std::string Message() const {
    const std::string place = Where.Text();
    return place.empty() ? std::string(what()) : place + ": " + what();
  }
};

class ConversionCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "the conversion was cancelled"; }
};

}  // namespace marovin
