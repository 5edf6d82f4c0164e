// Internal: the document state shared by a document object and its node
// objects, and the wrappers' factory.
#pragma once

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plat/msxml.h"

namespace plat::xml {

// Holds the libxml2 document and every node the DOM has detached or created
// and not yet inserted, so that node objects stay valid until the last one
// is released. Nothing that a node object can point at is freed before
// then; a reload keeps the old document for the same reason.
struct DocState {
  xmlDocPtr doc = nullptr;
  std::vector<xmlDocPtr> retired;
  std::vector<xmlNodePtr> orphans;
  std::vector<xmlNsPtr> looseNs;
  // Scratch room of an insertion: the declarations it drops and the ones
  // in scope that stand for them.
  std::vector<std::pair<xmlNsPtr, xmlNsPtr>> movedNs;
  // Declarations an insertion dropped as redundant. Nothing in the tree
  // uses them any more; a new declaration of the same prefix and URI takes
  // one instead of a new copy (a detached node or a node object still
  // pointing at it reads the same prefix and URI).
  std::vector<xmlNsPtr> spareNs;
  // xmlNewNs(node, href, prefix), served from the spare declarations when
  // one matches.
  xmlNsPtr DeclareNs(xmlNodePtr node, const xmlChar* href, const xmlChar* prefix);
  std::string selectionNamespaces;
  std::u16string selectionLanguage = u"XPath";
  bool preserveWhiteSpace = false;
  bool validateOnParse = true;
  bool resolveExternals = false;
  // The last parse error.
  LONG errorCode = 0;
  std::u16string errorReason;
  LONG errorLine = 0;
  LONG errorColumn = 0;
  // Bytes written to the document as a stream, parsed at the next use.
  std::string pendingWrite;
  bool writing = false;
  ~DocState();
  void Orphan(xmlNodePtr n) { orphans.push_back(n); }
  // Parses UTF-8 bytes into a new document, replacing the current one on
  // success; the error fields tell what went wrong otherwise.
  bool Parse(std::string_view bytes, bool forceUtf8);
  // Parses the stream writes, if any.
  void FlushWrites();
  // Runs an XPath query from `node`: the matches in document order. The
  // evaluation context and the compiled queries are kept between calls, so
  // a query costs its evaluation only.
  HRESULT Select(xmlNodePtr node, const std::string& query, std::vector<xmlNodePtr>* out);
  // The UTF-8 form of a namespace URI. The last two are kept: callers create
  // many nodes in one or two namespaces.
  const std::string& Utf8Uri(BSTR uri);

 private:
  xmlXPathContextPtr xpath_ = nullptr;
  // The selection namespaces registered on `xpath_`.
  std::string xpathNamespaces_;
  std::unordered_map<std::string, xmlXPathCompExprPtr> compiled_;
  struct KnownUri {
    std::u16string utf16;
    std::string utf8;
  };
  KnownUri uris_[2];
  int nextUri_ = 0;
  void ForgetCompiled();
};

IXMLDOMNode* Wrap(const std::shared_ptr<DocState>& state, xmlNodePtr node);
// The libxml2 node behind a node object of this platform (null otherwise).
xmlNodePtr Unwrap(IXMLDOMNode* node);
// The serialised text of a node (the whole document for the document).
std::string Serialize(xmlNodePtr node, bool declaration);

}  // namespace plat::xml
