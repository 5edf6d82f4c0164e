// The fixed per-icon checks of the constraint pass: icons and tips decided
// by the model, the settings, the device options, the host and whether the
// printer is a remote one, rather than by the constraint file's rules.
#include <cstring>
#include <string>

#include "base/text_lines.h"
#include "constraints/constraints.h"
#include "constraints/device_service_caps.h"
#include "constraints/dialog_controls.h"
#include "constraints/hints.h"
#include "constraints/rule_actions.h"
#include "constraints/stop_icons.h"
#include "files/dialog_lists.h"
#include "model/device_options.h"
#include "model/library_state.h"
#include "oemdev.h"
#include "settings/device_option.h"
#include "settings/dialog_helpers.h"
#include "settings/download_manager.h"
#include "settings/overlay_form_list.h"
#include "settings/settings_summary.h"
#include "settings/sheet_context.h"
#include "settings/sheet_geometry.h"

// Applies the fixed conditions behind a dialog's stop icons. UpdateBuiltInStops gathers the
// dialog, model, settings, device options and pass context into one Check, then hands each table
// row whose control the dialog has to CheckRow, which picks the condition by control id. A
// condition that holds sets the row's stop flag and adds tip text; no code here clears a flag, so
// earlier results in a row stay. Icon 1154 also writes outside its row: it sets the global below
// and can switch off bOHP in the settings.
INT32 OHPInterleaveAllowed;

namespace {

// Borrowed view of one call's inputs, built on the stack by UpdateBuiltInStops. The settings
// pointer s is never null there, while dev may be and is tested before use. It points to non-const
// settings because CheckIcon1154 changes them.
struct Check {
  HWND dialog;
  const ModelTable& mt;
  OEMDEV* s;
  const DevOptionArea* dev;
  const void* page;
  const ConstraintPassContext& ctx;

  bool Fax() const { return ctx.FaxSheet != 0; }
  bool Mono() const { return ctx.MonoVariant != 0; }
  bool Remote() const { return ctx.RemotePrinter != 0; }
  bool Vista() const { return ctx.VistaOrLater != 0; }
  bool Booklet() const { return s->nDuplex == 3 || s->nDuplex == 4; }
  // Missing device options count as the switch being off.
  bool EmfSwitch() const { return dev && dev->EMFSpool != 0; }
  bool Colour1() const { return s->nColorMode == 1; }
  bool Admin() const { return ctx.AdminAccess != 0; }
  const BYTE* Ui() const { return GetSheetUiState(page); }
};

// The flag is set without asking whether the model has message n. Callers whose icon must stay off
// without a message test Present first.
void Show(StopIconRow& r, INT32 n) {
  r.bStop = 1;
  AppendStopTip(r, n);
}

bool Present(INT32 n) { return IsToolChipPresent(n); }

// The option record of a feature's constraint item list with that key, null
// when none.
const FeatureOption* FindFeatureOption(LPCWSTR feature, LPCSTR key) {
  // Without a loaded item list every lookup finds nothing, which callers such as BookletOffered
  // read as no restriction.
  if (!g_pConstraintItems) return nullptr;
  // An item with an empty feature name ends the list.
  for (int i = 0; g_pConstraintItems[i].szFeature[0]; ++i) {
    const ConstraintItem& it = g_pConstraintItems[i];
    // The scan goes on after a matching feature that lacks the key, so several items with the same
    // feature are all searched.
    if (!SameKey32(it.szFeature, feature)) continue;
    const int n = CountItemOptions(it);
    for (int o = 0; o < n; ++o) {
      const FeatureOption* opt = ItemOption(it, o);
      if (opt && ModelNameEquals(opt->szKey, key)) return opt;
    }
  }
  return nullptr;
}

// The booklet option of the layout list is offered (not marked unavailable).
bool BookletOffered() {
  // Only an option that is found and marked unavailable gives false; a missing option or a missing
  // list counts as offered.
  const FeatureOption* o = FindFeatureOption(u"DoubleSides", "Booklet");
  return !o || !o->bUnavailable;
}

// A negative index means no item belongs to the control, and that counts as not disabled.
bool IsItemRuleDisabled(INT32 controlId) {
  const int i = FindConstraintItemByControl(static_cast<UINT>(controlId));
  return i >= 0 && g_pConstraintItems[i].bRuleDisabled;
}

bool IsFeatureRuleDisabled(LPCWSTR feature) {
  const int i = FindConstraintItemIndex(feature, nullptr);
  return i >= 0 && g_pConstraintItems[i].bRuleDisabled;
}

// Copies the value out of the raw state bytes with memcpy, so the offset need not be aligned for
// T. A null state yields a zero value, which the callers see as a switch that is off, a null
// pointer or no bits set. T must match what the sheet keeps at that offset.
template <typename T>
T UiValue(const BYTE* ui, size_t at) {
  T v{};
  if (ui) std::memcpy(&v, ui + at, sizeof v);
  return v;
}

// The Excel job control switch of the sheet is on in an Excel host.
bool ExcelJobControl(const Check& c) { return IsHostExcel() && UiValue<INT32>(c.Ui(), sheet::kUiExcelJobCtrl) == 1; }

// Whether the sheet's overlay form list object holds no form: it is missing,
// or its list (the numbered forms for overlay kind 0, the form files for the
// other kinds) is empty.
bool OverlayFormListEmpty(const Check& c) {
  const void* object = UiValue<const void*>(c.Ui(), sheet::kUiOverlayFormList);
  if (!object) return true;
  // The overlay kind decides which list type the untyped pointer is cast to, so this test must
  // agree with the code that stores the object.
  if (c.mt.nOverlayDlgType == 0) return static_cast<const OpenFormNumberList*>(object)->pFirst == nullptr;
  return static_cast<const OpenFormList*>(object)->pFirst == nullptr;
}

// The watermark dialog's sharing bits of the selected row: 0x20 public, 0x40
// private.
DWORD WatermarkSharingBits(const Check& c) { return UiValue<DWORD>(c.Ui(), sheet::kUiDialogModeFlags) & 0x60; }

// The public flag of a watermark list row: 1 public, 0 private, -1 no row.
int WatermarkRowPublic(const void* item) {
  if (!item) return -1;
  return static_cast<const WatermarkListItem*>(item)->bPublic != 0 ? 1 : 0;
}

// Icons of the watermark dialog: the limits of 30 public and 20 private
// watermarks, and who may share or change the selected one.
void CheckWatermarkIcon(const Check& c, StopIconRow& r) {
  const int selected = WatermarkRowPublic(SelectedDialogListItem(c.dialog, kWatermarkListId));
  // True only for 0x20 alone; with both bits or neither the dialog does not count as showing
  // public. This is the dialog's present choice, while the value above is the flag held in the
  // selected row, and the two can differ.
  const bool publicShown = WatermarkSharingBits(c) == 0x20;
  switch (r.nControlId) {
    case 2217:
      // An administrator is stopped only when both kinds are full: 30 public with 19 private shows
      // nothing. Other users are stopped at 20 private ones, whatever the public count.
      if (c.Admin() ? CountPublicWatermarks(c.dialog) >= 30 && CountPrivateWatermarks(c.dialog) >= 20
                    : CountPrivateWatermarks(c.dialog) >= 20)
        Show(r, c.Admin() ? 182 : 183);
      break;
    case 2218:
      // Tip 184 needs a private row while the dialog shows public. A public row gives 185 to
      // administrators too, and with no row selected neither test holds.
      if (!c.Admin() && publicShown && selected == 0) Show(r, 184);
      else if (selected == 1) Show(r, 185);
      break;
    case 2219: {
      // Comes before the selection test, so other users see tip 20 even with no row selected.
      if (!c.Admin()) {
        Show(r, 20);
        break;
      }
      if (selected < 0) break;
      // From here on the row at the saved list position counts, not the selected one, which only
      // had to exist.
      const int entry = WatermarkRowPublic(DialogListItem(c.dialog, kWatermarkListId, c.s->wWmkListPos));
      // The limit tested is that of the kind not shown now. With private shown, 30 public
      // watermarks give tip 22 and 29 give none; with public shown and a private entry, 20 private
      // ones give tip 21.
      if (!publicShown && CountPublicWatermarks(c.dialog) >= 30) Show(r, 22);
      if (publicShown && entry == 1) Show(r, 186);
      else if (publicShown && entry == 0 && CountPrivateWatermarks(c.dialog) >= 20) Show(r, 21);
      break;
    }
    case 2547:
      if (!c.Admin() && publicShown && selected == 0) Show(r, 151);
      break;
    default: break;
  }
}

// Icons of the preset dialogs: the sharing of the selected preset within the
// limits of shared and per-user presets.
void CheckPresetIcon(const Check& c, StopIconRow& r) {
  // This icon counts the sheet's presets and needs no selection; the other two read the dialog's
  // own list. The chain shows one tip at most, so a full user store hides a full shared one.
  if (r.nControlId == 1995) {
    const PresetCounts n = CountSheetPresets(c.page);
    if (!c.Admin()) Show(r, 20);
    else if (n.nUser >= 30) Show(r, 22);
    else if (n.nShared >= 20) Show(r, 21);
    return;
  }
  const auto* item = static_cast<const PresetDialogItem*>(SelectedDialogListItem(c.dialog, kPresetEditListId));
  const PresetRecord* selected = item ? item->pRecord : nullptr;
  if (!selected) return;
  const PresetCounts n = CountDialogPresets(c.dialog);
  const bool shared = selected->dwStoreKind == kPresetStoreShared;
  // The shared limit alone decides here, whatever the user's rights or the kind of the selected
  // preset.
  if (r.nControlId == 1929) {
    if (n.nShared >= 20) Show(r, 4);
    return;
  }
  // For administrators the limit is again that of the opposite store: a shared preset meets the 30
  // user presets, a user preset the 20 shared ones. Built-in user presets skip the second test.
  if (!c.Admin()) {
    if (shared) Show(r, 20);
  } else if (shared && n.nUser >= 30) {
    Show(r, 22);
  } else if (!shared && selected->Header.wBuiltIn == 0 && n.nShared >= 20) {
    Show(r, 21);
  }
}

// Icon 1219: the overlay of the Stamp page.
void CheckIcon1219(const Check& c, StopIconRow& r) {
  if (c.Fax() && c.Remote()) {
    if (c.mt.bEMFSpool && c.EmfSwitch() && Present(304)) {
      r.bStop = 1;
      PrefixStopTip(r, 1);
      AppendStopTip(r, 304);
    }
    // Unlike message 304 above, a missing 312 or 313 leaves only its text out; the icon and the
    // prefix still appear.
    if (c.Vista()) {
      if (c.s->bWmk) {
        r.bStop = 1;
        PrefixStopTip(r, 1);
        if (Present(312)) AppendStopTip(r, 312);
      }
      if (c.s->CoverMFP.bUsePerPageSet && IsPerPageListUsed(c.page)) {
        r.bStop = 1;
        PrefixStopTip(r, 1);
        if (Present(313)) AppendStopTip(r, 313);
      }
    }
    if (r.szText[0]) AppendTextLineBounded(r.szText, kStopTipUnits, u"");
  }
  if (!c.mt.bBookletByDriver && !c.Mono() && c.Colour1()) Show(r, 155);
  // Overlay kind 2 keeps its forms apart from this icon: never any here.
  const bool noForms = c.mt.nOverlayDlgType == 2 || OverlayFormListEmpty(c);
  // Tips can add up. With driver booklet and colour mode 1 on a non-mono variant, a booklet
  // without forms gives only 158, a booklet with forms gives 156 and 157, and no booklet and no
  // forms gives 156 and 158.
  if (!c.Mono() && c.mt.bBookletByDriver && c.Colour1() && !(c.Booklet() && noForms)) Show(r, 156);
  if (noForms) Show(r, 158);
  else if (c.mt.bBookletByDriver && c.Booklet()) Show(r, 157);
}

// A missing sheet state counts as an empty address, and otherwise only the first byte is tested.
bool SheetPrinterAddressEmpty(const void* page) {
  const BYTE* ui = GetSheetUiState(page);
  return !ui || ui[sheet::kUiPrinterAddress] == 0;
}

void CheckIcon1154(const Check& c, StopIconRow& r) {
  if (!c.mt.bOHPInterleave) return;
  // Set again on each call that gets this far, before the fax exit, so a 0 left by an earlier call
  // does not persist.
  OHPInterleaveAllowed = IsItemRuleDisabled(1214) ? 0 : 1;
  if (c.Fax() && !c.mt.bOHPByDriver) return;
  const INT16 media = GetMediaTypeOfTray(nullptr, c.s->nDefaultSource, c.s);
  const FeatureOption* ohp = FindFeatureOption(u"MediaType", "OHP");
  const FeatureOption* ohp2 = FindFeatureOption(u"MediaType", "OHP2");
  const bool transparency = (ohp && ohp->nValue == media) || (ohp2 && ohp2->nValue == media);
  // The conflict needs transparency media, collation off and at least two copies. With one copy
  // the function returns here, leaving the flag and bOHP as they are.
  if (!transparency || c.s->bCollate != 0 || c.s->nCopies < 2) return;
  OHPInterleaveAllowed = 0;
  Show(r, 132);
  // Changes the sheet's settings, not just the icon, so running this check has a lasting effect on
  // the job.
  c.s->bOHP = 0;
}

void CheckIcon2216(const Check& c, StopIconRow& r) {
  // When the model gives both numbers and has message 164, this tip replaces the booklet and
  // colour tips below.
  if (c.mt.nWmkResolutionV > 0 && c.mt.nWmkResolutionValue > 0 && Present(164)) {
    const WCHAR* format = GetModelMessage(kToolChipStr, 164);
    const std::u16string text =
        plat::CheckedFormatW(format ? format : u"", {c.mt.nWmkResolutionV, c.mt.nWmkResolutionValue});
    r.bStop = 1;
    AppendTextLineBounded(r.szText, kStopTipUnits, text.c_str());
    return;
  }
  // The booklet tip wins over the colour tip: a non-fax booklet in colour mode 1 shows 154 only,
  // while the same settings on a fax sheet show 153.
  if (c.mt.bBookletByDriver) {
    if (!c.Fax() && c.Booklet()) Show(r, 154);
    else if (!c.Mono() && c.Colour1()) Show(r, 153);
  } else if (!c.Mono() && c.Colour1()) {
    Show(r, 152);
  }
}

// Icon 2503: the authentication texts of EMF spooling.
void CheckIcon2503(const Check& c, StopIconRow& r) {
  if (!c.mt.bEMFSpool || !c.Fax()) return;
  auto length = [](INT32 n) {
    const WCHAR* m = GetModelMessage(kToolChipStr, n);
    return m ? std::char_traits<char16_t>::length(m) : 0;
  };
  // Total length of the authentication messages the model can show. Zero keeps authTexts from
  // lighting the icon or writing a prefix with nothing after it.
  size_t texts = 0;
  if (c.mt.bUserAuthentication) texts += length(316) + length(317) + length(318);
  if (c.mt.bAccountTrackSetting) texts += length(319);
  auto authTexts = [&](INT32 prefix) {
    if (!texts) return;
    r.bStop = 1;
    PrefixStopTip(r, prefix);
    if (c.mt.bUserAuthentication)
      for (INT32 n : {316, 317, 318})
        if (Present(n)) AppendStopTip(r, n);
    if (c.mt.bAccountTrackSetting && Present(319)) AppendStopTip(r, 319);
  };
  if (c.Remote() && !c.Vista()) authTexts(6);
  if (!c.Remote()) authTexts(7);
  // Local printers and Vista or later stop here; the remaining tips are for remote printers before
  // Vista only.
  if (!c.Remote() || c.Vista()) return;
  if (Present(329)) {
    r.bStop = 1;
    PrefixStopTip(r, 9, true);
    AppendStopTip(r, 329);
  }
  // Value 1 reads the switch straight from the device options, value 2 looks it up by key in the
  // option table, so at most one of the two tips appears.
  if (c.mt.nFixSecurePrint == 1 && c.dev && c.dev->FixSecurePrint && Present(326)) {
    r.bStop = 1;
    PrefixStopTip(r, 1, true);
    AppendStopTip(r, 326);
  }
  if (c.mt.nFixSecurePrint == 2 && Present(327) &&
      IsDevOptionSetTo(c.dev, g_pDeviceOptionTable, "OpFixSecurePrint", "EnaOpFixSecurePrint")) {
    r.bStop = 1;
    PrefixStopTip(r, 1, true);
    AppendStopTip(r, 327);
  }
}

// Icons 2534, 2535 and 2586: EMF spooling of the fax sheet, local or remote.
void CheckEmfAuth(const Check& c, StopIconRow& r) {
  // A remote printer on Vista or later gets no icon. Unlike RemoteEmfFax, the device's own
  // spooling switch plays no part.
  if (!c.Fax() || !Present(315) || !c.mt.bEMFSpool) return;
  if (!c.Remote()) {
    r.bStop = 1;
    PrefixStopTip(r, 3);
    AppendStopTip(r, 315);
  } else if (!c.Vista()) {
    r.bStop = 1;
    PrefixStopTip(r, 2);
    AppendStopTip(r, 315);
  }
}

// Remote fax sheet before Vista with EMF spooling on (icons 1140, 2214, 2533).
bool RemoteEmfFax(const Check& c) { return c.Fax() && c.mt.bEMFSpool && !c.Vista() && c.Remote() && c.EmfSwitch(); }

void Prefixed(StopIconRow& r, INT32 prefix, INT32 n) {
  r.bStop = 1;
  PrefixStopTip(r, prefix);
  AppendStopTip(r, n);
}

// An id without a case leaves its row untouched. The settings alias is const, so cases written
// inline cannot change the settings through it.
void CheckRow(const Check& c, StopIconRow& r) {
  const OEMDEV& s = *c.s;
  switch (r.nControlId) {
    case 1108:
      if (c.mt.bPaperSourceTraySetting && s.nDefaultSource != g_PaperSourceTable[0].nValue) Show(r, 40);
      break;
    case 1113:
      if (!c.Fax() && c.mt.bBookletByDriver && c.Booklet()) Show(r, 154);
      break;
    case 1119:
      // A fax sheet accepts only value 8, other sheets 7 or 8: value 7 shows tip 252 on a fax
      // sheet and nothing elsewhere.
      if (c.Fax() ? s.nColorMatch != 8 : (s.nColorMatch != 7 && s.nColorMatch != 8)) Show(r, c.Fax() ? 252 : 251);
      break;
    case 1140:
      if (RemoteEmfFax(c) && Present(315)) {
        r.bStop = 1;
        PrefixStopTip(r, 8, true);
        AppendStopTip(r, 315);
      }
      break;
    case 1153:
      if (c.mt.bBCoverByDriver && BookletOffered() && c.Booklet() && s.bFrontCover && s.bBackCover) Show(r, 131);
      break;
    case 1154: CheckIcon1154(c, r); break;
    case 1192:
      if (c.mt.bPrinterOverlayDLMgr && c.mt.nOverlayDlgType == 0 && !IsInstalledDLManager()) Show(r, 205);
      break;
    case 1219: CheckIcon1219(c, r); break;
    case 1297:
      if (!IsFeatureRuleDisabled(u"Resolution") && ExcelJobControl(c)) Show(r, 253);
      break;
    case 1399:
      if (s.nDuplex == 1) Show(r, 91);
      else if (s.bBindingSame) Show(r, 90);
      break;
    case 1425:
      if (s.nDuplex == 1) Show(r, 101);
      else if (s.bImgShiftBackAuto) Show(r, 100);
      break;
    case 1530:
      if (!IsInstalledDLManager()) Show(r, 205);
      break;
    case 1927:
    case 1929:
    case 1995: CheckPresetIcon(c, r); break;
    case 1548: {
      HWND list = PassDlgItem(c.dialog, 1547);
      // Lights at exactly nine list entries, not at eight; without the list control there is no
      // icon.
      if (list && SendMessageW(list, LB_GETCOUNT, 0, 0) == 9) Show(r, 292);
      break;
    }
    case 2214:
      if (RemoteEmfFax(c)) Prefixed(r, 1, 304);
      break;
    case 2216: CheckIcon2216(c, r); break;
    case 2217:
    case 2218:
    case 2219:
    case 2547: CheckWatermarkIcon(c, r); break;
    case 2220:
      if (c.mt.bSelectColor2Color && s.nColorMode != 2) Show(r, 250);
      break;
    case 2221:
      if (s.ColorAdjustMFP.nMatchSettings == 1 && s.ColorAdjustMFP.nMatchType == 0) Show(r, 270);
      break;
    case 2222:
      if (c.dev && c.dev->Cordalis == 0 && SheetPrinterAddressEmpty(c.page)) Show(r, 282);
      break;
    case 2223:
    case 2224:
      if (BookletOffered() && c.Booklet() && c.mt.bBookletByDriver) Show(r, r.nControlId == 2223 ? 73 : 74);
      break;
    case 2260:
      if (ExcelJobControl(c)) Show(r, 41);
      break;
    case 2262: Show(r, 303); break;
    case 2264: Show(r, 302); break;
    case 2501: {
      HWND notify = PassDlgItem(c.dialog, 1218);
      // Reads the live state of control 1218, so that control must already be enabled or disabled
      // for this pass.
      if (c.mt.bEmailNotify && notify && IsWindowEnabled(notify)) Show(r, 301);
      break;
    }
    case 2502:
      if (c.Fax() && c.mt.bEMFSpool && IsAuthOptionSelected(c.dialog, nullptr) && Present(315)) {
        if (c.Remote() && !c.Vista()) Prefixed(r, 2, 315);
        else if (!c.Remote()) Prefixed(r, 3, 315);
      }
      break;
    case 2503: CheckIcon2503(c, r); break;
    case 2504: {
      const DeviceOptionEntry* t = g_pDeviceOptionTable;
      const bool auth = IsDevOptionSetTo(c.dev, t, "DevUserAuthentication", "DevUserAuthentic_Engin") ||
                        IsDevOptionSetTo(c.dev, t, "DevUserAuthentication", "DevUserAuthentic_GeneralSV") ||
                        IsDevOptionSetTo(c.dev, t, "DevUserAuthentication", "DevUserAuthentic_InterSV") ||
                        IsDevOptionSetTo(c.dev, t, "DevAccountTrack", "DevAccountTrack_Ena");
      if (RemoteEmfFax(c) && auth && Present(315)) Prefixed(r, 2, 315);
      break;
    }
    case 2523:
      // Of the remote cases only a fax sheet on Vista or later is left out. Icon 2532 also leaves
      // out a non-fax sheet before Vista.
      if (Present(311) && c.Remote() && (!c.Fax() || !c.Vista())) Show(r, 311);
      break;
    case 2532:
      if (c.mt.bPerPageSetting && c.mt.bPPSTabPaper && Present(311) && c.Remote() &&
          ((c.Vista() && !c.Fax()) || (c.Fax() && !c.Vista())))
        Show(r, 311);
      break;
    case 2533:
      if (RemoteEmfFax(c) && c.mt.bOverlay && Present(304)) Prefixed(r, 1, 304);
      break;
    case 2534:
      if (c.mt.bVerifyAuthentic) CheckEmfAuth(c, r);
      break;
    case 2535:
    case 2586: CheckEmfAuth(c, r); break;
    case 2544:
      if (c.Fax() && c.mt.bImageCompression && !c.Mono() && c.Colour1()) Prefixed(r, 2, 254);
      break;
    case 2563:
      // The chapter number: its edit control (2555) of the page number
      // dialog (2551) disabled by a rule, or not.
      Show(r, GetItemAvailability(2551, 2555, g_pConstraintItems) ? 170 : 171);
      break;
    case 2587:
      if (c.mt.bPopupUserSettingDlg && c.dev && c.dev->PopupUserSettingDlg) Show(r, 55);
      break;
    case 3105:
      // Here overlay kind 2 does look at the form list, which icon 1219 ignores for that kind. The
      // colour and empty-list tips can both appear.
      if (c.mt.nOverlayDlgType != 2 || s.nOverlay_Switch_op != 2) break;
      if (!c.mt.bBookletByDriver && !c.Mono() && c.Colour1()) Show(r, 155);
      if (OverlayFormListEmpty(c)) Show(r, 323);
      break;
    case 3159:
      if (!c.Fax() && c.mt.bAutoTrapping && !c.Mono() && c.Colour1()) Prefixed(r, 2, 254);
      break;
    case 3160:
      if (!c.Fax() && c.mt.bBlackOverPrint && !c.Mono() && c.Colour1()) Prefixed(r, 2, 254);
      break;
    case 3179:
      // Any value but 2 lights this icon, and value 4 also lights 3205, 3208 and 3221 below.
      if (c.mt.nCopyProtect == 2 && s.nCSE_CopyProtectOp != 2) Prefixed(r, 1, 230);
      break;
    case 3205:
    case 3208:
    case 3221:
      if (c.mt.nCopyProtect == 2 && s.nCSE_CopyProtectOp == 4) Prefixed(r, 2, 231);
      break;
    case 3259:
      // The front side's placement is tested here and the back side's in the next case, so each
      // icon follows its own side.
      if (c.mt.nOverlayDlgType == 2 && s.nOverlay_Switch_op == 3 && c.Fax() && s.DevOvlInfo.bDevOvlSurfacePrint &&
          s.DevOvlInfo.DevOvlSurface.nDevOvlPlacement == 2 && Present(328))
        Prefixed(r, 2, 328);
      break;
    case 3260:
      if (c.mt.nOverlayDlgType == 2 && s.nOverlay_Switch_op == 3 && c.Fax() && s.DevOvlInfo.bDevOvlBackPrint &&
          s.DevOvlInfo.DevOvlBack.nDevOvlPlacement == 2 && Present(328))
        Prefixed(r, 2, 328);
      break;
    case 3283: CheckDeviceServicePasswordIcon(c.dialog, r); break;
    default: break;
  }
}

}  // namespace

int UpdateBuiltInStops(HWND dialog, StopIconRow* table) {
  // Returns 1 even when nothing could be checked, so the result does not tell whether any row was
  // examined.
  if (!dialog || !table || !g_pModelTable) return 1;
  const void* page = GetDlgUserData(dialog);
  OEMDEV* s = GetSheetDocSettings(page);
  if (!s) return 1;
  const Check c{dialog, *g_pModelTable, s, GetSheetDevOptions(page), page, g_ConstraintPassContext};
  // A row with control id 0 must end the table. Rows whose control is not in this dialog are
  // skipped, so one table can list more icons than a dialog has.
  for (StopIconRow* r = table; r->nControlId != 0; ++r)
    if (PassDlgItem(dialog, r->nControlId)) CheckRow(c, *r);
  return 1;
}
