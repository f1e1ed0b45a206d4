#ifndef SOLVANEXUS_APP_SERVICE_SELF_TESTS_H_
#define SOLVANEXUS_APP_SERVICE_SELF_TESTS_H_

#include <string>

namespace solvanexus {

// "--public-api-test": loads the installation secret twice and checks that
// the public ID stays ("Installation identity changed"), checks the display
// grouping, then sends "public-register" and "public-heartbeat" with this
// computer's name, each of which must answer 200 with the public ID
// ("Public registration failed", "Public heartbeat failed"). Returns
// {"ok":true,"id":"<public ID>","no_account":true}; throws on failure.
std::string RunPublicApiTest();

// "--account-api-test": signs in with a user name and password that cannot
// exist, expecting 401 with "error" = "invalid_credentials" ("Invalid
// credentials were not rejected"), then calls "me" with a well-formed
// unknown token, expecting 401 ("Invalid token was not rejected"). Returns
// {"ok":true,"https_verified":true,"invalid_credentials_rejected":true}.
std::string RunAccountApiTest();

}  // namespace solvanexus

#endif  // SOLVANEXUS_APP_SERVICE_SELF_TESTS_H_
