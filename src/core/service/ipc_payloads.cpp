/*
 * Checks the JSON payload of a command and turns it into a typed record, or throws a TPayloadError
 * that names the offending member. The Read functions share small helpers: Object rejects members
 * outside a list, Required and Find fetch one member, and Text, Bool, Integer and Array check type
 * and bounds. Labels grow on the way down, so a nested fault reads like "states" item 2 member
 * "enabled" is not true or false. A payload gives a complete record or none, and nothing is kept
 * between calls.
 */
#include "core/service/ipc_payloads.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/settings/settings_component.h"

namespace veq {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Bounds well above what the desktop program sends, below what would make a list unusable.
constexpr std::size_t kMaxListEntries = 100000;
// The limits count bytes, not characters: a rule of two-byte UTF-8 letters reaches 16384 bytes
// after 8192 of them.
constexpr std::size_t kMaxRuleBytes = 16 * 1024;
constexpr std::size_t kMaxSiteBytes = 2048;
constexpr std::size_t kMaxFilterStates = 10000;
constexpr std::size_t kMaxApps = 10000;
constexpr std::size_t kMaxPathBytes = 4096;
constexpr std::size_t kMaxHostBytes = 253;
constexpr std::size_t kMaxIdentifierBytes = 64;
constexpr std::size_t kMaxSettingBytes = 64 * 1024;
constexpr std::size_t kMaxFilterTextBytes = 8192;
constexpr std::size_t kMaxFilterTags = 1000;

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// Being noreturn, it lets callers go on without a return of their own, as Required does when it
// dereferences the pointer it has just tested.
[[noreturn]] void Refuse(const std::string& what) { throw TPayloadError(what); }

// The object with no members but `names`.
template <class J>
const J& Object(const J& value, const std::string& label,
                std::initializer_list<std::string_view> names) {
  // Rejects extra members only. A missing one passes here and is caught by Required, so a reader
  // needs both calls for a mandatory member.
  if (!value.is_object()) Refuse(label + " is not a JSON object");
  for (const auto& [key, member] : value.items()) {
    if (std::find(names.begin(), names.end(), key) == names.end()) {
      Refuse(label + " has an unknown member " + Quoted(key));
    }
  }
  return value;
}

template <class J>
const J* Find(const J& object, std::string_view name) {
  // The pointer refers into the object and is good only as long as that lives. A member that is
  // present with the value null gives a non-null pointer, so an optional member sent as null is
  // still checked and refused by type.
  const auto found = object.find(name);
  return found != object.end() ? &*found : nullptr;
}

template <class J>
const J& Required(const J& object, const std::string& label, std::string_view name) {
  const J* member = Find(object, name);
  if (member == nullptr) Refuse(label + " has no " + Quoted(name));
  return *member;
}

bool HasLineBreak(std::string_view text) {
  // The length 3 is given because a plain C string would end before the NUL, which counts as a
  // line break here too.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Any allows line breaks and an empty text, Line allows only the empty text, and NonEmptyLine
// allows neither.
enum class TTextKind { Any, Line, NonEmptyLine };

template <class J>
std::string Text(const J& value, const std::string& label, std::size_t maxBytes,
                 TTextKind kind = TTextKind::Any) {
  if (!value.is_string()) Refuse(label + " is not a text");
  // Held by reference, so an overlong text is refused before it is copied. A text of exactly
  // maxBytes passes.
  const auto& text = value.template get_ref<const std::string&>();
  if (text.size() > maxBytes) {
    Refuse(label + " is longer than " + std::to_string(maxBytes) + " bytes");
  }
  if (kind != TTextKind::Any && HasLineBreak(text)) Refuse(label + " holds a line break");
  if (kind == TTextKind::NonEmptyLine && text.empty()) Refuse(label + " is empty");
  return text;
}

template <class J>
bool Bool(const J& value, const std::string& label) {
  if (!value.is_boolean()) Refuse(label + " is not true or false");
  return value.template get<bool>();
}

template <class J>
std::int64_t Integer(const J& value, const std::string& label, std::int64_t min, std::int64_t max) {
  // A number written with a fraction is parsed as floating point, so 5.0 is refused although 5
  // passes.
  if (!value.is_number_integer()) Refuse(label + " is not an integer");
  // Must come before the signed read, which would wrap large values: 18446744073709551615 would
  // turn into -1 and pass where min is negative. The cast of max requires that max is not
  // negative.
  if (value.is_number_unsigned() &&
      value.template get<std::uint64_t>() > static_cast<std::uint64_t>(max)) {
    Refuse(label + " is out of range");
  }
  const auto number = value.template get<std::int64_t>();
  if (number < min || number > max) Refuse(label + " is out of range");
  return number;
}

std::int32_t Int32(const Json& value, const std::string& label, std::int32_t min = 0) {
  // The cast loses nothing, since Integer has already held the value between an int32 min and the
  // largest int32. The default min of 0 refuses negative numbers.
  return static_cast<std::int32_t>(
      Integer(value, label, min, std::numeric_limits<std::int32_t>::max()));
}

const Json& Array(const Json& value, const std::string& label, std::size_t maxItems) {
  if (!value.is_array()) Refuse(label + " is not an array");
  // Tested before any item is read, which bounds the callers' loops and what Lines reserves.
  if (value.size() > maxItems) {
    Refuse(label + " has more than " + std::to_string(maxItems) + " items");
  }
  return value;
}

std::string Item(const std::string& label, std::size_t index) {
  // Counts from zero: the first entry of "apps" is reported as "apps" item 0.
  return label + " item " + std::to_string(index);
}

std::string MemberOf(const std::string& label, std::string_view name) {
  return label + " member " + Quoted(name);
}

std::vector<std::string> Lines(const Json& payload, std::string_view name, std::size_t maxBytes) {
  const std::string label = Quoted(name);
  // Evaluated from the inside out: the payload is an object with no other member, the member is
  // there, and it is an array of allowed size. An empty array passes and gives an empty list.
  const Json& array = Array(Required(Object(payload, "the payload", {name}), "the payload", name),
                            label, kMaxListEntries);
  std::vector<std::string> lines;
  lines.reserve(array.size());
  for (std::size_t i = 0; i < array.size(); ++i) {
    // Empty entries are kept, so positions in the result match those in the payload; one entry
    // with a line break refuses the whole list.
    lines.push_back(Text(array[i], Item(label, i), maxBytes, TTextKind::Line));
  }
  return lines;
}

TTessalineFilteredApp App(const Json& value, const std::string& label) {
  Object(value, label, {"fullPath", "enabled"});
  TTessalineFilteredApp app;
  app.fullPath = Text(Required(value, label, "fullPath"), MemberOf(label, "fullPath"),
                      kMaxPathBytes, TTextKind::NonEmptyLine);
  // front() needs at least one character, which NonEmptyLine has ensured. The test is on the text
  // alone; whether the file exists is left to the command.
  if (app.fullPath.front() != '/') Refuse(MemberOf(label, "fullPath") + " is not an absolute path");
  app.enabled = Bool(Required(value, label, "enabled"), MemberOf(label, "enabled"));
  return app;
}

bool IsIdentifier(std::string_view text) {
  // Compares plain ASCII ranges, so the result does not depend on the locale and bytes of other
  // scripts fail: "HTTPSFiltering" passes, "a-b" does not.
  return !text.empty() && text.size() <= kMaxIdentifierBytes &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_';
         });
}

// The setting value's member checked against its type; the conversion is SettingValueFromJson's.
void CheckSettingValue(const OrderedJson& value, TSettingDataType type) {
  const std::string label = Quoted("value");
  switch (type) {
    case TSettingDataType::sdtString:
      Text(value, label, kMaxSettingBytes);
      return;
    case TSettingDataType::sdtInteger:
      // The full signed range is allowed, so this refuses only values that are no integers and
      // those above the largest int64.
      Integer(value, label, std::numeric_limits<std::int64_t>::min(),
              std::numeric_limits<std::int64_t>::max());
      return;
    case TSettingDataType::sdtBoolean:
      Bool(value, label);
      return;
    case TSettingDataType::sdtFloat:
      // Whole numbers pass as well: a float setting may be sent as 3.
      if (!value.is_number()) Refuse(label + " is not a number");
      return;
    case TSettingDataType::sdtDateTime:
      try {
        // The converted date is dropped; the call is made for the exception it throws on a text it
        // cannot read.
        Iso8601ToDateTime(Text(value, label, kMaxIdentifierBytes));
      } catch (const CustomVeqException&) {
        Refuse(label + " is not an ISO 8601 date-time");
      }
      return;
    case TSettingDataType::sdtJson:
      if (!value.is_object()) Refuse(label + " is not a JSON object");
      // Measured on the compact dump, so spaces and line breaks between members in the sent text
      // do not count.
      if (value.dump().size() > kMaxSettingBytes) {
        Refuse(label + " is longer than " + std::to_string(kMaxSettingBytes) + " bytes");
      }
      return;
  }
}

enum class TKind { Text, Boolean, Number };

// Groups types by how their values are stored: JSON counts as text, while integer, float and
// date-time all fall to Number. CheckSettingKind compares these groups, not the exact types.
TKind KindOf(TSettingDataType type) {
  switch (type) {
    case TSettingDataType::sdtString:
    case TSettingDataType::sdtJson:
      return TKind::Text;
    case TSettingDataType::sdtBoolean:
      return TKind::Boolean;
    default:
      return TKind::Number;
  }
}

}  // namespace

TSettingValue ReadSetSettingPayload(const OrderedJson& payload) {
  const std::string where = "the payload";
  Object(payload, where, {"category", "name", "type", "value"});
  for (const char* name : {"category", "name"}) {
    const OrderedJson& member = Required(payload, where, name);
    // The type is tested first, because get_ref throws the JSON library's own error on a value
    // that is no string, and that would not be reported as a refusal.
    if (!member.is_string() || !IsIdentifier(member.get_ref<const std::string&>())) {
      Refuse(Quoted(name) + " is not a name of letters, digits and \"_\" (at most " +
             std::to_string(kMaxIdentifierBytes) + ")");
    }
  }
  // The range is checked before the cast, so CheckSettingValue sees no code below 0 or above
  // sdtJson. A type added after sdtJson needs this bound raised and a case in that switch.
  const auto type =
      static_cast<TSettingDataType>(Integer(Required(payload, where, "type"), Quoted("type"), 0,
                                            static_cast<int>(TSettingDataType::sdtJson)));
  CheckSettingValue(Required(payload, where, "value"), type);
  TSettingValue setting;
  // Converts only after all four members have passed, so a failure here is one the checks above do
  // not cover.
  if (!SettingValueFromJson(payload, setting)) Refuse("the setting cannot be read");
  return setting;
}

void CheckSettingKind(const TSettingVariant& stored, const TSettingValue& setting) {
  // Nothing is stored yet, so there is no kind to keep and a value of any type is accepted.
  if (std::holds_alternative<std::monostate>(stored)) return;
  const TKind storedKind = std::holds_alternative<std::string>(stored) ? TKind::Text
                           : std::holds_alternative<bool>(stored)      ? TKind::Boolean
                                                                       : TKind::Number;
  // A stored true refuses an integer, while a stored integer accepts a float or a date-time, since
  // both are Number.
  if (storedKind != KindOf(setting.DataType)) {
    Refuse(setting.Category + "/" + setting.Name +
           " is stored as another kind of value than type " +
           std::to_string(static_cast<int>(setting.DataType)));
  }
}

TSetCustomRules ReadSetCustomRulesPayload(const Json& payload) {
  return TSetCustomRules::Create(Lines(payload, "rules", kMaxRuleBytes));
}

TSetWhitelistRules ReadSetWhitelistRulesPayload(const Json& payload) {
  return TSetWhitelistRules::Create(Lines(payload, "domains", kMaxSiteBytes));
}

TSetFilterStates ReadSetFilterStatePayload(const Json& payload) {
  const std::string label = Quoted("states");
  const Json& states =
      Array(Required(Object(payload, "the payload", {"states"}), "the payload", "states"), label,
            kMaxFilterStates);
  TSetFilterStates record;
  for (std::size_t i = 0; i < states.size(); ++i) {
    const std::string item = Item(label, i);
    const Json& state = Object(states[i], item, {"category", "enabled", "visible"});
    TFilterSubscription subscription;
    subscription.category = Int32(Required(state, item, "category"), MemberOf(item, "category"));
    subscription.enabled = Bool(Required(state, item, "enabled"), MemberOf(item, "enabled"));
    // An absent member leaves the subscription's default in place.
    if (const Json* visible = Find(state, "visible")) {
      subscription.visible = Bool(*visible, MemberOf(item, "visible"));
    }
    record.states.push_back(subscription);
  }
  return record;
}

TRemoveFilter ReadRemoveFilterPayload(const Json& payload) {
  Object(payload, "the payload", {"category"});
  return TRemoveFilter::Create(
      Int32(Required(payload, "the payload", "category"), Quoted("category")));
}

TFilterDetails ReadAddFilterPayload(const Json& payload) {
  Object(payload, "the payload", {"filter", "enabled"});
  // Optional and checked for its type only; its value does not go into the returned details.
  if (const Json* enabled = Find(payload, "enabled")) Bool(*enabled, Quoted("enabled"));
  const std::string label = Quoted("filter");
  const Json& filter = Required(payload, "the payload", "filter");
  static constexpr std::string_view kNumbers[] = {"filterId", "category",      "groupId",
                                                  "expires",  "displayNumber", "rulesCount"};
  static constexpr std::string_view kTexts[] = {
      "name",        "label",    "description", "subscriptionUrl", "url",        "version",
      "timeUpdated", "checksum", "homepage",    "creditUrl",       "countryCode"};
  static constexpr std::string_view kBooleans[] = {"orvane", "defaultEnabled", "defaultVisible",
                                                   "custom", "enabled",        "visible"};
  // Object is not used here, because each name also decides which check its value gets. No member
  // is required, so an empty object passes and the caller has to test the subscription URL.
  if (!filter.is_object()) Refuse(label + " is not a JSON object");
  for (const auto& item : filter.items()) {
    const std::string& key = item.key();
    const Json& value = item.value();
    const std::string member = MemberOf(label, key);
    // Generic because the three name arrays differ in length and so in type.
    const auto listed = [&key](const auto& names) {
      return std::find(std::begin(names), std::end(names), key) != std::end(names);
    };
    if (listed(kNumbers)) {
      // Negative numbers pass for these members, unlike for the tags below, which start at 0.
      Integer(value, member, std::numeric_limits<std::int32_t>::min(),
              std::numeric_limits<std::int32_t>::max());
    } else if (listed(kTexts)) {
      Text(value, member, kMaxFilterTextBytes);
    } else if (listed(kBooleans)) {
      Bool(value, member);
    } else if (key == "tags") {
      const Json& tags = Array(value, member, kMaxFilterTags);
      for (std::size_t i = 0; i < tags.size(); ++i) Int32(tags[i], Item(member, i), 0);
    } else {
      Refuse(label + " has an unknown member " + Quoted(key));
    }
  }
  return FilterFromDetailsJson(filter);
}

TAddFilteredApps ReadAddFilteredAppsPayload(const Json& payload) {
  const std::string label = Quoted("apps");
  const Json& apps = Array(
      Required(Object(payload, "the payload", {"apps"}), "the payload", "apps"), label, kMaxApps);
  TAddFilteredApps record;
  // One malformed entry refuses the whole list, whereas a well-formed path without a file is
  // merely skipped later by the command.
  for (std::size_t i = 0; i < apps.size(); ++i) record.apps.push_back(App(apps[i], Item(label, i)));
  return record;
}

TEditFilteredApp ReadEditFilteredAppPayload(const Json& payload) {
  Object(payload, "the payload", {"app", "action"});
  TEditFilteredApp record;
  record.app = App(Required(payload, "the payload", "app"), Quoted("app"));
  // Any int32 is let through; the command itself tells the known actions apart.
  record.action = static_cast<std::int32_t>(
      Integer(Required(payload, "the payload", "action"), Quoted("action"),
              std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  return record;
}

TSetLogging ReadSetLoggingPayload(const Json& payload) {
  Object(payload, "the payload", {"enabled"});
  return TSetLogging::Create(Bool(Required(payload, "the payload", "enabled"), Quoted("enabled")));
}

TSetHTTPSExclusion ReadSetHTTPSExclusionPayload(const Json& payload) {
  Object(payload, "the payload", {"domain", "isAdded"});
  const std::string label = Quoted("domain");
  std::string domain = Text(Required(payload, "the payload", "domain"), label, kMaxHostBytes,
                            TTextKind::NonEmptyLine);
  const bool plain = std::none_of(domain.begin(), domain.end(), [](char c) {
    // Where char is signed, a byte such as 0xC3 would be negative and count as a control
    // character; the cast lets names with non-ASCII letters pass. Spaces, control characters and
    // "/" are refused, so "example.com/path" is no host name.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F || c == '/';
  });
  if (!plain) Refuse(label + " is not a host name");
  const bool isAdded = Bool(Required(payload, "the payload", "isAdded"), Quoted("isAdded"));
  return TSetHTTPSExclusion::Create(isAdded, std::move(domain));
}

TConfirmAllowlist ReadConfirmAllowlistPayload(const Json& payload) {
  Object(payload, "the payload", {"id", "domain", "allow"});
  TConfirmAllowlist record;
  // Starting at 1 keeps the command's cast to an unsigned id exact.
  record.id = Integer(Required(payload, "the payload", "id"), Quoted("id"), 1, INT64_MAX);
  // May be left out, as the command uses it only in its log line; refusing line breaks keeps that
  // entry on one line.
  if (const Json* domain = Find(payload, "domain")) {
    record.domain = Text(*domain, Quoted("domain"), kMaxSiteBytes, TTextKind::Line);
  }
  record.allow = Bool(Required(payload, "the payload", "allow"), Quoted("allow"));
  return record;
}

}  // namespace veq
