#ifndef SOLVANEXUS_APP_BUILT_IN_TESTS_H_
#define SOLVANEXUS_APP_BUILT_IN_TESTS_H_

#include <string>

namespace solvanexus {

// "--network-test": the program's built-in self-tests, one after the other,
// each a few checks of the real code on synthetic data, in memory and over
// loopback TCP: the exchange messages and path rule, screen updates and
// their codecs (a keyframe and a delta decoded back exactly), local users,
// the service client's form encoding, chat messages, the capture side's
// copies and scaling, transport and TLS (seven checks: pinned handshake,
// packets both ways, a packet across many records, a wrong pin, the access
// code proof right and wrong, the certificate fingerprint), and the frame
// codec with revoked input. Returns the report
// {"ok":true,"synthetic_only":true,"local_access":true,"delta_tests":true,
// "capture_copy_and_scaling":true,"tls_tests":7,
// "frame_codec_and_revoked_input":true,"relay":"…","service":"…"} where the
// last two name the relay and the club service in use and where each part
// of them came from (DescribeConfiguredRelay, DescribeConfiguredService);
// throws the first failed check's message.
std::string RunBuiltInTests();

}  // namespace solvanexus

#endif  // SOLVANEXUS_APP_BUILT_IN_TESTS_H_
