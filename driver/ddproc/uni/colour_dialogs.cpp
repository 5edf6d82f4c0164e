// The colour setting dialogs: one procedure for every template, driven by a
// table per member (the controls it binds, their order, its lists, help,
// locks and refresh rules). The dialog edits the sheet's current settings in
// place; a copy taken when it opens is put back on Cancel.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "byte_fields.h"
#include "dialog_data.h"
#include "dialog_support.h"
#include "device_dialogs.h"
#include "model/model_table.h"
#include "option_items.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "settings/sheet_context.h"

namespace devdlg {

// Shared by all members: the user-interface library of the open dialog, the functions found in it
// and its tool window. The pointers are valid only while the library is loaded, which is why
// ReleaseUiLibrary clears them together.
ColorDlgState g_ColorDlgState;

// Returns null when the path is not available or loading fails. On success the caller owns the
// handle and gives it back through ReleaseUiLibrary.
HMODULE LoadUiLibrary() {
  WCHAR path[MAX_PATH] = {};
  if (!GetUiLibraryPath(path, nullptr, nullptr)) return nullptr;
  return LoadLibraryW(path);
}

// May be called repeatedly: Open calls it before loading, WM_DESTROY at the end, and with nothing
// loaded it only clears pointers.
void ReleaseUiLibrary() {
  ColorDlgState& s = g_ColorDlgState;
  if (s.ui) FreeLibrary(s.ui);
  s.ui = nullptr;
  s.doConstraints = nullptr;
  s.dispHint = nullptr;
  s.tool = nullptr;
}

// Returns 0 when the library or its function is missing, which Changed treats as "no objection".
// Control 0 is passed when no single control caused the call, as at opening and activation.
int RunConstraints(HWND dialog, int controlId) {
  const ColorDlgState& s = g_ColorDlgState;
  return s.ui && s.doConstraints ? s.doConstraints(0, dialog, s.tool, WORD(controlId), -1) : 0;
}

// TEMPLATEID is the member's hint number, which can differ from its own id: member 2506 passes
// 123.
void RefreshHint(HWND dialog, INT32 templateId) {
  const ColorDlgState& s = g_ColorDlgState;
  if (s.ui && s.dispHint) s.dispHint(dialog, GetDlgUserData(dialog), templateId);
}

namespace {

// Places of the settings in the private record.
namespace at {
// Byte offsets into OEMDEV. The profile records take 172 bytes, so kSimProfile at 3526 ends at
// 3698, where kDestMode begins. A layout change must be carried over here, as the assertions below
// pin only three of the offsets.
constexpr size_t kColorImage = 3511, kColorChar = 3515, kColorGraphics = 3519, kColorGraphicsFollow = 3523,
                 kSimMode = 3524, kSimProfile = 3526, kDestMode = 3698, kDestProfile = 3700, kCommonRgb = 3876,
                 kImageRgb = 3878, kCharRgb = 3880, kGraphRgb = 3882, kCharRgbSc = 3884, kImageRgbSc = 4056,
                 kGraphRgbSc = 4228, kCharDest = 4400, kImageDest = 4402, kGraphDest = 4404, kCharDestSc = 4406,
                 kImageDestSc = 4578, kGraphDestSc = 4750, kImageEdge = 4922, kCharEdge = 4923, kGraphEdge = 4924,
                 kMatchPaper = 4925, kSimCmykGray = 4926;
// Within a colour block: matching, halftone, gray, destination.
constexpr size_t kMatch = 0, kScreen = 1, kGray = 2;
}  // namespace at
static_assert(offsetof(OEMDEV, nSimCMYKGray) == at::kSimCmykGray);
static_assert(offsetof(OEMDEV, nCommonRGBColor) == at::kCommonRgb);
static_assert(offsetof(OEMDEV, GraphDestSc) == at::kGraphDestSc);

// Decides how a control is filled, stored, shown and drawn; a new kind needs a case in
// StoreControl and ShowControl, and in FillCombo and DrawItem where the defaults do not suit it.
enum class Kind { Plain, RgbSource, CommonRgb, Simulation, Destination, Check, SamePair };

struct Binding {
  int id;
  Kind kind;
  size_t field;
  int width;      // bytes of the field: 1 unsigned, 2 signed
  // 0 for controls without a profile record.
  size_t record;  // the profile record that goes with the field
  int object;     // ColourObject of an RGB source or destination combo
};

// One row per control, shared by the members. A member's bound list decides which rows it uses.
constexpr Binding kBindings[] = {
    {1634, Kind::CommonRgb, at::kCommonRgb, 2, 0, 0},
    {1504, Kind::RgbSource, at::kImageRgb, 2, at::kImageRgbSc, kImage},
    {1509, Kind::RgbSource, at::kCharRgb, 2, at::kCharRgbSc, kText},
    {1513, Kind::RgbSource, at::kGraphRgb, 2, at::kGraphRgbSc, kGraphics},
    {1354, Kind::Plain, at::kColorImage + at::kMatch, 1, 0, kImage},
    {1353, Kind::Plain, at::kColorChar + at::kMatch, 1, 0, kText},
    {1516, Kind::Plain, at::kColorGraphics + at::kMatch, 1, 0, kGraphics},
    {1335, Kind::Plain, at::kColorImage + at::kGray, 1, 0, kImage},
    {1334, Kind::Plain, at::kColorChar + at::kGray, 1, 0, kText},
    {1519, Kind::Plain, at::kColorGraphics + at::kGray, 1, 0, kGraphics},
    {1332, Kind::Plain, at::kColorImage + at::kScreen, 1, 0, kImage},
    {1330, Kind::Plain, at::kColorChar + at::kScreen, 1, 0, kText},
    {1522, Kind::Plain, at::kColorGraphics + at::kScreen, 1, 0, kGraphics},
    {1599, Kind::Destination, at::kImageDest, 2, at::kImageDestSc, kImage},
    {1592, Kind::Destination, at::kCharDest, 2, at::kCharDestSc, kText},
    {1584, Kind::Destination, at::kGraphDest, 2, at::kGraphDestSc, kGraphics},
    {1525, Kind::Destination, at::kDestMode, 2, at::kDestProfile, -1},
    {1524, Kind::Simulation, at::kSimMode, 2, at::kSimProfile, 0},
    {1627, Kind::Plain, at::kSimCmykGray, 2, 0, 0},
    {1526, Kind::Check, at::kMatchPaper, 1, 0, 0},
    {2509, Kind::Check, at::kImageEdge, 1, 0, 0},
    {2510, Kind::Check, at::kCharEdge, 1, 0, 0},
    {2511, Kind::Check, at::kGraphEdge, 1, 0, 0},
    {1477, Kind::SamePair, at::kColorGraphicsFollow, 1, 0, 0},
};

// The buttons 1477 and 1475 form one setting with one row, so looking up 1475 returns the row of
// 1477. Callers compare b->id, not the incoming id, with the bound list.
const Binding* FindBinding(int id) {
  for (const Binding& b : kBindings)
    if (b.id == id || (id == 1475 && b.id == 1477)) return &b;
  return nullptr;
}

// The built-in list a combo shows (RGB source combos: by the sheet's layout).
const FeatureOption* ListOf(int id, const void* context) {
  switch (id) {
    case 1634: return g_CommonRgbList;
    case 1504: return GetImageRgbProfileList(context);
    case 1509: return GetTextRgbProfileList(context);
    case 1513: return GetGraphicsRgbProfileList(context);
    case 1354: return g_ColorMatchLists[kImage];
    case 1353: return g_ColorMatchLists[kText];
    case 1516: return g_ColorMatchLists[kGraphics];
    case 1335: return g_GrayLists[kImage];
    case 1334: return g_GrayLists[kText];
    case 1519: return g_GrayLists[kGraphics];
    case 1332: return g_HalftoneLists[kImage];
    case 1330: return g_HalftoneLists[kText];
    case 1522: return g_GraphHalftoneList;
    case 1599: return g_DestinationLists[kImage];
    case 1592: return g_DestinationLists[kText];
    case 1584: return g_DestinationLists[kGraphics];
    case 1525: return g_DestProfileList;
    case 1524: return g_SimulationList;
    case 1627: return g_CmykGrayList;
    // Null stands for a control without a built-in list; AddList treats it as empty.
    default: return nullptr;
  }
}

// A field of the record copied by the Default button: offset and length.
struct Span {
  size_t at, bytes;
};
namespace field {
// A colour block is copied as 4 bytes, so its matching, halftone and gray settings move together.
// The 172-byte spans are whole profile records and belong with the mode field that says how to
// read them.
constexpr Span nImageRGBColor{at::kImageRgb, 2}, ImageRGBSc{at::kImageRgbSc, 172}, ColorImage{at::kColorImage, 4},
    nCharRGBColor{at::kCharRgb, 2}, CharRGBSc{at::kCharRgbSc, 172}, ColorChar{at::kColorChar, 4},
    nColorGraphics{at::kColorGraphicsFollow, 1}, nSimProfileMode{at::kSimMode, 2}, SimProfile{at::kSimProfile, 172},
    bMatchPaperColor{at::kMatchPaper, 1}, nSimCMYKGray{at::kSimCmykGray, 2}, nDestProfileMode{at::kDestMode, 2},
    DestProfile{at::kDestProfile, 172}, nCommonRGBColor{at::kCommonRgb, 2}, nImageDestColor{at::kImageDest, 2},
    ImageDestSc{at::kImageDestSc, 172}, nCharDestColor{at::kCharDest, 2}, CharDestSc{at::kCharDestSc, 172},
    nGraphicsRGBColor{at::kGraphRgb, 2}, GraphRGBSc{at::kGraphRgbSc, 172}, ColorGraphics{at::kColorGraphics, 4},
    nGraphDestColor{at::kGraphDest, 2}, GraphDestSc{at::kGraphDestSc, 172}, bImageEdgeEnhance{at::kImageEdge, 1},
    bCharEdgeEnhance{at::kCharEdge, 1}, bGraphEdgeEnhance{at::kGraphEdge, 1};
}  // namespace field

// Only Records changes the handling: on PostScript sheets the source combos then also offer the
// sheet's profiles, and storing a source writes a profile record beside the number.
enum class RgbKind { None, Records, Simple, Common };
// What WM_ACTIVATE does: nothing, refill and show, show only, or show just the combos 1332 and
// 1330.
enum class Activate { NotTaken, Refresh, ShowOnly, ShowHalftones };
// RefreshAndPair also copies the image or text choices to graphics again, since refilling can
// change the selections they come from.
enum class Refill { NotTaken, Refresh, RefreshAndPair };

struct Member {
  // Usually the template's id. The value -123 is internal and is reached only through FindMember.
  INT32 id;
  INT32 hint;
  DWORD helpContext;
  RgbKind rgb;
  Activate activate;
  Refill profiles;      // message 1124
  bool refreshFills;    // the lists are filled in the refresh (else once at opening)
  bool downloadCheck;   // Download Manager enabled only when installed
  // Used for filling, showing and the final store at OK, in this order. Notifications from
  // controls not listed here are ignored, even when kBindings has a row for them.
  std::vector<int> bound;
  // Combos that get a fixed item height of 16 in WM_MEASUREITEM.
  std::vector<int> measure;
  // What the Default button copies; settings outside these spans keep their current values.
  std::vector<Span> defaults;
  std::vector<int> help;   // controls, in template order
  // Disabled at opening when the sheet does not permit changes.
  std::vector<int> locks;  // ends with 1032
};

// Help contexts of the family's controls.
DWORD HelpContext(int id) {
  struct Row {
    std::initializer_list<int> ids;
    DWORD context;
  };
  static const Row kRows[] = {
      {{1501}, 6640}, {{1502, 1504}, 6650}, {{1468, 1354}, 6660}, {{1469, 1335}, 6670}, {{1471, 1332}, 6675},
      {{2509}, 6677}, {{1506}, 6680}, {{1507, 1509}, 6690}, {{1465, 1353}, 6700}, {{1466, 1334}, 6710},
      {{1467, 1330}, 6720}, {{2510}, 6721}, {{1473}, 6730}, {{1511, 1513}, 6740}, {{1514, 1516}, 6750},
      {{1517, 1519}, 6760}, {{1520, 1522}, 6770}, {{2511}, 6771}, {{1477}, 6780}, {{1475}, 6790},
      {{1632, 1636, 1634}, 6634}, {{1398, 1524}, 6810}, {{1408, 1525}, 6820}, {{1526}, 6830}, {{1393}, 6840},
      {{1528}, 6850}, {{1625, 1627}, 6855}, {{1597, 1599}, 6860}, {{1589, 1592}, 6865}, {{1582, 1584}, 6870},
      {{1032}, 9510}};
  for (const Row& r : kRows)
    for (int i : r.ids)
      if (i == id) return r.context;
  return DWORD(-1);
}

// Takes the list by value, so the shared list it is built from stays unchanged, and the order of
// the remaining ids is kept.
std::vector<int> Without(std::vector<int> ids, std::initializer_list<int> drop) {
  ids.erase(std::remove_if(ids.begin(), ids.end(),
                           [&](int i) { return std::find(drop.begin(), drop.end(), i) != drop.end(); }),
            ids.end());
  return ids;
}
std::vector<int> Then(std::vector<int> ids, std::initializer_list<int> more) {
  ids.insert(ids.end(), more);
  return ids;
}

const std::vector<Member>& Members() {
  using namespace field;
  // Built once, at the first call, and constant afterwards. Pointers to the elements therefore
  // stay valid, which FindMember and HelpTable depend on.
  static const std::vector<Member> members = [] {
    const std::vector<int> help122 = {1501, 1502, 1504, 1468, 1354, 1469, 1335, 1471, 1332, 1506, 1507,
                                      1509, 1465, 1353, 1466, 1334, 1467, 1330, 1473, 1477, 1475, 1523,
                                      1398, 1524, 1526, 1625, 1627, 1630, 1408, 1525, 1393, 1528};
    const std::vector<int> help123 = {1501, 1502, 1504, 1468, 1354, 1469, 1335, 1471, 1332, 1506, 1507,
                                      1509, 1465, 1353, 1466, 1334, 1467, 1330, 1473, 1477, 1475};
    const std::vector<int> help125 = {1632, 1636, 1634, 1501, 1468, 1354, 1471, 1332, 1506,
                                      1465, 1353, 1466, 1334, 1467, 1330, 1473, 1477, 1475};
    const std::vector<int> help128 = {1501, 1502, 1504, 1468, 1354, 1469, 1335, 1597, 1599, 1471, 1332,
                                      1506, 1507, 1509, 1465, 1353, 1466, 1334, 1589, 1592, 1467, 1330,
                                      1473, 1511, 1513, 1514, 1516, 1517, 1519, 1582, 1584, 1520, 1522,
                                      1523, 1398, 1524, 1526, 1625, 1627, 1393, 1528};
    const std::vector<int> help2506 = {1501, 1502, 1504, 1468, 1354, 1469, 1335, 1471, 1332, 2509,
                                       1506, 1507, 1509, 1465, 1353, 1466, 1334, 1467, 1330, 2510,
                                       1473, 1511, 1513, 1514, 1516, 1517, 1519, 1520, 1522, 2511};
    const std::vector<int> help2505 = {1501, 1502, 1504, 1468, 1354, 1469, 1335, 1597, 1599, 1471, 1332,
                                       2509, 1506, 1507, 1509, 1465, 1353, 1466, 1334, 1589, 1592, 1467,
                                       1330, 2510, 1473, 1511, 1513, 1514, 1516, 1517, 1519, 1582, 1584,
                                       1520, 1522, 2511, 1523, 1398, 1524, 1526, 1625, 1627, 1393, 1528};
    const std::vector<int> help2507 = Then(help123, {1523, 1398, 1524, 1526, 1625, 1627, 1393, 1528});
    const std::vector<int> help2508 = {1632, 1636, 1634, 1501, 1468, 1354, 1469, 1335, 1471, 1332,
                                       1506, 1465, 1353, 1466, 1334, 1467, 1330, 1473, 1477, 1475};
    const std::vector<int> help2529 = {1501, 1471, 1332, 1506, 1467, 1330, 1473, 1520, 1522};
    const std::vector<int> help2589 = {1501, 1502, 1504, 1468, 1354, 1469, 1335, 1471, 1332, 1506, 1507, 1509,
                                       1465, 1353, 1466, 1334, 1467, 1330, 1473, 1511, 1513, 1514, 1516, 1517,
                                       1519, 1520, 1522, 1523, 1398, 1524, 1526, 1625, 1627, 1393, 1528};
    const std::vector<int> help2590 = {1632, 1636, 1634, 1501, 1468, 1354, 1469, 1335, 1471, 1332, 1506, 1465,
                                       1353, 1466, 1334, 1467, 1330, 1473, 1514, 1516, 1517, 1519, 1520, 1522};
    const std::vector<int> bound122 = {1504, 1354, 1335, 1332, 1509, 1353, 1334, 1330, 1477, 1524, 1526, 1627, 1525};
    const std::vector<int> bound123 = {1504, 1354, 1335, 1332, 1509, 1353, 1334, 1330, 1477};
    const std::vector<int> measure123 = {1330, 1332, 1334, 1335, 1353, 1354, 1504, 1509};
    const std::vector<Span> defaults123 = {nImageRGBColor, ImageRGBSc, ColorImage, nCharRGBColor,
                                           CharRGBSc,      ColorChar,  nColorGraphics};
    const std::vector<Span> defaults124 = {nImageRGBColor, ImageRGBSc,      ColorImage,       nCharRGBColor,
                                           CharRGBSc,      ColorChar,       nColorGraphics,   nSimProfileMode,
                                           SimProfile,     bMatchPaperColor, nSimCMYKGray};
    const std::vector<int> locks123b = Then(help123, {1032});
    std::vector<Member> m;
    // The positional values follow the order of Member's fields, so a field inserted there shifts
    // every row.
    m.push_back({122, 122, 6633, RgbKind::Records, Activate::Refresh, Refill::RefreshAndPair, true, true, bound122,
                 {1330, 1332, 1334, 1335, 1353, 1354, 1504, 1509, 1524, 1525, 1627},
                 defaults124,
                 help122,
                 {1501, 1502, 1504, 1468, 1354, 1469, 1335, 1471, 1332, 1506, 1509, 1465, 1353, 1466, 1334, 1467,
                  1330, 1473, 1477, 1475, 1523, 1398, 1524, 1526, 1625, 1627, 1630, 1408, 1525, 1528, 1393, 1032}});
    // Member 122 also binds the destination combo 1525, so its defaults need the mode and the
    // record on top of the shared list.
    m.back().defaults.push_back(nDestProfileMode);
    m.back().defaults.push_back(DestProfile);
    // Member 123: variant B; variant A (id -123 here) locks only the controls
    // that take a value.
    m.push_back({123, 123, 6632, RgbKind::Simple, Activate::ShowOnly, Refill::NotTaken, false, false, bound123,
                 measure123, defaults123, help123, locks123b});
    m.push_back({-123, 123, 6632, RgbKind::Simple, Activate::ShowOnly, Refill::NotTaken, false, false, bound123,
                 measure123, defaults123, help123, {1504, 1354, 1335, 1332, 1509, 1353, 1334, 1330, 1477, 1475, 1032}});
    m.push_back({124, 124, 6633, RgbKind::Records, Activate::Refresh, Refill::RefreshAndPair, true, true,
                 {1504, 1354, 1332, 1509, 1353, 1334, 1330, 1477, 1524, 1526, 1627},
                 {1330, 1332, 1334, 1353, 1354, 1504, 1509, 1524, 1627}, defaults124,
                 Without(help122, {1469, 1335, 1630, 1408, 1525}),
                 {1501, 1502, 1504, 1468, 1354, 1471, 1332, 1506, 1507, 1509, 1465, 1353, 1466, 1334,
                  1467, 1330, 1473, 1477, 1475, 1523, 1398, 1524, 1526, 1625, 1627, 1528, 1393, 1032}});
    m.push_back({125, 125, 6632, RgbKind::Common, Activate::ShowOnly, Refill::NotTaken, false, false,
                 {1634, 1354, 1332, 1353, 1334, 1330, 1477}, {1330, 1332, 1334, 1353, 1354, 1634},
                 {nCommonRGBColor, ColorImage, ColorChar, nColorGraphics}, help125,
                 Then(Without(help125, {1636}), {1032})});
    m.push_back({128, 128, 6633, RgbKind::Records, Activate::Refresh, Refill::Refresh, true, true,
                 {1504, 1354, 1335, 1599, 1332, 1509, 1353, 1334, 1592, 1330, 1513, 1516, 1519, 1584, 1522, 1524,
                  1526, 1627},
                 {1330, 1332, 1334, 1335, 1353, 1354, 1504, 1509, 1513, 1516, 1519, 1522, 1524, 1584, 1592, 1599,
                  1627},
                 {nImageRGBColor, ImageRGBSc, ColorImage, nImageDestColor, ImageDestSc, nCharRGBColor, CharRGBSc,
                  ColorChar, nCharDestColor, CharDestSc, nGraphicsRGBColor, GraphRGBSc, ColorGraphics,
                  nGraphDestColor, GraphDestSc, nSimProfileMode, SimProfile, bMatchPaperColor, nSimCMYKGray},
                 help128, Then(help128, {1032})});
    m.push_back({2506, 123, 6632, RgbKind::Simple, Activate::NotTaken, Refill::NotTaken, false, false,
                 {1504, 1354, 1335, 1332, 2509, 1509, 1353, 1334, 1330, 2510, 1513, 1516, 1519, 1522, 2511},
                 measure123,
                 {nImageRGBColor, ImageRGBSc, ColorImage, bImageEdgeEnhance, nCharRGBColor, CharRGBSc, ColorChar,
                  bCharEdgeEnhance, nGraphicsRGBColor, GraphRGBSc, ColorGraphics, GraphDestSc, bGraphEdgeEnhance},
                 help2506, Then(help2506, {1032})});
    m.push_back({2505, 128, 6633, RgbKind::Records, Activate::NotTaken, Refill::Refresh, true, true,
                 {1504, 1354, 1335, 1599, 1332, 2509, 1509, 1353, 1334, 1592, 1330, 2510, 1513, 1516, 1519, 1584,
                  1522, 2511, 1524, 1526, 1627},
                 {1330, 1332, 1334, 1335, 1353, 1354, 1504, 1509, 1513, 1516, 1519, 1522, 1524, 1584, 1592, 1599,
                  1627},
                 {nImageRGBColor, ImageRGBSc, ColorImage, nImageDestColor, ImageDestSc, bImageEdgeEnhance,
                  nCharRGBColor, CharRGBSc, ColorChar, nCharDestColor, CharDestSc, bCharEdgeEnhance,
                  nGraphicsRGBColor, GraphRGBSc, ColorGraphics, nGraphDestColor, GraphDestSc, bGraphEdgeEnhance,
                  nSimProfileMode, SimProfile, bMatchPaperColor, nSimCMYKGray},
                 help2505, Then(help2505, {1032})});
    m.push_back({2507, 124, 6633, RgbKind::Records, Activate::Refresh, Refill::RefreshAndPair, true, true,
                 {1504, 1354, 1335, 1332, 1509, 1353, 1334, 1330, 1477, 1524, 1526, 1627},
                 {1330, 1332, 1334, 1335, 1353, 1354, 1504, 1509, 1524, 1627}, defaults124, help2507,
                 Then(help2507, {1032})});
    // Like member 125, but with the image gray combo 1335 bound and measured as well.
    m.push_back({2508, 125, 6632, RgbKind::Common, Activate::ShowOnly, Refill::NotTaken, false, false,
                 {1634, 1354, 1335, 1332, 1353, 1334, 1330, 1477}, {1330, 1332, 1334, 1335, 1353, 1354, 1634},
                 {nCommonRGBColor, ColorImage, ColorChar, nColorGraphics}, help2508,
                 Then(Without(help2508, {1636}), {1032})});
    // The two members differ only in their id and help context, 6633 for 2529 and 6632 for 2530.
    for (INT32 id : {2529, 2530})
      m.push_back({id, 125, DWORD(id == 2529 ? 6633 : 6632), RgbKind::None, Activate::ShowHalftones,
                   Refill::NotTaken, false, false, {1332, 1330, 1522}, {1330, 1332},
                   {ColorImage, ColorChar, ColorGraphics}, help2529, Then(help2529, {1032})});
    m.push_back({2589, 128, 6633, RgbKind::Records, Activate::NotTaken, Refill::Refresh, true, true,
                 {1504, 1354, 1335, 1332, 1509, 1353, 1334, 1330, 1513, 1516, 1519, 1522, 1524, 1526, 1627},
                 {1330, 1332, 1334, 1335, 1353, 1354, 1504, 1509, 1513, 1516, 1519, 1522, 1524, 1627},
                 {nImageRGBColor, ImageRGBSc, ColorImage, ImageDestSc, nCharRGBColor, CharRGBSc, ColorChar,
                  CharDestSc, nGraphicsRGBColor, GraphRGBSc, ColorGraphics, GraphDestSc, nSimProfileMode, SimProfile,
                  bMatchPaperColor, nSimCMYKGray},
                 help2589, Then(help2589, {1032})});
    m.push_back({2590, 123, 6632, RgbKind::Common, Activate::NotTaken, Refill::NotTaken, false, false,
                 {1634, 1354, 1335, 1332, 1353, 1334, 1330, 1516, 1519, 1522},
                 {1330, 1332, 1334, 1335, 1353, 1354, 1634},
                 {nCommonRGBColor, ImageRGBSc, ColorImage, CharRGBSc, ColorChar, GraphRGBSc, ColorGraphics},
                 help2590, Then(Without(help2590, {1636}), {1032})});
    return m;
  }();
  return members;
}

// Returns null for an unknown id, which makes ColorSettingMessage report the message as not its
// own. Without a model table, 123 runs variant B.
const Member* FindMember(INT32 id) {
  // Member 123 runs its variant A on models of family 3.
  if (id == 123 && g_pModelTable && g_pModelTable->nColorSettingDlgType == 3) id = -123;
  for (const Member& m : Members())
    if (m.id == id) return &m;
  return nullptr;
}

// The member's help table: {control, context} pairs, (1069, -1), (1032,
// 9510), (0, 0).
const DWORD* HelpTable(const Member& m) {
  static std::vector<std::vector<DWORD>> tables(Members().size());
  // The index comes from the member's address, so M must be an element of Members() and not a
  // copy.
  std::vector<DWORD>& t = tables[size_t(&m - Members().data())];
  // Filled at the first request and left alone afterwards, so the returned pointer stays valid for
  // the help system.
  if (t.empty()) {
    for (int id : m.help) t.insert(t.end(), {DWORD(id), HelpContext(id)});
    t.insert(t.end(), {1069, DWORD(-1), 1032, 9510, 0, 0});
  }
  return t.data();
}

bool Has(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// May return null; callers check it before they touch a field.
OEMDEV* Current(HWND dialog) { return GetSheetDocSettings(GetDlgUserData(dialog)); }
BYTE* Bytes(OEMDEV* s) { return reinterpret_cast<BYTE*>(s); }

// One-byte fields read as 0 to 255, two-byte fields keep their sign.
INT32 ReadField(const BYTE* s, const Binding& b) {
  return b.width == 1 ? INT32(s[b.field]) : INT32(LoadField<INT16>(s, b.field));
}
// Narrows to the field's width: -1 in a one-byte field reads back as 255, in a two-byte field as
// -1.
void WriteField(BYTE* s, const Binding& b, INT32 v) {
  if (b.width == 1) s[b.field] = BYTE(v);
  else StoreField<INT16>(s, b.field, INT16(v));
}

LRESULT Send(HWND dialog, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendDlgItemMessageW(dialog, id, message, wParam, lParam);
}
// The item data of the combo's selection: CB_ERR without a selection, 0
// when the dialog has no such combo.
INT32 SelectedData(HWND dialog, int id) {
  if (!GetDlgItem(dialog, id)) return 0;
  const LRESULT sel = Send(dialog, id, CB_GETCURSEL);
  // Without a selection, sel is -1; asking for the data of that index yields CB_ERR.
  return INT32(Send(dialog, id, CB_GETITEMDATA, WPARAM(sel)));
}
// Returns the item's position, not its data, or -1 when no item carries DATA.
int FindData(HWND dialog, int id, INT32 data) {
  const LRESULT n = Send(dialog, id, CB_GETCOUNT);
  for (LRESULT i = 0; i < n; ++i)
    if (INT32(Send(dialog, id, CB_GETITEMDATA, WPARAM(i))) == data) return int(i);
  return -1;
}

void AddItem(HWND dialog, int id, const char16_t* text, INT32 data) {
  // The data is attached to the position the combo reports, so it stays with its text even if the
  // combo sorts. A negative position means the string was not added.
  const LRESULT i = Send(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  if (i >= 0) Send(dialog, id, CB_SETITEMDATA, WPARAM(i), LPARAM(data));
}

int AddList(HWND dialog, int id, const FeatureOption* list) {
  int n = 0;
  // The list ends at the first empty key; 64 is a second bound on the walk.
  for (; list && n < 64 && list[n].szKey[0]; ++n) AddItem(dialog, id, list[n].szName, list[n].nValue);
  return n;
}

// The item data is BASE plus the profile's position, which the store step takes apart again. With
// base 128 the third simulation profile carries 130; RGB sources start at 256.
void AddProfiles(HWND dialog, int id, ProfileListId which, INT32 base) {
  const ProfileList l = SheetProfiles(GetDlgUserData(dialog), which);
  for (UINT32 i = 0; i < l.count; ++i) AddItem(dialog, id, FormatColorProfileText(l.At(i)).c_str(), base + INT32(i));
}

bool IsPsSheet(HWND dialog) {
  const SheetKind k = GetSheetKind(GetDlgUserData(dialog));
  return k == SheetKind::PsDocument || k == SheetKind::PsPrinter;
}

void FillCombo(HWND dialog, const Member& m, int id) {
  const Binding* b = FindBinding(id);
  if (!b || b->kind == Kind::Check || b->kind == Kind::SamePair || !GetDlgItem(dialog, id)) return;
  // This also drops the selection, so ShowControl has to follow each fill.
  Send(dialog, id, CB_RESETCONTENT);
  AddList(dialog, id, ListOf(id, GetDlgUserData(dialog)));
  // The sheet's RGB profiles are offered only when the member stores records and the sheet is a
  // PostScript one; otherwise the combo holds just the built-in list.
  if (b->kind == Kind::RgbSource && m.rgb == RgbKind::Records && IsPsSheet(dialog))
    AddProfiles(dialog, id, kRgbProfiles, 256);
  if (b->kind == Kind::Simulation) AddProfiles(dialog, id, kSimulationProfiles, 128);
  if (b->kind == Kind::Destination) AddProfiles(dialog, id, kDestinationProfiles, 128);
}

// Copies a profile record of the sheet's list into the settings, or clears
// the record and names it after the built-in entry of LIST with value V.
void StoreRecord(HWND dialog, BYTE* s, size_t record, const BYTE* profile, const FeatureOption* list, INT32 v) {
  if (profile) {
    std::memcpy(s + record, profile, kProfileRecordBytes);
    return;
  }
  // Cleared first, so a short name leaves no rest of an earlier record and a value without a list
  // entry leaves all zeros.
  std::memset(s + record, 0, kProfileRecordBytes);
  (void)dialog;
  if (const FeatureOption* e = FindOptionByValue(list, v)) {
    // At most 40 characters, that is 80 bytes, of the name are kept.
    const size_t n = std::min<size_t>(40, std::char_traits<char16_t>::length(e->szName));
    std::memcpy(s + record, e->szName, n * sizeof(char16_t));
  }
}

void StoreRgbRecord(HWND dialog, BYTE* s, const Binding& b, INT32 v) {
  const void* ctx = GetDlgUserData(dialog);
  // Values from 256 up name a profile of the sheet: 258 is entry 2. Smaller values are built-in
  // sources, and the record just receives their name.
  const BYTE* profile = v >= 256 ? SheetProfiles(ctx, kRgbProfiles).At(UINT32(v - 256)) : nullptr;
  StoreRecord(dialog, s, b.record, profile, ListOf(b.id, ctx), v);
}

void StoreControl(HWND dialog, const Member& m, int id);

// Makes graphics follow image or text: with 1477 checked the image combos' choices are copied to
// the graphics fields, otherwise those of the text combos. The choices are read from the dialog,
// so the combos must be filled and selected by then.
void StorePair(HWND dialog, const Member& m) {
  OEMDEV* cur = Current(dialog);
  if (!cur) return;
  BYTE* s = Bytes(cur);
  const bool image = IsDlgButtonChecked(dialog, 1477) == BST_CHECKED;
  s[at::kColorGraphicsFollow] = image ? 1 : 0;
  StoreField<INT16>(s, at::kGraphRgb, INT16(SelectedData(dialog, image ? 1504 : 1509)));
  s[at::kColorGraphics + at::kMatch] = BYTE(SelectedData(dialog, image ? 1354 : 1353));
  // SelectedData gives 0 where the dialog has no such combo, so the graphics field becomes 0 in
  // that case.
  s[at::kColorGraphics + at::kGray] = BYTE(SelectedData(dialog, image ? 1335 : 1334));
  s[at::kColorGraphics + at::kScreen] = BYTE(SelectedData(dialog, image ? 1332 : 1330));
  // Reads back the source stored just above. The row of 1513 serves here even for members that do
  // not bind that combo, as it names the graphics record and list.
  if (m.rgb == RgbKind::Records) StoreRgbRecord(dialog, s, *FindBinding(1513), LoadField<INT16>(s, at::kGraphRgb));
}

// Moves one control's state into the current settings. Sources, simulation and destination write
// their profile record in the same step, so that number and record describe the same choice.
void StoreControl(HWND dialog, const Member& m, int id) {
  const Binding* b = FindBinding(id);
  OEMDEV* cur = Current(dialog);
  if (!b || !cur) return;
  BYTE* s = Bytes(cur);
  const void* ctx = GetDlgUserData(dialog);
  switch (b->kind) {
    case Kind::Plain:
      // Without a selection the field keeps its value.
      if (GetDlgItem(dialog, id) && Send(dialog, id, CB_GETCURSEL) >= 0) WriteField(s, *b, SelectedData(dialog, id));
      break;
    case Kind::CommonRgb: WriteField(s, *b, SelectedData(dialog, id)); break;
    case Kind::RgbSource: {
      const INT32 v = SelectedData(dialog, id);
      WriteField(s, *b, v);
      if (m.rgb == RgbKind::Records) StoreRgbRecord(dialog, s, *b, v);
      break;
    }
    case Kind::Simulation: {
      const INT32 v = SelectedData(dialog, id);
      WriteField(s, *b, v);
      // Data from 128 up is 128 plus the profile's position: 130 takes entry 2. Up to 127 it is a
      // built-in entry, and the record gets only its name.
      const BYTE* profile = v > 127 ? SheetProfiles(ctx, kSimulationProfiles).At(UINT32(v - 128)) : nullptr;
      StoreRecord(dialog, s, b->record, profile, g_SimulationList, v);
      break;
    }
    case Kind::Destination: {
      const INT32 v = SelectedData(dialog, id);
      const BYTE* profile = v >= 128 ? SheetProfiles(ctx, kDestinationProfiles).At(UINT32(v - 128)) : nullptr;
      // The field only says whether a profile is used, 128 or 0. Which one it is stands in the
      // record alone, so ShowControl has to find it again by name.
      WriteField(s, *b, profile ? 128 : 0);
      if (profile) std::memcpy(s + b->record, profile, kProfileRecordBytes);
      else std::memset(s + b->record, 0, kProfileRecordBytes);
      break;
    }
    case Kind::Check: s[b->field] = IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0; break;
    // Both buttons of the pair come here, because they share one row.
    case Kind::SamePair: StorePair(dialog, m); break;
  }
}

// An index of -1 clears the selection.
void Select(HWND dialog, int id, int index) { Send(dialog, id, CB_SETCURSEL, WPARAM(index)); }

// Selects the item of DATA; without one the first item, stored at once.
void SelectOrFirst(HWND dialog, const Member& m, int id, INT32 data) {
  const int i = FindData(dialog, id, data);
  Select(dialog, id, i < 0 ? 0 : i);
  // Stored right away, so the settings agree with what the dialog now shows.
  if (i < 0) StoreControl(dialog, m, id);
}

// Finds a stored record in the sheet's current list by its download name, since a position is no
// longer reliable once the list has changed. Returns -1 when no name agrees.
int ProfileIndexByDownloadName(HWND dialog, ProfileListId which, const BYTE* record) {
  const ProfileList l = SheetProfiles(GetDlgUserData(dialog), which);
  const std::u16string name = ProfileRecordView{record}.DownloadName();
  for (UINT32 i = 0; i < l.count; ++i) {
    const std::u16string other = ProfileRecordView{l.At(i)}.DownloadName();
    // The equal lengths must be established first, because std::equal then reads NAME as far as
    // OTHER reaches.
    if (other.size() == name.size() &&
        std::equal(other.begin(), other.end(), name.begin(), [](char16_t a, char16_t b) {
          // Only A to Z are folded; other letters have to agree exactly.
          auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
          return lower(a) == lower(b);
        }))
      return int(i);
  }
  return -1;
}

// Brings one control in line with the settings. It can also write: where a stored value is no
// longer offered, most of the combos fall back to the first item and store it.
void ShowControl(HWND dialog, const Member& m, int id) {
  const Binding* b = FindBinding(id);
  OEMDEV* cur = Current(dialog);
  // The pair is let through without control 1477, as it sets two buttons by id.
  if (!b || !cur || (!GetDlgItem(dialog, id) && b->kind != Kind::SamePair)) return;
  const BYTE* s = Bytes(cur);
  const INT32 v = ReadField(s, *b);
  switch (b->kind) {
    case Kind::Plain: {
      const int i = FindData(dialog, id, v);
      // Other plain combos are left without a selection when the value is missing, and
      // StoreControl then keeps the field. Only 1627 falls back to its first item.
      if (i < 0 && id == 1627) SelectOrFirst(dialog, m, id, v);
      else Select(dialog, id, i);
      break;
    }
    case Kind::CommonRgb:
    case Kind::RgbSource: SelectOrFirst(dialog, m, id, v); break;
    case Kind::Simulation: {
      int i = FindData(dialog, id, v);
      if (i < 0) {
        // The number is not in the list, for example 130 with only two profiles (128 and 129), so
        // the record's download name is tried before falling back to the first item.
        const int p = ProfileIndexByDownloadName(dialog, kSimulationProfiles, s + b->record);
        if (p >= 0) i = FindData(dialog, id, 128 + p);
      }
      Select(dialog, id, i < 0 ? 0 : i);
      if (i < 0) StoreControl(dialog, m, id);
      break;
    }
    case Kind::Destination: {
      // 0 means no profile and selects the first item. Any other value is looked up through the
      // record, because the field does not say which profile it was.
      int i = 0;
      if (v != 0) {
        const int p = ProfileIndexByDownloadName(dialog, kDestinationProfiles, s + b->record);
        i = p >= 0 ? FindData(dialog, id, 128 + p) : -1;
      }
      Select(dialog, id, i < 0 ? 0 : i);
      if (i < 0) StoreControl(dialog, m, id);
      break;
    }
    case Kind::Check: CheckDlgButton(dialog, id, v ? BST_CHECKED : BST_UNCHECKED); break;
    case Kind::SamePair:
      // Only the value 1 checks 1477; any other value checks 1475, so exactly one of the two is
      // set.
      CheckDlgButton(dialog, 1477, v == 1 ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(dialog, 1475, v == 1 ? BST_UNCHECKED : BST_CHECKED);
      break;
  }
}

// Can change the settings through the fallbacks in ShowControl, so it must not run before Open has
// taken its copy for Cancel.
void ShowAll(HWND dialog, const Member& m) {
  for (int id : m.bound) ShowControl(dialog, m, id);
}
void FillAll(HWND dialog, const Member& m) {
  for (int id : m.bound) FillCombo(dialog, m, id);
}
void Refresh(HWND dialog, const Member& m) {
  // Filling empties the combos and their selections, so showing has to come second.
  FillAll(dialog, m);
  ShowAll(dialog, m);
}

// Gives null for a missing library as well as a missing export, so callers need a single test. Fn
// must agree with the export's real signature.
template <typename Fn>
Fn Bind(HMODULE ui, const char* name) {
  return ui ? reinterpret_cast<Fn>(GetProcAddress(ui, name)) : nullptr;
}

INT_PTR Open(HWND dialog, const Member& m, LPARAM lParam) {
  ColorDlgState& st = g_ColorDlgState;
  // Comes first because the hint, fill and show helpers reach the sheet through the dialog's user
  // data.
  SetWindowLongPtrW(dialog, DWLP_USER, lParam);
  st.hintId = m.hint;
  const void* ctx = reinterpret_cast<const void*>(lParam);
  // Gives back a library that may be left from an earlier dialog before its handle is overwritten.
  ReleaseUiLibrary();
  st.ui = LoadUiLibrary();
  if (st.ui) {
    using ReplaceFn = BOOL (*)(HWND, const DlgDispString*);
    if (auto f = Bind<ReplaceFn>(st.ui, "ReplaceDlgDispStringCmnItem")) f(dialog, g_Property0Strings);
    if (auto f = Bind<ReplaceFn>(st.ui, "ReplaceDlgDispString")) f(dialog, g_ColorSettingStrings);
    // The tool window must exist before the first RunConstraints, which passes it on.
    if (auto f = Bind<HWND (*)(HWND)>(st.ui, "CreateToolWnd")) st.tool = f(dialog);
    if (auto f = Bind<void (*)(HWND)>(st.ui, "StoreStopIconRectExp")) f(dialog);
    st.doConstraints = Bind<DoConstraintsFn>(st.ui, "DoConstraints");
    RunConstraints(dialog, 0);
    st.dispHint = Bind<DispHintControlFn>(st.ui, "DispHintControl");
    RefreshHint(dialog, m.hint);
  }
  OEMDEV* cur = GetSheetDocSettings(ctx);
  OEMDEV* saved = GetSheetSavedDocSettings(ctx);
  // The copy that Cancel restores. It is taken before the controls are shown, since showing may
  // already store fallback values. When both pointers are the same there is nothing to copy.
  if (cur && saved && cur != saved) std::memcpy(saved, cur, kOemDevSize);
  if (m.refreshFills) {
    Refresh(dialog, m);
  } else {
    FillAll(dialog, m);
    ShowAll(dialog, m);
  }
  // The button is disabled only when the library exports the query and answers no; without the
  // library or the export it stays as it is.
  if (m.downloadCheck && GetDlgItem(dialog, 1393))
    if (auto installed = Bind<BOOL (*)()>(st.ui, "IsInstalledDLManager"); installed && !installed())
      EnableWindow(GetDlgItem(dialog, 1393), FALSE);
  // Follows the filling and the constraints, so the locks are the last word on these controls. Ids
  // the template does not have are skipped.
  if (!IsSettingChangePermitted(ctx))
    for (int id : m.locks)
      if (HWND c = GetDlgItem(dialog, id)) EnableWindow(c, FALSE);
  if (m.id == 2505) {
    // Without a model table the profile controls stay visible.
    const bool manage = !g_pModelTable || g_pModelTable->bColorSettingMngProf;
    std::vector<int> hide;
    if (!manage) hide = {1528, 1529};
#if !defined(KIT_S)
    // Builds without KIT_S also take away the simulation controls, with their labels and icons.
    hide.insert(hide.end(), {1523, 1398, 1482, 1524, 1527, 1526, 1625, 1629, 1627});
#endif
    for (int id : hide)
      if (HWND c = GetDlgItem(dialog, id)) {
        // Hidden and also disabled, so that the keyboard cannot reach the control either.
        ShowWindow(c, SW_HIDE);
        EnableWindow(c, FALSE);
      }
  }
  return 0;
}

INT_PTR Default(HWND dialog, const Member& m, INT32* handled) {
  FocusDefaultsControl(dialog);
  const void* ctx = GetDlgUserData(dialog);
  OEMDEV* cur = GetSheetDocSettings(ctx);
  const OEMDEV* defaults = cur ? LoadDialogDefaultSettings(ctx) : nullptr;
  // Without settings or defaults nothing is copied, and the command stays marked as not handled.
  if (!cur || !defaults) return 0;
  *handled = 1;
  for (const Span& f : m.defaults)
    std::memcpy(Bytes(cur) + f.at, reinterpret_cast<const BYTE*>(defaults) + f.at, f.bytes);
  // Run between the copy and ShowAll, so the controls show the settings as they stand after the
  // constraints.
  RunConstraints(dialog, 0);
  RefreshHint(dialog, m.hint);
  ShowAll(dialog, m);
  return 0;
}

// The change handler of a bound control.
void Changed(HWND dialog, const Member& m, int id) {
  const Binding* b = FindBinding(id);
  OEMDEV* cur = Current(dialog);
  if (!b || !cur) return;
  // Read before StoreControl overwrites it, so that a refused change can be taken back.
  const INT32 old = ReadField(Bytes(cur), *b);
  StoreControl(dialog, m, id);
  const int r = RunConstraints(dialog, id);
  // On these two results the old field value goes back into the settings and the control is shown
  // again from it.
  if (r == 100 || r == 101) {
    WriteField(Bytes(cur), *b, old);
    ShowControl(dialog, m, id);
  }
  RefreshHint(dialog, m.hint);
}

// Controls whose picture is drawn by the user-interface library and not from a list in DrawItem.
bool IsIconControl(int id) {
  static const int kIcons[] = {1400, 1401, 1402, 1403, 1404, 1482, 1486, 1503, 1505, 1508, 1510, 1512,
                               1515, 1518, 1521, 1527, 1529, 1530, 1587, 1594, 1601, 1629, 1636, 2513,
                               2514, 2515};
  return std::find(std::begin(kIcons), std::end(kIcons), id) != std::end(kIcons);
}

INT_PTR DrawItem(HWND dialog, const Member& m, const DRAWITEMSTRUCT* item, INT32* handled) {
  if (!item) return 0;
  const int id = int(item->CtlID);
  if (IsIconControl(id)) {
    const ColorDlgState& st = g_ColorDlgState;
    using DrawIconFn = void (*)(HWND, INT32, const DRAWITEMSTRUCT*);
    auto draw = Bind<DrawIconFn>(st.ui, "ReqDrawStopInfoIconExp");
    // Without the library the icon stays undrawn and the message is reported as not handled.
    if (!draw) return 0;
    draw(dialog, id, item);
    *handled = 1;
    return 1;
  }
  const Binding* b = FindBinding(id);
  // Check boxes and the button pair have no item list to draw from, and controls of other members
  // are left alone.
  if (!b || !Has(m.bound, b->id) || b->kind == Kind::Check || b->kind == Kind::SamePair) return 0;
  const FeatureOption* list = ListOf(id, GetDlgUserData(dialog));
  switch (b->kind) {
    case Kind::RgbSource:
    case Kind::CommonRgb: DrawRgbSourceItem(dialog, item, list); break;
    case Kind::Simulation: DrawSimulationItem(dialog, item); break;
    case Kind::Destination: DrawDestinationItem(dialog, item, list); break;
    // Plain combos share this drawing. The other kinds have their own, as their items can include
    // profiles of the sheet beyond the built-in list.
    default: DrawOptionItem(dialog, item, list); break;
  }
  *handled = 1;
  return 1;
}

// Handles the fixed buttons first, then changes of the bound controls. The result and *handled are
// separate answers: a change is always marked handled, while the result depends on the control.
INT_PTR Command(HWND dialog, const Member& m, WPARAM wParam, INT32* handled) {
  const UINT32 w = UINT32(wParam);
  const void* ctx = GetDlgUserData(dialog);
  // Compares the whole 32-bit value, so these cases match only when the notification code in the
  // high word is 0.
  switch (w) {
    case IDOK:
      // Stores each bound control once more, which also picks up those whose changes were not
      // taken earlier, such as the edge check boxes of member 2505.
      for (int id : m.bound) StoreControl(dialog, m, id);
      EndDialog(dialog, IDOK);
      *handled = 1;
      return 1;
    case IDCANCEL: {
      OEMDEV* cur = GetSheetDocSettings(ctx);
      const OEMDEV* saved = GetSheetSavedDocSettings(ctx);
      // Puts back the complete settings from the copy made in Open, including values that showing
      // or constraints have changed since.
      if (cur && saved && cur != saved) std::memcpy(cur, saved, kOemDevSize);
      EndDialog(dialog, IDCANCEL);
      *handled = 1;
      return 1;
    }
    case 9:
      ShowContextHelp(dialog, HELP_CONTEXT, m.helpContext);
      *handled = 1;
      return 0;
    case 1032: return Default(dialog, m, handled);
    case 1393:
    case 1528: return 1;  // the user-interface library starts these
    default: break;
  }
  const int id = LOWORD(w), code = HIWORD(w);
  const Binding* b = FindBinding(id);
  // Tests b->id so that button 1475 counts as bound when the list names 1477.
  if (!b || !Has(m.bound, b->id)) return 0;
  const bool check = b->kind == Kind::Check || b->kind == Kind::SamePair;
  // Combos react to CBN_SELENDOK, sent when a selection is accepted, so moving through an open
  // list does not store each item passed.
  if ((check && code != BN_CLICKED) || (!check && code != CBN_SELENDOK)) return 0;
  // The edge check boxes of member 2505 take effect at OK only.
  if (m.id == 2505 && b->kind == Kind::Check && id != 1526) return 0;
  Changed(dialog, m, id);
  *handled = 1;
  // The simulation, destination and paper matching controls return 0 although the change was
  // handled; the others return 1.
  switch (id) {
    case 1524: case 1525: case 1526: case 1584: case 1592: case 1599: return 0;
    default: return 1;
  }
}

}  // namespace

// The entry point of the dialog procedures: finds the member for the id and sends the message to
// its step. It returns false only for an unknown id; a message that is merely not taken gives true
// with *result 0 and *handled unchanged. HANDLED may be null, RESULT may not.
bool ColorSettingMessage(INT32 id, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT32* handled,
                         INT_PTR* result) {
  const Member* found = FindMember(id);
  if (!found) return false;
  // Before any message is dispatched, because the steps read the shared option lists.
  EnsureDeviceDialogData();
  const Member& m = *found;
  INT32 ignored = 0;
  INT32* h = handled ? handled : &ignored;
  INT_PTR r = 0;
  switch (message) {
    case WM_INITDIALOG:
      r = Open(dialog, m, lParam);
      *h = 1;
      break;
    case WM_COMMAND: r = Command(dialog, m, wParam, h); break;
    case WM_DRAWITEM: r = DrawItem(dialog, m, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), h); break;
    case WM_MEASUREITEM:
      // Items outside the member's measure list keep the default height, and the message stays not
      // handled.
      if (auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam); mi && Has(m.measure, int(mi->CtlID))) {
        mi->itemHeight = 16;
        *h = 1;
        r = 1;
      }
      break;
    case WM_HELP:
      if (const auto* info = reinterpret_cast<const HELPINFO*>(lParam))
        ShowContextHelp(static_cast<HWND>(info->hItemHandle), HELP_WM_HELP, reinterpret_cast<DWORD_PTR>(HelpTable(m)));
      *h = 1;
      break;
    case WM_CONTEXTMENU:
      ShowContextHelp(reinterpret_cast<HWND>(wParam), HELP_CONTEXTMENU, reinterpret_cast<DWORD_PTR>(HelpTable(m)));
      *h = 1;
      break;
    case WM_ACTIVATE:
      if (m.activate == Activate::NotTaken) break;
      // Activation can arrive before WM_INITDIALOG has set the user data, and there is no sheet to
      // work on then. Losing the activation changes nothing, yet it is marked handled.
      if (GetDlgUserData(dialog) && LOWORD(wParam) != WA_INACTIVE) {
        // The constraints run before the controls are shown again, so a setting they adjust
        // appears at once.
        RunConstraints(dialog, 0);
        RefreshHint(dialog, m.hint);
        if (m.activate == Activate::Refresh) Refresh(dialog, m);
        else if (m.activate == Activate::ShowOnly) ShowAll(dialog, m);
        else for (int c : {1332, 1330}) ShowControl(dialog, m, c);
      }
      *h = 1;
      break;
    // WM_USER is 1024, so this is message 1124. It rebuilds the lists and selections from the
    // sheet's present profiles.
    case WM_USER + 100:
      if (m.profiles == Refill::NotTaken) break;
      Refresh(dialog, m);
      // The refill may have moved a selection to the first item, so the graphics fields that
      // follow image or text are copied again.
      if (m.profiles == Refill::RefreshAndPair) StorePair(dialog, m);
      *h = 1;
      r = 1;
      break;
    case WM_DESTROY:
      // Frees the library and clears its function pointers, so a late message finds null and skips
      // the calls.
      ReleaseUiLibrary();
      *h = 1;
      break;
    default: break;
  }
  *result = r;
  return true;
}

}  // namespace devdlg
