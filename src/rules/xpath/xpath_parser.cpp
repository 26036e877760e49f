/*
 * Turns the tokens of an XPath expression into an expression tree by recursive descent, without
 * backtracking. TXParser::Parse tokenizes the text and gives the list to a Parser made for a
 * single Run. Control passes from the loosest operator, "or", through one method per precedence
 * level down to paths, steps and primaries, which call Expr again for nested expressions. The
 * methods share a token position and a nesting depth; they consume what they match and throw on
 * the rest.
 */
#include "rules/xpath/xpath_parser.h"

#include <vector>

#include "rules/xpath/xpath_error.h"
#include "rules/xpath/xpath_lexer.h"

namespace veq {
namespace {

using K = TXTokenKind;

// Builds a node() step without predicates, the long form of ".", ".." and the hidden step in "//".
TXStep NodeStep(TXAxis axis) {
  TXStep step;
  step.axis = axis;
  step.nodeTest.kind = TXNodeTestKind::Node;
  return step;
}

class Parser {
 public:
  explicit Parser(std::vector<TXToken> tokens) : tokens_(std::move(tokens)) {}

  TXExprPtr Run() {
    TXExprPtr root = Expr();
    // Expr stops at the first token it cannot use, so leftovers show up here: in "1 2" the 2 is
    // still unread.
    if (Kind() != K::End) Fail();
    return root;
  }

 private:
  // Restores the nesting depth when a production is done.
  class DepthScope {
   public:
    // Takes the depth at construction, so it has to be created before Deeper() is called;
    // otherwise the added level would stay after the production ends.
    explicit DepthScope(Parser& parser) : parser_(parser), saved_(parser.depth_) {}
    ~DepthScope() { parser_.depth_ = saved_; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;

   private:
    Parser& parser_;
    int saved_;
  };

  [[noreturn]] static void Fail() { throw EXPathError("XPath parse error"); }

  void Deeper() {
    // Depth 100 is still accepted; the step to 101 fails.
    if (++depth_ > TXParser::kMaxDepth) Fail();
  }

  // There is no bounds check. The list has to end with an End token, and pos_ stays within it
  // because each advance follows a match of some other kind.
  K Kind() const { return tokens_[pos_].kind; }
  bool Accept(K kind) {
    if (Kind() != kind) return false;
    ++pos_;
    return true;
  }
  void Expect(K kind) {
    if (!Accept(kind)) Fail();
  }
  // Moves the text out of the token, so it can be taken only once. Callers check the kind first.
  std::string TakeText() { return std::move(tokens_[pos_++].text); }

  // Each nested expression costs one level, given back on return. Arguments side by side, as in
  // f(a, b), therefore start at the same depth and do not add up.
  TXExprPtr Expr() {
    DepthScope scope(*this);
    Deeper();
    return Or();
  }

  // One level of left-associative binary operators; each operator applied nests the tree
  // one level deeper.
  template <typename Next, typename MatchOp>
  TXExprPtr BinaryLevel(Next next, MatchOp matchOp) {
    // The loop makes "a - b - c" into (a - b) - c. Its two operators add two levels, because
    // evaluation recurses down the left side; the scope drops them once the chain is complete.
    DepthScope scope(*this);
    TXExprPtr left = (this->*next)();
    TXOperator op;
    while (matchOp(Kind(), op)) {
      ++pos_;
      Deeper();
      // std::move is only a cast here, so `left` keeps its tree until the node is built, whichever
      // argument is evaluated first.
      left = std::make_unique<TXBinary>(op, std::move(left), (this->*next)());
    }
    return left;
  }

  TXExprPtr Or() {
    return BinaryLevel(&Parser::And, [](K k, TXOperator& op) {
      op = TXOperator::Or;
      return k == K::Or;
    });
  }

  TXExprPtr And() {
    return BinaryLevel(&Parser::Equality, [](K k, TXOperator& op) {
      op = TXOperator::And;
      return k == K::And;
    });
  }

  TXExprPtr Equality() {
    return BinaryLevel(&Parser::Relational, [](K k, TXOperator& op) {
      op = k == K::Equal ? TXOperator::Equal : TXOperator::NotEqual;
      return k == K::Equal || k == K::NotEqual;
    });
  }

  TXExprPtr Relational() {
    return BinaryLevel(&Parser::Additive, [](K k, TXOperator& op) {
      switch (k) {
        case K::Less:
          op = TXOperator::Less;
          return true;
        case K::Greater:
          op = TXOperator::Greater;
          return true;
        case K::LessEqual:
          op = TXOperator::LessEqual;
          return true;
        case K::GreaterEqual:
          op = TXOperator::GreaterEqual;
          return true;
        default:
          return false;
      }
    });
  }

  TXExprPtr Additive() {
    return BinaryLevel(&Parser::Multiplicative, [](K k, TXOperator& op) {
      op = k == K::Plus ? TXOperator::Plus : TXOperator::Minus;
      return k == K::Plus || k == K::Minus;
    });
  }

  TXExprPtr Multiplicative() {
    return BinaryLevel(&Parser::Unary, [](K k, TXOperator& op) {
      switch (k) {
        // Multiplication and the "*" name test arrive as different token kinds, Multiply and Star,
        // so no context is needed to tell them apart.
        case K::Multiply:
          op = TXOperator::Multiply;
          return true;
        case K::Div:
          op = TXOperator::Div;
          return true;
        case K::Mod:
          op = TXOperator::Mod;
          return true;
        default:
          return false;
      }
    });
  }

  // Minus binds looser than "|" and tighter than "*": -a|b negates the union. It recurses for each
  // sign, so "--1" gives two nested negations and uses two levels.
  TXExprPtr Unary() {
    if (!Accept(K::Minus)) return Union();
    DepthScope scope(*this);
    Deeper();
    return std::make_unique<TXNegate>(Unary());
  }

  TXExprPtr Union() {
    return BinaryLevel(&Parser::Path, [](K k, TXOperator& op) {
      op = TXOperator::Union;
      return k == K::Pipe;
    });
  }

  // Decides between a filter expression and a location path by one token. Since FunctionName and
  // NodeType are separate kinds, count(a) starts a filter and text() starts a step.
  bool StartsFilter() const {
    switch (Kind()) {
      case K::Dollar:
      case K::LParen:
      case K::Literal:
      case K::Number:
      case K::FunctionName:
        return true;
      default:
        return false;
    }
  }

  bool StartsStep() const {
    switch (Kind()) {
      case K::AxisName:
      case K::At:
      case K::Dot:
      case K::DotDot:
      case K::Star:
      case K::PrefixStar:
      case K::NameTest:
      case K::NodeType:
      case K::ProcessingInstructionOpen:
        return true;
      default:
        return false;
    }
  }

  // Wraps even a plain literal or call in a TXPathExpr, whose evaluation passes the filter's value
  // through when nothing follows it. A null filter means the path starts from the context node.
  TXExprPtr Path() {
    auto expr = std::make_unique<TXPathExpr>();
    if (!StartsFilter()) {
      expr->path = LocationPath();
      return expr;
    }
    expr->filter = Primary();
    Predicates(expr->predicates);
    if (Kind() == K::Slash || Kind() == K::SlashSlash) {
      // This path stays relative although it begins with a slash: it goes on from the filter's
      // nodes, not from the document root.
      expr->path = std::make_unique<TXLocationPath>();
      RelativePath(*expr->path);
    }
    return expr;
  }

  std::unique_ptr<TXLocationPath> LocationPath() {
    auto path = std::make_unique<TXLocationPath>();
    if (Accept(K::Slash)) {
      path->absolute = true;
      // A lone "/" is a complete path that selects the document node, so steps are read only if
      // one can start here.
      if (StartsStep()) Steps(*path);
    } else if (Kind() == K::SlashSlash) {
      path->absolute = true;
      RelativePath(*path);
    } else {
      Steps(*path);
    }
    return path;
  }

  // ("/" | "//") Step (("/" | "//") Step)*
  void RelativePath(TXLocationPath& path) {
    if (Accept(K::SlashSlash)) {
      // "a//b" becomes three steps: a, descendant-or-self::node() and b. A predicate on b then
      // counts within each parent, so //b[1] gives the first b of every parent that has one.
      path.steps.push_back(NodeStep(TXAxis::DescendantOrSelf));
    } else {
      Expect(K::Slash);
    }
    Steps(path);
  }

  // Step (("/" | "//") Step)*
  void Steps(TXLocationPath& path) {
    path.steps.push_back(Step());
    while (Kind() == K::Slash || Kind() == K::SlashSlash) {
      if (Accept(K::SlashSlash)) {
        path.steps.push_back(NodeStep(TXAxis::DescendantOrSelf));
      } else {
        ++pos_;
      }
      path.steps.push_back(Step());
    }
  }

  TXStep Step() {
    // The short forms take no predicates: in ".[1]" the bracket is left unread and the parse
    // fails.
    if (Accept(K::Dot)) return NodeStep(TXAxis::Self);
    if (Accept(K::DotDot)) return NodeStep(TXAxis::Parent);
    TXStep step;
    if (Kind() == K::AxisName) {
      step.axis = XPathAxisFromName(TakeText());
      Expect(K::ColonColon);
    } else if (Accept(K::At)) {
      step.axis = TXAxis::Attribute;
    }
    step.nodeTest = NodeTest();
    Predicates(step.predicates);
    return step;
  }

  TXNodeTest NodeTest() {
    TXNodeTest test;
    switch (Kind()) {
      case K::Star:
        ++pos_;
        test.kind = TXNodeTestKind::Any;
        return test;
      case K::PrefixStar:
        test.kind = TXNodeTestKind::PrefixAny;
        test.prefix = TakeText();
        return test;
      case K::NameTest: {
        test.kind = TXNodeTestKind::QName;
        std::string name = TakeText();
        // "p:b" splits into prefix "p" and local name "b". A name without a colon leaves the
        // prefix empty, which the node test reads as a name written without prefix.
        const std::size_t colon = name.find(':');
        if (colon == std::string::npos) {
          test.localName = std::move(name);
        } else {
          test.prefix = name.substr(0, colon);
          test.localName = name.substr(colon + 1);
        }
        return test;
      }
      case K::NodeType: {
        const std::string type = TakeText();
        Expect(K::LParen);
        Expect(K::RParen);
        test.kind = type == "comment" ? TXNodeTestKind::Comment
                    : type == "text"  ? TXNodeTestKind::Text
                    : type == "node"  ? TXNodeTestKind::Node
                                      : TXNodeTestKind::ProcessingInstruction;
        return test;
      }
      case K::ProcessingInstructionOpen:
        ++pos_;
        Expect(K::LParen);
        // With an argument, the target must be a literal; it is kept in localName and compared
        // with the node's name.
        if (Kind() != K::Literal) Fail();
        test.kind = TXNodeTestKind::ProcessingInstructionLiteral;
        test.localName = TakeText();
        Expect(K::RParen);
        return test;
      default:
        Fail();
    }
  }

  // Keeps the predicates in written order, which matters because each one filters and renumbers
  // what the last one left.
  void Predicates(std::vector<TXExprPtr>& predicates) {
    while (Accept(K::LBracket)) {
      predicates.push_back(Expr());
      Expect(K::RBracket);
    }
  }

  TXExprPtr Primary() {
    switch (Kind()) {
      case K::Dollar:
        ++pos_;
        if (Kind() != K::NameTest) Fail();
        return std::make_unique<TXVariableReference>(TakeText());
      case K::LParen: {
        ++pos_;
        TXExprPtr inner = Expr();
        Expect(K::RParen);
        // Parentheses add no node of their own but change what a following predicate counts:
        // (//a)[1] is the first a of all, //a[1] the first in each parent.
        return inner;
      }
      case K::Literal:
        return std::make_unique<TXLiteral>(MakeXString(TakeText()));
      case K::Number:
        return std::make_unique<TXLiteral>(MakeXNumber(XPathStringToNumber(TakeText())));
      case K::FunctionName: {
        std::string name = TakeText();
        Expect(K::LParen);
        std::vector<TXExprPtr> arguments;
        // Empty parentheses are allowed, but a comma must be followed by an expression: "f(a,)"
        // fails at the closing parenthesis.
        if (!Accept(K::RParen)) {
          arguments.push_back(Expr());
          while (Accept(K::Comma)) arguments.push_back(Expr());
          Expect(K::RParen);
        }
        return std::make_unique<TXFunctionCall>(std::move(name), std::move(arguments));
      }
      default:
        Fail();
    }
  }

  std::vector<TXToken> tokens_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

TXExprPtr TXParser::Parse(std::string_view text) {
  if (text.empty()) throw EXPathError("XPath expression unspecified.");
  return Parser(TXLexer::Tokenize(text)).Run();
}

}  // namespace veq
