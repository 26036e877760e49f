// The IPC records a peer sends: each is read or raises a typed error, and a record written
// reads back to the same text.

#include "foundation/records/ipc_records.h"

#include <nlohmann/json.hpp>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/text/json_reader.h"
#include "fuzz/fuzz_input.h"

namespace {

// Reads the object into a Record, writes that as text, reads the text into a second Record and
// compares the two texts. The input's own text is not compared, since it may hold keys or spacing
// that the record does not keep.
template <class Record>
void RoundTrip(const nlohmann::json& object) {
  using namespace veq;
  Record record;
  try {
    FromJson(object, record);
  } catch (const nlohmann::json::exception&) {
    return;
  } catch (const CustomVeqException&) {
    return;
  }
  const std::string written = ToJson(record).dump();
  Record again;
  // This read stands outside the try, so an exception over text that ToJson itself made ends the
  // run as a failure.
  FromJson(nlohmann::json::parse(written), again);
  fuzz::Require(ToJson(again).dump() == written, "a written record reads back to itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq;
  nlohmann::json object;
  try {
    object = ReadJson<nlohmann::json>(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const nlohmann::json::exception&) {
    return 0;
  } catch (const CustomVeqException&) {
    return 0;
  }
  // One object is offered to each type in turn; a type that refuses it just returns, so the later
  // ones are still tried.
  RoundTrip<TAddFilter>(object);
  RoundTrip<TAddFilterResult>(object);
  RoundTrip<TTessalineFilteredApp>(object);
  RoundTrip<TEditFilteredApp>(object);
  RoundTrip<TAllBlocked>(object);
  RoundTrip<TStateSetTo>(object);
  return 0;
}
