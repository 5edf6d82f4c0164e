// Internal model of the graphics-driver interface service: the registry that
// leads from an engine object handed to a driver (CLIPOBJ, BRUSHOBJ, FONTOBJ
// and the others) back to the host-built object that owns it.
#pragma once

namespace plat::ddi::detail {

void Register(const void* obj, void* owner);
void Unregister(const void* obj);
void* FindOwner(const void* obj);
template <class T>
T* OwnerOf(const void* obj) {
  return static_cast<T*>(FindOwner(obj));
}

}  // namespace plat::ddi::detail
