/*
 * Joins an error's number, operation, file and message into two CR LF lines after an empty one.
 */
#include "test_support.hpp"

namespace support {

std::string report(int number, const std::string& operation, const std::string& file,
                   const std::string& message) {
  return "\r\nrun-time error F" + std::to_string(number) + ": " + operation + "(" + file +
         ")\r\n- " + message + "\r\n";
}

}  // namespace support
