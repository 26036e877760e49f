/*
 * Runs the JSON path engine on text and compares what it gives back: the normal form of an
 * expression, the body left after pruning, and the values or paths of a query. Pruned folds the
 * flag and the output of PruneJson into one string, while QueryText loads a tree and queries from
 * its root. Generated bodies then probe great depth and the work limit, and the last test tries
 * the modifier that wraps an expression.
 */
#include "rules/content/json_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/content/json_tree.h"
#include "rules/modifiers/json_prune_modifier.h"

namespace veq {
namespace {

// No pruned body can equal this text, as a pruned body is a JSON object.
constexpr const char* kNoChange = "(no change)";

// The flag and the output must agree: a change gives text, no change leaves the output empty, and
// the stale start value shows that it was cleared. EXPECT is used because ASSERT returns without a
// value and does not compile in a function that returns a string.
std::string Pruned(std::string_view body, std::string_view expression) {
  std::string out = "stale";
  const bool changed = TJSONPath::PruneJson(body, expression, out);
  EXPECT_EQ(changed, !out.empty());
  return changed ? out : kNoChange;
}

std::vector<std::string> QueryText(std::string_view body, std::string_view expression,
                                   TJsonPathResultType type) {
  TJsonTree tree;
  EXPECT_TRUE(tree.Load(body));
  return TJSONPath::Query(tree, tree.Root(), expression, type);
}

// The normal form joins the steps with semicolons and drops the leading $. In a union just the
// outer quotes go, so ['a','b'] becomes a','b with the quotes and comma between the names kept.
TEST(JsonPathTest, Normalizes) {
  const struct {
    const char* expression;
    const char* normalized;
  } cases[] = {
      {"$.data.ads", "data;ads"},
      {"$..ad", "..;ad"},
      {"$['a','b'][0]", "a','b;0"},
      {"$.items[*]", "items;*"},
      {"$.items[?(has ad)]", "items;?(has ad)"},
      {"$", "$"},
      {"$.a[?(key-eq type ad)].b", "a;?(key-eq type ad);b"},
      {"$.#3", "$.#3"},  // a filter reference that is not one: the expression as given
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(TNormalization::Normalize(c.expression), c.normalized);
  }
}

// Indexes refer to the array as it was before any removal: [0,2] on [10,11,12,13] leaves [11,13],
// where taking out 0 first and then 2 would drop 13 instead of 12. A repeated index, as in [1,1],
// removes one element. For $..ad an outer match takes the inner ones with it. A filter compares
// text, so key-eq with 1 fits both the number 1 and the string "1".
TEST(JsonPathTest, PrunesWhatTheExpressionSelects) {
  const struct {
    const char* expression;
    const char* body;
    const char* expected;
  } cases[] = {
      {"$.data.ads", R"({"data":{"ads":[1],"x":2}})", R"({"data":{"x":2}})"},
      {"$..ad", R"({"ad":{"ad":1,"b":[{"ad":2,"c":3}]},"d":{"ad":null}})", R"({"d":{}})"},
      {"$..ad", R"({"x":[{"y":{"ad":1}},{"ad":2}],"z":3})", R"({"x":[{"y":{}},{}],"z":3})"},
      {"$.items[?(key-eq type ad)]", R"({"items":[{"type":"ad"},{"type":"x"},{"type":"ad"}]})",
       R"({"items":[{"type":"x"}]})"},
      {"$.items[?(key-eq 'type' 'ad')]", R"({"items":[{"type":"ad"},{"type":"x"}]})",
       R"({"items":[{"type":"x"}]})"},
      {"$.items[?(key-substr url /ads/)]",
       R"({"items":[{"url":"https://x/ads/1"},{"url":5},{"url":"https://x/c"}]})",
       R"({"items":[{"url":5},{"url":"https://x/c"}]})"},
      {"$.list[?(has $.sponsored)]", R"({"list":[{"sponsored":0},{"a":1},{"sponsored":{}}]})",
       R"({"list":[{"a":1}]})"},
      {"$.list[?(has sponsored)]", R"({"list":[{"sponsored":0},{"a":1}]})",
       R"({"list":[{"a":1}]})"},
      {"$.list[?(has \\$.sponsored)]", R"({"list":[{"sponsored":0},{"a":1}]})",
       R"({"list":[{"a":1}]})"},
      {"$.list[?(has meta.ad)]", R"({"list":[{"meta":{"ad":1}},{"meta":{}}]})",
       R"({"list":[{"meta":{}}]})"},
      {"$.items[?(key-eq $.meta.kind ad)]",
       R"({"items":[{"meta":{"kind":"ad"}},{"meta":{"kind":"x"}},{"kind":"ad"}]})",
       R"({"items":[{"meta":{"kind":"x"}},{"kind":"ad"}]})"},
      {"$.items[?(key-eq $.n 1)]", R"({"items":[{"n":1},{"n":"1"},{"n":2}]})",
       R"({"items":[{"n":2}]})"},
      {"$.a['b','c']", R"({"a":{"b":1,"c":2,"d":3}})", R"({"a":{"d":3}})"},
      {"$.a[2,0]", R"({"a":[10,11,12,13]})", R"({"a":[11,13]})"},
      {"$.a[0,2]", R"({"a":[10,11,12,13]})", R"({"a":[11,13]})"},
      {"$.a[1,1]", R"({"a":[10,11,12]})", R"({"a":[10,12]})"},
      {"$.a[*]", R"({"a":[1,2],"b":3})", R"({"a":[],"b":3})"},
      {"$.*", R"({"a":1,"b":{"c":2}})", R"({})"},
      {"$.a.*.b", R"({"a":{"x":{"b":1,"c":1},"y":[{"b":2}]}})",
       R"({"a":{"x":{"c":1},"y":[{"b":2}]}})"},
      {"$..[?(key-eq t ad)]", R"({"x":{"t":"ad"},"y":[{"t":"ad"},{"z":{"t":"ad","k":1}}]})",
       R"({"y":[{}]})"},
      {"$.a[1]", R"({"a":[1,2,3]})", R"({"a":[1,3]})"},
      {"$.a.1", R"({"a":{"1":"x","2":"y"}})", R"({"a":{"2":"y"}})"},
      // Member names that the path text cannot spell are still removed exactly.
      {"$.*", R"({"a[b]":1,"it's":2,"x;y":3,"'q'":4," s ":5})", R"({})"},
      {"$..[?(key-eq k v)]", R"({"a]['b":{"k":"v"},"c":{"k":"w"}})", R"({"c":{"k":"w"}})"},
      // A duplicate member name: lookups see the first member of the name.
      {"$.a", R"({"a":1,"b":2,"a":3})", R"({"b":2,"a":3})"},
      {"$.*", R"({"a":1,"a":2})", R"({"a":2})"},
      // Numbers keep their lexemes; strings are written with the pruning escapes.
      {"$.x", "{\n  \"a\" : \"\xC3\xA9\",\n  \"n\" : 1.50, \"x\": 0\n}",
       R"({"a":"\u00E9","n":1.50})"},
      {"$.x", R"({"n":[-0,1E+2,2.5e-3,1e400],"x":0})", R"({"n":[-0,1E+2,2.5e-3,1e400]})"},
      {"$.x", R"({"s":"a\/b\"c\\d\b\f\n\r\t\u0001\u007f","x":0})",
       R"({"s":"a/b\"c\\d\b\f\n\r\t\u0001)"
       "\x7f"
       R"("})"},
      {"$.x", "{\"s\":\"\xF0\x9F\x98\x80\\u20ac\",\"x\":0}", R"({"s":"\uD83D\uDE00\u20AC"})"},
      {"$.x", R"({"s":"\ud800 \udc00 \uD83D\uDE00","x":0})",
       R"({"s":"\uD800 \uDC00 \uD83D\uDE00"})"},
      {"$.x", R"({"\u00e9":true,"x":false,"z":null})", R"({"\u00E9":true,"z":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.expression) + " on " + c.body);
    EXPECT_EQ(Pruned(c.body, c.expression), c.expected);
  }
}

// Slices, script expressions and negative indexes select nothing instead of raising an error.
// Filter words are exact: a space before "has", upper case, or a lone operand after key-eq makes
// the filter select nothing. Compared values keep their case, so Ad is not ad.
TEST(JsonPathTest, SelectingNothingChangesNothing) {
  const struct {
    const char* expression;
    const char* body;
  } cases[] = {
      {"$", R"({"a":1})"},
      {"", R"({"a":1})"},
      {"$.a[1:3]", R"({"a":[1,2,3,4]})"},
      {"$.a[(@.length-1)]", R"({"a":[1,2,3]})"},
      {"$.b", R"({"a":1})"},
      {"$.a[5]", R"({"a":[1]})"},
      {"$.a[-1]", R"({"a":[1]})"},
      {"$.a.b", R"({"a":"text"})"},
      {"$.list[?( has sponsored)]", R"({"list":[{"sponsored":1}]})"},
      {"$.list[?(HAS sponsored)]", R"({"list":[{"sponsored":1}]})"},
      {"$.list[?(is sponsored)]", R"({"list":[{"sponsored":1}]})"},
      {"$.list[?(key-eq type)]", R"({"list":[{"type":"type"}]})"},
      {"$.items[?(key-substr url /ads/)]", R"({"items":[{"url":7},{"link":"/ads/"}]})"},
      {"$.items[?(key-eq type Ad)]", R"({"items":[{"type":"ad"}]})"},
      {"$.a", R"([{"a":1}])"},  // the top level must be an object
      {"$[0]", R"([1,2])"},
      {";", R"({"a":1})"},  // selects only the root, which stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.expression) + " on " + c.body);
    EXPECT_EQ(Pruned(c.body, c.expression), kNoChange);
  }
}

// The parser is strict: comments, trailing commas, single quotes, a byte order mark and raw
// control characters in strings each leave the body alone. Many bodies hold a member named a,
// which $..a would remove if the body were accepted.
TEST(JsonPathTest, BodiesThatAreNotStandardJsonStayAsTheyAre) {
  const std::string deepOpen(100'000, '[');
  // Balanced and well-formed, but its top level is an array, so it must stay as well.
  const std::string deepArray = deepOpen + std::string(100'000, ']');
  const std::vector<std::string> bodies = {
      "",
      "not json",
      R"({"a":1,})",
      R"({"a":[1,2,]})",
      R"({'a':1})",
      R"({"a":01})",
      R"({"a":1.})",
      R"({"a":.5})",
      R"({"a":+1})",
      R"({"a":NaN})",
      R"({"a":1} {"b":2})",
      R"({"a":1}/*c*/)",
      R"({"a":"x)",
      "{\"a\":\"tab\there\"}",
      R"({"a":"\x"})",
      R"({"a":"\u12"})",
      "{\"a\":\"\xC3\"}",
      "{\"a\":\"\xED\xA0\x80\"}",
      "\xEF\xBB\xBF{\"a\":1}",
      R"({"a" 1})",
      R"({"a":tru})",
      deepOpen,
      "{\"a\":" + deepOpen,
      deepArray,
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 40));
    EXPECT_EQ(Pruned(body, "$..a"), kNoChange);
  }
}

TEST(JsonPathTest, DeepBodiesAreWalkedWithoutRecursion) {
  // Each round opens an object and an array, so the body nests 200,000 containers below the top
  // object, a depth at which one call per level could run out of stack.
  constexpr int kDepth = 100'000;
  std::string body = "{\"keep\":";
  for (int i = 0; i < kDepth; ++i) body += "{\"a\":[";
  for (int i = 0; i < kDepth; ++i) body += "]}";
  body += ",\"ad\":1}";
  std::string expected = "{\"keep\":";
  for (int i = 0; i < kDepth; ++i) expected += "{\"a\":[";
  for (int i = 0; i < kDepth; ++i) expected += "]}";
  expected += "}";
  EXPECT_EQ(Pruned(body, "$..ad"), expected);
  EXPECT_EQ(Pruned(body, "$.keep.a"), R"({"keep":{},"ad":1})");
  EXPECT_EQ(Pruned(body, "$..b"), kNoChange);
}

TEST(JsonPathTest, AQueryThatSpendsItsWorkSelectsNothing) {
  // Each element runs a sub-query; a small budget runs out before the list does.
  std::string body = R"({"list":[)";
  for (int i = 0; i < 2000; ++i) body += std::string(i > 0 ? "," : "") + R"({"v":{"w":1}})";
  body += "]}";
  std::string out;
  EXPECT_TRUE(TJSONPath::PruneJson(body, "$.list[?(has $..w)]", out));
  EXPECT_EQ(out, R"({"list":[]})");
  // A limit of 1000 is less than one unit for each of the 2000 elements. The query then selects
  // nothing at all, so no half-pruned list comes out, and the text left by the call above is
  // cleared.
  EXPECT_FALSE(TJSONPath::PruneJson(body, "$.list[?(has $..w)]", out, 1000));
  EXPECT_EQ(out, "");
  // Each ..* step starts again from the nodes the previous one gave, so the work multiplies from
  // step to step and the limit has to bound it.
  EXPECT_FALSE(TJSONPath::PruneJson(body, "$..*..*..*..x", out, 100'000));
}

TEST(JsonPathTest, QueriesGiveValuesAndPaths) {
  const char* body = R"({"ad":{"ad":[1,"s"]},"x":[{"ad":2.50}],"it's":{"1":true}})";
  // A match comes before the matches inside it, in document order. Paths quote member names and
  // leave array indexes bare.
  EXPECT_EQ(QueryText(body, "$..ad", TJsonPathResultType::Path),
            (std::vector<std::string>{"$['ad']", "$['ad']['ad']", "$['x'][0]['ad']"}));
  EXPECT_EQ(QueryText(body, "$..ad", TJsonPathResultType::Value),
            (std::vector<std::string>{R"({"ad":[1,"s"]})", R"([1,"s"])", "2.50"}));
  // A selected string is given without its quotes, while containers and numbers come as JSON text,
  // 2.50 with its zero.
  EXPECT_EQ(QueryText(body, "$.ad.ad[1]", TJsonPathResultType::Value),
            std::vector<std::string>{"s"});
  // A member called 1 is printed like an array index, and the apostrophe in it's is not escaped,
  // so the path text alone does not identify a node.
  EXPECT_EQ(QueryText(body, "$.*.1", TJsonPathResultType::Path),
            std::vector<std::string>{"$['it's'][1]"});
  EXPECT_TRUE(QueryText(body, "", TJsonPathResultType::Value).empty());
  TJsonTree tree;
  EXPECT_TRUE(TJSONPath::Query(tree, TJsonTree::kNone, "$.a", TJsonPathResultType::Value).empty());
}

// A backslash before the leading $ is dropped from the stored expression, while one inside a
// filter stays as written.
TEST(JsonPruneModifierTest, KeepsTheExpressionAndPrunes) {
  const struct {
    const char* value;
    const char* expression;
  } cases[] = {
      {"\\$.ads", "$.ads"},
      {"$.ads", "$.ads"},
      {"$.a[?(has \\$.b)]", "$.a[?(has \\$.b)]"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(TJsonPruneModifier(c.value).GetValue(), c.expression);
  }
  const TJsonPruneModifier modifier("\\$.ads");
  std::string out;
  EXPECT_TRUE(modifier.Prune(R"({"ads":[1],"x":2})", out));
  EXPECT_EQ(out, R"({"x":2})");
  // The output still holds the text of the successful call, so this shows that a call without a
  // match clears it.
  EXPECT_FALSE(modifier.Prune(R"({"x":2})", out));
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace veq
