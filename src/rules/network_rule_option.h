/*
 * Packs a set of options into one 64-bit word, one bit per enumerator, so that membership,
 * overlap, containment and counting are mask operations that also work at compile time. Bit turns
 * an enumerator into its mask, and the list constructor, Has and Add build on it. The constants at
 * the end are ready-made masks that can be passed to HasAny, IsWithin or Count.
 */
#pragma once
// The option bits of a network rule and the 40-bit sets that hold them. A rule keeps two sets,
// the options it enables and the ones it disables («~third-party»). An empty set holds only
// optNone; putting any option in drops optNone. The bit numbers are stored by other parts of
// the system and never change.

#include <bit>
#include <cstdint>
#include <initializer_list>

namespace veq {

// Each value is the shift distance used by Bit. Values 24 to 27 are unassigned, and a new one must
// stay below kNetworkRuleOptionBits, or Has(int) answers false for it.
enum class TNetworkRuleOption : std::uint8_t {
  optNone = 0,
  optThirdParty = 1,
  optMatchCase = 2,
  optImportant = 3,
  optElemhide = 4,
  optGenerichide = 5,
  optSpecifichide = 6,
  optGenericblock = 7,
  optJsinject = 8,
  optUrlblock = 9,
  optContent = 10,
  optExtension = 11,
  optStealth = 12,
  optPopup = 13,
  optCsp = 14,
  optReplace = 15,
  optCookie = 16,
  optRedirect = 17,
  optBadfilter = 18,
  optRemoveparam = 19,
  optRemoveheader = 20,
  optJsonprune = 21,
  optHls = 22,
  optNetwork = 23,
  optMethod = 28,
  optTo = 29,
  optPermissions = 30,
  optHeader = 31,
  optUrltransform = 32,
  optReferrerpolicy = 33,
  optXmlprune = 34,
};

inline constexpr int kNetworkRuleOptionBits = 40;

class TNetworkRuleOptions {
 public:
  constexpr TNetworkRuleOptions() = default;
  // Starts from 0 instead of the default 1, so a listed set does not carry optNone: {optImportant,
  // optBadfilter} gives bits 3 and 18, which is 262152.
  constexpr TNetworkRuleOptions(std::initializer_list<TNetworkRuleOption> options) : bits_(0) {
    for (const TNetworkRuleOption option : options) bits_ |= Bit(option);
  }

  // Any bit number; false above the 40 bits.
  constexpr bool Has(int bit) const {
    // The range test comes first because shifting by a negative count, or by 64 and more, is
    // undefined.
    return bit >= 0 && bit < kNetworkRuleOptionBits && (bits_ >> bit & 1) != 0;
  }
  constexpr bool Has(TNetworkRuleOption option) const { return (bits_ & Bit(option)) != 0; }
  constexpr bool HasAny(TNetworkRuleOptions options) const { return (bits_ & options.bits_) != 0; }
  // Every option of the set is in `allowed` (optNone aside).
  constexpr bool IsWithin(TNetworkRuleOptions allowed) const {
    // Whatever survives both masks is a forbidden option: {optThirdParty, optCsp} against
    // HlsAllowed leaves bit 14, so the answer is false. Masking bit 0 lets an empty set pass.
    return (bits_ & ~allowed.bits_ & ~Bit(TNetworkRuleOption::optNone)) == 0;
  }
  constexpr bool IsEmpty() const { return bits_ == Bit(TNetworkRuleOption::optNone); }
  // Counts the options both sets share: {optThirdParty, optMatchCase, optCsp} against
  // PriorityCountedOptions gives 2.
  constexpr int Count(TNetworkRuleOptions options) const {
    return std::popcount(bits_ & options.bits_);
  }
  constexpr void Add(TNetworkRuleOption option) {
    bits_ = (bits_ | Bit(option)) & ~Bit(TNetworkRuleOption::optNone);
  }
  constexpr TNetworkRuleOptions Without(TNetworkRuleOptions options) const {
    TNetworkRuleOptions result;
    result.bits_ = bits_ & ~options.bits_;
    return result;
  }
  constexpr std::uint64_t Bits() const { return bits_; }
  friend constexpr bool operator==(TNetworkRuleOptions, TNetworkRuleOptions) = default;

 private:
  static constexpr std::uint64_t Bit(TNetworkRuleOption option) {
    // The 64-bit one is needed because optUrltransform and the options after it have values from
    // 32 up, too far for a 32-bit shift.
    return std::uint64_t{1} << static_cast<int>(option);
  }

  std::uint64_t bits_ = 1;  // {optNone}
};

namespace network_rule_options {

using enum TNetworkRuleOption;

inline constexpr TNetworkRuleOptions SimpleRuleOptions = {optImportant, optBadfilter};
inline constexpr TNetworkRuleOptions PriorityCountedOptions = {optThirdParty, optMatchCase,
                                                               optUrltransform};
inline constexpr TNetworkRuleOptions PriorityHeavyOptions = {
    optElemhide, optGenerichide, optSpecifichide, optGenericblock,
    optJsinject, optUrlblock,    optContent,      optExtension};
inline constexpr TNetworkRuleOptions RemoveparamAllowed = {
    optThirdParty, optMatchCase, optImportant, optBadfilter, optRemoveparam};
inline constexpr TNetworkRuleOptions RemoveheaderAllowed = {
    optThirdParty, optMatchCase, optImportant, optBadfilter, optRemoveheader, optHeader};
// This set and RemoveheaderAllowed each contain the other's option, so a rule with both optHeader
// and optRemoveheader can pass either check.
inline constexpr TNetworkRuleOptions HeaderAllowed = {optThirdParty, optMatchCase, optImportant,
                                                      optCsp,        optBadfilter, optRemoveheader,
                                                      optTo,         optHeader};
inline constexpr TNetworkRuleOptions UrltransformAllowed = {
    optThirdParty, optMatchCase, optImportant, optPopup,
    optBadfilter,  optMethod,    optTo,        optUrltransform};
inline constexpr TNetworkRuleOptions PermissionsAllowed = {optImportant, optBadfilter,
                                                           optPermissions};
inline constexpr TNetworkRuleOptions ReferrerpolicyAllowed = {optImportant, optBadfilter,
                                                              optReferrerpolicy};
inline constexpr TNetworkRuleOptions HlsAllowed = {optThirdParty, optMatchCase, optImportant,
                                                   optHls};
inline constexpr TNetworkRuleOptions NetworkAllowed = {optImportant, optBadfilter, optNetwork};

}  // namespace network_rule_options
}  // namespace veq
