// The XPS print pipeline interfaces between the pipeline host and its
// filters: the filter itself, the inter-filter communicator, the manager
// control, the property bag, the document provider and consumer, the part
// objects and their iterator, and the pipeline's streams.
#pragma once

#include "plat/com.h"

extern "C" {
PLATAPI extern const IID IID_IPrintPipelineFilter;
PLATAPI extern const IID IID_IInterFilterCommunicator;
PLATAPI extern const IID IID_IPrintPipelineManagerControl;
PLATAPI extern const IID IID_IPrintPipelinePropertyBag;
PLATAPI extern const IID IID_IPrintReadStream;
PLATAPI extern const IID IID_IPrintWriteStream;
PLATAPI extern const IID IID_IPrintReadStreamFactory;
PLATAPI extern const IID IID_IXpsDocumentProvider;
PLATAPI extern const IID IID_IXpsDocumentConsumer;
PLATAPI extern const IID IID_IXpsDocument;
PLATAPI extern const IID IID_IFixedDocumentSequence;
PLATAPI extern const IID IID_IFixedDocument;
PLATAPI extern const IID IID_IFixedPage;
PLATAPI extern const IID IID_IPartBase;
PLATAPI extern const IID IID_IPartPrintTicket;
PLATAPI extern const IID IID_IPartResourceDictionary;
PLATAPI extern const IID IID_IPartFont;
PLATAPI extern const IID IID_IPartImage;
PLATAPI extern const IID IID_IPartColorProfile;
PLATAPI extern const IID IID_IPartThumbnail;
PLATAPI extern const IID IID_IXpsPartIterator;
PLATAPI extern const IID IID_IPrintJobReport;
}

// The job was cancelled (HRESULT_FROM_WIN32(ERROR_PRINT_CANCELLED)).
#define ERROR_PRINT_CANCELLED 63L
#define E_PRINT_CANCELLED ((HRESULT)0x8007003FL)
#define E_ELEMENT_NOT_FOUND ((HRESULT)0x80070490L)  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND)

// Names of the property-bag values the host provides.
#define XPS_FP_PRINTER_NAME u"PrinterName"
#define XPS_FP_PRINTER_HANDLE u"PrinterHandle"
#define XPS_FP_USER_PRINT_TICKET u"PerUserPrintTicket"
#define XPS_FP_USER_TOKEN u"UserSecurityToken"
#define XPS_FP_JOB_ID u"PrintJobId"
// The host's job report (VT_UNKNOWN, an IPrintJobReport), where the host
// offers one.
#define XPS_FP_JOB_REPORT u"JobReport"

enum EXpsCompression {
  Compression_NotCompressed = 0,
  Compression_Normal = 1,
  Compression_Small = 2,
  Compression_Fast = 3,
};

enum EXpsFontOptions {
  Font_Normal = 0,
  Font_Obfusticate = 1,
};

enum EXpsFontRestriction {
  Xps_Restricted_Font_Installable = 0,
  Xps_Restricted_Font_NoEmbedding = 2,
  Xps_Restricted_Font_PreviewPrint = 4,
  Xps_Restricted_Font_Editable = 8,
};

struct IImgErrorInfo;  // never created by the host: error details travel as the HRESULT

struct IPrintReadStream : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadBytes(void* buffer, ULONG cbRequested, ULONG* cbRead, BOOL* endOfFile) = 0;
};

struct IPrintWriteStream : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE WriteBytes(const void* buffer, ULONG cb, ULONG* written) = 0;
  virtual void STDMETHODCALLTYPE Close() = 0;
};

struct IPrintReadStreamFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** stream) = 0;
};

struct IPrintPipelinePropertyBag : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddProperty(const WCHAR* name, const VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperty(const WCHAR* name, VARIANT* value) = 0;
  virtual BOOL STDMETHODCALLTYPE DeleteProperty(const WCHAR* name) = 0;
};

struct IPrintPipelineManagerControl : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RequestShutdown(HRESULT reason, IImgErrorInfo* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE FilterFinished() = 0;
};

struct IInterFilterCommunicator : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RequestReader(void** reader) = 0;
  virtual HRESULT STDMETHODCALLTYPE RequestWriter(void** writer) = 0;
};

struct IPrintPipelineFilter : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE InitializeFilter(IInterFilterCommunicator* communicator,
                                                     IPrintPipelinePropertyBag* propertyBag,
                                                     IPrintPipelineManagerControl* control) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShutdownOperation() = 0;
  virtual HRESULT STDMETHODCALLTYPE StartOperation() = 0;
};

struct IPartBase : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetUri(BSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPartCompression(EXpsCompression* compression) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPartCompression(EXpsCompression compression) = 0;
};

struct IPartPrintTicket : IPartBase {};
struct IPartResourceDictionary : IPartBase {};
struct IPartColorProfile : IPartBase {};
struct IPartThumbnail : IPartBase {
  virtual HRESULT STDMETHODCALLTYPE GetThumbnailProperties(BSTR* contentType) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetThumbnailContent(BSTR contentType) = 0;
};

struct IPartFont : IPartBase {
  virtual HRESULT STDMETHODCALLTYPE GetFontProperties(BSTR* contentType, EXpsFontOptions* options) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFontContent(BSTR contentType) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFontOptions(EXpsFontOptions options) = 0;
};

struct IPartImage : IPartBase {
  virtual HRESULT STDMETHODCALLTYPE GetImageProperties(BSTR* contentType) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetImageContent(BSTR contentType) = 0;
};

struct IXpsPartIterator : IUnknown {
  virtual void STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Current(BSTR* uri, IUnknown** part) = 0;
  virtual BOOL STDMETHODCALLTYPE IsDone() = 0;
  virtual void STDMETHODCALLTYPE Next() = 0;
};

struct IXpsDocument : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetThumbnail(IPartThumbnail** thumbnail) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetThumbnail(IPartThumbnail* thumbnail) = 0;
};

// The sequence and the document share one slot layout.
struct IFixedDocumentSequence : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetUri(BSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPrintTicket(IPartPrintTicket** ticket) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPrintTicket(IPartPrintTicket* ticket) = 0;
};

struct IFixedDocument : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetUri(BSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPrintTicket(IPartPrintTicket** ticket) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPrintTicket(IPartPrintTicket* ticket) = 0;
};

struct IFixedPage : IPartBase {
  virtual HRESULT STDMETHODCALLTYPE GetPrintTicket(IPartPrintTicket** ticket) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPagePart(const WCHAR* uri, IUnknown** part) = 0;
  // Replaces the page's content with what is written.
  virtual HRESULT STDMETHODCALLTYPE GetWriteStream(IPrintWriteStream** stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPrintTicket(IPartPrintTicket* ticket) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPagePart(IUnknown* part) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteResource(const WCHAR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetXpsPartIterator(IXpsPartIterator** iterator) = 0;
};

// Gives the parts in stream order; a null part ends the job's parts.
struct IXpsDocumentProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetXpsPart(IUnknown** part) = 0;
};

struct IXpsDocumentConsumer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SendXpsUnknown(IUnknown* unknown) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendXpsDocument(IXpsDocument* document) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendFixedDocumentSequence(IFixedDocumentSequence* sequence) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendFixedDocument(IFixedDocument* document) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendFixedPage(IFixedPage* page) = 0;
  virtual HRESULT STDMETHODCALLTYPE CloseSender() = 0;
  // riid: IFixedPage, IFixedDocument, IPartPrintTicket, IPartResourceDictionary,
  // IPartFont, IPartImage or IPartColorProfile.
  virtual HRESULT STDMETHODCALLTYPE GetNewEmptyPart(const WCHAR* uri, REFIID riid, void** part,
                                                    IPrintWriteStream** stream) = 0;
};

// What the filters tell the user about a job: each note says in words what a
// filter did or left undone (a form not printed and why, pages left out as
// blank). The host shows the notes when the job ends. Any thread may add.
struct IPrintJobReport : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddNote(const WCHAR* filter, const WCHAR* text) = 0;
};
