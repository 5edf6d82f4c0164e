// Exports looked up by name, through their declarations.
#pragma once

#include "plat/kernel.h"

// An export of MODULE looked up through its declaration: NAME is a function
// declared in the header its library includes where it defines it, so the
// pointer has the type of the definition itself (a call through a pointer of
// any other type is undefined). Null when MODULE does not export NAME.
#define GET_EXPORT(module, name) (reinterpret_cast<decltype(&name)>(::GetProcAddress((module), #name)))

// An export of MODULE whose declaration this library cannot include, looked
// up as the function type TYPE (a type declared beside that declaration and
// checked against it there).
#define GET_EXPORT_AS(module, type, name) (reinterpret_cast<type*>(::GetProcAddress((module), #name)))
