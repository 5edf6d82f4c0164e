// The parameter blocks that the PostScript driver's UI hands to its UI
// plug-ins: the document and printer property-sheet parameters and the
// common UI parameters, with the sheet flags they carry.
#pragma once

#include "plat/com.h"
#include "plat/compstui.h"
#include "plat/spooler.h"
#include "plat/types.h"

// Sheet flags: the fMode of a document property sheet ...
#ifndef DM_ADVANCED
#define DM_ADVANCED 0x10
#endif
#ifndef DM_NOPERMISSION
#define DM_NOPERMISSION 0x20
#endif
#ifndef DM_USER_DEFAULT
#define DM_USER_DEFAULT 0x40
#endif
// ... and of a printer property sheet.
#ifndef DPS_NOPERMISSION
#define DPS_NOPERMISSION 0x1
#endif

// The host's per-plug-in object, opaque to the plug-in.
typedef struct _OEMUIOBJ* POEMUIOBJ;

typedef struct _OEMUIPSPARAM {
  DWORD cbSize;
  POEMUIOBJ poemuiobj;
  HANDLE hPrinter;
  PWSTR pPrinterName;
  HANDLE hModule;
  HANDLE hOEMHeap;
  PDEVMODEW pPublicDM;
  PVOID pOEMDM;  // the plug-in's private part of the DEVMODE
  DWORD dwFlags;
  PVOID pOemEntry;
} OEMUIPSPARAM, *POEMUIPSPARAM;

struct _OEMCUIPPARAM;
typedef LONG(WINAPI* OEMCUIPCALLBACK)(PCPSUICBPARAM, struct _OEMCUIPPARAM*);

typedef struct _OEMCUIPPARAM {
  DWORD cbSize;
  POEMUIOBJ poemuiobj;
  HANDLE hPrinter;
  PWSTR pPrinterName;
  HANDLE hModule;
  HANDLE hOEMHeap;
  PDEVMODEW pPublicDM;
  PVOID pOEMDM;
  DWORD dwFlags;
  POPTITEM pDrvOptItems;
  DWORD cDrvOptItems;
  POPTITEM pOEMOptItems;
  DWORD cOEMOptItems;
  PVOID pOEMUserData;
  OEMCUIPCALLBACK OEMCUIPCallback;
} OEMCUIPPARAM, *POEMCUIPPARAM;

// Modes of IPrintOemDriverUI::DrvUpdateUISetting: which sheet the item
// belongs to.
#define OEMCUIP_DOCPROP 1
#define OEMCUIP_PRNPROP 2

// The driver-UI services that the PostScript driver offers its UI plug-ins;
// DrvUpdateUISetting takes the value of one of the host's own option items
// into the host's settings handling.
struct IPrintOemDriverUI : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID pci, PCSTR feature, PVOID output, DWORD cbSize,
                                                        PDWORD pcbNeeded, PDWORD pdwOptionsReturned) = 0;
  virtual HRESULT STDMETHODCALLTYPE DrvUpgradeRegistrySetting(HANDLE printer, PCSTR feature, PCSTR option) = 0;
  virtual HRESULT STDMETHODCALLTYPE DrvUpdateUISetting(PVOID pci, PVOID optItem, DWORD previousSelection,
                                                       DWORD mode) = 0;
};
