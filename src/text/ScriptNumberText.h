#pragma once

#include <string>

// A number as a script's Number.prototype.toString writes it: the shortest digits that read
// back as the same number, plain from 1e-6 up to 1e21 (0.5, 123, 100000000000000000000) and
// with an exponent beyond (1e-7, 1.5e+21); NaN, Infinity, and 0 for minus zero.
std::string scriptNumberText(double number);
