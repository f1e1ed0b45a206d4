#ifndef SOLVANEXUS_TESTS_SUPPORT_FULL_MATCH_H_
#define SOLVANEXUS_TESTS_SUPPORT_FULL_MATCH_H_

#include <gmock/gmock.h>

#include <regex>
#include <string>

namespace solvanexus::testing {

// Google Test's MatchesRegex with std::regex (ECMAScript) underneath: on
// Windows Google Test has only its simple expressions, without classes or
// counts.
MATCHER_P(FullyMatches, pattern,
          "fully matches " + ::testing::PrintToString(std::string(pattern))) {
  return std::regex_match(std::string(arg), std::regex(pattern));
}

}  // namespace solvanexus::testing

#endif  // SOLVANEXUS_TESTS_SUPPORT_FULL_MATCH_H_
