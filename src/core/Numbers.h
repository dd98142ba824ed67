#pragma once
// Number texts of the scene files.
#include <string>

namespace marovin {

// Both throw std::domain_error naming the value for inf and nan.
// Fixed point, at most six decimals, halves away from zero; integers without a point.
std::string FormatFlt(double x);
// FormatFlt's text appended to out.
void AppendFlt(std::string& out, double x);
// FormatFlt's text written at out, which has room for 64 characters; returns its end.
char* WriteFlt(char* out, double x);
// Up to 15 significant digits; exponent form (1.5E+16, 1E-05) outside 0.0001 .. 1E+15.
std::string GeneralNumber(double x);

// A number field's text as typed when it is a plain number, else the number at its start:
// a text such as "1,5" would end a scene file's parsing.
std::string NumberFieldText(const std::string& typed);

}  // namespace marovin
