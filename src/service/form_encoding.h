#ifndef SOLVANEXUS_SERVICE_FORM_ENCODING_H_
#define SOLVANEXUS_SERVICE_FORM_ENCODING_H_

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace solvanexus {

// The service's form bodies (application/x-www-form-urlencoded).
// Every rejection throws std::runtime_error "Account HTTPS request failed".

// Largest form body read from the service.
inline constexpr std::size_t kMaxFormBody = 16384;

// Decoded fields of one form body, ordered byte-wise by key.
using FormFields = std::map<std::string, std::string>;

// Percent-encodes one value: "A"-"Z", "a"-"z", "0"-"9", "-", "." and "_" are
// copied, every other byte becomes "%" and two upper-case hex digits (so a
// space is "%20", "~" is "%7E"; no "+" is produced).
std::string FormEncode(std::string_view value);

// Decodes one key or value: "+" is a space, "%" takes exactly two hex digits
// (either case). Rejects a short or non-hex escape, a zero byte in the result
// and a result that is not strict UTF-8.
std::string FormDecodeComponent(std::string_view component);

// Parses "key=value" segments joined by "&". Rejects a body over
// kMaxFormBody bytes, an empty segment ("a=1&&b=2"), a segment without "=" or
// starting with it, a repeated key and any component FormDecodeComponent
// rejects. The value keeps later "=" signs; one final "&" is allowed; an
// empty body gives no fields.
FormFields ParseFormBody(std::string_view body);

// Overwrites every value with zero bytes and empties the map (answers carry
// tokens).
void WipeFields(FormFields& fields);

}  // namespace solvanexus

#endif  // SOLVANEXUS_SERVICE_FORM_ENCODING_H_
