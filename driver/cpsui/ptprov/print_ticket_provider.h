// The print-ticket provider object: what the PostScript driver asks, on the
// XPS print path, to turn its settings (the public DEVMODE and the private
// settings record) into a print ticket and back, to complete the print
// capabilities and to validate tickets. One named mutex serialises the
// document methods of every provider in every process.
#pragma once

#include <atomic>
#include <memory>
#include <set>
#include <string>

#include "class_factory.h"
#include "device_model.h"
#include "devmode_ticket.h"
#include "plat/com.h"
#include "plat/msxml.h"
#include "plat/spooler.h"
#include "render_plugin_bridge.h"

namespace zemra::ptprov {

// {91723892-45D2-48E2-9EC9-562379DAF992}: the class the Vista kit's UI
// plug-in (ZEMRAW_C.DLL) serves the provider under.
inline constexpr CLSID CLSID_PrintTicketProvider = {
    0x91723892, 0x45D2, 0x48E2, {0x9E, 0xC9, 0x56, 0x23, 0x79, 0xDA, 0xF9, 0x92}};
// {BCF5E011-F60A-49FF-AB2F-E06F4ABDF281}
inline constexpr IID IID_IPrintTicketProvider = {
    0xBCF5E011, 0xF60A, 0x49FF, {0xAB, 0x2F, 0xE0, 0x6F, 0x4A, 0xBD, 0xF2, 0x81}};
// The host's helper interface, {A89EC53E-3905-49C6-9C1A-C0A88117FDB6}.
inline constexpr IID IID_IPrintCoreHelper = {
    0xA89EC53E, 0x3905, 0x49C6, {0x9C, 0x1A, 0xC0, 0xA8, 0x81, 0x17, 0xFD, 0xB6}};

inline constexpr HRESULT S_PT_NO_CONFLICT = 0x40001;
inline constexpr HRESULT S_PT_CONFLICT_RESOLVED = 0x40002;
// A document that is no print ticket, or names a private setting twice.
inline constexpr HRESULT E_PRINTTICKET_FORMAT = HRESULT(0x80040003);
// BindPrinter's answer to a version it does not speak.
inline constexpr HRESULT E_VERSION_NOT_SUPPORTED = HRESULT(0x80040001);
// The smallest public DEVMODE the conversions take.
inline constexpr ULONG kMinPublicDevmodeSize = 220;

struct IPrintTicketProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetSupportedVersions(HANDLE printer, INT** versions, INT* count) = 0;
  // options: the host's option flags, set to 1 (the provider works with
  // the smaller model of the host) on success.
  virtual HRESULT STDMETHODCALLTYPE BindPrinter(HANDLE printer, INT version, DWORD* options, INT* namespaceCount,
                                                BSTR** namespaces) = 0;
  virtual HRESULT STDMETHODCALLTYPE PublishPrintTicketHelper(IUnknown* helper) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryDeviceDefaultNamespace(BSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConvertPrintTicketToDevMode(IXMLDOMDocument2* ticket, ULONG devmodeSize,
                                                                DEVMODEW* devmode, ULONG privateSize,
                                                                void* privateSettings) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConvertDevModeToPrintTicket(ULONG devmodeSize, DEVMODEW* devmode,
                                                                ULONG privateSize, void* privateSettings,
                                                                IXMLDOMDocument2* ticket) = 0;
  virtual HRESULT STDMETHODCALLTYPE CompletePrintCapabilities(IXMLDOMDocument2* ticket,
                                                              IXMLDOMDocument2* capabilities) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExpandIntentOptions(IXMLDOMDocument2* ticket) = 0;
  virtual HRESULT STDMETHODCALLTYPE ValidatePrintTicket(IXMLDOMDocument2* ticket) = 0;
};

class PrintTicketProvider final : public IPrintTicketProvider {
 public:
  // Owns the model; null: the model of the driver directory. The public
  // features are mapped by the command file at `commandFile` (empty: the
  // one of the driver directory).
  explicit PrintTicketProvider(std::unique_ptr<DeviceModel> model = nullptr, std::u16string commandFile = {});

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetSupportedVersions(HANDLE printer, INT** versions, INT* count) override;
  HRESULT STDMETHODCALLTYPE BindPrinter(HANDLE printer, INT version, DWORD* options, INT* namespaceCount,
                                        BSTR** namespaces) override;
  HRESULT STDMETHODCALLTYPE PublishPrintTicketHelper(IUnknown* helper) override;
  HRESULT STDMETHODCALLTYPE QueryDeviceDefaultNamespace(BSTR* uri) override;
  HRESULT STDMETHODCALLTYPE ConvertPrintTicketToDevMode(IXMLDOMDocument2* ticket, ULONG devmodeSize,
                                                        DEVMODEW* devmode, ULONG privateSize,
                                                        void* privateSettings) override;
  HRESULT STDMETHODCALLTYPE ConvertDevModeToPrintTicket(ULONG devmodeSize, DEVMODEW* devmode, ULONG privateSize,
                                                        void* privateSettings, IXMLDOMDocument2* ticket) override;
  HRESULT STDMETHODCALLTYPE CompletePrintCapabilities(IXMLDOMDocument2* ticket,
                                                      IXMLDOMDocument2* capabilities) override;
  HRESULT STDMETHODCALLTYPE ExpandIntentOptions(IXMLDOMDocument2* ticket) override;
  // S_PT_NO_CONFLICT when the ticket's public and private features agree
  // and the printer takes every private one as it stands;
  // S_PT_CONFLICT_RESOLVED when the ticket was changed: a public choice
  // replaced a disagreeing private one, or a private feature or parameter
  // the printer cannot take (an option it does not offer, a value outside
  // its range, of the wrong type, ...) was replaced by what the printer's
  // settings hold (left out when the provider is bound to no printer);
  // E_PRINTTICKET_FORMAT for a document that is no print ticket or names a
  // private setting twice.
  HRESULT STDMETHODCALLTYPE ValidatePrintTicket(IXMLDOMDocument2* ticket) override;

 private:
  ~PrintTicketProvider();
  // The private record of a conversion when the arguments and the record's
  // own sizes, signature and checksum are sound; null otherwise.
  OEMDEV* CheckedRecord(ULONG devmodeSize, DEVMODEW* devmode, ULONG privateSize, void* privateSettings,
                        IXMLDOMDocument2* ticket) const;
  // The model's constraint rules, as the driver's user-interface library
  // runs them, on `after` (the settings `before` with a ticket taken):
  // the names of the private features and parameters whose values they
  // changed. None when that library cannot be loaded.
  std::set<std::string> ApplyModelRules(const OEMDEV& before, OEMDEV* after);

  // The capabilities last completed, with what they were made of; handed
  // out again while none of that changed.
  struct KeptCapabilities;
  std::unique_ptr<KeptCapabilities> keptCapabilities_;

  std::atomic<ULONG> refs_{1};
  IUnknown* helper_ = nullptr;
  HANDLE mutex_ = nullptr;
  HANDLE printer_ = nullptr;
  std::unique_ptr<DeviceModel> model_;
  TicketVocabulary vocabulary_;
  PublicFeatureMap publicMap_;
  // The rendering plug-in's part of tickets and of capabilities.
  std::unique_ptr<RenderPluginBridge> ticketBridge_;
  std::unique_ptr<RenderPluginBridge> capabilitiesBridge_;
  // The user-interface library that holds the model's constraint rules,
  // loaded at the first ticket taken.
  HMODULE uiLibrary_ = nullptr;
  bool uiLibraryTried_ = false;
};

// Makes a provider and hands out the interface asked for.
HRESULT CreatePrintTicketProvider(REFIID riid, void** object);
// Locks of the provider's class factory (LockServer).
extern LONG g_providerServerLocks;
using PrintTicketProviderFactory = SingleClassFactory<CreatePrintTicketProvider, &g_providerServerLocks>;

}  // namespace zemra::ptprov
