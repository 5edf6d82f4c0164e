// Test support: a DOM document that forwards every call to a real one and
// counts the XPath queries run on it, so that a test can tell how often an
// operation searches the whole document.
#pragma once

#include <atomic>

#include "com_ptr.h"
#include "plat/msxml.h"

namespace xpstest {

class CountingDocument final : public IXMLDOMDocument2 {
 public:
  explicit CountingDocument(IXMLDOMDocument2* inner) : inner_(inner) {}
  int queries = 0;  // selectNodes and selectSingleNode on the document

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNode || riid == IID_IXMLDOMDocument ||
        riid == IID_IXMLDOMDocument2) {
      *out = static_cast<IXMLDOMDocument2*>(this);
      AddRef();
      return S_OK;
    }
    return inner_->QueryInterface(riid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE selectNodes(BSTR query, IXMLDOMNodeList** list) override {
    ++queries;
    return inner_->selectNodes(query, list);
  }
  HRESULT STDMETHODCALLTYPE selectSingleNode(BSTR query, IXMLDOMNode** node) override {
    ++queries;
    return inner_->selectSingleNode(query, node);
  }

#define ZF(name, params, args) \
  HRESULT STDMETHODCALLTYPE name params override { return inner_->name args; }
  ZF(GetTypeInfoCount, (UINT* count), (count))
  ZF(GetTypeInfo, (UINT index, LCID lcid, ITypeInfo** info), (index, lcid, info))
  ZF(GetIDsOfNames, (REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids), (riid, names, count, lcid, ids))
  ZF(Invoke, (DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* argErr), (id, riid, lcid, flags, params, result, excep, argErr))
  ZF(get_nodeName, (BSTR* name), (name))
  ZF(get_nodeValue, (VARIANT* value), (value))
  ZF(put_nodeValue, (VARIANT value), (value))
  ZF(get_nodeType, (DOMNodeType* type), (type))
  ZF(get_parentNode, (IXMLDOMNode** parent), (parent))
  ZF(get_childNodes, (IXMLDOMNodeList** children), (children))
  ZF(get_firstChild, (IXMLDOMNode** child), (child))
  ZF(get_lastChild, (IXMLDOMNode** child), (child))
  ZF(get_previousSibling, (IXMLDOMNode** node), (node))
  ZF(get_nextSibling, (IXMLDOMNode** node), (node))
  ZF(get_attributes, (IXMLDOMNamedNodeMap** attributes), (attributes))
  ZF(insertBefore, (IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** result), (newChild, refChild, result))
  ZF(replaceChild, (IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** result), (newChild, oldChild, result))
  ZF(removeChild, (IXMLDOMNode* child, IXMLDOMNode** result), (child, result))
  ZF(appendChild, (IXMLDOMNode* child, IXMLDOMNode** result), (child, result))
  ZF(hasChildNodes, (VARIANT_BOOL* has), (has))
  ZF(get_ownerDocument, (IXMLDOMDocument** doc), (doc))
  ZF(cloneNode, (VARIANT_BOOL deep, IXMLDOMNode** clone), (deep, clone))
  ZF(get_nodeTypeString, (BSTR* text), (text))
  ZF(get_text, (BSTR* text), (text))
  ZF(put_text, (BSTR text), (text))
  ZF(get_specified, (VARIANT_BOOL* specified), (specified))
  ZF(get_definition, (IXMLDOMNode** node), (node))
  ZF(get_nodeTypedValue, (VARIANT* value), (value))
  ZF(put_nodeTypedValue, (VARIANT value), (value))
  ZF(get_dataType, (VARIANT* type), (type))
  ZF(put_dataType, (BSTR type), (type))
  ZF(get_xml, (BSTR* xml), (xml))
  ZF(transformNode, (IXMLDOMNode* stylesheet, BSTR* result), (stylesheet, result))
  ZF(get_parsed, (VARIANT_BOOL* parsed), (parsed))
  ZF(get_namespaceURI, (BSTR* uri), (uri))
  ZF(get_prefix, (BSTR* prefix), (prefix))
  ZF(get_baseName, (BSTR* name), (name))
  ZF(transformNodeToObject, (IXMLDOMNode* stylesheet, VARIANT output), (stylesheet, output))
  ZF(get_doctype, (IXMLDOMDocumentType** type), (type))
  ZF(get_implementation, (IXMLDOMImplementation** impl), (impl))
  ZF(get_documentElement, (IXMLDOMElement** element), (element))
  ZF(putref_documentElement, (IXMLDOMElement* element), (element))
  ZF(createElement, (BSTR tagName, IXMLDOMElement** element), (tagName, element))
  ZF(createDocumentFragment, (IXMLDOMDocumentFragment** fragment), (fragment))
  ZF(createTextNode, (BSTR data, IXMLDOMText** text), (data, text))
  ZF(createComment, (BSTR data, IXMLDOMComment** comment), (data, comment))
  ZF(createCDATASection, (BSTR data, IXMLDOMCDATASection** cdata), (data, cdata))
  ZF(createProcessingInstruction, (BSTR target, BSTR data, IXMLDOMProcessingInstruction** pi), (target, data, pi))
  ZF(createAttribute, (BSTR name, IXMLDOMAttribute** attribute), (name, attribute))
  ZF(createEntityReference, (BSTR name, IXMLDOMEntityReference** ref), (name, ref))
  ZF(getElementsByTagName, (BSTR tagName, IXMLDOMNodeList** list), (tagName, list))
  ZF(createNode, (VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node), (type, name, namespaceURI, node))
  ZF(nodeFromID, (BSTR id, IXMLDOMNode** node), (id, node))
  ZF(load, (VARIANT source, VARIANT_BOOL* isSuccessful), (source, isSuccessful))
  ZF(get_readyState, (LONG* state), (state))
  ZF(get_parseError, (IXMLDOMParseError** error), (error))
  ZF(get_url, (BSTR* url), (url))
  ZF(get_async, (VARIANT_BOOL* async), (async))
  ZF(put_async, (VARIANT_BOOL async), (async))
  ZF(abort, (), ())
  ZF(loadXML, (BSTR xml, VARIANT_BOOL* isSuccessful), (xml, isSuccessful))
  ZF(save, (VARIANT destination), (destination))
  ZF(get_validateOnParse, (VARIANT_BOOL* value), (value))
  ZF(put_validateOnParse, (VARIANT_BOOL value), (value))
  ZF(get_resolveExternals, (VARIANT_BOOL* value), (value))
  ZF(put_resolveExternals, (VARIANT_BOOL value), (value))
  ZF(get_preserveWhiteSpace, (VARIANT_BOOL* value), (value))
  ZF(put_preserveWhiteSpace, (VARIANT_BOOL value), (value))
  ZF(put_onreadystatechange, (VARIANT handler), (handler))
  ZF(put_ondataavailable, (VARIANT handler), (handler))
  ZF(put_ontransformnode, (VARIANT handler), (handler))
  ZF(get_namespaces, (IXMLDOMSchemaCollection** namespaces), (namespaces))
  ZF(get_schemas, (VARIANT* schemas), (schemas))
  ZF(putref_schemas, (VARIANT schemas), (schemas))
  ZF(validate, (IXMLDOMParseError** error), (error))
  ZF(setProperty, (BSTR name, VARIANT value), (name, value))
  ZF(getProperty, (BSTR name, VARIANT* value), (name, value))
#undef ZF

 private:
  zemra::ComPtr<IXMLDOMDocument2> inner_;
  std::atomic<ULONG> refs_{1};
};

}  // namespace xpstest
