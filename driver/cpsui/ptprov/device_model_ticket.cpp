// The device model's part that writes into the provider's print tickets:
// the filter-control properties every ticket carries. It stays with the
// provider's document layer; the rest of the model is shared with the
// rendering plug-in (zemra_device_model).
#include <cstring>
#include <iterator>

#include "cxd_string.h"
#include "device_model.h"
#include "print_schema_document.h"

namespace zemra::ptprov {

// Writes one devmode property for each table row that yields a value. The row's control key is
// asked first, and its ordinary setting only when the control key is missing or empty. A row with
// neither is left out of the ticket.
HRESULT DeviceModel::AddFilterControlProperties(PrintTicketDocument* document) const {
  if (!document) return E_INVALIDARG;
  if (featureSettings_.empty()) return E_FAIL;
  struct Row {
    const char* property;
    const char* setting;
    const char* control;
  };
  // A null setting marks a row that has no ordinary setting to fall back on, so its control key
  // alone can give it a value.
  static const Row kFilterControlTable[] = {
      {"QZdmFeatureBookletPrint", "BookletPrint", "FltCtrlBookletPrint"},
      {"QZdmFeatureFCoverPrint", "FCoverPrint", "FltCtrlFCoverPrint"},
      {"QZdmFeatureBCoverPrint", "BCoverPrint", "FltCtrlBCoverPrint"},
      {"QZdmSeparatePagePrint", nullptr, "FltCtrlSeparatePagePrint"},
      {"QZdmFeatureOHPInterleavePrint", "OHPPrint", "FltCtrlOHPInterleavePrint"},
      {"QZdmImageShiftPrint", "ImageShiftPrint", "FltCtrlImageShiftPrint"},
      {"QZdmOverlay", "Overlay_DlgType", "FltCtrlOverlay"},
      {"QZdmSaveBlankPaper", "SaveBlankPaper", "FltCtrlSaveBlankPaper"},
      {"QZdmPrintWithBlack", "PrintWithBlack", "FltCtrlPrintWithBlack"},
      {"QZdmDeletePageQZdm", nullptr, "FltCtrlDeletePageQZdm"},
  };
  static_assert(std::size(kFilterControlTable) == 10);
  HRESULT hr = S_OK;
  try {
    for (const Row& row : kFilterControlTable) {
      const char* value = nullptr;
      GetFeatureSetting(row.control, &value);
      if (!value || !*value) {
        // Reset so that an empty control text cannot pass for the setting's value when the row has
        // no setting.
        value = nullptr;
        if (row.setting) GetFeatureSetting(row.setting, &value);
        if (!value || !*value) continue;
        // The setting cannot be null here, because a row without one was skipped just above.
        if (std::strcmp(row.setting, "Overlay_DlgType") == 0) {
          if (std::strcmp(value, "SoftOverlay") == 0 || std::strcmp(value, "SoftAndPrinter2Overlay") == 0) {
            value = "Driver";
          } else if (std::strcmp(value, "PrinterOverlay") == 0) {
            value = "Printer";
          } else {
            // An overlay type outside these three names no side, so the property is not written.
            continue;
          }
        }
      }
      CXDString name, text;
      name.AssignAnsi(row.property);
      text.AssignAnsi(value);
      hr = document->SetDevmodeProperty(name.c_str(), text.c_str());
    }
  } catch (const CXDException& e) {
    return e.hr;
  } catch (const std::exception&) {
  }
  return hr;
}

}  // namespace zemra::ptprov
