#pragma once
// What the command line prints on stdout for one converted file.
#include <string>

#include "conversion/Driver.h"

namespace marovin::cli {

enum class ReportStyle {
  Texts,      // the written files, every missing kind with its count and report, the pre-load script
  FilesOnly,  // -q: the written files
  Json,       // --json: one JSON object on one line
};

std::string ResultText(const ConversionResult& result, double seconds, ReportStyle style);

// The text of a JSON string (quotes included).
std::string JsonString(const std::string& s);

// "0.012 s".
std::string FormatSecondsText(double seconds);

}  // namespace marovin::cli
