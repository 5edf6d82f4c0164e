// The template numbers of the credential dialogs of the user-interface
// library, by which a modal hook (plat::ui::OnModal) tells them apart. The
// middle-server authentication dialog is built in memory and has no number:
// a hook recognises it by its group box, control kMiddleServerAuthGroupBox.
#pragma once

#include "plat/types.h"

// The secure-print User Setting popup (ID and password at print time).
inline constexpr int kUserSettingTemplate = 199;
// Its ID and password boxes.
inline constexpr int kUserSettingIdBox = 1424, kUserSettingPasswordBox = 2027;

// The control that marks the middle-server authentication dialog.
inline constexpr int kMiddleServerAuthGroupBox = 2172;

// The user authentication dialog (user and department credentials) and its
// authentication server dialog.
inline constexpr int kUserAuthenticTemplate = 2171;
inline constexpr int kAuthServerTemplate = 2178;
// The User Settings dialog of the document sheet (secure-print ID and
// password, document box file name and number).
inline constexpr int kUserSettingsTemplate = 132;
