// The print-ticket entry points of the Vista kit's rendering plug-in that
// the UI plug-in and the print-ticket provider call by name.
#pragma once

#include "plat/msxml.h"
#include "plat/printoem.h"
#include "plat/types.h"

// The driver's private elements removed from a ticket or a capabilities
// document.
ZEMRA_EXPORT HRESULT DeletePrintTicket(IXMLDOMDocument2* ticket);
ZEMRA_EXPORT HRESULT DeleteCapabilities(IXMLDOMDocument2* capabilities);
// The job's PJL content written into the ticket. DEVICE: the 64-byte device
// object (printer, public DEVMODE, private settings and a zero-filled
// plug-in state area); FLAGS: 0.
ZEMRA_EXPORT int OutputPJL_StartCommand(PDEVOBJ device, DWORD_PTR flags, IXMLDOMDocument2* ticket);
// The job values FLAGS names written again into the ticket at a document
// event.
ZEMRA_EXPORT HRESULT OutputPJL_WPFDocEvent(IXMLDOMDocument2* ticket, PDEVOBJ device, DWORD flags);
// The device's private capabilities appended to a capabilities document.
ZEMRA_EXPORT HRESULT OutputPC_StartCommand(IXMLDOMDocument2* capabilities, HANDLE printer);
