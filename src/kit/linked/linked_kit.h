#pragma once
// Binds the kit table to the object model, rule list and connection layer linked into this
// program, for tests that need the kit without its shared libraries.

namespace veq {

void BindLinkedKit();

}  // namespace veq
