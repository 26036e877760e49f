// Axes, node tests, predicates and location paths.

#include <algorithm>

#include "rules/xpath/xpath_error.h"
#include "rules/xpath/xpath_evaluation.h"
#include "rules/xpath/xpath_tree.h"

namespace veq {
namespace {

// Names the axes whose walk runs against document order, so that ApplyStep can turn the result
// round.
bool IsReverse(TXAxis axis) {
  return axis == TXAxis::Ancestor || axis == TXAxis::AncestorOrSelf || axis == TXAxis::Parent ||
         axis == TXAxis::Preceding || axis == TXAxis::PrecedingSibling;
}

// Finds the last node of the subtree in document order, which is `n` itself when it has no
// children.
TXNode DeepestLastDescendant(TXNode n) {
  for (TXNode last = TXDom::LastChild(n); last; last = TXDom::LastChild(n)) n = last;
  return n;
}

// Calls visit(node) for every node on `axis` from `n`: in document order on forward axes,
// nearest first on reverse ones.
template <typename Visit>
void ForEachOnAxis(TXAxis axis, const TXNode& n, TXEvaluation& evaluation, Visit&& visit) {
  if (!n) throw EXPathError("Context node not found when evaluating XPath step");
  const auto emit = [&](const TXNode& node) {
    // Charged before the node test is applied, so nodes that the step then rejects count too.
    evaluation.Charge(1);
    visit(node);
  };
  switch (axis) {
    case TXAxis::AncestorOrSelf:
      emit(n);
      [[fallthrough]];
    case TXAxis::Ancestor:
      // Going through the owner lets an attribute or namespace node reach its element first and
      // then that element's ancestors.
      for (TXNode a = TXDom::ParentOrOwner(n); a; a = TXDom::ParentOrOwner(a)) emit(a);
      return;
    case TXAxis::Attribute:
      for (TXNode a = TXDom::FirstAttribute(n); a; a = TXDom::NextAttribute(a)) {
        // The DOM lists xmlns declarations among the attributes, but in XPath they are not on the
        // attribute axis.
        if (!TXDom::IsNamespaceDeclaration(TXDom::Name(a))) emit(a);
      }
      return;
    case TXAxis::Child:
      for (TXNode c = TXDom::FirstChild(n); c; c = TXDom::NextSibling(c)) emit(c);
      return;
    case TXAxis::DescendantOrSelf:
      emit(n);
      [[fallthrough]];
    case TXAxis::Descendant:
      for (TXNode d = TXDom::FirstChild(n); d; d = TXDom::NextInSubtree(d, n, false)) emit(d);
      return;
    case TXAxis::Following: {
      TXNode start = n;
      if (n.IsAttributeOrNamespace()) {
        // An element's content comes after its attributes in document order. From an attribute the
        // walk therefore covers the owner's descendants first and then continues behind the
        // owner's subtree.
        start = TXDom::Owner(n);
        for (TXNode d = TXDom::FirstChild(start); d; d = TXDom::NextInSubtree(d, start, false)) {
          emit(d);
        }
      }
      // Only the first move skips children, since the subtree of `start` is not part of the axis
      // or was emitted above. The empty stop node lets the walk run to the end of the document.
      for (TXNode f = TXDom::NextInSubtree(start, {}, true); f;
           f = TXDom::NextInSubtree(f, {}, false)) {
        emit(f);
      }
      return;
    }
    case TXAxis::FollowingSibling:
      for (TXNode s = TXDom::NextSibling(n); s; s = TXDom::NextSibling(s)) emit(s);
      return;
    case TXAxis::Namespace:
      if (TXDom::Kind(n) != TXNodeKind::Element) return;
      for (const TXNode& ns : evaluation.NamespaceNodes(n)) emit(ns);
      return;
    case TXAxis::Parent: {
      const TXNode p = TXDom::ParentOrOwner(n);
      if (p) emit(p);
      return;
    }
    case TXAxis::Preceding: {
      // Each earlier sibling of the node and of its ancestors, with its subtree, last first.
      const TXNode start = n.IsAttributeOrNamespace() ? TXDom::Owner(n) : n;
      // Climbing visits the siblings at each level but does not emit `a`, which keeps ancestors
      // off the axis.
      for (TXNode a = start; a; a = TXDom::Parent(a)) {
        for (TXNode s = TXDom::PreviousSibling(a); s; s = TXDom::PreviousSibling(s)) {
          TXNode x = DeepestLastDescendant(s);
          while (true) {
            emit(x);
            // The test has to come before the move: going on from `s` would enter its earlier
            // sibling, which the enclosing loop visits as well. For s with children c1 and c2 the
            // order is c2, c1, s.
            if (x == s) break;
            const TXNode before = TXDom::PreviousSibling(x);
            x = before ? DeepestLastDescendant(before) : TXDom::Parent(x);
          }
        }
      }
      return;
    }
    case TXAxis::PrecedingSibling:
      for (TXNode s = TXDom::PreviousSibling(n); s; s = TXDom::PreviousSibling(s)) emit(s);
      return;
    case TXAxis::Self:
      emit(n);
      return;
    case TXAxis::Unknown:
      return;
  }
}

// The kind that "*" and name tests select: on the attribute axis "*" means attributes, on most
// others elements.
TXNodeKind PrincipalKind(TXAxis axis) {
  if (axis == TXAxis::Attribute) return TXNodeKind::Attribute;
  if (axis == TXAxis::Namespace) return TXNodeKind::Namespace;
  return TXNodeKind::Element;
}

// Prefixes are compared as written in the document: there is no namespace context.
bool PassesNodeTest(const TXNodeTest& test, TXNodeKind principal, const TXNode& n) {
  const TXNodeKind kind = TXDom::Kind(n);
  switch (test.kind) {
    case TXNodeTestKind::Any:
      return kind == principal;
    case TXNodeTestKind::PrefixAny: {
      if (kind != principal) return false;
      const std::string_view name = TXDom::Name(n);
      // The length test comes first so that the index is valid. The colon test keeps "ab:*" from
      // matching "abc:x".
      return name.size() > test.prefix.size() && name.starts_with(test.prefix) &&
             name[test.prefix.size()] == ':';
    }
    case TXNodeTestKind::QName: {
      if (kind != principal) return false;
      const std::string_view name = TXDom::Name(n);
      // A test without prefix must equal the whole written name, so "b" does not match "p:b".
      if (test.prefix.empty()) return name == test.localName;
      // The exact length makes the index valid and leaves prefix, colon and local name no room to
      // overlap.
      return name.size() == test.prefix.size() + 1 + test.localName.size() &&
             name.starts_with(test.prefix) && name[test.prefix.size()] == ':' &&
             name.ends_with(test.localName);
    }
    case TXNodeTestKind::Comment:
      return kind == TXNodeKind::Comment;
    case TXNodeTestKind::Text:
      return kind == TXNodeKind::Text || kind == TXNodeKind::CData;
    case TXNodeTestKind::ProcessingInstruction:
      return kind == TXNodeKind::ProcessingInstruction;
    case TXNodeTestKind::ProcessingInstructionLiteral:
      return kind == TXNodeKind::ProcessingInstruction && TXDom::Name(n) == test.localName;
    case TXNodeTestKind::Node:
      return kind != TXNodeKind::None && kind != TXNodeKind::EntityReference &&
             kind != TXNodeKind::DocumentFragment && kind != TXNodeKind::DocumentType;
  }
  return false;
}

// Keeps the nodes for which every predicate holds, each predicate seeing the positions in the
// list that the one before it left.
std::vector<TXNode> ApplyPredicates(std::vector<TXNode> nodes,
                                    const std::vector<TXExprPtr>& predicates,
                                    TXEvaluation& evaluation) {
  for (const TXExprPtr& predicate : predicates) {
    std::vector<TXNode> kept;
    const std::size_t size = nodes.size();
    for (std::size_t i = 0; i < size; ++i) {
      evaluation.Charge(1);
      // Positions count from 1, and the size is that of the list this predicate started with, not
      // of the nodes kept so far.
      const IXValuePtr value = predicate->Evaluate({evaluation, nodes[i], i + 1, size});
      // A number is short for a test of the position: [2] keeps the second node, and [1.5] or NaN
      // keeps none. So a[2][1] gives the second a, while a[1][2] gives nothing, because one node
      // is left after [1].
      const bool holds = value->GetKind() == TXValueKind::Number
                             ? value->AsNumber() == static_cast<double>(i + 1)
                             : value->AsBoolean();
      if (holds) kept.push_back(nodes[i]);
    }
    nodes = std::move(kept);
  }
  return nodes;
}

// Expects the contexts in document order, which the skipping of nested ones depends on, and
// returns its result in that order for the next step.
std::vector<TXNode> ApplyStep(const TXStep& step, const std::vector<TXNode>& contexts,
                              TXEvaluation& evaluation) {
  const TXNodeKind principal = PrincipalKind(step.axis);
  std::vector<TXNode> next;
  // Without predicates, the descendants of a context inside an earlier context's subtree are
  // already there: skipping those contexts keeps "//a//b" linear.
  const bool skipNested = step.predicates.empty() && (step.axis == TXAxis::Descendant ||
                                                      step.axis == TXAxis::DescendantOrSelf);
  bool haveSubtree = false;
  TXNode subtreeEnd;  // first node after the subtree being covered; none at the document's end
  for (const TXNode& context : contexts) {
    // Attribute and namespace contexts are not skipped: a walk over the elements does not emit
    // them, so descendant-or-self would lose them.
    if (skipNested && !context.IsAttributeOrNamespace()) {
      // haveSubtree tells "nothing covered yet" from a subtree that reaches the end of the
      // document, as both leave subtreeEnd empty. A context before subtreeEnd lies inside the
      // covered subtree.
      if (haveSubtree &&
          (!subtreeEnd || evaluation.OrderKey(context) < evaluation.OrderKey(subtreeEnd))) {
        continue;
      }
      haveSubtree = true;
      subtreeEnd = TXDom::NextInSubtree(context, {}, true);
    }
    if (step.predicates.empty()) {
      ForEachOnAxis(step.axis, context, evaluation, [&](const TXNode& n) {
        if (PassesNodeTest(step.nodeTest, principal, n)) next.push_back(n);
      });
      continue;
    }
    // Each context gets its own list, because predicate positions start again at 1 for each of
    // them.
    std::vector<TXNode> selected;
    ForEachOnAxis(step.axis, context, evaluation, [&](const TXNode& n) {
      if (PassesNodeTest(step.nodeTest, principal, n)) selected.push_back(n);
    });
    selected = ApplyPredicates(std::move(selected), step.predicates, evaluation);
    next.insert(next.end(), selected.begin(), selected.end());
  }
  // One context yields its axis in order, without duplicates.
  if (contexts.size() == 1) {
    // Reversed only after the predicates have run, since they count from the nearest node:
    // ancestor::*[1] is the closest ancestor element.
    if (IsReverse(step.axis)) std::reverse(next.begin(), next.end());
    return next;
  }
  // Duplicates between steps change no result; dropping them keeps each step's input small.
  TXNodeSet::SortInDocumentOrder(evaluation, next);
  return next;
}

std::vector<TXNode> EvaluatePath(const TXLocationPath& path, std::vector<TXNode> nodes,
                                 TXEvaluation& evaluation) {
  if (path.absolute) {
    if (nodes.empty()) throw EXPathError("Context node not found when determining document root");
    // An absolute path drops its starting nodes and begins at the document node of the tree that
    // holds the first one.
    nodes = {TXDom::Root(nodes.front())};
  }
  for (const TXStep& step : path.steps) nodes = ApplyStep(step, nodes, evaluation);
  return nodes;
}

}  // namespace

IXValuePtr TXPathExpr::Evaluate(const EvaluationContext& context) const {
  std::vector<TXNode> nodes;
  if (!filter) {
    nodes.push_back(context.node);
  } else {
    IXValuePtr value = filter->Evaluate(context);
    // Must come before the node-set check: literals, numbers and calls are wrapped in this class
    // too, and their values pass through here unchanged.
    if (predicates.empty() && !path) return value;
    if (value->GetKind() != TXValueKind::NodeSet) {
      throw EXPathError(
          "Path expression filter must evaluate to a nodeset if predicates or location path are "
          "used");
    }
    // Predicates on a filter count in the sorted order of the set, whatever axis produced it:
    // (ancestor::*)[1] is the outermost ancestor, unlike ancestor::*[1].
    nodes = ApplyPredicates(value->AsNodeSet().Sorted(), predicates, context.evaluation);
  }
  if (path) nodes = EvaluatePath(*path, std::move(nodes), context.evaluation);
  return MakeXNodeSet(TXNodeSet(context.evaluation, std::move(nodes)));
}

}  // namespace veq
