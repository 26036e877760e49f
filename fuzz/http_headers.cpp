// Header blocks of messages from sites and applications, as the header list and the filter log
// read them: a loaded block writes a block that loads to the same list, a copy writes the same,
// and the edits the filter makes leave a block that still loads to what was written. Input: the
// raw header block.

#include "http/headers/http_headers.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/text/header_lines.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq;
  using fuzz::Require;
  const std::string_view block(reinterpret_cast<const char*>(data), size);

  THTTPHeaders headers;
  headers.LoadHeaders(block);
  Require(!headers.GetModified(), "a loaded list is not modified");
  const std::string written = headers.ToStringEx();
  Require(written.ends_with("\r\n"), "a written block ends with the blank line");
  THTTPHeaders again;
  again.LoadHeaders(written);
  Require(again.ToStringEx() == written, "a written block loads to the same list");
  Require(again.Count() <= headers.Count(), "no name is added on the way");
  headers.ToBytes();
  ParseHeaderBlock(block);

  THTTPHeaders copy;
  copy.Assign(headers);
  Require(copy.ToStringEx() == written, "a copy writes the same block");

  // The edits of the request filter and the response plan, on the names the block holds.
  for (const TElementHeader& element : again.ToArray()) {
    const std::string name = element.Key;
    Require(again.ContainsKey(name), "every written name is found");
    again.GetHeaderValues(name);
    again.SetHeader(name, again.GetValue(name), false);
    again.Add(name + "-copy", element.Value, true);
  }
  again.SetContentType("text/html; charset=utf-8");
  again.RemoveHeader("cookie");
  const std::string edited = again.ToStringEx();
  THTTPHeaders reloaded;
  reloaded.LoadHeaders(edited);
  Require(reloaded.ToStringEx() == edited, "an edited block loads to what was written");
  return 0;
}
