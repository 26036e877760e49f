#pragma once
// The redirect-resource library: the surrogate files a $redirect rule answers a request with
// (empty images, scripts and media, stand-ins for advertising and analytics libraries), read
// once from the embedded resource "REDIRECTS" and looked up by title or alias; and the
// conversion of redirect rules written for the two other dialects into the stored syntax.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veq {

class IRedirectScriptlet {
 public:
  virtual ~IRedirectScriptlet() = default;
  virtual const std::string& GetTitle() const = 0;
  virtual const std::vector<std::string>& GetAliases() const = 0;
  // The file's bytes.
  virtual const std::string& GetContent() const = 0;
  // Answered with status 500 instead of 200.
  virtual bool GetIsBlocking() const = 0;
  virtual const std::string& GetContentType() const = 0;
};
using IRedirectScriptletPtr = std::shared_ptr<const IRedirectScriptlet>;

class TRedirectScriptlet final : public IRedirectScriptlet {
 public:
  // `content` as stored: Base64 when the content type holds ";base64".
  TRedirectScriptlet(std::string title, std::vector<std::string> aliases, bool isBlocking,
                     std::string contentType, std::string content);

  // Turns stored Base64 content into its bytes and drops every ";base64" from the content type;
  // content stored otherwise is dropped. False when the Base64 text does not decode.
  bool PrepareContent();

  const std::string& GetTitle() const override { return title_; }
  const std::vector<std::string>& GetAliases() const override { return aliases_; }
  const std::string& GetContent() const override { return content_; }
  bool GetIsBlocking() const override { return isBlocking_; }
  const std::string& GetContentType() const override { return contentType_; }

 private:
  std::string title_;
  std::vector<std::string> aliases_;
  bool isBlocking_;
  std::string contentType_;
  std::string content_;
};

class TRedirectUtils {
 public:
  // The resource under that title or alias (case-sensitive); null when there is none.
  static IRedirectScriptletPtr GetRedirectRule(std::string_view redirectTitle);
  // A non-empty name of the library.
  static bool IsRedirectResourceCompatibleWithAdg(std::string_view redirectTitle);

  // The rule's redirect resource («redirect=», «redirect-rule=»; «rewrite=abp-resource:» for
  // Adblock Plus) is one the dialect names. Never for an empty rule or a comment ("!").
  static bool IsValidAdgRedirectRule(std::string_view rule);
  static bool IsUboRedirectCompatibleWithAdg(std::string_view rule);
  static bool IsAbpRedirectCompatibleWithAdg(std::string_view rule);

  // The redirect rule in the stored syntax: a uBlock Origin or Adblock Plus rule with its
  // resource renamed (and uBlock Origin's "xhr" spelled out), a stored-syntax rule unchanged;
  // empty when the rule names no resource of the library.
  static std::string ConvertRedirectToAdg(std::string_view rule);
  // The stored title a resource name of another dialect stands for («noop.js:5» and
  // «abp-resource:blank-js» give «noopjs»): the first one uBlock Origin's names list for it,
  // else Adblock Plus's, else the name itself when it is a stored title; empty otherwise.
  static std::string StoredResourceTitle(std::string_view name);
};

}  // namespace veq
