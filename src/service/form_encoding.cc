/*
 * Encodes values for the service's form bodies and decodes the bodies it answers with. FormEncode
 * percent-encodes every byte outside a small unreserved set. ParseFormBody splits a body on "&",
 * splits each segment at its first "=", and passes key and value through FormDecodeComponent,
 * which undoes "+" and "%XX" and then checks the result. Every rejection goes through Fail with
 * the account-request error, and a parse that fails part-way wipes the values already decoded
 * before rethrowing.
 */
#include "service/form_encoding.h"

#include <stdexcept>

#include "base/fail.h"
#include "base/hex.h"
#include "base/random.h"
#include "base/text_conversion.h"
#include "service/account_request_error.h"

namespace solvanexus {
namespace {

bool IsUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::string FormEncode(std::string_view value) {
  std::string out;
  // Three output bytes per input byte is the worst case, reached when every byte is escaped.
  out.reserve(value.size() * 3);
  for (const char c : value) {
    if (IsUnreserved(c)) {
      out.push_back(c);
      continue;
    }
    // The cast to uint8_t makes a byte above 0x7F print as its unsigned value, so byte 0xD0
    // becomes "%D0".
    const auto byte = static_cast<uint8_t>(c);
    out += '%' + ToUpperHex({&byte, 1});
  }
  return out;
}

std::string FormDecodeComponent(std::string_view component) {
  std::string out;
  out.reserve(component.size());
  for (size_t i = 0; i < component.size(); ++i) {
    const char c = component[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // The count includes the '%' itself, so a result under 3 means a digit is missing: in
      // "ab%4", at i = 2 only 2 bytes remain and the body is rejected.
      if (component.size() - i < 3) Fail(kAccountRequestFailed);
      const int high = HexDigitValue(component[i + 1]);
      const int low = HexDigitValue(component[i + 2]);
      if (high < 0 || low < 0) Fail(kAccountRequestFailed);
      // For example, "%4f" gives 4 * 16 + 15 = 79, the byte 'O'; i += 2 and the loop's ++i then
      // step past both digits.
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  // This runs after decoding, so "%00" is caught even though the escape itself is well-formed.
  if (out.find('\0') != std::string::npos) Fail(kAccountRequestFailed);
  try {
    (void)Utf8ToUtf16(out);  // Only the check matters.
  } catch (const TextConversionError&) {
    Fail(kAccountRequestFailed);
  }
  return out;
}

FormFields ParseFormBody(std::string_view body) {
  if (body.size() > kMaxFormBody) Fail(kAccountRequestFailed);
  FormFields fields;
  size_t position = 0;
  try {
    // An empty body never enters the loop and yields no fields. A trailing "&" sets position to
    // body.size(), which also ends the loop.
    while (position < body.size()) {
      const size_t end = body.find('&', position);
      const std::string_view segment = body.substr(
          position, end == std::string_view::npos ? std::string_view::npos
                                                  : end - position);
      // The first "=" splits the segment, so "a=b=c" gives key "a" and value "b=c". An empty
      // segment from "&&" has no "=" and fails here.
      const size_t equals = segment.find('=');
      if (equals == 0 || equals == std::string_view::npos)
        Fail(kAccountRequestFailed);
      std::string key = FormDecodeComponent(segment.substr(0, equals));
      std::string value = FormDecodeComponent(segment.substr(equals + 1));
      // Keys are compared after decoding, so "a=1&%61=2" counts as a repeat, and the whole body is
      // rejected.
      if (!fields.emplace(std::move(key), std::move(value)).second)
        Fail(kAccountRequestFailed);
      if (end == std::string_view::npos) break;
      position = end + 1;
    }
  } catch (...) {
    WipeFields(fields);  // Fields read so far may hold a token.
    throw;
  }
  return fields;
}

void WipeFields(FormFields& fields) {
  for (auto& [key, value] : fields) Wipe(value);
  fields.clear();
}

}  // namespace solvanexus
