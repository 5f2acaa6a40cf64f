/*
 * Writes a double as script's Number toString does: std::to_chars supplies the shortest digits
 * that read back exactly and an exponent, and the exponent decides where the point goes or whether
 * an exponent is written.
 */
#include "text/ScriptNumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

std::string scriptNumberText(double number) {
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
    if (number == 0) return "0";  // -0 too
    std::string sign = number < 0 ? "-" : "";
    // The shortest digits that read back as the same number, and where the point goes.
    char buffer[64];
    // Scientific form with no precision gives the shortest round-trip digits, e.g. 123 as
    // "1.23e+02".
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(number),
                                       std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
    const std::size_t e = scientific.find('e');
    std::string digits;
    for (const char c : scientific.substr(0, e)) {
        if (c != '.') digits += c;
    }
    // atoi takes the sign, so "+02" gives 2 and "-07" gives -7.
    const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;  // the value is 0.digits × 10^n
    // 123 has digits "123" and n 3, so it is written as "123"; 1e20 has "1" and n 21, padded with
    // twenty zeros.
    if (k <= n && n <= 21) return sign + digits + std::string(static_cast<std::size_t>(n - k), '0');
    if (0 < n && n <= 21) {
        return sign + digits.substr(0, static_cast<std::size_t>(n)) + "." +
               digits.substr(static_cast<std::size_t>(n));
    }
    // 0.5 has digits "5" and n 0, giving "0.5"; 1e-7 has n -6 and falls through to "1e-7".
    if (-6 < n && n <= 0)
        return sign + "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
    const std::string power = (n - 1 < 0 ? "-" : "+") + std::to_string(std::abs(n - 1));
    if (k == 1) return sign + digits + "e" + power;
    return sign + digits.substr(0, 1) + "." + digits.substr(1) + "e" + power;
}
