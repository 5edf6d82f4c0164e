// Part writing helpers: new parts through the document consumer (pages,
// page copies, empty print tickets), the SAX content handler base that
// re-emits page markup through a 64 KB UTF-8 buffer, the writing of texts
// and DOM documents to streams, XML escaping and number texts, the names of
// temporary parts, and the resolution of part names.
#pragma once

#include <string>
#include <vector>

#include "com_object.h"
#include "com_ptr.h"
#include "framework_strings.h"
#include "plat/msxml.h"
#include "plat/xpsfilter.h"

namespace xpsfw {

inline constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// UTF-8 bytes of a CXDString.
class Utf8TextBuffer {
 public:
  explicit Utf8TextBuffer(const CXDString* text);  // E_POINTER thrown for null
  HRESULT ToUtf8(const char** bytes, size_t* count);

 private:
  const CXDString* text_;
  std::string bytes_;
};

HRESULT WriteStringToStream(const WCHAR* text, IPrintWriteStream* stream);
HRESULT WriteStringToIStream(const WCHAR* text, IStream* stream);
HRESULT WriteXmlDocumentToStream(IXMLDOMDocument2* document, IPrintWriteStream* stream);
// Loads a print ticket part into a new DOM document: white space inside
// values is kept, white space between elements is dropped
// (DropInsignificantWhitespace).
HRESULT LoadXmlDocumentFromPart(IPartBase* part, IXMLDOMDocument2** document);

// & < > " ' become entities, the ampersand first.
HRESULT EscapeXmlText(CXDString* holder);
// Six decimals.
HRESULT AssignDoubleToBstr(BSTR* holder, double value);
BSTR BstrFromDouble(double value);

// Temporary part kinds: 0 "FD", 1 "FP", 2 "PT", 3 "RD", 4 "GP".
enum TempPartKind { kTempFD = 0, kTempFP = 1, kTempPT = 2, kTempRD = 3, kTempGP = 4 };
HRESULT MakeTempPartName(const WCHAR* filterName, int kind, CXDString* name);
HRESULT MakeTempPartNameWithExtension(const WCHAR* filterName, const WCHAR* extension, CXDString* name);
HRESULT MakeAbsolutePartName(CXDString* name);
HRESULT ResolvePartUri(const WCHAR* baseUri, const WCHAR* reference, CXDString* uri);

// Re-emits markup through a 64 KB buffer; the page handlers of the filters
// derive from it. Every ISAXContentHandler slot does nothing and answers
// S_OK, except endDocument, which flushes.
class SaxMarkupWriter : public ComObjectBase<ISAXContentHandler> {
 public:
  static constexpr size_t kBufferSize = 65536;
  SaxMarkupWriter();
  ~SaxMarkupWriter() override;

  HRESULT Write(const CXDString* text, IPrintWriteStream* stream);
  HRESULT Write(const WCHAR* text, IPrintWriteStream* stream);
  HRESULT Flush();

  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endDocument() override { return Flush(); }
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const WCHAR*, int, const WCHAR*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const WCHAR*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR*, int,
                                         ISAXAttributes*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endElement(const WCHAR*, int, const WCHAR*, int, const WCHAR*, int) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE characters(const WCHAR*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const WCHAR*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE processingInstruction(const WCHAR*, int, const WCHAR*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE skippedEntity(const WCHAR*, int) override { return S_OK; }

  size_t Buffered() const { return count_; }

 private:
  HRESULT WriteBytes(const char* bytes, size_t n);
  IPrintWriteStream* output_ = nullptr;
  size_t count_ = 0;
  char* buffer_ = nullptr;
};

// Copies a page's FixedPage element without its content (Width and Height
// last, swapped when the orientation is forced and the page lies the other
// way).
class FixedPageCopyHandler final : public SaxMarkupWriter {
 public:
  FixedPageCopyHandler(IPrintWriteStream* target, int orientation, int forceOrientation);
  HRESULT STDMETHODCALLTYPE startDocument() override;
  HRESULT STDMETHODCALLTYPE startElement(const WCHAR* uri, int cchUri, const WCHAR* local, int cchLocal,
                                         const WCHAR* qname, int cchQName, ISAXAttributes* attributes) override;
  HRESULT STDMETHODCALLTYPE endElement(const WCHAR* uri, int cchUri, const WCHAR* local, int cchLocal,
                                       const WCHAR* qname, int cchQName) override;

 private:
  zemra::ComPtr<IPrintWriteStream> targetStream_;
  int orientation_;
  int forceOrientation_;
};

// Page orientation argument: 0 landscape, 1 portrait.
class XpsPartFactory {
 public:
  explicit XpsPartFactory(IXpsDocumentConsumer* consumer);  // E_POINTER thrown for null
  virtual ~XpsPartFactory() = default;
  virtual HRESULT NewPageFromTemplate(int orientation, IFixedPage* source, const WCHAR* uri, IFixedPage** page,
                                      int forceOrientation);
  virtual HRESULT NewOrientedPageFromTemplate(int orientation, IFixedPage* source, const WCHAR* uri,
                                              IFixedPage** page);
  virtual HRESULT NewPageFromTemplateAsIs(IFixedPage* source, const WCHAR* uri, IFixedPage** page);
  virtual HRESULT NewFixedPage(double width, double height, const WCHAR* uri, IFixedPage** page);
  virtual HRESULT NewFixedPageWithTicket(double width, double height, const WCHAR* uri, IFixedPage** page,
                                         const WCHAR* ticketUri);
  virtual HRESULT NewOrientedPageFromTemplateWithTicket(int orientation, IFixedPage* source, const WCHAR* uri,
                                                        IFixedPage** page, const WCHAR* ticketUri);
  virtual HRESULT NewPageFromTemplateWithTicket(IFixedPage* source, const WCHAR* uri, IFixedPage** page,
                                                const WCHAR* ticketUri);
  virtual HRESULT AttachEmptyTicketToPage(IFixedPage* page, const WCHAR* ticketUri);
  virtual HRESULT ClonePage(IFixedPage* source, const WCHAR* uri, IFixedPage** page);
  virtual HRESULT NewEmptyPrintTicket(const WCHAR* uri, IPartPrintTicket** part);
  virtual HRESULT AttachEmptyPrintTicket(const WCHAR* ticketUri, IFixedPage* page);

 private:
  zemra::ComPtr<IXpsDocumentConsumer> consumer_;
};

// Makes every resource part of `source` a resource of `destination`.
HRESULT CopyPageResources(IFixedPage* source, IFixedPage* destination);

}  // namespace xpsfw
