/*
 * Runs path expressions over a JSON tree, to list the matches or to cut them out. An expression is
 * normalised to steps joined by ";", compiled into TStep values and walked by TSelection, which
 * keeps a stack of pending node and step pairs. Filters run their sub-queries through the same
 * TSelection, so nested work counts against one budget. Exceeding it throws, and Query and
 * PruneJson turn that, like other exceptions, into an empty result.
 */
#include "rules/content/json_path.h"

#include <charconv>
#include <exception>
#include <map>
#include <memory>
#include <optional>

#include "foundation/text/string_utils.h"
#include "foundation/text/thread_regex.h"

namespace veq {
namespace {

// The expressions of the engine, compiled once and shared by every thread.
struct TPatterns {
  TThreadRegex cutFilters = TThreadRegex::Compile(R"([\['](\??\(.*?\))[\]'])");
  TThreadRegex separators = TThreadRegex::Compile(R"('?\.'?|\['?)");
  // The longer alternative stands first: "..[" turns into ";;;" and must become one descent, not a
  // descent with a stray separator.
  TThreadRegex descendant = TThreadRegex::Compile(R"(;;;|;;)");
  TThreadRegex closing = TThreadRegex::Compile(R"(;$|'?\]|'$)");
  TThreadRegex putBack = TThreadRegex::Compile(R"(#([0-9]+))");
  TThreadRegex leadingRoot = TThreadRegex::Compile(R"(^\$;)");
  TThreadRegex quotes = TThreadRegex::Compile(R"(^["'](.*)['"])");
  TThreadRegex filterBody = TThreadRegex::Compile(R"(^\?\((.*?)\)$)");
  TThreadRegex unionSeparator = TThreadRegex::Compile(R"('?,'?)");
  TThreadRegex keyAndText = TThreadRegex::Compile(R"(['"]?([^'"]+)['"]?\s['"]?([^'"]+)['"]?$)");
};

// The local static is built at the first call, once even when several threads arrive together.
const TPatterns& Patterns() {
  static const TPatterns patterns;
  return patterns;
}

// Thrown when a query has spent its work; ends the whole selection.
struct TWorkExhausted {};

// Nested «has» and «key-eq $...» queries deeper than this select nothing.
constexpr int kMaxNestedQueries = 8;

// Takes off a quote at the front and the last quote after it, which need not be of the same kind;
// a text without such a pair comes back as it is.
std::string RemoveQuotes(std::string_view text) { return Patterns().quotes.Replace(text, "$1"); }

std::string WithoutEscapedDollar(std::string_view text) {
  return std::string(text.starts_with("\\$") ? text.substr(1) : text);
}

// A filter, read once per distinct step.
struct TFilter {
  enum class Kind { None, Has, KeySubstr, KeyEq } kind = Kind::None;
  std::string argument;  // «has»: the sub-query; otherwise the key
  std::string text;
};

// Reads what stands between "?(" and ")". Key and text are split at a blank: "type 'my ad'" gives
// "type" and "my ad", while the unquoted "a b c" gives "a b" and "c". A body that fits no form
// keeps the kind None, which lets no candidate through.
TFilter ParseFilter(std::string_view body) {
  TFilter filter;
  auto keyAndText = [&](std::string_view rest, TFilter::Kind kind) {
    const TRegexMatch match = Patterns().keyAndText.Match(TStringUtils::Trim(rest));
    if (!match.Success || match.Groups.size() < 3) return;
    filter.kind = kind;
    filter.argument = std::string(TStringUtils::Trim(match.Groups[1].Value));
    filter.text = std::string(TStringUtils::Trim(match.Groups[2].Value));
    if (kind == TFilter::Kind::KeyEq) filter.argument = WithoutEscapedDollar(filter.argument);
  };
  if (body.starts_with("has ")) {
    filter.kind = TFilter::Kind::Has;
    filter.argument = WithoutEscapedDollar(RemoveQuotes(TStringUtils::Trim(body.substr(4))));
  } else if (body.starts_with("key-substr ")) {
    keyAndText(body.substr(11), TFilter::Kind::KeySubstr);
  } else if (body.starts_with("key-eq ")) {
    keyAndText(body.substr(7), TFilter::Kind::KeyEq);
  }
  return filter;
}

// One step of a normalised expression, trimmed and unquoted, with what it does when the value
// has no member of its name.
struct TStep {
  enum class Kind { Nothing, Wildcard, Descent, Union, Filter } kind = Kind::Nothing;
  std::string name;
  std::vector<TStep> pieces;  // a union's alternatives
  TFilter filter;
};

// Calls itself for a union's pieces. The split consumes the commas, so a piece is not a union
// again and the recursion ends. For example, "['a','b']" arrives here as "a','b" and gives the
// pieces "a" and "b".
TStep MakeStep(std::string_view raw) {
  TStep step;
  step.name = RemoveQuotes(TStringUtils::Trim(raw));
  if (step.name == "*") {
    step.kind = TStep::Kind::Wildcard;
  } else if (step.name == "..") {
    step.kind = TStep::Kind::Descent;
  } else if (step.name.find(',') != std::string::npos) {
    step.kind = TStep::Kind::Union;
    for (const std::string& piece : Patterns().unionSeparator.Split(step.name)) {
      step.pieces.push_back(MakeStep(piece));
    }
  } else if (const TRegexMatch body = Patterns().filterBody.Match(step.name);
             body.Success && body.Groups.size() > 1) {
    step.kind = TStep::Kind::Filter;
    step.filter = ParseFilter(body.Groups[1].Value);
  }
  return step;
}

std::vector<TStep> CompileSteps(std::string_view expression) {
  std::vector<TStep> steps;
  const std::string normalized = TNormalization::Normalize(expression);
  if (normalized.empty()) return steps;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = normalized.find(';', start);
    // In the last step `end` is npos; the count is then still larger than what is left, so substr
    // takes the rest.
    steps.push_back(MakeStep(std::string_view(normalized).substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return steps;
}

// The child of `value` that a step name selects: the first member of the name, or the element
// at a decimal index.
TJsonNodeId OwnProperty(const TJsonTree& tree, TJsonNodeId value, std::string_view name) {
  switch (tree.Kind(value)) {
    case TJsonKind::Object:
      return tree.Member(value, name);
    case TJsonKind::Array: {
      // from_chars stops at the first other character and would read "1a" as 1, so the name must
      // be digits throughout. "02" selects the element at index 2; a number too large for the type
      // selects nothing.
      if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) {
        return TJsonTree::kNone;
      }
      std::uint64_t index = 0;
      const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), index);
      const auto elements = tree.Children(value);
      if (error != std::errc() || index >= elements.size()) return TJsonTree::kNone;
      return elements[index];
    }
    default:
      return TJsonTree::kNone;
  }
}

// The selection of one expression over one tree; sub-queries of filters share its work budget
// and its compiled expressions.
class TSelection {
 public:
  // Keeps a reference to the tree, which must outlive the selection.
  TSelection(const TJsonTree& tree, std::uint64_t maxWork) : tree_(tree), maxWork_(maxWork) {}

  // The selected nodes below `root` in the order found; only the first with `firstOnly`.
  std::vector<TJsonNodeId> Select(TJsonNodeId root, std::string_view expression, bool firstOnly) {
    std::vector<TJsonNodeId> found;
    if (root == TJsonTree::kNone || expression.empty()) return found;
    // The reference stays valid while filters compile further expressions during the walk, because
    // inserting into a std::map does not move its entries. Tasks also point into these steps, so
    // another container would need the same guarantee.
    const std::vector<TStep>& steps = Compiled(expression);
    struct Task {
      TJsonNodeId value;
      std::size_t rest;   // the steps after the current one
      const TStep* step;  // the current step; none when the steps are done
    };
    auto taskAt = [&](TJsonNodeId value, std::size_t index) {
      return Task{value, index + 1, index < steps.size() ? &steps[index] : nullptr};
    };
    std::vector<Task> tasks{taskAt(root, 0)};
    // Children are pushed last first, so that they are taken in document order.
    auto pushChildren = [&](TJsonNodeId value, auto&& makeTask) {
      const auto children = tree_.Children(value);
      for (std::size_t i = children.size(); i-- > 0;) {
        if (!tree_.Shadowed(children[i])) makeTask(children[i]);
      }
    };
    while (!tasks.empty()) {
      // Copied, since pop_back ends the life of the element.
      const Task task = tasks.back();
      tasks.pop_back();
      Spend(1);
      if (task.step == nullptr) {
        found.push_back(task.value);
        if (firstOnly) break;
        continue;
      }
      const TStep& step = *task.step;
      // A real member wins over the step's special meaning: in an object with a key "*" or "a,b",
      // that step selects just that member.
      if (const TJsonNodeId child = OwnProperty(tree_, task.value, step.name);
          child != TJsonTree::kNone) {
        tasks.push_back(taskAt(child, task.rest));
        continue;
      }
      switch (step.kind) {
        case TStep::Kind::Wildcard:
          pushChildren(task.value, [&](TJsonNodeId c) { tasks.push_back(taskAt(c, task.rest)); });
          break;
        case TStep::Kind::Descent:
          // The children keep the descent as their current step, while the value itself goes on to
          // the next one. It is pushed last and so taken first: matches at a node come before
          // those deeper down.
          pushChildren(task.value, [&](TJsonNodeId c) {
            tasks.push_back({c, task.rest, task.step});
          });
          tasks.push_back(taskAt(task.value, task.rest));
          break;
        case TStep::Kind::Union:
          // Each alternative continues with the same remaining steps. Pushing them in reverse
          // yields the results of the first alternative first.
          for (std::size_t i = step.pieces.size(); i-- > 0;) {
            tasks.push_back({task.value, task.rest, &step.pieces[i]});
          }
          break;
        case TStep::Kind::Filter: {
          // The filter tests the value's children, not the value. Those that pass are collected in
          // document order and then pushed in reverse to keep it.
          std::vector<TJsonNodeId> passed;
          for (const TJsonNodeId c : tree_.Children(task.value)) {
            if (!tree_.Shadowed(c) && EvalFilter(step.filter, c)) passed.push_back(c);
          }
          for (std::size_t i = passed.size(); i-- > 0;) {
            tasks.push_back(taskAt(passed[i], task.rest));
          }
          break;
        }
        case TStep::Kind::Nothing:
          break;
      }
    }
    return found;
  }

  // A string's characters, any other value as compact JSON.
  std::string ValueText(TJsonNodeId value) {
    if (tree_.Kind(value) == TJsonKind::String) return std::string(tree_.Text(value));
    // Writing a value costs work too, charged once the text is made; the string case above costs
    // nothing.
    std::uint64_t written = 0;
    std::string text = tree_.Write(value, &written);
    Spend(written);
    return text;
  }

 private:
  // Spending exactly `maxWork_` is allowed: with a limit of 3 the fourth unit throws.
  void Spend(std::uint64_t units) {
    work_ += units;
    if (work_ > maxWork_) throw TWorkExhausted();
  }

  // A filter's sub-query runs again for each candidate, so its steps are kept. The transparent
  // comparison finds them without building a string.
  const std::vector<TStep>& Compiled(std::string_view expression) {
    auto it = compiled_.find(expression);
    if (it == compiled_.end()) {
      it = compiled_.emplace(std::string(expression), CompileSteps(expression)).first;
    }
    return it->second;
  }

  // `depth_` counts the nested queries now running and is 0 in the outermost one. An exception
  // from Select skips the decrement, which does no harm because it ends the whole selection.
  std::optional<std::string> FirstValue(TJsonNodeId candidate, std::string_view expression) {
    if (depth_ >= kMaxNestedQueries) return std::nullopt;
    ++depth_;
    const std::vector<TJsonNodeId> first = Select(candidate, expression, true);
    --depth_;
    if (first.empty()) return std::nullopt;
    return ValueText(first.front());
  }

  bool EvalFilter(const TFilter& filter, TJsonNodeId candidate) {
    Spend(1);
    switch (filter.kind) {
      case TFilter::Kind::Has: {
        if (depth_ >= kMaxNestedQueries) return false;
        ++depth_;
        const bool any = !Select(candidate, filter.argument, true).empty();
        --depth_;
        return any;
      }
      case TFilter::Kind::KeySubstr:
      case TFilter::Kind::KeyEq: {
        // A key that starts with "$" is a query run from the candidate, and its first result is
        // compared as text. So "key-eq $.n 5" matches {"n":5}, while "key-eq n 5" does not,
        // because a plain key needs a string member.
        if (filter.kind == TFilter::Kind::KeyEq && filter.argument.starts_with('$')) {
          const std::optional<std::string> value = FirstValue(candidate, filter.argument);
          return value && *value == filter.text;
        }
        const TJsonNodeId member = tree_.Member(candidate, filter.argument);
        if (member == TJsonTree::kNone || tree_.Kind(member) != TJsonKind::String) return false;
        const std::string_view text = tree_.Text(member);
        return filter.kind == TFilter::Kind::KeyEq ? text == filter.text
                                                   : text.find(filter.text) != text.npos;
      }
      case TFilter::Kind::None:
        break;
    }
    return false;
  }

  const TJsonTree& tree_;
  std::uint64_t maxWork_;
  std::uint64_t work_ = 0;
  int depth_ = 0;
  std::map<std::string, std::vector<TStep>, std::less<>> compiled_;
};

// «$['items'][0]['ad']»: each step from `root` down to the node.
std::string AsPath(const TJsonTree& tree, TJsonNodeId root, TJsonNodeId node) {
  // Climbs from the node to `root`, so the steps come out last first and are reversed below. The
  // node must be `root` or lie under it, or the climb would miss its end.
  std::vector<std::string> steps;
  for (TJsonNodeId n = node; n != root; n = tree.Parent(n)) {
    const TJsonNodeId parent = tree.Parent(n);
    steps.push_back(tree.Kind(parent) == TJsonKind::Object ? std::string(tree.Name(n))
                                                           : std::to_string(tree.IndexInParent(n)));
  }
  std::string path = "$";
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    // Decided by the characters, not by the parent's kind: an object's member "12" is written
    // [12]. OwnProperty resolves that step by the value's kind, so it finds the member again.
    const bool indexLike =
        !it->empty() && it->find_first_not_of("0123456789*") == std::string::npos;
    path += indexLike ? "[" + *it + "]" : "['" + *it + "']";
  }
  return path;
}

}  // namespace

// "$['items'][0]" becomes "items;0" and "$..ad" becomes "..;ad". Filters are swapped for numbered
// marks first, since the dots and brackets in them would otherwise be split: "$.a[?(has b.c)]"
// passes through "$.a[#0]" and ends as "a;?(has b.c)".
std::string TNormalization::Normalize(std::string_view expression) {
  std::vector<std::string> filters;
  std::string text = Patterns().cutFilters.ReplaceWith(expression, [&](const TRegexMatch& match) {
    filters.push_back(match.Groups.size() > 1 ? match.Groups[1].Value : std::string());
    return "[#" + std::to_string(filters.size() - 1) + "]";
  });
  text = Patterns().separators.Replace(text, ";");
  text = Patterns().descendant.Replace(text, ";..;");
  text = Patterns().closing.Replace(text, "");
  bool failed = false;
  text = Patterns().putBack.ReplaceWith(text, [&](const TRegexMatch& match) {
    const std::string& digits = match.Groups[1].Value;
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // A "#" with a number that matches no cut filter came from the expression itself; the
    // expression is then returned as it was given.
    if (error != std::errc() || index >= filters.size()) {
      failed = true;
      return match.Value;
    }
    return filters[index];
  });
  if (failed) return std::string(expression);
  return Patterns().leadingRoot.Replace(text, "");
}

std::vector<std::string> TJSONPath::Query(const TJsonTree& tree, TJsonNodeId value,
                                          std::string_view expression,
                                          TJsonPathResultType resultType) {
  std::vector<std::string> results;
  try {
    TSelection selection(tree, kMaxWork);
    for (const TJsonNodeId node : selection.Select(value, expression, false)) {
      // Paths start at `value`, which is written as "$", even when it is not the root of the tree.
      results.push_back(resultType == TJsonPathResultType::Path ? AsPath(tree, value, node)
                                                                : selection.ValueText(node));
    }
  } catch (...) {
    // TWorkExhausted does not derive from std::exception, so it takes a catch-all. Results
    // gathered so far are dropped rather than returned as if complete.
    results.clear();
  }
  return results;
}

// True means that something was removed and `newText` holds the new body. In all other cases,
// including a body that is not an object, it returns false with `newText` empty, and the caller
// still has the original.
bool TJSONPath::PruneJson(std::string_view jsonText, std::string_view expression,
                          std::string& newText, std::uint64_t maxWork) {
  newText.clear();
  try {
    TJsonTree tree;
    if (!tree.Load(jsonText) || tree.Kind(tree.Root()) != TJsonKind::Object) return false;
    TSelection selection(tree, maxWork);
    bool removed = false;
    // Every selected node is marked first and the tree written once, so indexes selected in any
    // order stay those of the body as read.
    for (const TJsonNodeId node : selection.Select(tree.Root(), expression, false)) {
      // The root can be selected too, by "$.." for example, and is passed over so that a body
      // remains to be written.
      if (node == tree.Root()) continue;
      tree.Remove(node);
      removed = true;
    }
    if (!removed) return false;
    // This last write is not charged to `maxWork`, which limits the selection.
    newText = tree.Write(tree.Root());
    return true;
  } catch (...) {
    newText.clear();
    return false;
  }
}

}  // namespace veq
