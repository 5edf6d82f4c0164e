// The PostScript UI plug-in's COM objects: the class factory and the UI
// object that answers IPrintOemUI2 for the host driver. Each method hands its
// work to the unit that owns it: the private DEVMODE (oem_devmode.h), the
// printer and driver events, device capabilities and colour profile
// (oem_ui_events.h).
#pragma once

#include <memory>

#include "plat/printoem.h"

struct DeviceServiceComBlock;

class OemUiPlugin final : public IPrintOemUI2 {
 public:
  // The document block is allocated here; DocBlock() is null when that failed.
  OemUiPlugin();
  OemUiPlugin(const OemUiPlugin&) = delete;
  OemUiPlugin& operator=(const OemUiPlugin&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IPrintOemUI
  HRESULT STDMETHODCALLTYPE GetInfo(DWORD dwMode, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) override;
  HRESULT STDMETHODCALLTYPE DevMode(DWORD dwMode, POEMDMPARAM pOemDMParam) override;
  HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown* pIUnknown) override;
  HRESULT STDMETHODCALLTYPE CommonUIProp(DWORD dwMode, POEMCUIPPARAM pOemCUIPParam) override;
  HRESULT STDMETHODCALLTYPE DocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) override;
  HRESULT STDMETHODCALLTYPE DevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) override;
  HRESULT STDMETHODCALLTYPE DevQueryPrintEx(POEMUIOBJ poemuiobj, PVOID pDQPInfo, PDEVMODEW pPublicDM,
                                            PVOID pOEMDM) override;
  HRESULT STDMETHODCALLTYPE DeviceCapabilities(POEMUIOBJ poemuiobj, HANDLE hPrinter, PWSTR pDeviceName,
                                               WORD wCapability, PVOID pOutput, PDEVMODEW pPublicDM, PVOID pOEMDM,
                                               DWORD dwOld, DWORD* dwResult) override;
  HRESULT STDMETHODCALLTYPE UpgradePrinter(DWORD dwLevel, PBYTE pDriverUpgradeInfo) override;
  HRESULT STDMETHODCALLTYPE PrinterEvent(PWSTR pPrinterName, INT iDriverEvent, DWORD dwFlags,
                                         LPARAM lParam) override;
  HRESULT STDMETHODCALLTYPE DriverEvent(DWORD dwDriverEvent, DWORD dwLevel, LPBYTE pDriverInfo,
                                        LPARAM lParam) override;
  HRESULT STDMETHODCALLTYPE QueryColorProfile(HANDLE hPrinter, POEMUIOBJ poemuiobj, PDEVMODEW pPublicDM,
                                              PVOID pOEMDM, ULONG ulQueryMode, VOID* pvProfileData,
                                              ULONG* pcbProfileData, ULONG* pflProfileData) override;
  HRESULT STDMETHODCALLTYPE FontInstallerDlgProc(HWND hWnd, UINT usMsg, WPARAM wParam, LPARAM lParam) override;
  HRESULT STDMETHODCALLTYPE UpdateExternalFonts(HANDLE hPrinter, HANDLE hHeap, PWSTR pwstrCartridges) override;
  // IPrintOemUI2
  HRESULT STDMETHODCALLTYPE QueryJobAttributes(HANDLE hPrinter, PDEVMODEW pDevmode, DWORD dwLevel,
                                               LPBYTE lpAttributeInfo) override;
  HRESULT STDMETHODCALLTYPE HideStandardUI(DWORD dwMode) override;
  HRESULT STDMETHODCALLTYPE DocumentEvent(HANDLE hPrinter, HDC hdc, INT iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut,
                                          PVOID pvOut, PINT piResult) override;

  // The document sheet's context block that the pages read (the
  // SheetContext document layout of sheet_layout.h), and what the sheet keeps
  // from its initialisation to its destruction.
  BYTE* DocBlock() { return doc_.get(); }
  IPrintOemDriverUI* Helper() const { return helper_; }
  HMODULE dlgLib = nullptr;  // the dialog-template library, while a sheet is open
  HMODULE uiLib = nullptr;   // the user-interface procedure library, likewise
  int myTabMode = 0;         // 0 no My Tab page, 1 before the others, 2 alone
  DeviceServiceComBlock* session = nullptr;  // the device web-service session of the open sheet

 private:
  ~OemUiPlugin();
  LONG refs_ = 1;
  IPrintOemDriverUI* helper_ = nullptr;  // the host's driver-UI services, once published
  std::unique_ptr<BYTE[]> doc_;
};
