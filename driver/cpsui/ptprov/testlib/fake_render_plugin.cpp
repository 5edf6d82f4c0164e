// A stand-in for the Vista kit's rendering plug-in, for the print-ticket
// provider's bridge tests only (never packaged). Each entry point it exports
// leaves a mark in the document it is given: an element <rendered> under
// the root whose "call" attribute names the entry and whose "detail"
// attribute tells what the entry saw. Built twice: whole, and with
// FAKE_DELETE_ONLY exporting DeletePrintTicket alone.
#include <string>

#include "plat/msxml.h"
#include "plat/printoem.h"
#include "plat/types.h"
#include "render_plugin_exports.h"

namespace {

void Mark(IXMLDOMDocument2* doc, const char16_t* call, const std::u16string& detail) {
  if (!doc) return;
  IXMLDOMElement* root = nullptr;
  if (FAILED(doc->get_documentElement(&root)) || !root) return;
  BSTR tag = SysAllocString(u"rendered");
  IXMLDOMElement* mark = nullptr;
  if (SUCCEEDED(doc->createElement(tag, &mark)) && mark) {
    for (auto [name, value] : {std::pair<const char16_t*, std::u16string>{u"call", call}, {u"detail", detail}}) {
      BSTR n = SysAllocString(name);
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_BSTR;
      v.bstrVal = SysAllocString(value.c_str());
      mark->setAttribute(n, v);
      VariantClear(&v);
      SysFreeString(n);
    }
    IXMLDOMNode* added = nullptr;
    root->appendChild(mark, &added);
    if (added) added->Release();
    mark->Release();
  }
  SysFreeString(tag);
  root->Release();
}

}  // namespace

ZEMRA_EXPORT HRESULT DeletePrintTicket(IXMLDOMDocument2* ticket) {
  Mark(ticket, u"DeletePrintTicket", u"");
  return 1;
}

#ifndef FAKE_DELETE_ONLY
// detail: "flags=<n>", then each of the device object's members that is
// set, and "state-zero" when the 848-byte state area is all zero.
ZEMRA_EXPORT int OutputPJL_StartCommand(PDEVOBJ device, DWORD_PTR flags, IXMLDOMDocument2* ticket) {
  std::u16string detail = u"flags=" + std::u16string(1, char16_t(u'0' + (flags % 10)));
  if (device) {
    if (device->hPrinter) detail += u" printer";
    if (device->pPublicDM) detail += u" devmode";
    if (device->pOEMDM) detail += u" settings";
    if (device->hEngine || device->hOEM || device->pDrvProcs || device->dwSize) detail += u" other";
    if (const auto* state = static_cast<const BYTE*>(device->pdevOEM)) {
      bool zero = true;
      for (int i = 0; i < 848; ++i) zero = zero && state[i] == 0;
      if (zero) detail += u" state-zero";
    }
  }
  Mark(ticket, u"OutputPJL_StartCommand", detail);
  return 1;
}

ZEMRA_EXPORT HRESULT DeleteCapabilities(IXMLDOMDocument2* capabilities) {
  Mark(capabilities, u"DeleteCapabilities", u"");
  return 1;
}

ZEMRA_EXPORT HRESULT OutputPC_StartCommand(IXMLDOMDocument2* capabilities, HANDLE printer) {
  Mark(capabilities, u"OutputPC_StartCommand", printer ? u"printer" : u"");
  return 7;
}
#endif
